// The main page: activation, the logo strip and day tabs, commands and skin properties,
// the list synchronisation's page answers and the hosting of the catalog page. The
// programme guide is in VelmoraTV_MainGuide.cpp.
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_Main.h"

#include "Engine/API/IVelmoraMediaEvents.h"
#include "Engine/API/IVelmoraSystemInfo.h"
#include "Engine/API/VelmoraBoxedValues.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTVTexts.h"

namespace {

// These two values are shared by "loading.state", set during activation, and by the indicators
// that the synchronisation switches through SyncIndicator.
constexpr char16_t kLoadingOn[] = u"loading_on";
constexpr char16_t kLoadingOff[] = u"loading_off";
// Machines this slow refresh the preview less often.
constexpr int kSlowCPUMHz = 1000;
constexpr int kSlowPreviewInterval = 100;

// Wraps a number for commands that carry an object. The result is null when the box could not be
// created, and CheckSignProgram counts a null sign as stale.
VVelmoraObject Box(int value) {
  VVelmoraInt box(VelmoraCreate);
  if (box) box->SetValue(value);
  return VVelmoraObject(box.Object());
}

// Gives the height of the browser's glyph, or 0 without a browser or glyph. SyncListChanged
// preloads twice this: a strip from top 40 to bottom 160 is 120 high, so 240 is asked for.
int Height(IVelmoraMobileBrowser* browser) {
  VVelmoraMobileGlyph glyph = browser ? VVelmoraMobileGlyph::Query(VelmoraToObject(browser)) : VVelmoraMobileGlyph();
  if (!glyph) return 0;
  const SRect r = glyph->GetPosition();
  return r.bottom - r.top;
}

}  // namespace

// The synchronisation gets this object as its ISyncPage and asks it for the current entry, the
// preview glyph and the page's state. All sign counters start at the same value, since each is
// compared with itself alone.
CVelmoraTV_Main::CVelmoraTV_Main() : m_sync(kMainPageSync, this) {
  for (uint32_t& s : m_signs) s = kFirstSign;
}

CVelmoraTV_Main::~CVelmoraTV_Main() = default;

// Browsers and synchronisation are detached first, while the page still has the pointers to reach
// them. The null tests let this run after Deactivate, which has already let the preview item go,
// or on a page that was never activated.
void CVelmoraTV_Main::Destroy() {
  if (m_pLogos) m_pLogos->SetBrowserCallback(nullptr);
  if (m_pTabs) m_pTabs->SetBrowserCallback(nullptr);
  m_sync.SetChannels(nullptr);
  m_sync.SetPreviewItem(nullptr);
  m_pPreview.Release();
  m_pPreviewManager.Release();
  m_sVODBase.Release();
  m_pDay.Release();
  m_pProgram.Release();
  m_pVOD.Release();
  m_pLogos.Release();
  m_pDayList.Release();
  m_pTabs.Release();
  m_pFocus.Release();
  m_pDispatcher.Release();
}

int CVelmoraTV_Main::Load(IVelmoraMobileSkin*, IVelmoraMobileStyle*) { return 0; }

int CVelmoraTV_Main::SetPreviewManager(IVelmoraMobilePreviewManager* manager) {
  m_pPreviewManager = manager;
  return 0;
}

int CVelmoraTV_Main::SetEventDispatcher(IVelmoraEventReceiver* dispatcher) {
  m_pDispatcher = dispatcher;
  return 0;
}

int CVelmoraTV_Main::SetVOD(CVelmoraTV_Page* vod) {
  m_pVOD = vod;
  return 0;
}

// Null until the first activation has found the focus element. Deactivate leaves that element in
// place, so the answer can still be non-null on an inactive page.
IVelmoraMediaInteractivity* CVelmoraTV_Main::GetInteractivity() {
  return m_pFocus ? static_cast<IVelmoraMediaInteractivity*>(
                        VelmoraToObject(m_pFocus.get())->QueryInterfaceID(GID_IVelmoraMediaInteractivity))
                  : nullptr;
}

// ---- helpers ----

VSmartTArray<VVelmoraMobileBrowserItem> CVelmoraTV_Main::Entries() {
  // Without a channel model this is a null array, so callers test the array itself before its
  // count.
  return m_pChannels ? m_pChannels->GetChannels(false) : VSmartTArray<VVelmoraMobileBrowserItem>(nullptr);
}

// Matches the browsed location's ID against the model's present list. The index is -1 without a
// list or match and holds for this list alone, so look it up again after a list change instead of
// keeping it.
int CVelmoraTV_Main::CurrentIndex() {
  VSmartTArray<VVelmoraMobileBrowserItem> entries = Entries();
  if (!m_pCommon || !entries) return -1;
  VUString id = m_pCommon->GetString(velmora::tv::kBrowsedLocationID);
  return m_pCommon->FindBrowserItem(entries, id);
}

// The list is fetched a second time here. That works because an index of 0 or more proves there
// was a list, and nothing between the two calls changes it.
VVelmoraMobileBrowserItem CVelmoraTV_Main::CurrentItem() {
  const int index = CurrentIndex();
  return index >= 0 ? Entries()->TGetIndexed(index) : VVelmoraMobileBrowserItem();
}

// Searches the skin tree from the translator's root style. A missing translator, element or
// browser interface gives null, which is why every use of the found browsers is guarded.
VVelmoraMobileBrowser CVelmoraTV_Main::FindBrowser(const char16_t* name) {
  VVelmoraMobileStyle root = m_pTranslator ? VVelmoraMobileStyle::Query(VelmoraToObject(m_pTranslator.get()))
                                           : VVelmoraMobileStyle();
  VVelmoraMobileGlyph glyph = root ? root->FindGlyph(UStr(name), true) : VVelmoraMobileGlyph();
  return glyph ? VVelmoraMobileBrowser::Query(VelmoraToObject(glyph.get())) : VVelmoraMobileBrowser();
}

VVelmoraMobileGlyph CVelmoraTV_Main::CatalogFocus() {
  VVelmoraMobileStyle root = m_pTranslator ? VVelmoraMobileStyle::Query(VelmoraToObject(m_pTranslator.get()))
                                           : VVelmoraMobileStyle();
  return root ? root->FindGlyph(UStr(u"main-focus-vod"), true) : VVelmoraMobileGlyph();
}

// A null value is passed on as a null object, not as an empty string. The temporary string lives
// until the call has returned.
void CVelmoraTV_Main::SetText(const char16_t* name, const char16_t* value, bool direct) {
  if (m_pCommon) m_pCommon->SetPropertyEx(nullptr, name, value ? UStr(value).Object() : nullptr, direct);
}

void CVelmoraTV_Main::PostCommand(unsigned id, int sign, int delay) {
  // The counter is renewed before anything can fail, so an earlier request goes stale even when
  // this one cannot be posted.
  VVelmoraObject value = CreateSignProgram(sign);
  if (!m_pCommon) return;
  VVelmoraMediaEventFactory factory(VelmoraCreate);
  if (!factory) return;
  if (VVelmoraMediaEvent_OnID e = factory->CreateEvent_OnID(id, value)) m_pCommon->SendDelayedEvent(e, delay);
}

// An index outside 0 to kSigns - 1 gives null. The first renewed sign is 0x0fffffff, one above
// kFirstSign; without increment the current value is boxed unchanged.
VVelmoraObject CVelmoraTV_Main::CreateSignProgram(int index, bool increment) {
  if (index < 0 || index >= kSigns) return VVelmoraObject();
  if (increment) ++m_signs[index];
  return Box(int(m_signs[index]));
}

// Only the newest request matches. If two changes follow each other within the delay, the first
// carries 0x0fffffff and the second 0x10000000; when the first arrives the counter already stands
// at 0x10000000, so it is stale.
bool CVelmoraTV_Main::CheckSignProgram(IVelmoraObject* sign, int index) {
  if (!sign || index < 0 || index >= kSigns) return false;
  VVelmoraInt value = VVelmoraInt::Query(sign);
  return value && uint32_t(value->GetValue()) == m_signs[index];
}

void CVelmoraTV_Main::SetChannelName() {
  if (!m_pCommon) return;
  VVelmoraMobileBrowserItem item = CurrentItem();
  VUString name;
  if (item) {
    VVelmoraContentLocation location = item->GetLocation();
    // Only locations of type 2 put their name in the title. For other types, or without an entry,
    // the name stays null and is still handed to SetName below, so the previous channel's title
    // does not remain.
    if (location && location->GetLocationType() == 2) name = location->GetLocationName();
    m_pCommon->UpdateThumbnailInt(item, m_pChannels);
  }
  m_pCommon->SetName(name);
}

void CVelmoraTV_Main::UpdateChannelsContent() {
  if (!m_pLogos || !m_pChannels) return;
  VSmartTArray<VVelmoraMobileBrowserItem> entries = Entries();
  m_pLogos->SetState(entries.get());
  // With no entries there is no channel whose guide could stay on show, so it is cleared at once
  // instead of through the delayed refresh.
  if (!entries || entries->Count() == 0) UpdateProgram(nullptr);
  m_pLogos->UpdateContent(0);
  ShowEntry();
}

void CVelmoraTV_Main::PlayCurrent() {
  VVelmoraMobileBrowserItem item = CurrentItem();
  VVelmoraContentLocation location = item ? item->GetLocation() : VVelmoraContentLocation();
  if (location && m_pCommon) m_pCommon->PlayClick(location, nullptr, m_pChannels, EContentLocationField(0));
}

// ---- activation ----

int CVelmoraTV_Main::Activate() {
  // 1. to 5.
  m_eProgramState = eProgramUndecided;
  if (m_pCommon) {
    m_pCommon->CompressMemoryUsage(false);
    SetChannelName();
    m_pCommon->SetBackground(EVelmoraBackground(1));
    // SetProperty reacts to the names ending in ".seal". These silent names match none of its
    // branches, so setting the three buttons here cannot trigger a page change.
    m_pCommon->SetValue(u"sbutton-main.sealsilent", 1, true);
    m_pCommon->SetValue(u"sbutton-main.setfocus", 1, true);
    m_pCommon->SetValue(u"sbutton-matrix.sealsilent", 0, true);
    m_pCommon->SetValue(u"sbutton-list.sealsilent", 0, true);
  }
  SetText(u"programState.state", u"active");
  SetText(u"loading.state", kLoadingOff);
  if (m_pCommon) m_pCommon->EnableItem(u"button_help.disabled", true);

  // 6. and 7. The elements, found afresh.
  m_pLogos = FindBrowser(u"main-browser-logos");
  m_pDayList = FindBrowser(u"current-program-day-list");
  m_bVODMode = false;
  m_pTabs = FindBrowser(u"current-program-pages");
  {
    VVelmoraMobileStyle root = m_pTranslator ? VVelmoraMobileStyle::Query(VelmoraToObject(m_pTranslator.get()))
                                             : VVelmoraMobileStyle();
    m_pFocus = root ? root->FindGlyph(UStr(u"main-focus-main"), true) : VVelmoraMobileGlyph();
  }
  // The page opens with the cursor on the logo strip (back from the list or the grid
  // too), not on its own page button.
  FocusOn(m_pFocus.get(), m_pLogos ? VelmoraToObject(m_pLogos.get()) : nullptr);
  SetText(u"programState.state", u"inactive");
  SetText(u"loading.state", kLoadingOff);

  // 9. A new preview item.
  if (m_pPreviewManager) {
    m_pPreview = m_pPreviewManager->CreatePreviewItem();
    m_pPreviewManager->SetUpdateInterval(0);
    Var<IVelmoraSystemInfo, CVIDTemplate<GID_IVelmoraSystemInfo>> system(VelmoraCreate);
    const int mhz = system ? system->GetCPUFreq() : -1;
    // An unknown frequency is -1 and keeps the interval of 0 set above. A machine at 800 or
    // exactly 1000 MHz gets 100, one at 1001 keeps 0.
    if (mhz >= 0 && mhz <= kSlowCPUMHz) m_pPreviewManager->SetUpdateInterval(kSlowPreviewInterval);
  }
  m_sync.SetChannels(m_pChannels);
  m_sync.SetPreviewItem(m_pPreview);

  // 10. to 14.
  if (m_pLogos) m_pLogos->SetBrowserCallback(this);
  if (m_pTabs) m_pTabs->SetBrowserCallback(this);
  if (m_pChannels) {
    m_pChannels->SetBrowser(m_pLogos);
    m_pChannels->SetPreloaderPriority(false);
  }
  if (m_pCommon) {
    // Despite the property's name, the second argument is true where the button should be usable:
    // SyncListChanged passes whether a current entry was found. Play therefore stays off until a
    // list or a selection brings one.
    m_pCommon->EnableItem(u"button-play.disabled", false);
    m_pCommon->SetPropertyEx(nullptr, u"connection-error.text", BaseTranslateDefEng("ConnectionError").Object(), true);
    m_pCommon->ResetGeneration(m_pChannels);
  }

  // 8. and 15. The flags (loading shown and started flags false, a list wanted), then the
  // first pass.
  m_sVODBase.Release();
  m_sync.Activate();
  // The guide follows after the 350 ms delay, while the caption is written at once. Until that
  // refresh the programme state is undecided, and Reopen answers 1 for an entry it cannot find.
  UpdateProgramDelayed();
  ShowEntry();
  return 0;
}

// While a reopen is pending, SyncReopening reports it to the synchronisation. Once it has ended,
// the preload is started from here.
void CVelmoraTV_Main::ReopenEnded() { StartPreload(true); }

// The order matters: the focus is examined while the catalog's elements still exist, the hosted
// page is deactivated while m_bVODMode is still set, and the browsers are emptied before they are
// detached.
int CVelmoraTV_Main::Deactivate() {
  m_bCatalogKeepsFocus = false;
  if (m_bVODMode) {
    VVelmoraMobileFocusManager manager =
        m_pFocus ? VVelmoraMobileFocusManager::Query(VelmoraToObject(m_pFocus.get())) : VVelmoraMobileFocusManager();
    VVelmoraMobileFocus focused = manager ? manager->GetFocused() : VVelmoraMobileFocus();
    VVelmoraMobileGlyph catalog = CatalogFocus();
    // The focus and the glyph are held through different interfaces, whose pointers may differ for
    // one and the same object. Both are therefore asked for the base interface before they are
    // compared.
    m_bCatalogKeepsFocus =
        focused && catalog &&
        VelmoraToObject(focused.get())->QueryInterfaceID(GID_IVelmoraObject) ==
            VelmoraToObject(catalog.get())->QueryInterfaceID(GID_IVelmoraObject);
  }
  if (m_bVODMode && m_pVOD) m_pVOD->Deactivate();
  // Delayed commands may still be on their way when the page is left. Moving every counter makes
  // their signs stale, even if the page is active again by the time they arrive.
  for (uint32_t& s : m_signs) ++s;
  if (m_pPreview) m_pPreview->Stop();
  m_pProgram.Release();
  m_pDay.Release();
  if (m_pLogos) {
    m_pLogos->SetState(VSmartArray(VelmoraCreate).get());
    m_pLogos->UpdateContent(0);
  }
  SetText(u"programState.state", u"inactive");
  ++m_signs[eSignProgramT];
  for (IVelmoraMobileBrowser* b : {m_pDayList.get(), m_pTabs.get()}) {
    if (!b) continue;
    b->SetState(VSmartArray(VelmoraCreate).get());
    b->UpdateContent(0);
  }
  if (m_pLogos) m_pLogos->SetBrowserCallback(nullptr);
  if (m_pTabs) m_pTabs->SetBrowserCallback(nullptr);
  if (m_pTranslator) m_pTranslator->SetDefaultList(nullptr);
  if (m_pChannels) m_pChannels->SetBrowser(nullptr);
  // Stops the model's requests, clears the started flags, indicators off.
  m_sync.Deactivate();
  if (m_pPreview) {
    if (m_pPreviewManager) m_pPreviewManager->RemovePreviewItem(m_pPreview);
    m_pPreview->SetItemInfo(nullptr);
  }
  // The synchronisation lets go of the preview item before the page does, so it keeps no item that
  // the manager has already removed.
  m_sync.SetPreviewItem(nullptr);
  m_pPreview.Release();
  // Cleared this late because the steps above read it: the focus check, the hosted page's
  // deactivation and SyncInCatalog, which the synchronisation may ask.
  m_bVODMode = false;
  if (m_pCommon) m_pCommon->UpdateThumbnailInt(nullptr, m_pChannels);
  return 0;
}

// ---- the user's actions ----

int CVelmoraTV_Main::MobileBrowserItemSelected(IVelmoraMobileBrowser* browser, int index, IVelmoraMobileBrowserItem*,
                                               EBrowserSelectedAction action) {
  if (!browser) return 0;
  if (m_pTabs && browser == m_pTabs.get()) {
    // The tabs treat every action alike: the cursor moves to the chosen tab, then
    // UpdateProgramIndex works out the day from it.
    if (VVelmoraMobileList list = VVelmoraMobileList::Query(VelmoraToObject(browser)))
      list->ListSetCursorPosition(index, false, false, true);
    UpdateProgramIndex();
    return 0;
  }
  if (!m_pLogos || browser != m_pLogos.get()) return 0;
  // The entry is taken from the strip's own state by index, not from the item passed in. An index
  // outside that state gives no entry, and then nothing is selected or played.
  VSmartTArray<VVelmoraMobileBrowserItem> items = m_pLogos->GetState();
  VVelmoraMobileBrowserItem item =
      items && index >= 0 && index < items->Count() ? items->TGetIndexed(index) : VVelmoraMobileBrowserItem();
  VVelmoraContentLocation location = item ? item->GetLocation() : VVelmoraContentLocation();
  VUString id = location ? location->GetLocationID() : VUString();
  if (action == kBrowserActivate) {
    if (!id || !m_pCommon) return 0;
    VUString current = m_pCommon->GetString(velmora::tv::kBrowsedLocationID);
    // Selecting the current entry again changes nothing, so the preview is not restarted.
    // SyncListChanged relies on this: when a new list has the current channel at index 3 and the
    // cursor was at 0, its call ends here.
    if (current && UView(current) == UView(id)) return 0;
    if (m_pPreview) m_pPreview->Stop();
    // The ID must be written before the calls below, because the title, the caption and the
    // current entry are all derived from this property.
    m_pCommon->SetPropertyEx(nullptr, velmora::tv::kBrowsedLocationID, id.Object(), true);
    m_pCommon->EnableItem(u"button-play.disabled", true);
    m_pCommon->EnableItem(u"button-matrix.disabled", true);
    m_pCommon->EnableItem(u"button-list.disabled", true);
    m_pCommon->UpdateThumbnail(m_pChannels);
    ManageLoading();
    SetChannelName();
    // Each move renews the sign, so running over five entries quickly gives one guide refresh, for
    // the last of them.
    UpdateProgramDelayed();
    // The caption and key line follow at once (the guide may stay as it was: two entries
    // without one).
    ShowEntry();
    StartPreload(true);
    return 0;
  }
  // Any action other than activation plays the entry, provided it has a location with an ID.
  if (location && id && m_pCommon) m_pCommon->PlayClick(location, nullptr, m_pChannels, EContentLocationField(0));
  return 0;
}

// Returns 0 for a property the page has dealt with and 1 for one it does not know. Its own names
// are tested first, so the hosted catalog page is never given them.
int CVelmoraTV_Main::SetProperty(IVelmoraMobilePropertyListener* listener, IUString* name, IVelmoraObject* value) {
  if (!name) return 1;
  const std::u16string_view n = UView(name);
  const int v = m_pCommon ? m_pCommon->GetValue(value, 0) : 0;
  if (n == u"sbutton-list.seal") {
    // Only the press switches the page. A release is swallowed, still with 0, so it does not reach
    // the hosted page.
    if (v == 1 && m_pCommon) m_pCommon->SetState(eVelmoraTVStateList, false, true);
    return 0;
  }
  if (n == u"sbutton-matrix.seal") {
    if (v == 1 && m_pCommon) m_pCommon->SetState(eVelmoraTVStateMatrix, false, true);
    return 0;
  }
  if (n == u"sbutton-main.seal") {
    // The main page's own seal button cannot be released.
    if (v == 0 && m_pCommon) m_pCommon->SetValue(u"sbutton-main.sealsilent", 1, true);
    return 0;
  }
  if (n == u"button-play.click") {
    PlayCurrent();
    return 0;
  }
  if (m_bVODMode && m_pVOD) return m_pVOD->SetProperty(listener, name, value);
  return 1;
}

int CVelmoraTV_Main::PassOn(unsigned int id, PVelmoraObject value, VUString& property, bool down, bool& click,
                            bool& release, const char16_t*& button) {
  if (m_bVODMode && m_pVOD) return m_pVOD->OnID(id, value, property, down, click, release, button);
  return 1;
}

int CVelmoraTV_Main::OnID(unsigned int id, PVelmoraObject value, VUString& property, bool down, bool& click,
                          bool& release, const char16_t*& button) {
  // A case that returns keeps the command to itself, while one that breaks ends in PassOn, so the
  // hosted catalog page gets it too. Keep this difference when adding a command.
  switch (id) {
    case kCommandActivate:
      StartPreload(true);
      break;
    case kCommandInactivate:
      if (m_pPreview) m_pPreview->Stop();
      break;
    case kCommandUpdateProgram:
      OnUpdateProgram(value);
      return 0;
    case kCommandUpdateProgramDay:
      OnUpdateProgramDay(value);
      return 0;
    case kCommandUpdatePlaylist:
      // The key's release (or a command without key) reloads the list; the one shown
      // stays until a new one came.
      if (!down && m_pChannels) {
        m_pChannels->Refresh();
        m_sync.RequestList();
        StartPreload(false);
      }
      break;
    case kCommandEnter:
      // Enter is turned into the fire command with a boxed 1 for down and 0 for up, and goes
      // through the common object instead of straight to the hosted page.
      if (m_pCommon) m_pCommon->OnID2(kCommandFireButton, Box(down ? 1 : 0), nullptr);
      return 0;
    case kCommandPlayerLoading:
      // Sign 2 is never handed out here: the hosted page's delayed indicator.
      if (CheckSignProgram(value, eSignPlayerLoading)) return 0;
      break;
    case kCommandUpdateProgramT:
      // No background builder is attached, so every result is stale.
      break;
    case kCommandReopen:
      return Reopen(id, value, property, down, click, release, button);
    case kCommandUpdateContent:
      UpdateChannelsContent();
      break;
    default:
      break;
  }
  return PassOn(id, value, property, down, click, release, button);
}

int CVelmoraTV_Main::Reopen(unsigned int id, PVelmoraObject value, VUString& property, bool down, bool& click,
                            bool& release, const char16_t*& button) {
  // A non-null array proves that m_pChannels is set, so the AwaitingList call below needs no null
  // test of its own.
  VSmartTArray<VVelmoraMobileBrowserItem> entries = Entries();
  // A list that is being loaded anew is no list to open from yet.
  if (!entries || entries->Count() == 0 || m_pChannels->AwaitingList())
    return PassOn(id, value, property, down, click, release, button);
  // The wanted location ID is the array's second element. A value that is no array, or has fewer
  // than two elements, leaves it null and the index at -1.
  VSmartArray array = value ? VSmartArray::Query(value) : VSmartArray();
  VUString wanted = array && array->Count() > 1 ? VUString::Query(array->GetIndexed(1).Object()) : VUString();
  const int index = m_pCommon && wanted ? m_pCommon->FindBrowserItem(entries, wanted) : -1;
  if (index >= 0) {
    VVelmoraContentLocation location = entries->TGetIndexed(index)->GetLocation();
    if (location && m_pCommon) m_pCommon->PlayClick(location, nullptr, m_pChannels, EContentLocationField(0));
    return 0;
  }
  if (!m_pVOD) return 0;
  // The entry is not in the list, so it may belong to a catalog. Before the first guide refresh it
  // is not known whether one will be hosted, and 1 reports the command as not handled. Later the
  // hosted page answers in catalog mode; otherwise 0 ends the matter.
  if (m_eProgramState == eProgramUndecided) return 1;
  if (m_bVODMode) return m_pVOD->OnID(id, value, property, down, click, release, button);
  return 0;
}

int CVelmoraTV_Main::SendEvent(IVelmoraEvent* e) { return m_sync.SendEvent(e); }

// ---- the list synchronisation's answers ----

bool CVelmoraTV_Main::SyncIsActive() { return m_pCommon && m_pCommon->IsActive(); }

bool CVelmoraTV_Main::SyncReopening() { return m_pCommon && m_pCommon->ReopenPending(); }

// True as soon as the common object has a catalog, even if the page has not yet switched to
// hosting it.
bool CVelmoraTV_Main::SyncInCatalog() { return m_bVODMode || (m_pCommon && static_cast<bool>(m_pCommon->GetVOD())); }

bool CVelmoraTV_Main::SyncOnPlaylistLoaded() { return m_pCommon && m_pCommon->OnPlaylistLoaded() != 0; }

void CVelmoraTV_Main::SyncListChanged() {
  UpdateChannelsContent();
  if (!m_pCommon) return;
  // Looked up after the strip was refilled, so the index belongs to the new list. The buttons, the
  // preload and the cursor below all depend on it.
  const int i = CurrentIndex();
  m_pCommon->EnableItem(u"button-play.disabled", i >= 0);
  m_pCommon->EnableItem(u"button-matrix.disabled", i >= 0);
  m_pCommon->EnableItem(u"button-list.disabled", i >= 0);
  VSmartTArray<VVelmoraMobileBrowserItem> entries = Entries();
  if (entries && entries->Count() > 0 && m_pLogos) {
    VVelmoraMobileList list = VVelmoraMobileList::Query(VelmoraToObject(m_pLogos.get()));
    if (list) {
      list->PreloadContent(2 * Height(m_pLogos));
      // A missing channel, -1, becomes position 0; a channel found at index 3 keeps 3.
      const int n = i > 0 ? i : 0;
      if (n != list->ListGetCursorPosition()) {
        list->ListSetCursorPosition(n, true, true, true);
        // The first entry becomes current when the current one is missing.
        MobileBrowserItemSelected(m_pLogos, n, entries->TGetIndexed(n), kBrowserActivate);
      }
    }
  }
  // The mechanism recomputes the indicators next; the title follows.
  SetChannelName();
}

void CVelmoraTV_Main::SyncLocationLoaded(int index, bool refresh, bool current, int level) {
  if (!m_pLogos) return;
  VSmartTArray<VVelmoraMobileBrowserItem> items = m_pLogos->GetState();
  m_pLogos->SetState(items.get());
  if (!items || items->Count() == 0) UpdateProgram(nullptr);
  // A negative index names no single entry, so there is no row, thumbnail or caption to refresh.
  if (index < 0) return;
  if (refresh) m_pLogos->UpdateItem(index, true);
  if (current && m_pCommon) {
    m_pCommon->UpdateThumbnail(m_pChannels);
    // Other levels refresh the thumbnail and the caption; the guide is asked for again at level 8
    // alone, and through the delay, so several such reports close together end in one refresh.
    if (level == 8) UpdateProgramDelayed();
    ShowEntry();
  }
}

void CVelmoraTV_Main::SyncIndicator(const char16_t* name, bool on) { SetText(name, on ? kLoadingOn : kLoadingOff); }

IVelmoraMobileGlyph* CVelmoraTV_Main::SyncPreviewGlyph() {
  return m_pTranslator ? VelmoraFromObject<IVelmoraMobileGlyph>(VelmoraToObject(m_pTranslator.get())
                                                                    ->QueryInterfaceID(GID_IVelmoraMobileGlyph))
                       : nullptr;
}

IVelmoraMobilePropertyBank* CVelmoraTV_Main::SyncPreviewBank() {
  IVelmoraMobilePropertyManager* bank = m_pCommon ? m_pCommon->GetBank() : nullptr;
  return bank ? VelmoraFromObject<IVelmoraMobilePropertyBank>(
                    VelmoraToObject(bank)->QueryInterfaceID(GID_IVelmoraMobilePropertyBank))
              : nullptr;
}

// Events the synchronisation leaves over go to the catalog page while it is hosted. Otherwise the
// answer is 1, the same "not handled" that PassOn gives for commands.
int CVelmoraTV_Main::SyncOtherEvent(IVelmoraEvent* e) {
  return m_bVODMode && m_pVOD ? m_pVOD->SendEvent(e) : 1;
}
