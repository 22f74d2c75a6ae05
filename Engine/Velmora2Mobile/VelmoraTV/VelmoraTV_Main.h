// CVelmoraTV_Main: the start page of the TV application. A strip of channel logos (the TV
// channel model's browser), a live preview of the channel under the cursor, its name in
// the window title and its programme guide: day tabs, a caption for the chosen day and
// that day's programmes (VelmoraTV_MainGuide.cpp). When the entry under the cursor is a
// video-on-demand catalog, the page hosts the catalog page in place of the guide and
// hands it what it does not handle itself.
//
// The list, the entries' details, the indicators and the preview are kept current by the
// browsing pages' mechanism (VelmoraTV_ChannelSync.h, record kMainPageSync).
//
// Guide refreshes are deferred: a change posts "UpdateProgram" (770) after 350 ms, a new
// day tab "UpdateProgramDay" (771) after 100 ms, each with a new request sign that makes
// the previous one stale; a refresh that meets a running skin animation waits again.
// The day list is always built on the main thread: no background builder is attached, so
// "UpdateProgramT" (791) only ever arrives stale and is passed on.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraMobileBrowser.h"
#include "Engine/API/IVelmoraMobileTVProgram.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_ChannelSync.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_Page.h"

class CVelmoraTV_Main
    : public CExtends1<CVelmoraTV_Page, IVelmoraMobileBrowserCallback, CVIDTemplate<GID_IVelmoraMobileBrowserCallback>>,
      private CVelmoraTV_ChannelSync::ISyncPage {
 public:
  // What the page shows below the logo strip.
  enum EProgramState : int32_t {
    eProgramUndecided = 0,  // after activation, before the first guide refresh
    eProgramNoGuide = 1,    // a channel without guide
    eProgramGuide = 2,      // a channel with guide
    eProgramVOD = 3,        // a catalog: the hosted page is shown
  };
  // The request signs: 770, 771, 782 (never handed out), 791.
  enum ESign : int { eSignProgram = 0, eSignProgramDay = 1, eSignPlayerLoading = 2, eSignProgramT = 3 };
  static constexpr int kSigns = 4;
  static constexpr uint32_t kFirstSign = 0x0ffffffe;
  static constexpr int kProgramDelay = 350;
  static constexpr int kProgramDayDelay = 100;

  static constexpr unsigned kCommandFireButton = 151;
  static constexpr unsigned kCommandActivate = 166;
  static constexpr unsigned kCommandInactivate = 167;
  static constexpr unsigned kCommandUpdateProgram = 770;
  static constexpr unsigned kCommandUpdateProgramDay = 771;
  static constexpr unsigned kCommandUpdatePlaylist = 772;
  static constexpr unsigned kCommandEnter = 775;
  static constexpr unsigned kCommandPlayerLoading = 782;
  static constexpr unsigned kCommandUpdateProgramT = 791;
  static constexpr unsigned kCommandReopen = 796;
  static constexpr unsigned kCommandUpdateContent = 797;

  CVelmoraTV_Main();
  ~CVelmoraTV_Main() override;

  int Activate() override;
  int Deactivate() override;
  void ReopenEnded() override;
  int Load(IVelmoraMobileSkin* skin, IVelmoraMobileStyle* root) override;
  int OnID(unsigned int id, PVelmoraObject value, VUString& property, bool down, bool& click, bool& release,
           const char16_t*& button) override;
  int SetProperty(IVelmoraMobilePropertyListener* listener, IUString* name, IVelmoraObject* value) override;
  const char16_t* GetPageName() override { return u"main"; }
  int SetPreviewManager(IVelmoraMobilePreviewManager* manager) override;
  int SendEvent(IVelmoraEvent* e) override;
  IVelmoraMediaInteractivity* GetInteractivity() override;
  int SetEventDispatcher(IVelmoraEventReceiver* dispatcher) override;
  int SetVOD(CVelmoraTV_Page* vod) override;
  void Destroy() override;

  // IVelmoraMobileBrowserCallback: the logo strip and the day tabs.
  int MobileBrowserItemSelected(IVelmoraMobileBrowser* browser, int index, IVelmoraMobileBrowserItem* item,
                                EBrowserSelectedAction action) override;
  int MobileBrowserListBack(IVelmoraMobileBrowser*) override { return 0; }

  // The list synchronisation (kMainPageSync).
  void StartPreload(bool force) { m_sync.StartPreload(force); }
  void ManageLoading() { m_sync.ManageLoading(); }
  // The model's entries into the logo strip.
  void UpdateChannelsContent();
  // The window title from the current channel.
  void SetChannelName();

  // The programme guide.
  void UpdateProgramDelayed();
  void UpdateProgram(IVelmoraMobileTVProgram* guide);
  void UpdateProgramIndex();
  VVelmoraMobileTVProgramDay GetProgramDay();
  void UpdateProgramDay(IVelmoraMobileTVProgramDay* day);
  // The rows of one day; onAir receives the index of the programme on air, or stays.
  void UpdateProgramDayInt(IVelmoraMobileTVProgramDay* day, bool twelveHour, ISmartArray* items, int& onAir);
  void UpdateProgramDayFin(IVelmoraMobileBrowser* browser, int onAir);
  void SetProgramState(EProgramState state);
  // What the entry under the cursor is, for the skin's caption and key line:
  // "entry-kind.state" is "entry-channel" (a guide), "entry-video" (it plays, without a
  // guide), "entry-empty" (it plays nothing and links no catalog), "entry-catalog" or
  // "entry-none" (no entry). An empty entry also sets "empty-entry.state" to
  // "empty-entry-on" and "empty-entry.text" ("EntryEmpty" with the entry's name), else
  // "empty-entry-off". Written at every move of the cursor, list and programme state.
  void ShowEntry();
  static constexpr char16_t kEntryChannel[] = u"entry-channel";
  static constexpr char16_t kEntryVideo[] = u"entry-video";
  static constexpr char16_t kEntryEmpty[] = u"entry-empty";
  static constexpr char16_t kEntryCatalog[] = u"entry-catalog";
  static constexpr char16_t kEntryNone[] = u"entry-none";

  // Renews counter index and boxes its value / whether sign boxes the current value.
  VVelmoraObject CreateSignProgram(int index, bool increment = true);
  bool CheckSignProgram(IVelmoraObject* sign, int index);

  EProgramState GetProgramState() const { return m_eProgramState; }
  bool InVODMode() const { return m_bVODMode; }
  IVelmoraMobilePreviewItem* PreviewItem() const { return m_pPreview.get(); }
  const CVelmoraTV_ChannelSync& Sync() const { return m_sync; }

 private:
  // ISyncPage
  bool SyncIsActive() override;
  bool SyncReopening() override;
  bool SyncInCatalog() override;
  bool SyncOnPlaylistLoaded() override;
  VVelmoraMobileBrowserItem SyncCurrentItem() override { return CurrentItem(); }
  void SyncListChanged() override;
  void SyncListArrived() override { UpdateProgramDelayed(); }
  void SyncLocationLoaded(int index, bool refresh, bool current, int level) override;
  void SyncIndicator(const char16_t* name, bool on) override;
  IVelmoraMobileGlyph* SyncPreviewGlyph() override;
  IVelmoraMobilePropertyBank* SyncPreviewBank() override;
  int SyncOtherEvent(IVelmoraEvent* e) override;

  VSmartTArray<VVelmoraMobileBrowserItem> Entries();
  // The entry named by "locationID", or null / its index, or -1.
  VVelmoraMobileBrowserItem CurrentItem();
  int CurrentIndex();
  VVelmoraMobileBrowser FindBrowser(const char16_t* name);
  void PostCommand(unsigned id, int sign, int delay);
  void OnUpdateProgram(IVelmoraObject* value);
  void OnUpdateProgramDay(IVelmoraObject* value);
  int Reopen(unsigned int id, PVelmoraObject value, VUString& property, bool down, bool& click, bool& release,
             const char16_t*& button);
  // Commands the page does not keep: the hosted page's answer in VOD mode, else 1.
  int PassOn(unsigned int id, PVelmoraObject value, VUString& property, bool down, bool& click, bool& release,
             const char16_t*& button);
  void SetText(const char16_t* name, const char16_t* value, bool direct = true);
  void PlayCurrent();
  // The catalog's own focus container (exists while the catalog shows).
  VVelmoraMobileGlyph CatalogFocus();

  VVelmoraEventReceiver m_pDispatcher;
  VVelmoraMobileGlyph m_pFocus;
  VVelmoraMobileBrowser m_pTabs;
  VVelmoraMobileBrowser m_pDayList;
  VVelmoraMobileBrowser m_pLogos;
  bool m_bVODMode = false;
  // The catalog takes the cursor back once it shows again: the viewer left the page from
  // inside it (a film played), or the program starts on a catalog entry.
  bool m_bCatalogKeepsFocus = true;
  Var<CVelmoraTV_Page> m_pVOD;
  EProgramState m_eProgramState = eProgramUndecided;
  VVelmoraMobileTVProgram m_pProgram;
  VVelmoraMobileTVProgramDay m_pDay;
  VUString m_sVODBase;
  VVelmoraMobilePreviewManager m_pPreviewManager;
  VVelmoraMobilePreviewItem m_pPreview;
  CVelmoraTV_ChannelSync m_sync;
  uint32_t m_signs[kSigns];
};
