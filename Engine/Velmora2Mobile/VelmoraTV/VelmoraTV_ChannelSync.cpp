/*
 * Drives a page's fetching as a chain of small passes. StartPreload runs the pass of the
 * configured flow, which asks for the list if one is wanted and for further details of entries;
 * the reply comes back through SendEvent, which clears the matching flag, tells the page and
 * starts the next pass. The chain rests when a pass finds nothing to request. m_bListUpdate and
 * m_bChannelUpdate mark the requests under way, keep a second one of the same kind from starting,
 * and decide through ManageLoading which loading indicator is shown.
 */
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_ChannelSync.h"

#include "Engine/API/IAXLogger.h"
#include "Engine/API/IVelmoraMediaEvents.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_PreviewURL.h"

namespace {

// Results of the AsyncUpdate calls. Any other value counts as neither: it sets no running flag and
// does not lead on to the next candidate.
constexpr int kRequestStarted = 0;
constexpr int kNothingToDo = 1;
// A current entry below this level is asked for its details before the others.
constexpr int kNearlyComplete = 7;

// Null matches just null, so a missing address differs from an empty one.
bool SameText(IUString* a, IUString* b) {
  if (!a || !b) return !a && !b;
  return UView(a) == UView(b);
}

// Locations are matched by object identity through this interface, not by name or address.
IVelmoraObject* Root(IVelmoraObject* o) { return o ? o->QueryInterfaceID(GID_IVelmoraObject) : nullptr; }

}  // namespace

// The page is called without null checks throughout, so it has to be valid for as long as this
// object is used.
CVelmoraTV_ChannelSync::CVelmoraTV_ChannelSync(const SChannelSyncParams& params, ISyncPage* page)
    : m_params(params), m_page(page) {}

// Translates the location's generation into the scale the level parameters use. A missing location
// is 0, below kNearlyComplete.
int CVelmoraTV_ChannelSync::Level(IVelmoraContentLocation* location) {
  return location ? int(location->TranslateGeneration(location->GetGeneration())) : 0;
}

// Null without a channels object, so callers test the array before counting.
VSmartTArray<VVelmoraMobileBrowserItem> CVelmoraTV_ChannelSync::Entries() {
  return m_pChannels ? m_pChannels->GetChannels(m_params.onlyPlayable)
                     : VSmartTArray<VVelmoraMobileBrowserItem>(nullptr);
}

// Marks the list as wanted and drops the running flags, which would otherwise block the first
// requests. m_bFirstList makes the first list reply count as a change even when the channels
// report none. A Matrix page keeps its indicators unless forced.
void CVelmoraTV_ChannelSync::Activate(bool forceIndicators) {
  m_bListPending = true;
  m_bFirstList = true;
  m_bChannelUpdate = false;
  m_bListUpdate = false;
  if (m_params.flow == ESyncFlow::VOD) {
    // A new catalog level: nothing is shown yet, and nothing is written for it.
    m_bLoadingShown = false;
    m_bLoading2Shown = false;
  }
  if (forceIndicators || m_params.flow != ESyncFlow::Matrix) ManageLoading(forceIndicators);
  // The list wanted now is asked for by the reopen's repeat.
  if (!Held()) StartPreload(true);
}

bool CVelmoraTV_ChannelSync::Held() { return m_params.flow != ESyncFlow::VOD && m_page->SyncReopening(); }

// Stops the requests before clearing their flags, then hides both indicators as onLeave says;
// Forced writes them even if they are already recorded as hidden. A list still pending stays
// pending.
void CVelmoraTV_ChannelSync::Deactivate() {
  if (m_pChannels) m_pChannels->AsyncStop();
  m_bChannelUpdate = false;
  m_bListUpdate = false;
  if (m_params.onLeave != ELeaveIndicators::None)
    Loading(false, false, m_params.onLeave == ELeaveIndicators::Forced);
}

void CVelmoraTV_ChannelSync::StopRequests() {
  if (m_pChannels) m_pChannels->AsyncStop();
  m_bChannelUpdate = false;
  m_bListUpdate = false;
}

// The wish is used up by the attempt, while a wish made during a running list request is kept for
// a later pass. Callers check m_pChannels first.
void CVelmoraTV_ChannelSync::RefreshList(bool force) {
  if (!m_bListUpdate && m_bListPending) {
    m_bListPending = false;
    m_bListUpdate = m_pChannels->AsyncUpdateList(force) == kRequestStarted;
  }
}

// Runs one pass. While the page is reopening, the pass is limited to the list: no details are
// requested and no preview is started.
void CVelmoraTV_ChannelSync::StartPreload(bool force) {
  if (m_params.logStart) {
    VAXLogger log(VelmoraCreate);
    if (log && !log->IsDisabled()) log->AddLogString(UStr(m_params.logStart));
  }
  if (Held()) {
    // The repeat's reload, from the service; nothing for the page's own display. A wish
    // for the list while that reload is on its way (a ping's refresh) is answered by it.
    if (m_bListUpdate)
      m_bListPending = false;
    else if (m_pChannels && m_page->SyncIsActive())
      RefreshList(false);
    ManageLoading();
    return;
  }
  switch (m_params.flow) {
    case ESyncFlow::Browser:
      return StartPreloadBrowser(force);
    case ESyncFlow::Matrix:
      return StartPreloadMatrix(force);
    case ESyncFlow::VOD:
      return StartPreloadVOD(force);
  }
}

// One pass in order of urgency: the list, then the current entry or its preview, then the
// remaining entries. Each exit updates the indicators.
void CVelmoraTV_ChannelSync::StartPreloadBrowser(bool force) {
  if (!m_pChannels || !m_page->SyncIsActive()) {
    ManageLoading();
    return;
  }
  RefreshList(force);
  // One detail request at a time; its reply starts the next pass, which looks at the current item
  // afresh.
  if (m_bChannelUpdate) {
    ManageLoading();
    return;
  }
  int r = kNothingToDo;
  bool stopped = false;
  VVelmoraMobileBrowserItem item = m_page->SyncCurrentItem();
  VVelmoraContentLocation location = item ? item->GetLocation() : VVelmoraContentLocation();
  const bool skip = !item || !location || (m_params.skipsInCatalogMode && m_page->SyncInCatalog());
  if (!skip) {
    VUString url = location->GetPreviewURL(m_params.previewFromFullURL);
    const auto current = [&] {
      return m_pChannels->AsyncUpdate(item, EContentLocationGeneration(m_params.currentLevel),
                                      EContentLocationGeneration(0));
    };
    // Without a preview address there is nothing to play, so the entry's details are asked for
    // first.
    if (!url) {
      r = current();
    } else if (m_pPreview && m_pPreview->IsRunning()) {
      // m_sPreviewURL is null when the running preview's address could not be parsed; such a
      // preview is not compared and keeps running.
      if (m_sPreviewURL && !SameText(m_sPreviewURL, url)) {
        m_pPreview->PreStop();
        m_pPreview->Stop();
        // Clearing the address also ends the repetition below: the second pass has nothing to
        // compare with and cannot stop a preview again.
        m_sPreviewURL.Release();
        stopped = true;
      }
      r = current();
    } else if (Level(location) < kNearlyComplete) {
      r = current();
    } else {
      // From here the entry's own details can wait for those of the others. With completeLevel 9,
      // an entry at level 6 was asked for above, one at 7 lets this call go first, and one at 9
      // starts its preview once this call starts no request.
      const int a = m_pChannels->AsyncUpdateAuto(EContentLocationGeneration(m_params.allLevel),
                                                 EContentLocationGeneration(m_params.allSkipped));
      if (a == kRequestStarted) {
        r = kRequestStarted;
      } else if (Level(location) >= m_params.completeLevel) {
        StartPreview(url);
        r = current();
      } else {
        r = a == kNothingToDo ? current() : a;
      }
    }
  }
  // Reached with nothing to do when there is no usable current entry or it needs nothing more; a
  // failure is kept and not replaced by another request.
  if (r == kNothingToDo)
    r = m_pChannels->AsyncUpdateAuto(EContentLocationGeneration(m_params.allLevel),
                                     EContentLocationGeneration(m_params.allSkipped));
  // Has to be set before ManageLoading, which reads it.
  m_bChannelUpdate = r == kRequestStarted;
  ManageLoading();
  // A preview stopped for its channel's new address while nothing is fetched: no reply
  // will bring the next pass that starts the new one, so it runs now.
  if (stopped && !m_bChannelUpdate) StartPreloadBrowser(force);
}

// One pass for a page of several cells, each with its own preview. Unlike the other flows it
// leaves the indicators alone, so SendEventMatrix updates them after the pass.
void CVelmoraTV_ChannelSync::StartPreloadMatrix(bool force) {
  // A running request, or no window to show in: nothing at all, not even the indicator.
  if (m_bChannelUpdate || !m_pChannels || !m_page->SyncIsActive()) return;
  RefreshList(force);
  int r = m_pChannels->AsyncUpdateAuto(EContentLocationGeneration(m_params.allLevel),
                                       EContentLocationGeneration(m_params.allSkipped));
  bool stopped = false;
  // The cells' locations need nothing more: each cell without a running preview starts
  // one, or, without a preview URL yet, asks for the complete generation.
  for (int i = 0; r == kNothingToDo && i < m_page->SyncCellCount(); ++i) {
    // The loop ends as soon as a cell's request returns anything but nothing to do; the cells
    // after it get their turn in the next pass.
    SSyncCell* cell = m_page->SyncCell(i);
    if (!cell || !cell->preview) continue;
    VUString url = cell->location ? cell->location->GetPreviewURL(m_params.previewFromFullURL) : VUString();
    if (!cell->preview->IsRunning()) {
      if (url)
        StartCellPreview(cell, url);
      else
        r = m_pChannels->AsyncUpdateAuto(EContentLocationGeneration(m_params.currentLevel),
                                         EContentLocationGeneration(m_params.allSkipped));
    } else if (url && cell->previewURL && !SameText(cell->previewURL, url)) {
      // Stopped here and not restarted in the same step; with the recorded address cleared, the
      // second pass finds the cell idle and starts it with the new one.
      cell->preview->PreStop();
      cell->preview->Stop();
      cell->previewURL.Release();
      stopped = true;
    }
  }
  m_bChannelUpdate = r == kRequestStarted;
  // As on the browser pages: cells stopped for new addresses while nothing is fetched
  // start them in a second pass.
  if (stopped && !m_bChannelUpdate) StartPreloadMatrix(force);
}

// Catalog pass: the list, then the current item, then the rest. It starts no preview, but the
// presence of a preview address can change the level asked for.
void CVelmoraTV_ChannelSync::StartPreloadVOD(bool force) {
  if (m_pChannels && m_page->SyncIsActive()) {
    RefreshList(force);
    if (!m_bChannelUpdate) {
      int r = kNothingToDo;
      VVelmoraMobileBrowserItem item = m_page->SyncCurrentItem();
      if (item) {
        VVelmoraContentLocation location = item->GetLocation();
        const bool preview = location && VUString(location->GetPreviewURL(m_params.previewFromFullURL));
        // A negative currentLevelWithPreview switches the distinction off, and currentLevel
        // applies to entries with a preview too.
        const int level = preview && m_params.currentLevelWithPreview >= 0 ? m_params.currentLevelWithPreview
                                                                           : m_params.currentLevel;
        r = m_pChannels->AsyncUpdate(item, EContentLocationGeneration(level), EContentLocationGeneration(0));
      }
      if (!item || r == kNothingToDo)
        r = m_pChannels->AsyncUpdateAuto(EContentLocationGeneration(m_params.allLevel),
                                         EContentLocationGeneration(m_params.allSkipped));
      m_bChannelUpdate = r == kRequestStarted;
    }
  }
  ManageLoading();
}

// Without a preview object, a view or an address to open, nothing is started and the recorded
// address stays as it was.
void CVelmoraTV_ChannelSync::StartPreview(IUString* url) {
  if (!m_pPreview || !m_params.previewView) return;
  velmora::tv::SPreviewAddress address = velmora::tv::DecoratePreviewURL(url, m_params.previewView);
  if (!address.open) return;
  // The address is remembered as the location gave it, not as it is opened, because later passes
  // compare it with GetPreviewURL. Remembering the opened form could make an unchanged channel
  // look changed and stop its preview.
  if (address.parsed) m_sPreviewURL = VUString(url);
  m_pPreview->Start(address.open, m_page->SyncPreviewGlyph(), UStr(m_params.previewProperty),
                    m_page->SyncPreviewBank(), m_params.previewLight);
}

// The cell's counterpart of StartPreview, recording the address in the cell. The caller has
// checked that cell->preview exists.
void CVelmoraTV_ChannelSync::StartCellPreview(SSyncCell* cell, IUString* url) {
  if (!m_params.previewView) return;
  velmora::tv::SPreviewAddress address = velmora::tv::DecoratePreviewURL(url, m_params.previewView);
  if (!address.open) return;
  if (address.parsed) cell->previewURL = VUString(url);
  cell->preview->Start(address.open, m_page->SyncPreviewGlyph(), cell->imageProperty, m_page->SyncPreviewBank(),
                       m_params.previewLight);
}

// Derives both indicators from the flags and the list; at most one of them is on. Matrix uses the
// full one for any fetch.
void CVelmoraTV_ChannelSync::ManageLoading(bool forced) {
  const bool fetching = m_bChannelUpdate || m_bListUpdate;
  if (m_params.flow == ESyncFlow::Matrix) {
    Loading(fetching, false, forced);
    return;
  }
  VSmartTArray<VVelmoraMobileBrowserItem> entries = Entries();
  const bool empty = !entries || entries->Count() == 0;
  if (m_params.flow == ESyncFlow::VOD) {
    // In the catalog an empty list is not enough for the full indicator, the channels must also
    // report loading. Otherwise the small one shows while something is fetched.
    const bool full = empty && m_pChannels && m_pChannels->IsLoading();
    Loading(full, m_bListUpdate ? !full : (!full && m_bChannelUpdate), forced);
    return;
  }
  // With entries on screen a fetch shows the small indicator; an empty or missing list shows the
  // full one, even with no request running.
  if (!empty)
    Loading(false, fetching, forced);
  else
    Loading(true, false, forced);
}

// Writes an indicator when its state changes or when forced. The state is recorded even if no
// indicator is configured.
void CVelmoraTV_ChannelSync::Loading(bool full, bool small, bool forced) {
  if (full != m_bLoadingShown || forced) {
    m_bLoadingShown = full;
    if (m_params.fullIndicator) {
      if (m_params.fullIndicatorDelay > 0) {
        // Shown only when loading lasts: the page writes it when the delay ran out and
        // nothing cancelled it since.
        m_page->SyncIndicatorLater(m_params.fullIndicator, full, m_params.fullIndicatorDelay);
        if (!full) m_page->SyncIndicator(m_params.fullIndicator, false);
      } else {
        m_page->SyncIndicator(m_params.fullIndicator, full);
      }
    }
  }
  if (small != m_bLoading2Shown || forced) {
    m_bLoading2Shown = small;
    if (m_params.smallIndicator) m_page->SyncIndicator(m_params.smallIndicator, small);
  }
}

// Null when the event does not offer the location-loaded interface; callers treat that as no
// matching row.
VVelmoraContentLocation CVelmoraTV_ChannelSync::EventLocation(IVelmoraEvent* event) {
  VVelmoraMediaEvent_LocationLoaded loaded = VVelmoraMediaEvent_LocationLoaded::Query(event);
  return loaded ? loaded->GetParam() : VVelmoraContentLocation();
}

// Position of the first entry showing this location object, or -1 for a null location, a missing
// list or no match.
int CVelmoraTV_ChannelSync::IndexOf(IVelmoraContentLocation* location,
                                    VSmartTArray<VVelmoraMobileBrowserItem>& entries) {
  for (int i = 0; location && entries && i < entries->Count(); ++i) {
    VVelmoraMobileBrowserItem item = entries->TGetIndexed(i);
    VVelmoraContentLocation shown = item ? item->GetLocation() : VVelmoraContentLocation();
    if (shown && Root(shown.Object()) == Root(location)) return i;
  }
  return -1;
}

// Event handling for the Matrix flow; SendEvent has made sure that the event and m_pChannels
// exist. Replies whose sign is not that of the channels' own request fall through to the last
// line.
int CVelmoraTV_ChannelSync::SendEventMatrix(IVelmoraEvent* event) {
  const unsigned id = event->GetEventID();
  VVelmoraObject sign = event->GetSign();
  if (id == GID_IVelmoraMediaEvent_GetSublocationsLoaded && m_pChannels->CheckSign(sign, CVelmoraTV_Channels::kSignList)) {
    // Cleared before the next pass, as RefreshList starts no list request while it is set.
    m_bListUpdate = false;
    const bool changed = m_pChannels->SendEvent(event) == 0;
    // True means that the page dealt with the list itself. The list callbacks are skipped and
    // m_bFirstList is kept, but the pass below still runs.
    if (!m_page->SyncOnPlaylistLoaded()) {
      if (changed || m_bFirstList) {
        m_bFirstList = false;
        m_page->SyncListChanged();
      } else {
        m_page->SyncListUnchanged();
      }
    }
    StartPreload(true);
    ManageLoading();
    return 0;
  }
  if ((id == GID_IVelmoraMediaEvent_LocationLoaded || id == GID_IVelmoraMediaEvent_LocationLoadedNC) &&
      m_pChannels->CheckSign(sign, CVelmoraTV_Channels::kSignLocation)) {
    // StartPreloadMatrix returns at once while this is set, so clearing it later would break the
    // chain.
    m_bChannelUpdate = false;
    m_pChannels->SendEvent(event);
    if (id == GID_IVelmoraMediaEvent_LocationLoaded) {
      VVelmoraContentLocation location = EventLocation(event);
      for (int i = 0; location && i < m_page->SyncCellCount(); ++i) {
        SSyncCell* cell = m_page->SyncCell(i);
        if (!cell || !cell->location || Root(cell->location.Object()) != Root(location.Object())) continue;
        // A cell whose preview is running is not told. The search ends at the first cell with this
        // location either way.
        if (!(cell->preview && cell->preview->IsRunning())) m_page->SyncCellLoaded(i);
        break;
      }
    }
    StartPreload(true);
    ManageLoading();
    return 0;
  }
  if (id == GID_IVelmoraMediaEvent_Ping) {
    // A ping is the occasion to look for changes without a reply; a pass follows when the channels
    // report a need. Unless passesPings is set, the event ends here.
    if (m_pChannels->CheckForUpdates(m_bListPending)) StartPreload(false);
    if (!m_params.passesPings) return 0;
  }
  return m_pChannels->SendEvent(event);
}

// Returns 1 for an event nobody took, including a null one. A Matrix page without channels also
// takes this general path.
int CVelmoraTV_ChannelSync::SendEvent(IVelmoraEvent* event) {
  if (!event) return 1;
  if (m_pChannels && m_params.flow == ESyncFlow::Matrix) return SendEventMatrix(event);
  const unsigned id = event->GetEventID();
  VVelmoraObject sign = event->GetSign();
  const bool vod = m_params.flow == ESyncFlow::VOD;
  if (m_pChannels && id == GID_IVelmoraMediaEvent_GetSublocationsLoaded &&
      m_pChannels->CheckSign(sign, CVelmoraTV_Channels::kSignList)) {
    m_bListUpdate = false;
    const bool changed = m_pChannels->SendEvent(event) == 0;
    // A page that dealt with the list itself ends the handling here, with no further pass; this
    // differs from the Matrix flow.
    if (m_page->SyncOnPlaylistLoaded()) return 0;
    if (changed || m_bFirstList) {
      m_bFirstList = false;
      m_page->SyncListChanged();
      // Brings the indicators up to date before SyncListArrived. For the catalog this waits for
      // the pass below, which ends in ManageLoading.
      if (!vod) ManageLoading();
    }
    m_page->SyncListArrived();
    StartPreload(true);
    return 0;
  }
  if (m_pChannels &&
      (id == GID_IVelmoraMediaEvent_LocationLoaded || id == GID_IVelmoraMediaEvent_LocationLoadedNC) &&
      m_pChannels->CheckSign(sign, CVelmoraTV_Channels::kSignLocation)) {
    m_bChannelUpdate = false;
    m_pChannels->SendEvent(event);
    // The NC variant is reported to catalog pages alone, and without its location:
    // SyncLocationLoaded then gets index -1, false, false and level 0.
    if (id == GID_IVelmoraMediaEvent_LocationLoaded || vod) {
      VVelmoraContentLocation location = EventLocation(event);
      // The catalog's own root is no row of the catalog page.
      if (vod && location) {
        VVelmoraContentLocation root = m_pChannels->GetLocation();
        if (root && Root(root.Object()) == Root(location.Object())) location.Release();
      }
      if (id != GID_IVelmoraMediaEvent_LocationLoaded) location.Release();
      VSmartTArray<VVelmoraMobileBrowserItem> entries = Entries();
      const int index = IndexOf(location, entries);
      const int level = Level(location);
      bool current = false;
      // A running preview keeps current false, even if the loaded entry is the selected one.
      if (index >= 0 && !(m_pPreview && m_pPreview->IsRunning())) {
        VVelmoraMobileBrowserItem now = m_page->SyncCurrentItem();
        current = now && now.get() == entries->TGetIndexed(index).get();
      }
      // The second argument is true for a listed entry up to updateItemLevel: with a limit of 7,
      // level 7 gives true and level 8 false.
      m_page->SyncLocationLoaded(index, index >= 0 && level <= m_params.updateItemLevel, current, level);
    }
    StartPreload(true);
    return 0;
  }
  // Unlike the replies above, a ping is not used up here and goes on to the page and the channels.
  if (m_pChannels && id == GID_IVelmoraMediaEvent_Ping && m_pChannels->CheckForUpdates(m_bListPending))
    StartPreload(false);
  if (!vod) ManageLoading();
  // The page is asked first; its answer 1 means that it did not take the event, which then goes to
  // the channels.
  const int other = m_page->SyncOtherEvent(event);
  if (other != 1) return other;
  return m_pChannels ? m_pChannels->SendEvent(event) : 1;
}
