#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_ChannelSync.h"

#include "Engine/API/IVelmoraMediaEvents.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_PreviewURL.h"

namespace {

constexpr int kRequestStarted = 0;
constexpr int kNothingToDo = 1;
// A current entry below this level is asked for its details before the others.
constexpr int kNearlyComplete = 7;

bool SameText(IUString* a, IUString* b) {
  if (!a || !b) return !a && !b;
  return UView(a) == UView(b);
}

IVelmoraObject* Root(IVelmoraObject* o) { return o ? o->QueryInterfaceID(GID_IVelmoraObject) : nullptr; }

}  // namespace

CVelmoraTV_ChannelSync::CVelmoraTV_ChannelSync(const SChannelSyncParams& params, ISyncPage* page)
    : m_params(params), m_page(page) {}

int CVelmoraTV_ChannelSync::Level(IVelmoraContentLocation* location) {
  return location ? int(location->TranslateGeneration(location->GetGeneration())) : 0;
}

VSmartTArray<VVelmoraMobileBrowserItem> CVelmoraTV_ChannelSync::Entries() {
  return m_pChannels ? m_pChannels->GetChannels(m_params.onlyPlayable)
                     : VSmartTArray<VVelmoraMobileBrowserItem>(nullptr);
}

void CVelmoraTV_ChannelSync::Activate(bool forceIndicators) {
  m_bListPending = true;
  m_bFirstList = true;
  m_bChannelUpdate = false;
  m_bListUpdate = false;
  if (forceIndicators) ManageLoading(true);
  StartPreload(true);
}

void CVelmoraTV_ChannelSync::Deactivate() {
  if (m_pChannels) m_pChannels->AsyncStop();
  m_bChannelUpdate = false;
  m_bListUpdate = false;
  Loading(false, false, true);
}

void CVelmoraTV_ChannelSync::StartPreload(bool force) {
  if (!m_pChannels || !m_page->SyncIsActive()) {
    ManageLoading();
    return;
  }
  if (!m_bListUpdate && m_bListPending) {
    m_bListPending = false;
    m_bListUpdate = m_pChannels->AsyncUpdateList(force) == kRequestStarted;
  }
  if (m_bChannelUpdate) {
    ManageLoading();
    return;
  }
  int r = kNothingToDo;
  VVelmoraMobileBrowserItem item = m_page->SyncCurrentItem();
  VVelmoraContentLocation location = item ? item->GetLocation() : VVelmoraContentLocation();
  const bool skip = !item || !location || (m_params.skipsInCatalogMode && m_page->SyncInCatalog());
  if (!skip) {
    VUString url = location->GetPreviewURL(true);
    const auto current = [&] {
      return m_pChannels->AsyncUpdate(item, EContentLocationGeneration(m_params.currentLevel),
                                      EContentLocationGeneration(0));
    };
    if (!url) {
      r = current();
    } else if (m_pPreview && m_pPreview->IsRunning()) {
      if (m_sPreviewURL && !SameText(m_sPreviewURL, url)) {
        m_pPreview->PreStop();
        m_pPreview->Stop();
        m_sPreviewURL.Release();
      }
      r = current();
    } else if (Level(location) < kNearlyComplete) {
      r = current();
    } else {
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
  if (r == kNothingToDo)
    r = m_pChannels->AsyncUpdateAuto(EContentLocationGeneration(m_params.allLevel),
                                     EContentLocationGeneration(m_params.allSkipped));
  m_bChannelUpdate = r == kRequestStarted;
  ManageLoading();
}

void CVelmoraTV_ChannelSync::StartPreview(IUString* url) {
  if (!m_pPreview || !m_params.previewView) return;
  velmora::tv::SPreviewAddress address = velmora::tv::DecoratePreviewURL(url, m_params.previewView);
  if (!address.open) return;
  if (address.parsed) m_sPreviewURL = VUString(url);
  m_pPreview->Start(address.open, m_page->SyncPreviewGlyph(), UStr(m_params.previewProperty),
                    m_page->SyncPreviewBank(), m_params.previewLight);
}

void CVelmoraTV_ChannelSync::ManageLoading(bool forced) {
  VSmartTArray<VVelmoraMobileBrowserItem> entries = Entries();
  if (entries && entries->Count() > 0)
    Loading(false, m_bChannelUpdate || m_bListUpdate, forced);
  else
    Loading(true, false, forced);
}

void CVelmoraTV_ChannelSync::Loading(bool full, bool small, bool forced) {
  if (full != m_bLoadingShown || forced) {
    m_bLoadingShown = full;
    if (m_params.fullIndicator) m_page->SyncIndicator(m_params.fullIndicator, full);
  }
  if (small != m_bLoading2Shown || forced) {
    m_bLoading2Shown = small;
    if (m_params.smallIndicator) m_page->SyncIndicator(m_params.smallIndicator, small);
  }
}

int CVelmoraTV_ChannelSync::SendEvent(IVelmoraEvent* event) {
  if (!event) return 1;
  const unsigned id = event->GetEventID();
  VVelmoraObject sign = event->GetSign();
  if (m_pChannels && id == GID_IVelmoraMediaEvent_GetSublocationsLoaded &&
      m_pChannels->CheckSign(sign, CVelmoraTV_Channels::kSignList)) {
    m_bListUpdate = false;
    const bool changed = m_pChannels->SendEvent(event) == 0;
    if (m_page->SyncOnPlaylistLoaded()) return 0;
    if (changed || m_bFirstList) {
      m_bFirstList = false;
      m_page->SyncListChanged();
      ManageLoading();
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
    if (id == GID_IVelmoraMediaEvent_LocationLoaded) {
      VVelmoraMediaEvent_LocationLoaded loaded = VVelmoraMediaEvent_LocationLoaded::Query(event);
      VVelmoraContentLocation location = loaded ? loaded->GetParam() : VVelmoraContentLocation();
      VSmartTArray<VVelmoraMobileBrowserItem> entries = Entries();
      int index = -1;
      for (int i = 0; location && entries && i < entries->Count(); ++i) {
        VVelmoraMobileBrowserItem item = entries->TGetIndexed(i);
        VVelmoraContentLocation shown = item ? item->GetLocation() : VVelmoraContentLocation();
        if (shown && Root(shown.Object()) == Root(location.Object())) {
          index = i;
          break;
        }
      }
      const int level = Level(location);
      bool current = false;
      if (index >= 0 && !(m_pPreview && m_pPreview->IsRunning())) {
        VVelmoraMobileBrowserItem now = m_page->SyncCurrentItem();
        current = now && now.get() == entries->TGetIndexed(index).get();
      }
      m_page->SyncLocationLoaded(index, index >= 0 && level <= m_params.updateItemLevel, current, level);
    }
    StartPreload(true);
    return 0;
  }
  if (m_pChannels && id == GID_IVelmoraMediaEvent_Ping && m_pChannels->CheckForUpdates(m_bListPending))
    StartPreload(false);
  ManageLoading();
  return m_pChannels ? m_pChannels->SendEvent(event) : 1;
}
