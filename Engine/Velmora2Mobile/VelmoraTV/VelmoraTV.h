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
#include <functional>
#include <cstdint>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraMobileAccelerator.h"
#include "Engine/API/IVelmoraMobileGlyphServices.h"
#include "Engine/API/IVelmoraMobilePreview.h"
#include "Engine/API/IVelmoraMobileProperties.h"
#include "Engine/API/IVelmoraMobileSkin.h"
#include "Engine/API/IVelmoraMobileWindowLayouter.h"
#include "Engine/API/IVelmoraThread.h"
#include "Engine/API/VelmoraBoxedValues.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_Channels.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_Common.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_Page.h"

class CVelmoraTV
    : public CExtends2<CVelmoraTV_Common, IVelmoraMobileGlyphServicesCallbackGlobal,
                       CVIDTemplate<GID_IVelmoraMobileGlyphServicesCallbackGlobal>, IVelmoraModule,
                       CVIDTemplate<GID_IVelmoraModule>>,
      public IVelmoraSimpleThreadCallback {
 public:
  // Free physical memory from which the application keeps more in memory: 40 MiB.
  static constexpr int64_t kPlentyOfMemory = 41943040;
  // Idle time before the application freezes: 300 s in 100-ns units.
  static constexpr int64_t kDefaultFreezeTimeout = 3000000000LL;
  // Step of the repeat machinery (commands 794 and 795), in milliseconds.
  static constexpr int kRepeatStep_ms = 500;
  // A repeat that no page took within this many steps (20 s: the channel list did not
  // come back, e.g. the service is gone) ends with a message box instead of asking for
  // ever.
  static constexpr int kRepeatMaxSteps = 40;

  CVelmoraTV();
  ~CVelmoraTV() override;

  // The skin's "$Key$" words as the loaded translation table gives them (English where it
  // has none), for LoadSkin; the stand-alone player's skin host reads them too.
  static VSmartBank SkinWords();

  // IMainBrowser.
  int OnAction(SPoint point, SInterAction action) override;
  int Start(IUString* settingsPath, IUString* unused, IVelmoraMobilePlayerSettings* settings,
            EVelmoraMobilePlayerType type) override;
  int Started() override;
  int Stop() override;
  // Commands and events with an id: the current page first, then the application's own
  // table, then the default-button machinery. The page's answer (1 without a page).
  int OnID2(unsigned int id, IVelmoraObject* value, PVelmoraObject sign) override;
  VUString GetStatistics() override;
  int UpdateRects() override;
  // The host's screen: the root placed over it, "landscape.state" on a change of
  // orientation, the background cache marked stale when the size changed. Answers 0.
  int InitScreenRect(IVelmoraCanvas* canvas, SRect rect, int a, int b, int c) override;
  // Paints the dirty rectangle (screen coordinates; canvas = screen - origin): the
  // background cache, then the root; *exclude receives the page's video area. Nothing
  // before the pages exist. 0.
  int Paint(SRect dirty, SPoint origin, SRect* exclude) override;
  SRect GetVideoWindowPosition() override;
  // Engine events on the main thread: the renderer host and the preview manager, then
  // the current page, then OnID2 for command events; pings test the battery and the idle
  // freeze; the statistics report every 6 s; then the post-actions pass.
  int SendEvent(IVelmoraEvent* e) override;
  // After every action, key and event: glyph service 2, posted properties delivered and
  // "postProperties" told, UpdateRects, the accelerator flushed.
  int PostActions() override;

  // The property bank facet (of the glyph callback): straight to the bank, except
  // SetProperty, which is routed.
  int ListenProperty(IVelmoraMobilePropertyListener* listener, IUString* name) override;
  int UnlistenProperty(IVelmoraMobilePropertyListener* listener, IUString* name) override;
  VVelmoraObject GetProperty(IVelmoraMobilePropertyListener* listener, IUString* name) override;
  int PostProperty(IVelmoraMobilePropertyListener* listener, IUString* name, IVelmoraObject* value) override;
  int SetProperty(IVelmoraMobilePropertyListener* listener, IUString* name, IVelmoraObject* value) override;

  // The glyph callback of the root control.
  int Invalidate(IVelmoraMobileGlyph* child, const SRect* area) override;
  int InvalidateNoPaint(IVelmoraMobileGlyph* child, const SRect& area) override;
  int UpdateBound(IVelmoraMobileGlyph* child) override;
  int Update(IVelmoraMobileGlyph* child) override;
  int MoveRect(IVelmoraMobileGlyph* child, const SRect& source, const SPoint& destination) override;

  // The services of CVelmoraTV_Common.
  int GetValue(PVelmoraObject value, int def) override;
  int GetValue(const char16_t* name, int def) override;
  int SetValue(const char16_t* name, int value, bool direct) override;
  VUString GetString(const char16_t* name) override;
  int SetPropertyEx(IVelmoraMobilePropertyListener* listener, const char16_t* name, PVelmoraObject value,
                    bool direct) override;
  int SetPropertyEx(IVelmoraMobilePropertyListener* listener, IUString* name, PVelmoraObject value,
                    bool direct) override;
  int FindBrowserItem(VSmartTArray<VVelmoraMobileBrowserItem> items, IUString* id) override;
  int SetChannelsPlayback(CVelmoraTV_Channels* channels) override;
  int SetState(EVelmoraTVState state, bool push, bool clear) override;
  int ReturnState() override;
  int OnPlaylistLoaded() override;
  int SetName(IUString* name) override;
  int SetBackground(EVelmoraBackground mode) override;
  int SetFullscreen(bool fullscreen) override;
  int SendDelayedEvent(IVelmoraEvent* e, int delay) override;
  int FindProgramItem(ISmartTArray<VVelmoraMobileTVProgramDay>* days, int* day) override;
  IVelmoraMobilePropertyManager* GetBank() override { return m_pPropertyManager.get(); }
  VVelmoraMobileTVProgram GetProgram(const char16_t* propertyName) override;
  VUString GetVOD() override;
  int UpdateThumbnailInt(IVelmoraMobileBrowserItem* item, CVelmoraTV_Channels* channels) override;
  int UpdateThumbnail(CVelmoraTV_Channels* channels) override;
  bool CheckListeners(IUString* name) override;
  int NotifyPlayback(bool playing) override;
  int EnableItem(const char16_t* name, bool enable) override;
  int ReDrawAll() override;
  int CompressMemoryUsage(bool full) override;
  int UpdateCursor() override;
  EVelmoraMobilePlayerType GetPlayerType() override { return m_ePlayerType; }
  bool IsActive() override { return m_bActive; }
  bool CheckSign(PVelmoraObject sign, int slot) override;
  VVelmoraObject CreateSign(bool toDevice, int slot) override;
  int SaveSettings() override;
  int ClearPlaylists() override;
  IVelmoraMobileGlyphServices* GetServices() override { return m_pGlyphServices.get(); }
  int ShowMessageBox(IUString* title, IUString* text, ESysMessageBoxButtons buttons,
                     ESysMessageBoxIcon icon) override;
  int PlayClick(IVelmoraContentLocation* location, IVelmoraTVPlayClick* click, CVelmoraTV_Channels* channels,
                EContentLocationField field) override;
  int ResetGeneration(CVelmoraTV_Channels* channels) override;
  int ReopenAtOnce(PVelmoraObject request) override;
  bool ReopenPending() override;
  // A skin fragment (a server view) loaded into its own banks with the application's
  // skin settings: its root style, or null before the skin job has run or after Stop.
  VVelmoraMobileStyle LoadSkin(IVelmoraXMLTag* tag, ISmartBank* bitmaps, ISmartBank* texts) override;
  // The worker's body (simple-thread results: 1 for start and stop messages, 4 on an
  // empty queue, 2 after a job).
  int CallSimpleThread(IVelmoraSimpleThread* thread, ESimpleThreadMsg msg) override;
  // IVelmoraMobileGlyphServicesCallbackGlobal.
  int RegisterCallback(EVelmoraMobileGlyphService id) override;
  int UnregisterCallback(EVelmoraMobileGlyphService id) override;
  // Whether an animation ran less than ms ago (10 when ms <= 0), and not longer than b
  // ms ago when b > 0; any thread.
  bool IsAnimation(int ms, int b) override;

  // The image size scaled up, aspect kept, until it covers the rectangle, then centred on
  // it (a size with a side <= 0 is only centred).
  static SRect GetStretchRect(SRect rect, SSize size);

  const char* GetModuleName() override { return "VelmoraTV"; }
  unsigned int GetMainInterfaceID() override { return GID_IMainBrowser; }

  // Queues a job and wakes the worker; without a worker the job runs now, on the
  // caller's thread. 0.
  int AddJob(EVelmoraTVHelperJob job);

  // The page of a state, or null.
  CVelmoraTV_Page* GetPage(EVelmoraTVState state);
  // Puts a page in the slot of its state (the pages are made once the skin has loaded);
  // null empties the slot.
  void InstallPage(EVelmoraTVState state, CVelmoraTV_Page* page);
  // Puts the TV and video-on-demand models in place (made by page construction); null
  // empties a slot.
  void InstallChannels(CVelmoraTV_Channels* tv, CVelmoraTV_Channels* vod);
  // The item of channels whose location id is the value of the property (null:
  // "locationID"); null when there is none.
  VVelmoraMobileBrowserItem CurrentTVItem(CVelmoraTV_Channels* channels, const char16_t* propertyName);

  bool HasPlentyOfMemory() const { return m_bPlentyOfMemory; }
  int64_t GetFreezeTimeout() const { return m_tFreezeTimeout; }
  EVelmoraTVState GetState() const { return m_eState; }
  bool IsFullscreen() const { return m_bFullscreen; }
  IVelmoraMobilePlayerSettings* GetSettings() { return m_pSettings.get(); }
  VUString GetSkinPath() const { return m_sSkinPath; }
  // Results of the skin job; read on the main thread after 769.
  VUString GetSkinError() const { return m_sSkinError; }
  IVelmoraMobileSkin* GetSkin() { return m_pSkin.get(); }
  ISmartBank* GetStyleBank() { return m_pStyleBank.get(); }
  bool HasBlankPicture() const { return bool(m_pBackgroundCache); }
  // A picture a service named (http, https, or a member of the skin's own archive), read
  // and decoded; null for any other address and at the first step that fails.
  VVelmoraDIB LoadImage(IUString* url);
  // A tinted copy of a picture: its brightness flattened to `brightness`, then tinted
  // from `dark` to `light`; null for no picture.
  static VVelmoraDIB CustomizeBlankColor(IVelmoraDIB* picture, SRGBColor light, SRGBColor dark, int brightness);
  // Tests: the free physical memory the constructor and CompressMemoryUsage read (null:
  // the services').
  static void SetFreeMemoryProbe(std::function<int64_t()> probe);
  static int64_t FreePhysical();
  // The jobs waiting (tests).
  size_t PendingJobs();
  // The window's root control ("dialog" holding "main"), null before the pages exist.
  IVelmoraMobileGlyph* GetRoot() { return m_pRoot.get(); }
  // The background cache is rebuilt this many times (tests).
  int BackgroundBuilds() const { return m_iBackgroundBuilds; }
  bool IsDynamic() const { return m_bDynamic; }
  const std::vector<EVelmoraTVState>& GetHistory() const { return m_aHistory; }

  // Without a service (once the pages are built): what is missing and how to give one, in
  // the service message. No box: every start without a service would stop at it.
  void TellNoService();
  // Settings that did not load and were kept aside (the bank noted them): told once, when
  // the window first shows its page (once the event that built the pages has had its
  // pass, so that the page is laid out and drawn under the box), in a box that stays until
  // the user answers it, naming the kept copy (it lies beside the settings file the log
  // names).
  void TellSettingsKeptAside();

  // The translation tables to try, in order, for the resources folder (ending in "/")
  // and the system language. *refused is set when the language was not usable in a path.
  static std::vector<std::u16string> TranslationCandidates(std::u16string_view kernel,
                                                           std::u16string_view language, bool* refused);

 protected:
  // The page of a state and a channel model of a mode, made at page construction. Pages
  // whose own class does not exist yet are placeholders answering the page defaults.
  virtual Var<CVelmoraTV_Page> MakePage(EVelmoraTVState state);
  virtual Var<CVelmoraTV_Channels> MakeChannels(int mode);

 private:
  void Log(std::u16string_view text);
  // The statistics report (some 3 KB) is a diagnosis aid written only when asked for
  // with VELMORA_LOG_STATISTICS=1.
  static bool StatisticsWanted();
  // The statistics report in the log, with the current page's statistics text (its
  // addresses without their queries), when it is wanted.
  void LogStatistics();
  void FindSkinPath();
  // Whether a picture address may come from a service document.
  bool ServicePictureAddress(std::u16string_view url) const;
  // Any picture the file system reads (the skin's own blank picture).
  VVelmoraDIB ReadPicture(IUString* url);
  void LoadTranslation();
  int RunSkinJob();
  void ReleaseSkin();
  void ReleasePages();
  // Hands the address to the system's opener when it is a plain web address (else logs
  // its host only); true when it was opened.
  bool OpenWebAddress(std::u16string_view text);
  // A speed seal was switched (0 slow, 1 medium, 2 fast).
  void SelectSpeed(int speed, IVelmoraObject* value);
  // The three speed seals after the speed in force.
  void ManageSpeed();
  void SetBorderState();
  void ManageOnTop();
  // The application's own handling of an id the page left (OnID2's table).
  void HandleCommand(unsigned int id, IVelmoraObject* value, PVelmoraObject sign, bool down);
  // An OnID event for the id and value, delivered on the main thread after delay ms.
  void SendCommandLater(unsigned int id, IVelmoraObject* value, int delay);
  // The repeat whose first element is sign ended: when it was the pending reopen's and
  // the channel did not open again, the page shown does the work it left to the repeat.
  void RepeatEnded(PVelmoraObject sign);
  // Update required (776, 805) or proposed (777): the notice, the player's address opened
  // only when the user agrees and it is a plain web address, and the quit.
  void UpdateNotice(unsigned int id, IVelmoraObject* value);
  // A channel list asks for a login (778).
  void LoginRequested(IVelmoraObject* value, PVelmoraObject sign);
  // The service, told to the user (VelmoraTVService.cpp). The playlist failed to load
  // (value: why, as text): the skin's service message says so, with the old list kept in
  // mind; a certificate or TLS refusal also in one message box per kind of refusal.
  void ServiceListFailed(IVelmoraObject* value);
  // The playlist loaded again: the message goes, a later refusal is shown again.
  void ServiceListRestored();
  // A login address that is not the service's own https address: logged once per address,
  // and told to the user in a box the first time.
  void LoginRefused(std::u16string_view login);
  // Writes the service message (empty: none); alone: no channel list shows beside it.
  void SetServiceMessage(std::u16string_view text, bool alone = false);
  // Input happened: the idle clock restarts; a frozen application wakes (166).
  void Activity();
  // A focus key for the page's interactive controls; true when one took it.
  bool TryFocus(unsigned int id, bool down);
  void DefaultButtonAction(IUString* property, const char16_t* button, bool down, bool click, bool release);
  // Every held default button is released.
  void DefaultButtonRelease();
  void SetButtonProperty(const char16_t* button, std::u16string_view suffix);
  void ManageMenu();
  // On every ping: after the timeout without input on a browsing page the application
  // freezes as if minimised (167).
  void TestFreeze();
  // Hours since 1970 by the system clock.
  static int64_t HoursNow();
  // Command 769: the pages are built from the loaded skin (or its error is shown).
  void OnSkinLoaded();
  // The page's wiring common to every page, then Load.
  void LoadPage(CVelmoraTV_Page* page, CVelmoraTV_Channels* channels, bool dispatcher);
  // A channel model's sources: the host's dispatcher, its content location, the settings
  // bank, and whether it shows the video-on-demand catalog.
  void ConfigureChannels(CVelmoraTV_Channels* channels, IVelmoraEventReceiver* dispatcher,
                         IVelmoraContentLocation* location, ISmartBank* settings, bool vod);
  // With a dialog root: the dialog shown in the host's window, whose rectangle comes
  // back from the settings (widened to the dialog's minimum size, kept on a monitor that
  // exists) and which the window layouter manages. Otherwise the screen is repainted.
  void RestoreWindow();
  // The rectangle inside the usable area of the monitor it shares most with (one on no
  // monitor goes to the primary monitor's): kept where it lies wholly inside; else no
  // larger than the area (minimum aside) and centred on it when the program chose its
  // size (`chosen`: nothing usable was saved), or moved in as little as it takes when it
  // is the user's; `centred`: centred on the area wherever it lies (the program chose
  // the place too). Unchanged while no monitor is known.
  static SRect OnAMonitor(SRect r, SSize minimum, bool chosen, bool centred);
  // The continuous-update services (from PostActions), at most every 20 ms.
  void UpdateDynamic();
  // The background cache for the client area, rebuilt when stale.
  void BuildBackground();
  // The double-click interval of the root, in milliseconds.
  int DoubleClickTime();

  Var<IVelmoraMobileAccelerator, CVIDTemplate<GID_IVelmoraMobileAccelerator>> m_pAccelerator;
  bool m_bFullscreen = false;
  // The main window's place when full screen was last asked for: the one kept for the next
  // start while the program is in full screen.
  SRect m_rWindowedPlace{};
  bool m_bActive = true;
  int m_aSign[2] = {0, 0};
  bool m_bPlentyOfMemory = false;
  VVelmoraMobilePreviewManager m_pPreviewManager;
  Var<CVelmoraTV_Page> m_pDialogs;
  Var<CVelmoraTV_Channels> m_pTVChannels;
  Var<CVelmoraTV_Channels> m_pVODChannels;
  Var<CVelmoraTV_Page> m_pMain;
  Var<CVelmoraTV_Page> m_pList;
  Var<CVelmoraTV_Page> m_pVOD;
  Var<CVelmoraTV_Page> m_pMatrix;
  Var<CVelmoraTV_Page> m_pPlayback;
  VVelmoraMobileGlyphServices m_pGlyphServices;
  bool m_bUpdateShown = false;
  // The settings notice waits for the end of the event that built the pages (SendEvent).
  bool m_bSettingsNoticeDue = false;
  int m_iRepeatSteps = 0;  // steps of the current repeat (794, 795)
  VVelmoraObject m_pReopenSign;  // the sign of the repeat that opens a lost channel again at once
  std::string m_sRefusalShown;  // the reason key of the refusal last shown in a box
  bool m_bLoginRefusalTold = false;
  static constexpr size_t kRefusedLoginsKept = 8;
  std::vector<std::u16string> m_aRefusedLogins;  // login addresses refused and logged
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
  std::vector<EVelmoraTVState> m_aHistory;
  EVelmoraTVState m_eState = eVelmoraTVStateNoSkin;
  EVelmoraMobilePlayerType m_ePlayerType = EVelmoraMobilePlayerType(0);
  std::vector<int32_t> m_aJobs;
  Var<IVelmoraSimpleThread, CVIDTemplate<GID_IVelmoraSimpleThread>> m_pThread;
  VUString m_sPostProperties;
  bool m_bMenuBuilt = false;
  bool m_bFrozen = false;
  int64_t m_tActivity = 0;
  int64_t m_tStatistics = 0;
  VVelmoraMobileGlyph m_pRoot;
  VVelmoraMobileSkinTranslator m_pRootTranslator;
  Var<IVelmoraMobileWindow, CVIDTemplate<GID_IVelmoraMobileWindow>> m_pWindow;
  Var<IVelmoraMobileWindowLayouter, CVIDTemplate<GID_IVelmoraMobileWindowLayouter>> m_pLayouter;
  VVelmoraDIB m_pBackgroundImage;
  EVelmoraBackground m_eBackground = eVelmoraBackgroundNone;
  bool m_bBackgroundDirty = true;
  int m_iBackgroundBuilds = 0;
  bool m_bLandscape = false;
  // Continuous updates: flags, not counts; m_tAnimation is read by other threads.
  bool m_bDynamic = false;
  bool m_bDynamic2 = false;
  // "Long ago" until the first run, so that neither can wrap when subtracted.
  int64_t m_tDynamic = INT64_MIN / 2;
  int64_t m_tAnimation = INT64_MIN / 2;
  // The last press, for double clicks.
  VVelmoraMobileGlyph m_pLastClickGlyph;
  int64_t m_tLastClick = 0;
  SPoint m_ptLastClick{};
  bool m_bStartActionTaken = false;
  // Default buttons held down and those repeating: names compared by address.
  std::vector<const char16_t*> m_aPressed;
  std::vector<const char16_t*> m_aRepeat;
};
