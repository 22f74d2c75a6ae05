// CFileSettingsSaver: the store of per-file records. An identity hashes to one of 64
// banks per kind; a bank is loaded whole on first use, held in a least-recently-used
// cache of 10 banks per kind, and written back whole when it leaves the cache, on Flush
// and when the store goes. Settings banks live in the settings folder, information banks
// in the information folder, as bank_<n>.xml and bank_<n>.bin.
//
// No lock of its own: the manager calls it under its lock. The folders are set once.
#pragma once

#include <cstdint>
#include <list>
#include <utility>

#include "Engine/FileSettings/FileSettingsBankInfo.h"
#include "Engine/FileSettings/FileSettingsBankSettings.h"

class CFileSettingsSaver {
 public:
  explicit CFileSettingsSaver(velmora::filesettings::SBankServices services);
  ~CFileSettingsSaver();
  CFileSettingsSaver(const CFileSettingsSaver&) = delete;
  CFileSettingsSaver& operator=(const CFileSettingsSaver&) = delete;

  // 0; -1 when the folders were set already or either is null.
  int SetFolders(IUString* info, IUString* settings);
  void GetSettingsBank(int n, VUString& xml, VUString& bin);
  void GetInfoBank(int n, VUString& xml, VUString& bin);

  Var<CFileSettingsBankSettings> GetBankSettings(IVelmoraFileID* id);
  Var<CFileSettingsBankInfo> GetBankInfo(IVelmoraFileID* id);
  // A copy of the stored record bound to this store, or a fresh one.
  Var<CFileSettings> GetFileSettings(IVelmoraFileID* id);
  Var<CFileThumbInfo> GetFileInfo(IVelmoraFileID* id);
  int SaveSettings(CFileSettings* record);
  int SaveInfo(CFileThumbInfo* record);
  // Forgets what is stored for an identity (a renamed file).
  void RemoveFile(IVelmoraFileID* id);

  // Saves every changed bank held; 0, or the first failure.
  int Flush();
  // Flush, then drop every bank held; 0.
  int ClearRAM();
  // Drops every bank (saving the changed ones) and deletes the 128 information files; 0.
  int ClearCache();

  int HeldSettingsBanks() const { return int(m_settingsBanks.size()); }
  int HeldInfoBanks() const { return int(m_infoBanks.size()); }

 private:
  template <class B>
  Var<B> GetBank(std::list<std::pair<int, Var<B>>>& cache, IUString* folder, IVelmoraFileID* id);

  velmora::filesettings::SBankServices m_services;
  VUString m_infoFolder;
  VUString m_settingsFolder;
  // Most recently used first.
  std::list<std::pair<int, Var<CFileSettingsBankSettings>>> m_settingsBanks;
  std::list<std::pair<int, Var<CFileSettingsBankInfo>>> m_infoBanks;
};
