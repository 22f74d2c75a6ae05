// CNativeFS: the file system for plain local paths (module "NativeFS", an IVirtualFS
// implementation, shared). It opens files through the file reader and writer, answers
// folder, file-information, scan and free-space questions, watches folders (inotify),
// lists the mounted volumes, gives the well-known
// folders (XDG base directories, home, temporary, documents, resources) and hands out
// the standard streams. It keeps no state: every answer is asked of the system at the
// moment of the call, so any thread may call.
//
// CApplicationFolders (module "ApplicationFolders", IVirtualFS, shared) tells where
// the settings folder ($XDG_CONFIG_HOME/, the caller appends its own subfolder) and
// the resources folder are; as a file system it claims no path (-24).
//
// The scan object (CFolderScannerEnumerator) walks the tree below a folder, parents
// before their contents, never entering symbolic links; it serialises its calls with
// its own lock. Search elements cache their size without a lock.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "Engine/API/IVelmoraFileSystem.h"
#include "Engine/Common/VelmoraImplements.h"

namespace velmora::posix {
class FolderWalker;
}

namespace velmora {
// Attribute bits of a search element.
inline constexpr uint32_t kSearchAttrBackup = 1;  // name ends with "~"
inline constexpr uint32_t kSearchAttrHidden = 2;  // relative path begins with "."
// UTF-8 bytes of an engine path; false for null or text that is not valid UTF-16.
bool EnginePathToUtf8(IUString* path, std::string* out);
VUString EngineTextFromUtf8(const std::string& utf8);
}  // namespace velmora

class CNativeFS
    : public CImplementsC<IVirtualFS, CVIDTemplate<GID_IVirtualFS>, INativeFS, CVIDTemplate<GID_INativeFS>,
                          IFolderSourceStream, CVIDTemplate<GID_IFolderSourceStream>, IFolderDestStream,
                          CVIDTemplate<GID_IFolderDestStream>, IFolderOperations, CVIDTemplate<GID_IFolderOperations>,
                          IFolderSearch, CVIDTemplate<GID_IFolderSearch>, IFolderDriveInfo,
                          CVIDTemplate<GID_IFolderDriveInfo>, ICommonFolders, CVIDTemplate<GID_ICommonFolders>,
                          ICommonFoldersLinux, CVIDTemplate<GID_ICommonFoldersLinux>, IFolderFileInfo,
                          CVIDTemplate<GID_IFolderFileInfo>, IVelmoraModuleHeaping,
                          CVIDTemplate<GID_IVelmoraModuleHeaping>, IVelmoraModuleMerit,
                          CVIDTemplate<GID_IVelmoraModuleMerit>, CVelmoraObject> {
 public:
  // IVirtualFS
  int IsValidURL(IUString* path) override;
  // INativeFS
  VUString GetCurrentFolder() override;
  int SetCurrentFolder(IUString* path) override;
  VUString GetDllPath(IUString*) override { return VUString(); }
  VUString GetVelmora2KernelPath() override;
  VUString GetVelmora2KernelName() override { return VUString(); }
  VUString CreateTempFolder() override { return GetTempFolder(); }
  VUString MakeTempFileName() override;
  Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> GetStdIn() override;
  Var<IVelmoraFlushableDestStream, CVIDTemplate<GID_IVelmoraFlushableDestStream>> GetStdOut() override;
  Var<IVelmoraFlushableDestStream, CVIDTemplate<GID_IVelmoraFlushableDestStream>> GetStdErr() override;
  // IFolderSourceStream, IFolderDestStream
  Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> CreateReader(IUString* path,
                                                                                unsigned int flags) override;
  Var<IVelmoraDestStream, CVIDTemplate<GID_IVelmoraDestStream>> CreateDestStream(IUString* path,
                                                                                unsigned int flags) override;
  // IFolderOperations
  int CreateFolder(IUString* path) override;
  int DeleteFolder(IUString* path) override { return DelFile(path); }
  // A folder watch on inotify (CInotifyNotificator), null when the folder cannot be watched.
  VarBaseShort CreateNotificator(IUString* path, unsigned int flags) override;
  int DelFile(IUString* path) override;
  int RenameFile(IUString* from, IUString* to) override;
  // IFolderSearch
  VarBaseShort ScanFolder(IUString* folder, IUString* pattern) override;
  // IFolderDriveInfo
  int64_t GetDriveSpace(IUString* path, int64_t* total) override;
  int GetDriveType(IUString*) override { return 1; }
  VarBaseShort GetDrives() override;
  // ICommonFolders, ICommonFoldersLinux
  VUString GetTempFolder() override;
  VUString GetMyDocumentsFolder() override;
  VUString GetMyPicturesFolder() override { return GetHomeFolder(); }
  VUString GetMyMusicFolder() override { return GetHomeFolder(); }
  VUString GetMyVideosFolder() override { return GetHomeFolder(); }
  VUString GetHomeFolder() override;
  // The user's settings folder base ($XDG_CONFIG_HOME/), created 0700 when missing.
  VUString GetApplicationSettingsFolder();
  // IFolderFileInfo
  VUString ResolveSymlink(IUString* path) override;
  int GetFileInfo(IUString* path, SFolderFileInfo* info) override;
  // Module
  const char* GetModuleName() override { return "NativeFS"; }
  unsigned int GetMainInterfaceID() override { return GID_IVirtualFS; }
  int GetModuleHeaping() override { return 1; }
  int GetModuleMerit() override { return 0; }
};

class CApplicationFolders
    : public CImplements4<IVirtualFS, CVIDTemplate<GID_IVirtualFS>, IApplicationFolders,
                          CVIDTemplate<GID_IApplicationFolders>, IVelmoraModuleHeaping,
                          CVIDTemplate<GID_IVelmoraModuleHeaping>, IVelmoraModuleMerit,
                          CVIDTemplate<GID_IVelmoraModuleMerit>, CVelmoraObject> {
 public:
  int IsValidURL(IUString*) override { return velmora::kStreamNotThisFS; }
  VUString GetGlobalApplicationSettingsFolder() override { return GetLocalApplicationSettingsFolder(); }
  VUString GetLocalApplicationSettingsFolder() override;
  VUString GetResourcesPath() override;
  const char* GetModuleName() override { return "ApplicationFolders"; }
  unsigned int GetMainInterfaceID() override { return GID_IVirtualFS; }
  int GetModuleHeaping() override { return 1; }
  int GetModuleMerit() override { return 5000; }
};

class CSearchElement : public CImplements1<IFolderSearchElement, CVIDTemplate<GID_IFolderSearchElement>, CVelmoraObject> {
 public:
  CSearchElement(VUString fullPath, int32_t type, uint32_t attributes)
      : m_path(std::move(fullPath)), m_type(type), m_attributes(attributes) {}
  VUString GetFullPath() override { return m_path; }
  int32_t GetFileType() override { return m_type; }
  uint32_t GetFileAttributes() override { return m_attributes; }
  int64_t GetFileSize() override;

 private:
  VUString m_path;
  int32_t m_type;
  uint32_t m_attributes;
  std::atomic<int64_t> m_size{-1};
};

class CFolderScannerEnumerator
    : public CImplements1<IVelmoraFolderEnumerator, CVIDTemplate<GID_IVelmoraFolderEnumerator>, CVelmoraObject> {
 public:
  // The whole tree below the folder (levels 0, as ScanFolder gives it), or only `levels`
  // of it: 1 gives the folder's own entries, as a folder listing wants them.
  explicit CFolderScannerEnumerator(const std::string& utf8Folder, int levels = 0);
  ~CFolderScannerEnumerator() override;
  IFolderSearchElement* GetCurrent() override;
  int Next() override;

 private:
  std::unique_ptr<velmora::posix::FolderWalker> m_walker;  // null once the walk has ended
  VFolderSearchElement m_current;
  std::string m_folder;  // with a trailing "/"
};

// Standard input as a source stream (never closes descriptor 0).
class CStdRead : public CImplements1<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>, CVelmoraObject> {
 public:
  int ReadData(void* dst, int len, int* got) override;
};

// Standard output or error as a flushable destination (never closes its descriptor).
class CStdWrite
    : public CImplements1<IVelmoraFlushableDestStream, CVIDTemplate<GID_IVelmoraFlushableDestStream>, CVelmoraObject> {
 public:
  explicit CStdWrite(int fd) : m_fd(fd) {}
  int WriteData(const void* data, int len) override;
  int Flush() override;

 private:
  int m_fd;
};
