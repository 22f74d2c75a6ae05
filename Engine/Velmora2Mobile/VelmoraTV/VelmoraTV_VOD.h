// CVelmoraTV_VOD: the video-on-demand browser. One content browser ("main-browser-vod")
// shows one level of a catalog; back, forward and home move over the catalog's navigation
// history (VelmoraTV_VODHistory.h), kept in the settings bank per catalog. Choosing an
// entry opens it as the next level (reaction 1), plays it on the playback page with the
// catalog's channel model (2) or runs its server action (3).
//
// The main page hosts the page: it hands over the catalog base (SetBase), activates it,
// forwards what it does not handle itself and deactivates it. Moving to another level is
// a re-activation (Deactivate, then Activate), which reloads the history's current step.
//
// A catalog base is only ever given to the catalog location (SetBase), which turns it into
// a request to its service; the page never reads it as a path.
//
// The entry list and the entries' details are kept current by the browsing pages' shared
// synchronisation (VelmoraTV_ChannelSync.h). The full loading indicator shows only when
// loading lasts 2 s: it is a delayed "PlayerLoading" (782) carrying sign
// counter 2, which any later change makes stale.
//
// Without a catalog model or a settings bank the page shows nothing and cannot navigate.
// Main thread only.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraMobileBrowser.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_ChannelSync.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_Page.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_VODHistory.h"

class CVelmoraTV_VOD
    : public CExtends1<CVelmoraTV_Page, IVelmoraMobileBrowserCallback, CVIDTemplate<GID_IVelmoraMobileBrowserCallback>>,
      public IVelmoraTVPlayClick,
      private CVelmoraTV_ChannelSync::ISyncPage {
 public:
  static constexpr int kSigns = 3;
  static constexpr uint32_t kFirstSign = 0x1FFFFFFC;
  static constexpr unsigned kCommandActivate = 166;
  static constexpr unsigned kCommandUpdatePlaylist = 772;
  static constexpr unsigned kCommandEnter = 775;
  static constexpr unsigned kCommandPlayerLoading = 782;
  static constexpr unsigned kCommandReopen = 796;
  static constexpr unsigned kCommandUpdateContent = 797;
  static constexpr unsigned kCommandFireButton = 151;

  CVelmoraTV_VOD();
  ~CVelmoraTV_VOD() override;

  int Activate() override;
  int Deactivate() override;
  int Load(IVelmoraMobileSkin* skin, IVelmoraMobileStyle* root) override;
  int OnID(unsigned int id, PVelmoraObject value, VUString& property, bool down, bool& click, bool& release,
           const char16_t*& button) override;
  int SetProperty(IVelmoraMobilePropertyListener* listener, IUString* name, IVelmoraObject* value) override;
  const char16_t* GetPageName() override { return u"vod"; }
  int SetPreviewManager(IVelmoraMobilePreviewManager* manager) override;
  int SendEvent(IVelmoraEvent* e) override;
  IVelmoraMediaInteractivity* GetInteractivity() override;
  int SetBase(IUString* base) override;
  void Destroy() override;

  // IVelmoraMobileBrowserCallback
  int MobileBrowserItemSelected(IVelmoraMobileBrowser* browser, int index, IVelmoraMobileBrowserItem* item,
                                EBrowserSelectedAction action) override;
  int MobileBrowserListBack(IVelmoraMobileBrowser*) override { return 1; }

  // IVelmoraTVPlayClick: plays the entry on the playback page with the catalog's model.
  int PlayClick(IVelmoraContentLocation* location) override;

  // The history of the current catalog (bound only while the page is active).
  CVelmoraTV_VODHistory& History() { return m_history; }
  IUString* HomeBase() const { return m_sHomeBase.get(); }
  // Moves to another level: Deactivate, then Activate.
  void Reactivate();
  // Renews counter index (0..2) and boxes its new value.
  VVelmoraObject CreateSignProgram(int index);
  // Whether sign boxes the current value of counter index.
  bool CheckSignProgram(IVelmoraObject* sign, int index);
  void StartPreload(bool force);
  void UpdateChannelsContent();

 private:
  // ISyncPage
  bool SyncIsActive() override;
  bool SyncInCatalog() override { return false; }
  bool SyncOnPlaylistLoaded() override;
  VVelmoraMobileBrowserItem SyncCurrentItem() override;
  void SyncListChanged() override;
  void SyncListArrived() override;
  void SyncLocationLoaded(int index, bool refresh, bool current, int level) override;
  void SyncIndicator(const char16_t* name, bool on) override;
  void SyncIndicatorLater(const char16_t* name, bool on, int delay) override;
  IVelmoraMobileGlyph* SyncPreviewGlyph() override { return nullptr; }
  IVelmoraMobilePropertyBank* SyncPreviewBank() override { return nullptr; }

  IVelmoraContentLocation* Root();
  VSmartTArray<VVelmoraMobileBrowserItem> Entries();
  // The index of the history's "locationID" in the entries, or -1.
  int CurrentIndex();
  void OpenHistory();
  void SetButtons(IUString* base);
  void Log(const char16_t* text);
  void SetText(const char16_t* name, IUString* value);
  void Reopen(IVelmoraObject* value);

  VVelmoraMobileBrowser m_pBrowser;
  VVelmoraMobilePreviewManager m_pPreviewManager;
  VVelmoraMobileGlyph m_pFocus;
  VUString m_sHomeBase;
  CVelmoraTV_VODHistory m_history;
  CVelmoraTV_ChannelSync m_sync;
  uint32_t m_signs[kSigns];
};
