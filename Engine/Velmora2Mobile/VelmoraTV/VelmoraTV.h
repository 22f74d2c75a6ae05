// CVelmoraTV (IMainBrowser 382, module "VelmoraTV"; also the glyph services' global
// callback 1131): the TV application. It owns the settings, the translation table, the
// skin and, once the skin has loaded, the channel models and pages.
//
// Start (always 0): the log (the per-user log file, see Apps/Ambrix/AXLogger), the
// settings bank (loaded from the path, copied into the property bank and listening to
// it), the skin path and its blank picture, the translation table, the event manager,
// preview manager and glyph services connected to the host's dispatcher, the worker
// "VelmoraTV Helper" and the skin job. Stop (0) undoes it in order and saves the
// settings; it may come before the skin has loaded.
//
// The worker serves a queue of jobs (EVelmoraTVHelperJob): job 1 loads the skin and then
// posts command 769 to the main thread, whatever the outcome. The queue is the only
// state shared with the worker, under the object's recursive mutex; the skin results
// (skin settings, skin, style bank, error text) are written by the worker and read by
// the main thread only after 769 has arrived.
//
// The system language names a translation file only when it has the form
// [a-z]{2,3}(_[A-Z]{2})? (TranslationCandidates); anything else is logged and skipped.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraMobileAccelerator.h"
#include "Engine/API/IVelmoraMobileGlyphServices.h"
#include "Engine/API/IVelmoraMobilePreview.h"
#include "Engine/API/IVelmoraMobileProperties.h"
#include "Engine/API/IVelmoraMobileSkin.h"
#include "Engine/API/IVelmoraThread.h"
#include "Engine/API/VelmoraBoxedValues.h"
#include "Engine/Velmora2Mobile/VelmoraCommonApplication/VelmoraCommonApplication.h"

// The jobs of the worker thread: 0 is taken and ignored, 1 loads the skin, any other is
// logged and ignored.
enum EVelmoraTVHelperJob : int32_t {
  eVelmoraTVHelperJobNone = 0,
  eVelmoraTVHelperJobLoadSkin = 1,
};

// The page states of the application.
enum EVelmoraTVState : int32_t {
  eVelmoraTVStateShutDown = 0,
  eVelmoraTVStateNoSkin = 1,
};

class CVelmoraTVBase : public CVelmoraCommonApplication {
 public:
  using CVelmoraCommonApplication::CVelmoraCommonApplication;
};

class CVelmoraTV
    : public CExtends2<CVelmoraTVBase, IVelmoraMobileGlyphServicesCallbackGlobal,
                       CVIDTemplate<GID_IVelmoraMobileGlyphServicesCallbackGlobal>, IVelmoraModule,
                       CVIDTemplate<GID_IVelmoraModule>>,
      public IVelmoraSimpleThreadCallback {
 public:
  // Free physical memory from which the application keeps more in memory: 40 MiB.
  static constexpr int64_t kPlentyOfMemory = 41943040;
  // Idle time before the application freezes: 300 s in 100-ns units.
  static constexpr int64_t kDefaultFreezeTimeout = 3000000000LL;

  CVelmoraTV();
  ~CVelmoraTV() override;

  // IMainBrowser.
  int OnAction(SPoint point, SInterAction action) override;
  int Start(IUString* settingsPath, IUString* unused, IVelmoraMobilePlayerSettings* settings,
            EVelmoraMobilePlayerType type) override;
  int Started() override;
  int Stop() override;
  int OnID2(unsigned int id, IVelmoraObject* value, PVelmoraObject sign) override;
  VUString GetStatistics() override;
  int UpdateRects() override;
  int SendEvent(IVelmoraEvent* e) override;

  // IVelmoraMobileGlyphServicesCallbackGlobal.
  int RegisterCallback(EVelmoraMobileGlyphService id) override;
  int UnregisterCallback(EVelmoraMobileGlyphService id) override;

  const char* GetModuleName() override { return "VelmoraTV"; }
  unsigned int GetMainInterfaceID() override { return GID_IMainBrowser; }

  // The worker's body (simple-thread results: 1 for start and stop messages, 4 on an
  // empty queue, 2 after a job).
  int CallSimpleThread(IVelmoraSimpleThread* thread, ESimpleThreadMsg msg) override;

  // Queues a job and wakes the worker; without a worker the job runs now, on the
  // caller's thread. 0.
  int AddJob(EVelmoraTVHelperJob job);
  // A skin fragment (a server view) loaded into its own banks with the application's
  // skin settings: its root style, or null before the skin job has run or after Stop.
  VVelmoraMobileStyle LoadSkin(IVelmoraXMLTag* tag, ISmartBank* bitmaps, ISmartBank* texts);

  // A new sign of the slot (0 or 1): the slot's generation plus one; with toDevice the
  // device class keeps it. Earlier signs of the slot are stale from now on.
  VVelmoraObject CreateSign(bool toDevice, int slot);
  // Whether the object is a boxed integer equal to the slot's generation.
  bool CheckSign(IVelmoraObject* sign, int slot);

  EVelmoraMobilePlayerType GetPlayerType() const { return m_ePlayerType; }
  IVelmoraMobileGlyphServices* GetServices() { return m_pGlyphServices.get(); }
  IVelmoraMobilePropertyManager* GetBank() { return m_pPropertyManager.get(); }
  bool IsActive() const { return m_bActive; }
  bool HasPlentyOfMemory() const { return m_bPlentyOfMemory; }
  int64_t GetFreezeTimeout() const { return m_tFreezeTimeout; }
  EVelmoraTVState GetState() const { return m_eState; }
  IVelmoraMobilePlayerSettings* GetSettings() { return m_pSettings.get(); }
  VUString GetSkinPath() const { return m_sSkinPath; }
  // Results of the skin job; read on the main thread after 769.
  VUString GetSkinError() const { return m_sSkinError; }
  IVelmoraMobileSkin* GetSkin() { return m_pSkin.get(); }
  ISmartBank* GetStyleBank() { return m_pStyleBank.get(); }
  bool HasBlankPicture() const { return bool(m_pBackgroundCache); }
  // A picture read from the URL and decoded; null at the first step that fails.
  VVelmoraDIB LoadImage(IUString* url);
  // The jobs waiting (tests).
  size_t PendingJobs();

  // The translation tables to try, in order, for the resources folder (ending in "/")
  // and the system language. *refused is set when the language was not usable in a path.
  static std::vector<std::u16string> TranslationCandidates(std::u16string_view kernel,
                                                           std::u16string_view language, bool* refused);

 private:
  void Log(std::u16string_view text);
  void FindSkinPath();
  void LoadTranslation();
  int RunSkinJob();
  void ReleaseSkin();
  void SaveSettings();

  Var<IVelmoraMobileAccelerator, CVIDTemplate<GID_IVelmoraMobileAccelerator>> m_pAccelerator;
  bool m_bActive = true;
  int m_aSign[2] = {0, 0};
  bool m_bPlentyOfMemory = false;
  VVelmoraMobilePreviewManager m_pPreviewManager;
  VVelmoraMobileGlyphServices m_pGlyphServices;
  VUString m_sSkinError;
  VVelmoraDIB m_pBackgroundCache;
  VSmartBank m_pStyleBank;
  VVelmoraMobileSkinSettings m_pSkinSettings;
  VVelmoraMobileSkin m_pSkin;
  VUString m_sSkinPath;
  VUString m_sSettingsPath;
  VVelmoraMobilePlayerSettings m_pSettings;
  VVelmoraMobilePropertyManager m_pPropertyManager;
  Var<IVelmoraMobileAccelerator, CVIDTemplate<GID_IVelmoraMobileAccelerator>> m_pAccelerator2;
  int64_t m_tFreezeTimeout = kDefaultFreezeTimeout;
  VVelmoraInt m_pIntBox;
  EVelmoraTVState m_eState = eVelmoraTVStateNoSkin;
  EVelmoraMobilePlayerType m_ePlayerType = EVelmoraMobilePlayerType(0);
  std::vector<int32_t> m_aJobs;
  Var<IVelmoraSimpleThread, CVIDTemplate<GID_IVelmoraSimpleThread>> m_pThread;
  VUString m_sPostProperties;
};
