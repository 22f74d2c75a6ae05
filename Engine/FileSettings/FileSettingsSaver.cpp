/*
 * Maps a file identity to its bank, loads that bank on demand and keeps the recently used ones in
 * memory. Reads and saves both go through GetBank, which moves the bank it finds or loads to the
 * front of its list. Records handed out carry this store as their saver, so their own Flush leads
 * back to SaveSettings or SaveInfo. SetFolders must come before the first bank is fetched, because
 * the paths are built from the folders.
 */
#include "Engine/FileSettings/FileSettingsSaver.h"

#include <string>

#include "Engine/FileSettings/FileSettingsResults.h"

using namespace velmora::filesettings;

namespace {
void BankPaths(IUString* folder, int n, VUString& xml, VUString& bin) {
  // std::to_string gives narrow characters, so the digits are widened one by one: 7 becomes
  // bank_7.xml and bank_7.bin.
  const std::u16string base = u"bank_" + [n] {
    std::u16string s;
    for (char c : std::to_string(n)) s += char16_t(c);
    return s;
  }();
  xml = JoinPath(folder, (base + u".xml").c_str());
  bin = JoinPath(folder, (base + u".bin").c_str());
}
}  // namespace

CFileSettingsSaver::CFileSettingsSaver(SBankServices services) : m_services(std::move(services)) {}

CFileSettingsSaver::~CFileSettingsSaver() {
  // Clearing the lists releases just this store's references, so a bank still held elsewhere would
  // not be saved by that; the explicit Flush covers it.
  Flush();
  m_settingsBanks.clear();
  m_infoBanks.clear();
}

int CFileSettingsSaver::SetFolders(IUString* info, IUString* settings) {
  // Both arguments are checked before either is assigned, so a refused call leaves the folders as
  // they were.
  if (m_infoFolder || m_settingsFolder || !info || !settings) return kBankFailed;
  m_infoFolder = info;
  m_settingsFolder = settings;
  return kBankOK;
}

void CFileSettingsSaver::GetSettingsBank(int n, VUString& xml, VUString& bin) {
  BankPaths(m_settingsFolder, n, xml, bin);
}

void CFileSettingsSaver::GetInfoBank(int n, VUString& xml, VUString& bin) { BankPaths(m_infoFolder, n, xml, bin); }

template <class B>
Var<B> CFileSettingsSaver::GetBank(std::list<std::pair<int, Var<B>>>& cache, IUString* folder, IVelmoraFileID* id) {
  const int n = FileBankNumber(id);
  for (auto it = cache.begin(); it != cache.end(); ++it) {
    if (it->first != n) continue;
    // splice moves the list node without copying it, and the loop is left at once.
    cache.splice(cache.begin(), cache, it);
    return cache.front().second;
  }
  if (m_services.fileSystem && folder) m_services.fileSystem->CreateFolder(folder);
  VUString xml, bin;
  BankPaths(folder, n, xml, bin);
  Var<B> bank(VelmoraNew<B>(m_services));
  if (!bank) return bank;
  // A bank that did not load is used empty (an unreadable one is never written).
  bank->Load(xml.get(), bin.get());
  // The new bank enters at the front before the limit is checked, so an eleventh bank pushes out
  // the one unused for longest and not itself.
  cache.emplace_front(n, bank);
  if (int(cache.size()) > kBankCacheLimit) cache.pop_back();  // saved as it goes, if nobody else holds it
  return bank;
}

Var<CFileSettingsBankSettings> CFileSettingsSaver::GetBankSettings(IVelmoraFileID* id) {
  return GetBank(m_settingsBanks, m_settingsFolder.get(), id);
}

Var<CFileSettingsBankInfo> CFileSettingsSaver::GetBankInfo(IVelmoraFileID* id) {
  return GetBank(m_infoBanks, m_infoFolder.get(), id);
}

Var<CFileSettings> CFileSettingsSaver::GetFileSettings(IVelmoraFileID* id) {
  Var<CFileSettingsBankSettings> bank = GetBankSettings(id);
  // If no bank could be created the caller still gets an empty record, bound to this store so that
  // its later Flush tries again.
  return bank ? bank->GetFileSettings(id, this) : CFileSettings::Make(this, id);
}

Var<CFileThumbInfo> CFileSettingsSaver::GetFileInfo(IVelmoraFileID* id) {
  Var<CFileSettingsBankInfo> bank = GetBankInfo(id);
  return bank ? bank->GetFileInfo(id, this) : CFileThumbInfo::Make(this, id);
}

int CFileSettingsSaver::SaveSettings(CFileSettings* record) {
  if (!record) return kBankFailed;
  VVelmoraFileID id = record->GetFileID();
  Var<CFileSettingsBankSettings> bank = GetBankSettings(id.get());
  return bank ? bank->SaveSettings(record) : kBankFailed;
}

int CFileSettingsSaver::SaveInfo(CFileThumbInfo* record) {
  if (!record) return kBankFailed;
  VVelmoraFileID id = record->GetFileID();
  Var<CFileSettingsBankInfo> bank = GetBankInfo(id.get());
  return bank ? bank->SaveInfo(record) : kBankFailed;
}

void CFileSettingsSaver::RemoveFile(IVelmoraFileID* id) {
  // This loads both banks when they are not held, which can push other banks out of the lists.
  if (Var<CFileSettingsBankSettings> s = GetBankSettings(id)) s->RemoveSettings(id);
  if (Var<CFileSettingsBankInfo> i = GetBankInfo(id)) i->RemoveInfo(id);
}

int CFileSettingsSaver::Flush() {
  int result = kBankOK;
  for (auto& [n, bank] : m_settingsBanks) {
    const int r = bank->Save();
    // The first negative code is kept and the loop goes on, so one bad bank does not stop the
    // others: results 0, -1, -6 answer -1.
    if (r < 0 && result >= 0) result = r;
  }
  for (auto& [n, bank] : m_infoBanks) {
    const int r = bank->Save();
    if (r < 0 && result >= 0) result = r;
  }
  return result;
}

int CFileSettingsSaver::ClearRAM() {
  Flush();
  m_settingsBanks.clear();
  m_infoBanks.clear();
  return kBankOK;
}

int CFileSettingsSaver::ClearCache() {
  // Banks go before the files: an information bank that saves itself on release would otherwise
  // bring back a file just deleted. Settings files stay on disk.
  m_settingsBanks.clear();
  m_infoBanks.clear();
  IFileSystem* fs = m_services.fileSystem.get();
  if (!fs || !m_infoFolder) return kBankOK;
  for (int n = 0; n < kBankCount; ++n) {
    VUString xml, bin;
    GetInfoBank(n, xml, bin);
    fs->DelFile(xml);
    fs->DelFile(bin);
  }
  return kBankOK;
}
