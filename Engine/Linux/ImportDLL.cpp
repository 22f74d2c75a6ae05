/*
 * Wraps one dlopen handle: the constructor opens it, lookups search it and the destructor closes
 * it.
 */
#include "Engine/Linux/ImportDLL.h"

#include <dlfcn.h>

CImportDLL::CImportDLL(const char* path) : m_handle(path ? dlopen(path, RTLD_LAZY) : nullptr) {}

CImportDLL::~CImportDLL() {
  if (m_handle) dlclose(m_handle);
}

void* CImportDLL::GetProc(const char* name) { return (m_handle && name) ? dlsym(m_handle, name) : nullptr; }
