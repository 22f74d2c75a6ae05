#include "Engine/Plugins/Zip/ZBankManager.h"

#include "Engine/API/IVelmoraFileSystem.h"

CZBankManager::CZBankManager() = default;

CZBankManager::~CZBankManager() { m_archives.clear(); }

VZArcContext CZBankManager::OpenZIP(IUString* name) {
  VZArcContext archive;
  if (!name) return archive;
  CAutoLock lock(m_mutex);
  std::u16string key(name->m_pText, size_t(name->m_iLength));
  auto found = m_archives.find(key);
  if (found != m_archives.end()) return found->second;

  VFileSystem fs(VelmoraCreate);
  if (!fs) return archive;
  auto reader = fs->CreateReader(name, 0);
  if (!reader) return archive;
  archive = VelmoraNew<CZArcContext>();
  if (!archive || archive->SetSourceStream(reader) != 0) return VZArcContext();
  archive->SetName(name);
  m_archives.emplace(std::move(key), archive);
  return archive;
}

int CZBankManager::Clean() {
  CAutoLock lock(m_mutex);
  m_archives.clear();
  return 0;
}
