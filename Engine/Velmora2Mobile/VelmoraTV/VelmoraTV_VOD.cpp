// The video-on-demand page: activation over the catalog's history, selection by
// reaction, navigation properties, commands, and the synchronisation hooks.
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_VOD.h"

#include <string_view>

#include "Engine/API/IAXLogger.h"
#include "Engine/API/IVelmoraMediaEvents.h"
#include "Engine/API/VelmoraBoxedValues.h"
#include "Engine/Common/VelmoraNumeric.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTVTexts.h"

namespace {

// Prefix and suffix frame a category base in a click name: "gocat:films.click" carries "films".
constexpr std::u16string_view kGoCatPrefix = u"gocat:";
constexpr std::u16string_view kClickSuffix = u".click";
constexpr char16_t kLoadingOn[] = u"loading_on";
constexpr char16_t kLoadingOff[] = u"loading_off";
constexpr char16_t kFullIndicator[] = u"loading_vod.state";
constexpr char16_t kSettingsBank[] = u"set-bank";

// Pointers to different interfaces of one object may differ, so identity is compared on the root
// interface.
IVelmoraObject* RootOf(IVelmoraObject* o) { return o ? o->QueryInterfaceID(GID_IVelmoraObject) : nullptr; }

// Two nulls are equal, but null and an empty string are not.
bool SameText(IUString* a, IUString* b) {
  if (!a || !b) return !a && !b;
  return UView(a) == UView(b);
}

VVelmoraObject Box(int value) {
  VVelmoraInt box(VelmoraCreate);
  if (box) box->SetValue(value);
  return VVelmoraObject(box.Object());
}

}  // namespace

CVelmoraTV_VOD::CVelmoraTV_VOD() : m_sync(kVODPageSync, this) {
  for (uint32_t& s : m_signs) s = kFirstSign;
}

CVelmoraTV_VOD::~CVelmoraTV_VOD() = default;

// The callback is taken off the browser before the reference is dropped, so the browser does not
// keep a pointer to this page.
void CVelmoraTV_VOD::Destroy() {
  if (m_pBrowser) m_pBrowser->SetBrowserCallback(nullptr);
  m_history.Release();
  m_pFocus.Release();
  m_pPreviewManager.Release();
  m_pBrowser.Release();
  m_sync.SetChannels(nullptr);
}

int CVelmoraTV_VOD::Load(IVelmoraMobileSkin*, IVelmoraMobileStyle*) { return 0; }

int CVelmoraTV_VOD::SetPreviewManager(IVelmoraMobilePreviewManager* manager) {
  m_pPreviewManager = manager;
  return 0;
}

// The base is also kept as the home address: it is part of the history key and the target of the
// home button. It should be set before Activate, because OpenHistory reads it there.
int CVelmoraTV_VOD::SetBase(IUString* base) {
  m_sHomeBase = base;
  if (IVelmoraContentLocation* root = Root()) root->SetBase(base);
  return 0;
}

// Null until Activate has found the focus glyph.
IVelmoraMediaInteractivity* CVelmoraTV_VOD::GetInteractivity() {
  return m_pFocus ? VelmoraFromObject<IVelmoraMediaInteractivity>(
                        m_pFocus->QueryInterfaceID(GID_IVelmoraMediaInteractivity))
                  : nullptr;
}

IVelmoraContentLocation* CVelmoraTV_VOD::Root() {
  VVelmoraContentLocation root = m_pChannels ? m_pChannels->GetLocation() : VVelmoraContentLocation();
  // The model keeps its root; the raw pointer stays valid while the model does.
  return root.get();
}

VSmartTArray<VVelmoraMobileBrowserItem> CVelmoraTV_VOD::Entries() {
  return m_pChannels ? m_pChannels->GetChannels(false) : VSmartTArray<VVelmoraMobileBrowserItem>(nullptr);
}

// Finds the entry by the location ID kept in the history, not by cursor position, so it survives a
// reordered list. Gives -1 when no ID is stored or there are no entries.
int CVelmoraTV_VOD::CurrentIndex() {
  VUString id = m_history.LocationID();
  VSmartTArray<VVelmoraMobileBrowserItem> entries = Entries();
  if (!m_pCommon || !id || !entries) return -1;
  return m_pCommon->FindBrowserItem(entries, id);
}

void CVelmoraTV_VOD::Log(const char16_t* text) {
  VAXLogger log(VelmoraCreate);
  if (log && !log->IsDisabled()) log->AddLogString(UStr(text));
}

void CVelmoraTV_VOD::SetText(const char16_t* name, IUString* value) {
  if (m_pCommon) m_pCommon->SetPropertyEx(nullptr, name, VelmoraToObject(value), true);
}

// Each slot is a counter, and the boxed copy works as a ticket: raising the counter makes all
// earlier tickets of that slot stale. If the counter goes from 5 to 6, a delayed event carrying 5
// is refused by CheckSignProgram and one carrying 6 passes.
VVelmoraObject CVelmoraTV_VOD::CreateSignProgram(int index) {
  if (index < 0 || index >= kSigns) return VVelmoraObject();
  ++m_signs[index];
  return Box(int(m_signs[index]));
}

bool CVelmoraTV_VOD::CheckSignProgram(IVelmoraObject* sign, int index) {
  if (!sign || index < 0 || index >= kSigns) return false;
  VVelmoraInt value = VVelmoraInt::Query(sign);
  // The cast back to uint32_t undoes the int conversion made when boxing, so large counter values
  // still compare equal.
  return value && uint32_t(value->GetValue()) == m_signs[index];
}

// ---- activation ----

int CVelmoraTV_VOD::Activate() {
  if (m_pCommon) m_pCommon->SetBackground(EVelmoraBackground(1));
  VVelmoraMobileStyle root = m_pTranslator ? VVelmoraMobileStyle::Query(VelmoraToObject(m_pTranslator.get()))
                                           : VVelmoraMobileStyle();
  VVelmoraMobileGlyph browser = root ? root->FindGlyph(UStr(u"main-browser-vod"), true) : VVelmoraMobileGlyph();
  m_pBrowser = browser ? VVelmoraMobileBrowser::Query(VelmoraToObject(browser.get())) : VVelmoraMobileBrowser();
  m_pFocus = root ? root->FindGlyph(UStr(u"main-focus-vod"), true) : VVelmoraMobileGlyph();

  if (m_pBrowser) m_pBrowser->SetBrowserCallback(this);
  if (m_pChannels) {
    // Old entries are cleared before the model is tied to the newly found browser.
    m_pChannels->Clear(false);
    m_pChannels->SetBrowser(m_pBrowser);
    m_pChannels->SetPreloaderPriority(false);
  }
  if (m_pTranslator) m_pTranslator->SetDefaultList(VVelmoraMobileList::Query(VelmoraToObject(m_pBrowser.get())));
  if (m_pBrowser) {
    auto services = Var<IVelmoraMobileGlyphServicesCallback, CVIDTemplate<GID_IVelmoraMobileGlyphServicesCallback>>::Query(
        VelmoraToObject(m_pBrowser.get()));
    if (services) services->OnService(EVelmoraMobileGlyphService(4));
  }
  if (m_pCommon) m_pCommon->ResetGeneration(m_pChannels);
  // Must run before the synchronisation starts: it puts the stored base into the root location,
  // and the synchronisation then works on that place in the catalog.
  OpenHistory();
  m_sync.SetChannels(m_pChannels);
  m_sync.Activate();
  return 0;
}

// Opens the history kept in the settings under a key made of the root's location ID and the home
// base, so different homes have separate histories. Without settings or a root the history stays
// unbound.
void CVelmoraTV_VOD::OpenHistory() {
  m_history.Release();
  IVelmoraContentLocation* root = Root();
  IVelmoraMobilePropertyManager* bank = m_pCommon ? m_pCommon->GetBank() : nullptr;
  VSmartBank settings = bank ? VSmartBank::Query(bank->GetProperty(nullptr, UStr(kSettingsBank)).Object())
                             : VSmartBank();
  if (settings && root)
    m_history.Bind(CVelmoraTV_VODHistory::Open(settings, CVelmoraTV_VODHistory::Key(root->GetLocationID(), m_sHomeBase)));
  // A stored current step wins over the base the root had. This is also how back, forward and home
  // take effect: they only move the history, and reopening it here moves the root.
  if (VUString step = m_history.GetStep(0); step && root) root->SetBase(step);
  VUString base = root ? root->GetBase() : VUString();
  // Recorded with false, unlike the navigation calls, which pass true for a new place.
  if (base) m_history.Set(base, false);
  SetButtons(base);
}

// Despite the ".disabled" names the flag passed is "enabled": back and forward are on when a step
// exists on that side, and home is on when the page is not already at the home base.
void CVelmoraTV_VOD::SetButtons(IUString* base) {
  if (!m_pCommon) return;
  m_pCommon->EnableItem(u"button-back-vod.disabled", static_cast<bool>(m_history.GetStep(-1)));
  m_pCommon->EnableItem(u"button-forward-vod.disabled", static_cast<bool>(m_history.GetStep(+1)));
  m_pCommon->EnableItem(u"button-home-vod.disabled", !SameText(base, m_sHomeBase));
}

int CVelmoraTV_VOD::Deactivate() {
  // Has to happen while the history is still open; it is released further down.
  m_history.Compress();
  // Makes every outstanding ticket stale, so a delayed "PlayerLoading" posted before leaving
  // cannot switch the indicator on afterwards.
  for (int i = 0; i < kSigns; ++i) ++m_signs[i];
  m_sync.Deactivate();
  if (m_pBrowser) {
    VSmartTArray<VVelmoraMobileBrowserItem> empty;
    // Empties the browser's view while it is still attached, so it shows no entries of a closed
    // page.
    m_pBrowser->SetState(empty.get());
    m_pBrowser->UpdateContent(0);
    m_pBrowser->SetBrowserCallback(nullptr);
  }
  if (m_pTranslator) m_pTranslator->SetDefaultList(nullptr);
  if (m_pChannels) m_pChannels->SetBrowser(nullptr);
  m_history.Release();
  if (m_pCommon) m_pCommon->UpdateThumbnailInt(nullptr, m_pChannels);
  return 0;
}

// Reloads the page at the history's current step. Callers must change the history first, since
// Activate reopens it and takes the root's base from step 0.
void CVelmoraTV_VOD::Reactivate() {
  Deactivate();
  Activate();
}

// ---- selection ----

int CVelmoraTV_VOD::MobileBrowserItemSelected(IVelmoraMobileBrowser* browser, int, IVelmoraMobileBrowserItem* item,
                                              EBrowserSelectedAction action) {
  // Events of other browsers return 1; those of this page's browser return 0, even when nothing is
  // done.
  if (RootOf(VelmoraToObject(browser)) != RootOf(VelmoraToObject(m_pBrowser.get())) || !m_pBrowser) return 1;
  if (!item) return 0;
  VVelmoraContentLocation location = item->GetLocation();
  if (!location) return 0;
  if (action == kBrowserActivate) {
    // Moving onto an entry only remembers its ID, which CurrentIndex later uses to find the entry
    // again.
    m_history.SetLocationID(location->GetLocationID());
    return 0;
  }
  // Info and play clicks ask for the reaction of their own button, a plain selection for that of
  // the item, so one entry can play from its button and be entered from its body.
  EContentLocationField field = eFieldItem;
  if (action == kBrowserInfo) field = eFieldInfoButton;
  else if (action == kBrowserPlay) field = eFieldPlayButton;
  else if (action != kBrowserSelect) return 0;
  const int reaction = location->GetReaction(field);
  if (reaction == kReactionPlay || reaction == kReactionAction) {
    if (m_pCommon) m_pCommon->PlayClick(location, this, m_pChannels, field);
  } else if (reaction == kReactionEnter) {
    if (IVelmoraContentLocation* root = Root()) {
      // The root moves first, because the history records the base the root reports afterwards.
      root->SetBaseLocation(location);
      m_history.Set(root->GetBase(), true);
    }
    Reactivate();
  }
  return 0;
}

int CVelmoraTV_VOD::PlayClick(IVelmoraContentLocation* location) {
  if (!m_pCommon || !location) return 0;
  // The ID and the channel list are stored before the state changes, so the playback page finds
  // them when it starts.
  SetText(u"playbackID", location->GetLocationID());
  m_pCommon->SetChannelsPlayback(m_pChannels);
  m_pCommon->SetState(eVelmoraTVStatePlayback, true, true);
  return 0;
}

// ---- skin properties ----

int CVelmoraTV_VOD::SetProperty(IVelmoraMobilePropertyListener*, IUString* name, IVelmoraObject*) {
  if (!name) return 1;
  const std::u16string_view n = UView(name);
  // The length test keeps prefix and suffix from sharing characters. In "gocat:films.click", 17
  // characters less 6 and 6 leaves the 5 of "films"; "gocat:.click" passes with an empty base.
  if (n.size() >= kGoCatPrefix.size() + kClickSuffix.size() && n.substr(0, kGoCatPrefix.size()) == kGoCatPrefix &&
      n.substr(n.size() - kClickSuffix.size()) == kClickSuffix) {
    const std::u16string_view middle = n.substr(kGoCatPrefix.size(), n.size() - kGoCatPrefix.size() - kClickSuffix.size());
    VUString base = UStr(middle.data(), int(middle.size()));
    if (IVelmoraContentLocation* root = Root()) root->SetBase(base);
    m_history.Set(base, true);
    Reactivate();
    return 1;
  }
  if (n == u"button-main.click") {
    if (m_pCommon) m_pCommon->SetState(eVelmoraTVStateMain, false, true);
    return 0;
  }
  if (n == u"button-back-vod.click") {
    // Step fails when there is nothing on that side, and then the page is not reloaded.
    if (m_history.Step(-1)) Reactivate();
    return 0;
  }
  if (n == u"button-forward-vod.click") {
    if (m_history.Step(+1)) Reactivate();
    return 0;
  }
  if (n == u"button-home-vod.click") {
    // Home is recorded as a new step; the root itself is moved by OpenHistory during the reload.
    m_history.Set(m_sHomeBase, true);
    Reactivate();
    return 0;
  }
  return 1;
}

// ---- commands ----

int CVelmoraTV_VOD::OnID(unsigned int id, PVelmoraObject value, VUString&, bool down, bool&, bool&,
                         const char16_t*&) {
  switch (id) {
    case kCommandActivate:
      StartPreload(true);
      return 1;
    case kCommandUpdatePlaylist:
      // Acts on the press only, so one key stroke does not reload the list twice.
      if (down) {
        Log(u"VOD: EUpdatePlaylist");
        if (m_pChannels) m_pChannels->Clear(true);
        m_sync.RequestList();
        StartPreload(false);
      }
      return 1;
    case kCommandEnter:
      // Press and release are both forwarded, boxed as 1 and 0.
      if (m_pCommon) m_pCommon->OnID2(kCommandFireButton, Box(down ? 1 : 0), nullptr);
      return 0;
    case kCommandPlayerLoading:
      // A ticket made stale by a later SyncIndicatorLater or by Deactivate ends here, and the
      // indicator stays untouched.
      if (!CheckSignProgram(value, 2)) return 1;
      SetText(kFullIndicator, UStr(kLoadingOn));
      return 0;
    case kCommandReopen: {
      VSmartTArray<VVelmoraMobileBrowserItem> entries = Entries();
      // With no entries loaded the command returns 1 and nothing is started.
      if (!entries || entries->Count() == 0) return 1;
      Reopen(value);
      return 0;
    }
    case kCommandUpdateContent:
      UpdateChannelsContent();
      return 1;
    default:
      return 1;
  }
}

// Expects an array with the location ID at index 1 and an optional start time at index 2; index 0
// is not read. An ID that is not in the current list does nothing.
void CVelmoraTV_VOD::Reopen(IVelmoraObject* value) {
  VSmartTArray<VVelmoraMobileBrowserItem> entries = Entries();
  VSmartArray args = VSmartArray::Query(value);
  if (!entries || entries->Count() == 0 || !args || !m_pCommon) return;
  VVelmoraObject idObject = args->Count() > 1 ? args->GetIndexed(1) : VVelmoraObject();
  VUString id = VUString::Query(idObject.Object());
  const int index = id ? m_pCommon->FindBrowserItem(entries, id) : -1;
  if (index < 0) return;
  VVelmoraMobileBrowserItem item = entries->TGetIndexed(index);
  VVelmoraContentLocation location = item ? item->GetLocation() : VVelmoraContentLocation();
  if (!location) return;
  VVelmoraInt64 start = args->Count() > 2 ? VVelmoraInt64::Query(args->GetIndexed(2).Object()) : VVelmoraInt64();
  // Set before PlayClick and removed right after it, so the start position applies to this one
  // start and does not leak into the next. A missing or negative time sets nothing.
  if (start && start->GetValue() >= 0) m_pCommon->SetValue(u"startSeek", BaseTimeToMS(start->GetValue()), true);
  m_pCommon->PlayClick(location, nullptr, m_pChannels, eFieldPlayButton);
  m_pCommon->SetProperty(nullptr, UStr(u"startSeek"), nullptr);
}

void CVelmoraTV_VOD::UpdateChannelsContent() {
  if (!m_pBrowser || !m_pChannels) return;
  m_pBrowser->SetState(m_pChannels->GetChannels(false).get());
  m_pBrowser->UpdateContent(0);
}

void CVelmoraTV_VOD::StartPreload(bool force) { m_sync.StartPreload(force); }

// ---- events and synchronisation ----

int CVelmoraTV_VOD::SendEvent(IVelmoraEvent* e) { return m_sync.SendEvent(e); }

bool CVelmoraTV_VOD::SyncIsActive() { return m_pCommon && m_pCommon->IsActive(); }

bool CVelmoraTV_VOD::SyncOnPlaylistLoaded() { return m_pCommon && m_pCommon->OnPlaylistLoaded() != 0; }

// Index and list are fetched separately, so the index is checked against this list's count before
// use.
VVelmoraMobileBrowserItem CVelmoraTV_VOD::SyncCurrentItem() {
  const int c = CurrentIndex();
  VSmartTArray<VVelmoraMobileBrowserItem> entries = Entries();
  return c >= 0 && entries && c < entries->Count() ? entries->TGetIndexed(c) : VVelmoraMobileBrowserItem();
}

void CVelmoraTV_VOD::SyncListChanged() {
  UpdateChannelsContent();
  VSmartTArray<VVelmoraMobileBrowserItem> entries = Entries();
  if (!entries || entries->Count() == 0) return;
  int c = CurrentIndex();
  // When the remembered entry is gone or was never set, the cursor goes to the first one.
  if (c < 0) c = 0;
  VVelmoraMobileList list = VVelmoraMobileList::Query(VelmoraToObject(m_pBrowser.get()));
  // The cursor is set only when it differs, so an unchanged position causes no needless move.
  if (list && c != list->ListGetCursorPosition()) list->ListSetCursorPosition(c, true, true, true);
}

void CVelmoraTV_VOD::SyncListArrived() {
  IVelmoraContentLocation* root = Root();
  VUString name = root ? root->GetLocationName() : VUString();
  const char16_t* type = root ? root->GetLocationTypeID() : nullptr;
  // A name equal to the type ID is treated as no name, so the title is cleared instead of showing
  // an internal identifier.
  if (name && type && UView(name) == std::u16string_view(type)) name.Release();
  if (m_pCommon) m_pCommon->SetName(name);
  SetText(u"vod-name-main.text", name);
}

void CVelmoraTV_VOD::SyncLocationLoaded(int index, bool refresh, bool, int) {
  if (!m_pBrowser) return;
  // Hands the browser its own state again; the single item is redrawn only for a valid index with
  // a refresh requested.
  m_pBrowser->SetState(m_pBrowser->GetState().get());
  if (index >= 0 && refresh) m_pBrowser->UpdateItem(index, true);
}

void CVelmoraTV_VOD::SyncIndicator(const char16_t* name, bool on) {
  if (name) SetText(name, UStr(on ? kLoadingOn : kLoadingOff));
}

// Shows the indicator only if loading outlasts the delay. If "on" posts ticket 6 and "off" comes
// first, the counter moves to 7, so OnID refuses the event when it arrives. The name is not used:
// the event switches kFullIndicator.
void CVelmoraTV_VOD::SyncIndicatorLater(const char16_t*, bool on, int delay) {
  // Either way a pending "PlayerLoading" becomes stale; on, a new one is posted.
  VVelmoraObject sign = CreateSignProgram(2);
  if (!on || !m_pCommon) return;
  VVelmoraMediaEventFactory factory(VelmoraCreate);
  VVelmoraMediaEvent_OnID e = factory ? factory->CreateEvent_OnID(kCommandPlayerLoading, sign) : VVelmoraMediaEvent_OnID();
  if (e) m_pCommon->SendDelayedEvent(VVelmoraEvent::Query(e.Object()), delay);
}
