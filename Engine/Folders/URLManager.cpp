/*
 * Finds a URL module that takes a given text and then stands in front of it. LoadFromString draws
 * candidates through ModuleCount and CreateModule, from fixed factories or the global registry,
 * and keeps the winner in m_url. Until a load succeeds, the other calls have nothing to forward to
 * and give empty or failure answers. GetLastFolder and GetPathWithoutName work out the parent
 * folder here, from the kept module's segments and path.
 */
#include "Engine/Folders/URLManager.h"

#include <string>

#include "Engine/API/IVelmoraServices.h"
#include "Engine/API/VelmoraGlobal.h"
#include "Engine/API/VelmoraSmartT.h"

using namespace velmora;

// The flag is separate from the list, so an empty list means no modules at all and not a return to
// the registry.
CURLManager::CURLManager(std::vector<PFNCreateURLModule> modules)
    : m_fixedModules(true), m_modules(std::move(modules)) {}

int CURLManager::ModuleCount() {
  if (m_fixedModules) return int(m_modules.size());
  return g_pGlobal ? g_pGlobal->GetNModules(GID_IVelmoraURL) : 0;
}

VVelmoraObject CURLManager::CreateModule(int index) {
  // The index is not checked here; it must be below ModuleCount.
  if (m_fixedModules) return m_modules[size_t(index)]();
  if (!g_pGlobal) return VVelmoraObject();
  VarBaseShort m = g_pGlobal->GetModuleID(GID_IVelmoraURL, index);
  return VVelmoraObject(m.get());
}

int CURLManager::LoadFromString(IUString* text) {
  CAutoLock lock(m_mutex);
  // Dropped before the text is even checked, so a failed load leaves the manager empty and not
  // with the previous URL.
  m_url.Release();
  if (!text || text->m_iLength <= 0) return kUrlFailed;
  int result = kUrlFailed;
  const int n = ModuleCount();
  for (int i = 0; i < n; ++i) {
    VVelmoraURL url = VVelmoraURL::Query(CreateModule(i));
    // A module that cannot be made or is no IVelmoraURL is skipped and leaves the result as it
    // was.
    if (!url) continue;
    result = url->LoadFromString(text);
    if (result >= 0) {
      m_url = url;
      break;
    }
    if (result != kUrlNotThisKind) break;
  }
  return result;
}

char16_t CURLManager::GetPathDelimiter() {
  CAutoLock lock(m_mutex);
  return m_url ? m_url->GetPathDelimiter() : char16_t(0);
}

VUString CURLManager::SaveToString() {
  CAutoLock lock(m_mutex);
  return m_url ? m_url->SaveToString() : VUString();
}

VUString CURLManager::SaveToStringRedacted() {
  CAutoLock lock(m_mutex);
  if (!m_url) return VUString();
  VInetURL inet = VInetURL::Query(m_url.Object());
  return inet ? inet->SaveToStringRedacted() : m_url->SaveToString();
}

VUString CURLManager::GetProtocol() {
  CAutoLock lock(m_mutex);
  return m_url ? m_url->GetProtocol() : VUString();
}

VUString CURLManager::GetName() {
  CAutoLock lock(m_mutex);
  return m_url ? m_url->GetName() : VUString();
}

VUString CURLManager::GetPath() {
  CAutoLock lock(m_mutex);
  return m_url ? m_url->GetPath() : VUString();
}

VarBaseShort CURLManager::GetPathList() {
  CAutoLock lock(m_mutex);
  return m_url ? m_url->GetPathList() : VarBaseShort();
}

bool CURLManager::IsFolder() {
  CAutoLock lock(m_mutex);
  return m_url ? m_url->IsFolder() : false;
}

int CURLManager::AddPath(IUString* folder) {
  CAutoLock lock(m_mutex);
  return m_url ? m_url->AddPath(folder) : kUrlFailed;
}

int CURLManager::AddName(IUString* name) {
  CAutoLock lock(m_mutex);
  return m_url ? m_url->AddName(name) : kUrlFailed;
}

int CURLManager::RemoveName() {
  CAutoLock lock(m_mutex);
  return m_url ? m_url->RemoveName() : kUrlFailed;
}

int CURLManager::RemoveLastPath() {
  CAutoLock lock(m_mutex);
  return m_url ? m_url->RemoveLastPath() : kUrlFailed;
}

VVelmoraURL CURLManager::GetURL() {
  CAutoLock lock(m_mutex);
  // The caller gets its own reference, so the object outlives a later LoadFromString.
  return m_url;
}

VUString CURLManager::GetLastFolder() {
  CAutoLock lock(m_mutex);
  if (!m_url) return VUString();
  VSmartTArray<VUString> list(VSmartArray::Query(m_url->GetPathList().get()));
  if (!list) return VUString();
  const int n = list->Count();
  if (m_url->IsFolder()) return n > 0 ? list->TGetIndexed(n - 1) : VUString();
  // The last segment is the name, so the folder is the one before it: c, x.zip::, dir, f gives
  // index 2, "dir". A lone name has no folder.
  return n > 1 ? list->TGetIndexed(n - 2) : VUString();
}

VUString CURLManager::GetPathWithoutName() {
  CAutoLock lock(m_mutex);
  if (!m_url || m_url->IsFolder()) return VUString();
  VUString path = m_url->GetPath();
  if (!path) return VUString();
  const std::u16string_view p = UView(path);
  const size_t d = p.rfind(m_url->GetPathDelimiter());
  if (d == std::u16string_view::npos) return VUString();
  // Keeps the delimiter: in "c/x.zip::dir/f" the last "/" is at 12, so the first 13 characters,
  // "c/x.zip::dir/", are returned.
  return UFromView(p.substr(0, d + 1));
}
