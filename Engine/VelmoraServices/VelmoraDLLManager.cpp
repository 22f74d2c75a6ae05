#include "Engine/VelmoraServices/VelmoraDLLManager.h"

#include <string_view>

#include "Engine/API/IVelmoraURL.h"

bool CVelmoraDLLManager::IsPluginExtension(const char16_t* ext, int length) {
  if (!ext) return false;
  const std::u16string_view e = length < 0 ? std::u16string_view(ext) : std::u16string_view(ext, size_t(length));
  return e == u"dll" || e == u"dylib";
}

bool CVelmoraDLLManager::IsPluginFile(IUString* name) {
  VExtensionParser parser(VelmoraCreate);
  if (!parser || !name) return false;
  VUString ext = parser->GetExtension(name);
  return ext && IsPluginExtension(ext->m_pText, ext->m_iLength);
}

int CVelmoraDLLManager::LoadManagers(const char16_t*, IVelmoraModuleManagerJoin*, IVelmoraFileDLLManager*,
                                     IFileSystem*) {
  // Libraries are loaded only through a file plug-in manager, and this program has none
  // (creation by id 52 yields null): a search would only list files that are never
  // loaded, so no folder is scanned and no code from disk is run.
  return 0;
}

int CVelmoraDLLManager::GetLibraryCount() {
  CAutoLock lock(m_mutex);
  return int(m_libraries.size());
}
