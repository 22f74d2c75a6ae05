// CImportDLL: a dynamic library loaded (lazy binding) for the life of the object. Nothing
// in the engine constructs it: plug-in libraries are never loaded on this platform.
#pragma once

class CImportDLL {
 public:
  explicit CImportDLL(const char* path);
  ~CImportDLL();
  CImportDLL(const CImportDLL&) = delete;
  CImportDLL& operator=(const CImportDLL&) = delete;

  bool IsLoaded() const { return m_handle != nullptr; }
  // The address of an exported name, or null (also when the library did not load).
  void* GetProc(const char* name);
  // Lookup by ordinal does not exist here: always null.
  void* GetProcIndex(int) { return nullptr; }

 private:
  void* m_handle = nullptr;
};
