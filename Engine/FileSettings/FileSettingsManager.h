// CFileSettingsManager: the one service through which the player reads and changes
// per-file settings and cached file information (module "FileSettingsManager",
// IVelmoraFileSettingsManager 565, heaping 2: one shared instance).
//
// It owns the bank store (CFileSettingsSaver), keeps the live records of the 30 most
// recently used files of each kind, and hands out facades (CFileSettingsLocal,
// CFileThumbInfoLocal) that hold only the manager and an identity and look the live
// record up on every call. A record evicted from its cache, and every changed record on
// Flush, is stored into its bank; banks reach the disk on eviction from the store, Flush,
// CompressMemoryUsage and destruction.
//
// Folders: settings banks in $XDG_DATA_HOME/VelmoraTV/Velmora2FileSettingsFolder,
// information banks in $XDG_CACHE_HOME/VelmoraTV/Velmora2FileInfoCache (created 0700).
//
// Threads: any. Every facade call, Flush, CompressMemoryUsage, ClearCache and
// FileRenamed hold the manager's recursive lock for their whole body. Facade getters of
// arrays hand out copies (bookmarks cloned), and setters store copies, so nothing that
// escapes the lock can change a live record behind it.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>

#include "Engine/API/IVelmoraFileSettings.h"
#include "Engine/FileSettings/FileSettingsSaver.h"

class CFileSettingsManager
    : public CImplements2<IVelmoraFileSettingsManager, CVIDTemplate<GID_IVelmoraFileSettingsManager>,
                          IVelmoraModuleHeaping, CVIDTemplate<GID_IVelmoraModuleHeaping>, CVelmoraObject> {
 public:
  CFileSettingsManager();
  // With the two folders and the services given (tests, tools).
  CFileSettingsManager(IUString* infoFolder, IUString* settingsFolder, velmora::filesettings::SBankServices services);
  ~CFileSettingsManager() override;

  int CompressMemoryUsage() override;
  VVelmoraFileThumbInfo GetFileInfo(IVelmoraFileID* id) override;
  VVelmoraFileSettings GetFileSettings(IVelmoraFileID* id) override;
  int FileRenamed(IVelmoraFileID* id, IUString* newName) override;
  VVelmoraFileID CreateFileID(IUString* name) override;
  int LoadFileInfo(IVelmoraFileThumbInfo* info, IVelmoraMediaTransSource* source) override;
  int Flush() override;
  int ClearCache() override;
  const char* GetModuleName() override { return "FileSettingsManager"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraFileSettingsManager; }
  int GetModuleHeaping() override { return 2; }

  // The live records; the caller holds Lock().
  Var<CFileSettings> GetActualFileSettings(IVelmoraFileID* id);
  Var<CFileThumbInfo> GetActualFileInfo(IVelmoraFileID* id);
  CCriticalSection& Lock() { return m_mutex; }
  int64_t Now();
  VUString GetInfoFolder() const { return m_infoFolder; }
  VUString GetSettingsFolder() const { return m_settingsFolder; }
  // For tests: how many live records of each kind are held.
  int LiveSettings();
  int LiveInfos();

 private:
  // Least recently used records first out; a record leaving flushes itself (its last
  // reference) into its bank.
  template <class R>
  class CRecordCache {
   public:
    Var<R> Find(IVelmoraFileID* id);
    void Add(IVelmoraFileID* id, Var<R> record);
    Var<R> Remove(IVelmoraFileID* id);
    void Clean();
    template <class F>
    void ForEach(F f) {
      for (auto& entry : m_order) f(entry.second.get());
    }
    int Count() const { return int(m_order.size()); }

   private:
    typedef std::list<std::pair<VVelmoraFileID, Var<R>>> TOrder;
    TOrder m_order;  // most recently used first
    std::map<VVelmoraFileID, typename TOrder::iterator, velmora::filesettings::FileIDLess> m_index;
  };

  void Init(velmora::filesettings::SBankServices services);

  VUString m_infoFolder;
  VUString m_settingsFolder;
  std::unique_ptr<CFileSettingsSaver> m_saver;
  CRecordCache<CFileSettings> m_settings;
  CRecordCache<CFileThumbInfo> m_infos;
  std::function<int64_t()> m_clock;
};

// Live-record limit of each of the manager's caches.
inline constexpr int kFileSettingsLiveRecords = 30;
