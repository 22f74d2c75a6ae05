// CVelmoraTV_ChannelSync: what a browsing page does to keep its channel model current
// while it is active: the entry list (requested, refreshed when the catalog reports
// changes), the entries' details (the current entry brought to a complete generation,
// then all entries to a lighter one) and the live preview of the current channel, with
// the two loading indicators. A page owns one, fills its parameter record and answers
// the few questions the mechanism asks of it (ISyncPage); the same event script thus
// behaves as each page's record says.
//
// Flags: a list request and a location request run at most one at a time each (the
// "started" flags); a refresh asked for while the list is fetched waits for the next
// StartPreload ("pending"). The channel model's signs drop the replies of requests made
// before a stop or a newer request.
//
// The preview starts only when the current entry's location is complete (translated
// generation 8) and the other entries need nothing more; a changed preview URL of the
// running preview stops it, and the next StartPreload starts the new one. Preview URLs
// are opened only over the network schemes (VelmoraTV_PreviewURL.h).
//
// Main thread only.
#pragma once

#include "Engine/API/IVelmoraEvents.h"
#include "Engine/API/IVelmoraMobileGlyph.h"
#include "Engine/API/IVelmoraMobilePreview.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_Channels.h"

// The values in which the browsing pages differ.
struct SChannelSyncParams {
  bool onlyPlayable;               // the entries: GetChannels(true)
  bool skipsInCatalogMode;         // no current-entry request in video-on-demand mode or with a catalog
  int currentLevel;                // generation asked for the current entry
  int completeLevel;               // the current entry is complete (the preview may start)
  int allLevel;                    // generation asked for all entries
  int allSkipped;
  int updateItemLevel;             // a loaded entry's row is refreshed up to this generation
  const char16_t* previewView;     // "comment" opening; null: no preview
  const char16_t* previewProperty;  // the image property the preview paints
  bool previewLight;               // the last argument of the preview's Start
  const char16_t* fullIndicator;   // shown while there are no entries
  const char16_t* smallIndicator;  // shown while entries are shown and something is fetched
};

inline constexpr SChannelSyncParams kMainPageSync = {false, true, 8, 8, 4, 0, 5, u"View: Browser. ",
                                                     u"thumbnail-main.image", false, u"loading.state",
                                                     u"loading2.state"};
inline constexpr SChannelSyncParams kListPageSync = {true, false, 8, 8, 4, 0, 5, u"View: Browser. ",
                                                     u"thumbnail-main.image", false, u"loading_list.state",
                                                     u"loading_list2.state"};

class CVelmoraTV_ChannelSync {
 public:
  // What the mechanism asks of its page.
  class ISyncPage {
   public:
    virtual ~ISyncPage() = default;
    // The application exists and its window is neither minimised nor frozen.
    virtual bool SyncIsActive() = 0;
    // The page shows a video-on-demand catalog, or the application has one open.
    virtual bool SyncInCatalog() = 0;
    // The application left for its start page on this first list (OnPlaylistLoaded).
    virtual bool SyncOnPlaylistLoaded() = 0;
    // The entry that is current on the page, or null.
    virtual VVelmoraMobileBrowserItem SyncCurrentItem() = 0;
    // The list changed (or is the first one): the page puts it into its browser.
    virtual void SyncListChanged() = 0;
    // After every accepted list (the main page's programme refresh).
    virtual void SyncListArrived() = 0;
    // A location arrived at entry index (-1: none shows it); refresh: its row is to be
    // redrawn; current: the entry is the current one and no preview runs.
    virtual void SyncLocationLoaded(int index, bool refresh, bool current, int level) = 0;
    // Writes an indicator property ("loading_on" or "loading_off").
    virtual void SyncIndicator(const char16_t* name, bool on) = 0;
    // Where the preview paints.
    virtual IVelmoraMobileGlyph* SyncPreviewGlyph() = 0;
    virtual IVelmoraMobilePropertyBank* SyncPreviewBank() = 0;
  };

  CVelmoraTV_ChannelSync(const SChannelSyncParams& params, ISyncPage* page);

  void SetChannels(CVelmoraTV_Channels* channels) { m_pChannels = channels; }
  void SetPreviewItem(IVelmoraMobilePreviewItem* item) { m_pPreview = item; }

  // The page became current: fetch the list again and refresh it even if unchanged.
  void Activate(bool forceIndicators = false);
  // The page stops being current: the model's replies become stale, indicators off.
  void Deactivate();
  void StartPreload(bool force);
  // The entry list is to be fetched again at the next StartPreload ("UpdatePlaylist").
  void RequestList() { m_bListPending = true; }
  void ManageLoading(bool forced = false);
  void Loading(bool full, bool small, bool forced = false);
  // 0 when the event was consumed here; otherwise the channel model's answer (1 without
  // a model).
  int SendEvent(IVelmoraEvent* event);

  bool ChannelUpdateStarted() const { return m_bChannelUpdate; }
  bool ListUpdateStarted() const { return m_bListUpdate; }
  bool ListUpdatePending() const { return m_bListPending; }
  // The undecorated URL of the preview that was started, or null.
  VUString PreviewURL() const { return m_sPreviewURL; }

 private:
  VSmartTArray<VVelmoraMobileBrowserItem> Entries();
  void StartPreview(IUString* url);
  static int Level(IVelmoraContentLocation* location);

  const SChannelSyncParams m_params;
  ISyncPage* m_page;
  Var<CVelmoraTV_Channels> m_pChannels;
  VVelmoraMobilePreviewItem m_pPreview;
  VUString m_sPreviewURL;
  bool m_bChannelUpdate = false;
  bool m_bListUpdate = false;
  bool m_bListPending = false;
  bool m_bFirstList = false;
  bool m_bLoadingShown = false;
  bool m_bLoading2Shown = false;
};
