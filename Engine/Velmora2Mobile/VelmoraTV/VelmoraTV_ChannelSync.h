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
// running preview stops it, and the next StartPreload starts the new one (when nothing is
// being fetched, whose reply would bring that pass, the same call makes it). Preview URLs
// are opened only over the network schemes (VelmoraTV_PreviewURL.h).
//
// The grid page (ESyncFlow::Matrix) keeps the locations of its cells complete instead of
// the current entry, runs one preview per cell, has one indicator and keeps pings to
// itself. The catalog page (ESyncFlow::VOD) has no preview, asks a lighter generation of
// an entry with a preview URL and shows its full indicator only when loading lasts.
//
// While a lost channel is opened again at once (ISyncPage::SyncReopening) the page that
// playback went back to is only passed on the way, and a page with a preview (main,
// list, matrix) holds its work: activation asks for nothing, StartPreload makes only the
// list request the repeat asks for ("UpdatePlaylist"), from the service (a wish for the
// list while it is on its way is answered by it), and no entry details or preview are
// fetched. The page calls StartPreload(true) when the reopen ended
// without the channel opening. The catalog page, whose level the repeat does not reload,
// works as ever.
//
// Main thread only.
#pragma once

#include "Engine/API/IVelmoraEvents.h"
#include "Engine/API/IVelmoraMobileGlyph.h"
#include "Engine/API/IVelmoraMobilePreview.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_Channels.h"

// How a page runs the cascade: a browser of entries with one preview (main, list), a grid
// of cells with a preview each (matrix), or a catalog browser without preview (video on
// demand).
enum class ESyncFlow { Browser, Matrix, VOD };

// What deactivation writes: nothing, the indicators that were on, or both off anyway.
enum class ELeaveIndicators { None, Changed, Forced };

// The values in which the browsing pages differ.
struct SChannelSyncParams {
  bool onlyPlayable;               // the entries: GetChannels(true)
  bool skipsInCatalogMode;         // no current-entry request in video-on-demand mode or with a catalog
  int currentLevel;                // generation asked for the current entry (matrix: a cell without preview URL)
  int completeLevel;               // the current entry is complete (the preview may start)
  int allLevel;                    // generation asked for all entries (matrix: the cells)
  int allSkipped;
  int updateItemLevel;             // a loaded entry's row is refreshed up to this generation
  const char16_t* previewView;     // "comment" opening; null: no preview
  const char16_t* previewProperty;  // the image property the preview paints (matrix: each cell's own)
  bool previewLight;               // the last argument of the preview's Start
  const char16_t* fullIndicator;   // shown while there are no entries (matrix: while anything is fetched)
  const char16_t* smallIndicator;  // shown while entries are shown and something is fetched
  ESyncFlow flow = ESyncFlow::Browser;
  bool previewFromFullURL = true;  // GetPreviewURL's argument
  int currentLevelWithPreview = -1;  // >= 0: asked instead of currentLevel when the entry has a preview URL
  int fullIndicatorDelay = 0;      // > 0: the full indicator shows only after this many ms (the page posts it)
  ELeaveIndicators onLeave = ELeaveIndicators::Changed;  // what Deactivate writes
  bool passesPings = true;         // a ping goes on to the channel model
  const char16_t* logStart = nullptr;  // written to the application log at every StartPreload
};

inline constexpr SChannelSyncParams kMainPageSync = {false, true, 8, 8, 4, 0, 5, u"View: Browser. ",
                                                     u"thumbnail-main.image", false, u"loading.state",
                                                     u"loading2.state"};
inline constexpr SChannelSyncParams kListPageSync = {true,
                                                     false,
                                                     8,
                                                     8,
                                                     4,
                                                     0,
                                                     5,
                                                     u"View: Browser. ",
                                                     u"thumbnail-main.image",
                                                     false,
                                                     u"loading_list.state",
                                                     u"loading_list2.state",
                                                     ESyncFlow::Browser,
                                                     true,
                                                     -1,
                                                     0,
                                                     ELeaveIndicators::Forced};
// Cells: all to 6 (5 skipped), a cell without preview URL to 8; one indicator.
inline constexpr SChannelSyncParams kMatrixPageSync = {true,
                                                       false,
                                                       8,
                                                       8,
                                                       6,
                                                       5,
                                                       5,
                                                       u"View: Matrix. ",
                                                       nullptr,
                                                       true,
                                                       u"loading_matrix.state",
                                                       nullptr,
                                                       ESyncFlow::Matrix,
                                                       false,
                                                       -1,
                                                       0,
                                                       ELeaveIndicators::Changed,
                                                       false,
                                                       nullptr};
// The current entry to 6 when it has a preview URL, else 8; all to 6; rows refreshed up to
// 7; the full indicator after 2000 ms; deactivation writes neither indicator.
inline constexpr SChannelSyncParams kVODPageSync = {false,
                                                    false,
                                                    8,
                                                    8,
                                                    6,
                                                    0,
                                                    7,
                                                    nullptr,
                                                    nullptr,
                                                    false,
                                                    u"loading_vod.state",
                                                    u"loading_vod2.state",
                                                    ESyncFlow::VOD,
                                                    true,
                                                    6,
                                                    2000,
                                                    ELeaveIndicators::None,
                                                    true,
                                                    u"VOD: Start Preload"};

// One cell of a grid page: the page owns it; the mechanism starts and stops its preview
// and remembers the undecorated URL in it.
struct SSyncCell {
  VVelmoraContentLocation location;
  VVelmoraMobilePreviewItem preview;
  VUString previewURL;      // undecorated URL of the preview that runs
  VUString imageProperty;   // the image property the cell's preview paints
};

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
    // redrawn; current: the entry is the current one and no preview runs. The catalog
    // flow also reports LocationLoadedNC and the catalog's root, both with index -1.
    virtual void SyncLocationLoaded(int index, bool refresh, bool current, int level) = 0;
    // Writes an indicator property ("loading_on" or "loading_off").
    virtual void SyncIndicator(const char16_t* name, bool on) = 0;
    // Where the preview paints.
    virtual IVelmoraMobileGlyph* SyncPreviewGlyph() = 0;
    virtual IVelmoraMobilePropertyBank* SyncPreviewBank() = 0;

    // Grid pages: the unchanged list arrived again (the cells take the new location
    // objects of the same channels).
    virtual void SyncListUnchanged() {}
    // Grid pages: the cells in order; the pointer stays the page's.
    virtual int SyncCellCount() { return 0; }
    virtual SSyncCell* SyncCell(int) { return nullptr; }
    // Grid pages: a location arrived for the cell (its preview does not run).
    virtual void SyncCellLoaded(int) {}
    // A delayed full indicator: on, the page arranges for name to be written "loading_on"
    // after delay ms (the video-on-demand page posts its "PlayerLoading" with a new sign);
    // off, the page makes that pending write stale (the mechanism writes "loading_off").
    virtual void SyncIndicatorLater(const char16_t*, bool, int) {}
    // Events the mechanism does not consume, before the channel model sees them (the main
    // page's hosted catalog page); 1: not consumed.
    virtual int SyncOtherEvent(IVelmoraEvent*) { return 1; }
    // A lost channel is being opened again at once (CVelmoraTV_Common::ReopenPending):
    // the page is only passed on the way.
    virtual bool SyncReopening() { return false; }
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
  // Stops what runs (the model's replies become stale) without touching the indicators:
  // a grid page rebuilding its cells.
  void StopRequests();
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
  // The page is passed on the way of a reopen and holds its work.
  bool Held();
  void StartPreloadBrowser(bool force);
  void StartPreloadMatrix(bool force);
  void StartPreloadVOD(bool force);
  void RefreshList(bool force);
  void StartPreview(IUString* url);
  void StartCellPreview(SSyncCell* cell, IUString* url);
  int SendEventMatrix(IVelmoraEvent* event);
  VVelmoraContentLocation EventLocation(IVelmoraEvent* event);
  int IndexOf(IVelmoraContentLocation* location, VSmartTArray<VVelmoraMobileBrowserItem>& entries);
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
