// The TV application's page states: one page shown at a time, a history to go back, the
// names the skin and the next start read, and what a click on a location does.
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_Channels.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTVTexts.h"

namespace {

namespace texts = velmora::tv;

}  // namespace

// Push takes precedence over clear: with both set, the old state is added and the history is kept.
// Asking for the state already shown returns before that, so it neither adds to the history nor
// clears it.
int CVelmoraTV::SetState(EVelmoraTVState state, bool push, bool clear) {
  // 1.
  if (state == m_eState) return 0;
  // 2.
  Var<CVelmoraTV_Page> old = GetPage(m_eState), next = GetPage(state);
  // 3.
  if (push)
    m_aHistory.push_back(m_eState);
  else if (clear)
    m_aHistory.clear();
  // 4.
  if (old) old->Deactivate();
  // 5.
  m_eState = state;
  // 6.
  const char16_t* name = next ? next->GetPageName() : nullptr;
  // Goes to the bank directly, not through SetProperty, so the new page cannot intercept its own
  // name before it is activated. A state without a page stores null here but leaves the saved page
  // name as it was.
  if (m_pPropertyManager)
    m_pPropertyManager->SetProperty(nullptr, UStr(texts::kScreenState), name ? UStr(name).Object() : nullptr);
  // 7.
  if (next) {
    if (m_pPropertyManager && name)
      m_pPropertyManager->SetProperty(nullptr, UStr(texts::kCurrentPageSaved), UStr(name).Object());
    // Comes last, so that the page finds the new state and both names in place while it starts.
    next->Activate();
  }
  return 0;
}

// Goes back without pushing, otherwise the page being left would land in the history and two pages
// would alternate. The entry is removed even if it equals the current state and SetState did
// nothing.
int CVelmoraTV::ReturnState() {
  Activity();
  if (m_aHistory.empty()) return 0;
  const EVelmoraTVState top = m_aHistory.back();
  SetState(top, false, false);
  if (!m_aHistory.empty()) m_aHistory.pop_back();
  return 0;
}

int CVelmoraTV::SetChannelsPlayback(CVelmoraTV_Channels* channels) {
  if (m_pPlayback) m_pPlayback->SetChannels(channels);
  return 0;
}

// Returns -1 when there is nothing to do for the click. The shown location id is set before that
// is known, so it changes for entries that cannot be played too.
int CVelmoraTV::PlayClick(IVelmoraContentLocation* location, IVelmoraTVPlayClick* click,
                          CVelmoraTV_Channels* channels, EContentLocationField field) {
  if (!location) return -1;
  // 1.
  VUString id = location->GetLocationID();
  SetPropertyEx(nullptr, texts::kShownLocationID, id.Object(), true);
  // 2.
  const int reaction = location->GetReaction(field);
  // A click handler given by the caller takes over playback entirely; the address check and the
  // page change below are then skipped.
  if (reaction == kReactionPlay) {
    // 3.
    if (click) return click->PlayClick(location);
    if (!location->GetFullURL()) return -1;
    SetPropertyEx(nullptr, texts::kPlaybackID, id.Object(), true);
    SetChannelsPlayback(channels);
    SetState(eVelmoraTVStatePlayback, true, true);
    return 0;
  }
  if (reaction == kReactionAction) {
    // 4. A server action of the entry, run with the model's helper.
    if (VVelmoraXMLTag action = location->GetXMLAction()) {
      // The channels model is optional here: without it the action still runs, with a null helper.
      IVelmoraObject* h = channels ? channels->QueryInterfaceID(GID_IVelmoraContentLocationHelper) : nullptr;
      location->OnXMLAction(action, h ? VelmoraFromObject<IVelmoraContentLocationHelper>(h) : nullptr);
    }
    return 0;
  }
  // 5.
  return -1;
}

int CVelmoraTV::OnPlaylistLoaded() {
  // The skin's start-up action runs once per run: the first time someone takes it.
  if (m_bStartActionTaken) return 0;
  // Only an answer of 0 counts as taken. Otherwise the flag stays down and the next loaded
  // playlist offers the action again.
  if (SetProperty(nullptr, UStr(texts::kOnStartClick), nullptr) != 0) return 0;
  m_bStartActionTaken = true;
  return 1;
}

// The command follows the clearing, so whoever handles it finds both models already emptied.
int CVelmoraTV::ClearPlaylists() {
  if (m_pTVChannels) m_pTVChannels->Clear(true);
  if (m_pVODChannels) m_pVODChannels->Clear(true);
  OnID2(texts::kPlaylistsClearedCommand, nullptr, nullptr);
  return 0;
}

int CVelmoraTV::ResetGeneration(CVelmoraTV_Channels* channels) {
  if (!channels) return 0;
  VSmartTArray<VVelmoraMobileBrowserItem> items = channels->GetChannels(false);
  const int n = items ? items->Count() : 0;
  for (int i = 0; i < n; ++i) {
    VVelmoraMobileBrowserItem item = items->TGetIndexed(i);
    if (VVelmoraContentLocation location = item ? item->GetLocation() : VVelmoraContentLocation())
      location->SetGeneration(0);
  }
  return 0;
}
