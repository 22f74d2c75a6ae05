// CVelmoraTV_List: the channel list page. One content browser ("browser-list") shows the
// playable entries of the TV channel model (locations of type 2 and 3), a live preview
// plays the channel under the cursor, and seal buttons switch to the main and matrix
// pages. It is the main page without programme guide and without video-on-demand
// hosting; the channel-list synchronisation is the shared mechanism with the list
// page's record (kListPageSync).
//
// Unlike the main page, a list without the current channel only moves the cursor to the
// first entry: "locationID" stays as it was until the user moves the cursor.
//
// "UpdatePlaylist" (772) reloads the list on key up only.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraMobileBrowser.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_ChannelSync.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_Page.h"

class CVelmoraTV_ListBrowserCallback;

class CVelmoraTV_List : public CVelmoraTV_Page, private CVelmoraTV_ChannelSync::ISyncPage {
 public:
  // Commands the page reacts to.
  static constexpr unsigned kCommandEscape = 146;
  static constexpr unsigned kCommandFire = 151;
  static constexpr unsigned kCommandActivate = 166;
  static constexpr unsigned kCommandInactivate = 167;
  static constexpr unsigned kCommandUpdatePlaylist = 772;
  static constexpr unsigned kCommandEnter = 775;
  static constexpr unsigned kCommandPlayerLoading = 782;
  static constexpr unsigned kCommandTryReopen = 796;
  static constexpr unsigned kCommandUpdateChannelsContent = 797;
  static constexpr unsigned kCommandLeftSoftkey = 262;
  // Machines at or below this CPU frequency refresh the preview only every 100 ms.
  static constexpr int kSlowCPUMHz = 1000;
  static constexpr int kSlowPreviewIntervalMs = 100;
  static constexpr int kSigns = 4;
  static constexpr uint32_t kFirstSign = 0x0ffffffe;

  CVelmoraTV_List();
  ~CVelmoraTV_List() override;

  int Activate() override;
  int Deactivate() override;
  void ReopenEnded() override;
  int Load(IVelmoraMobileSkin* skin, IVelmoraMobileStyle* root) override;
  int OnID(unsigned int id, PVelmoraObject value, VUString& property, bool down, bool& click, bool& release,
           const char16_t*& button) override;
  int SetProperty(IVelmoraMobilePropertyListener* listener, IUString* name, IVelmoraObject* value) override;
  const char16_t* GetPageName() override;
  int SetPreviewManager(IVelmoraMobilePreviewManager* manager) override;
  int SendEvent(IVelmoraEvent* e) override;
  IVelmoraMediaInteractivity* GetInteractivity() override;
  void Destroy() override;
  // Kept; the page posts nothing itself.
  int SetEventDispatcher(IVelmoraEventReceiver* dispatcher) override;

  // What the browser tells the page (through a small callback object the browser holds,
  // so that the browser never holds the page; it is let go on deactivation).
  int MobileBrowserItemSelected(IVelmoraMobileBrowser* browser, int index, IVelmoraMobileBrowserItem* item,
                                EBrowserSelectedAction action);
  int MobileBrowserListBack(IVelmoraMobileBrowser* browser);

  // Puts the model's playable entries into the browser and preloads twice its height.
  void UpdateChannelsContent();

  CVelmoraTV_ChannelSync& Sync() { return m_sync; }
  IVelmoraMobileBrowser* GetBrowser() const { return m_pBrowser.get(); }
  IVelmoraMobilePreviewItem* GetPreviewItem() const { return m_pPreviewItem.get(); }

 private:
  // ISyncPage
  bool SyncIsActive() override;
  bool SyncReopening() override;
  bool SyncInCatalog() override { return false; }
  bool SyncOnPlaylistLoaded() override;
  VVelmoraMobileBrowserItem SyncCurrentItem() override;
  void SyncListChanged() override;
  void SyncListArrived() override {}
  void SyncLocationLoaded(int index, bool refresh, bool current, int level) override;
  void SyncIndicator(const char16_t* name, bool on) override;
  IVelmoraMobileGlyph* SyncPreviewGlyph() override;
  IVelmoraMobilePropertyBank* SyncPreviewBank() override;

  VSmartTArray<VVelmoraMobileBrowserItem> Entries();
  // The index of "locationID" among the entries, or -1.
  int CurrentIndex(const VSmartTArray<VVelmoraMobileBrowserItem>& entries);
  void SetChannelName();
  void PlayLocation(IVelmoraContentLocation* location);
  VVelmoraMobileStyle RootStyle();

  CVelmoraTV_ChannelSync m_sync;
  VVelmoraEventReceiver m_pDispatcher;
  VVelmoraMobileGlyph m_pFocus;
  VVelmoraMobileBrowser m_pBrowser;
  Var<CVelmoraTV_ListBrowserCallback> m_pBrowserCallback;
  VVelmoraMobilePreviewManager m_pPreviewManager;
  VVelmoraMobilePreviewItem m_pPreviewItem;
  uint32_t m_aSigns[kSigns];
};
