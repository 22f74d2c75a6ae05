/*
 * Shows the channel list, follows the channel the user marks in it and plays the one chosen. The
 * current channel is kept as a location ID in an application property, not as an index, and
 * CurrentIndex looks it up in the list anew when a position is needed. Loading goes through
 * m_sync, which works on the channel model and preview item handed to it and asks back through the
 * Sync methods. Activate hooks up the browser, model and preview item before it starts m_sync;
 * Deactivate stops m_sync before it takes them away. Browser events arrive through a separate
 * callback object that the page can cut off.
 */
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_List.h"

#include <algorithm>

#include "Engine/API/IVelmoraSystemInfo.h"
#include "Engine/API/IVelmoraMobileSkinTranslator.h"
#include "Engine/API/VelmoraBoxedValues.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTVTexts.h"

// The browser's callback: forwards to the page while the page is attached.
class CVelmoraTV_ListBrowserCallback
    : public CImplements1<IVelmoraMobileBrowserCallback, CVIDTemplate<GID_IVelmoraMobileBrowserCallback>,
                          CVelmoraObject> {
 public:
  explicit CVelmoraTV_ListBrowserCallback(CVelmoraTV_List* page) : m_page(page) {}
  void Detach() { m_page = nullptr; }
  int MobileBrowserItemSelected(IVelmoraMobileBrowser* browser, int index, IVelmoraMobileBrowserItem* item,
                                EBrowserSelectedAction action) override {
    return m_page ? m_page->MobileBrowserItemSelected(browser, index, item, action) : 0;
  }
  int MobileBrowserListBack(IVelmoraMobileBrowser* browser) override {
    return m_page ? m_page->MobileBrowserListBack(browser) : 0;
  }

 private:
  // A plain pointer that holds no reference to the page, so the page has to call Detach before it
  // goes. From then on both methods answer 0 without touching it.
  CVelmoraTV_List* m_page;
};

namespace {

typedef Var<IVelmoraSystemInfo, CVIDTemplate<GID_IVelmoraSystemInfo>> VSystemInfo;

// The application property naming the current channel.

bool Is(IUString* name, std::u16string_view what) { return name && UView(name) == what; }

// The ID of an entry's location, or null for a null entry or one without a location. When the
// second argument is given it is written in either case, so the caller never reads an old
// location.
VUString LocationID(IVelmoraMobileBrowserItem* item, VVelmoraContentLocation* location = nullptr) {
  VVelmoraContentLocation l = item ? item->GetLocation() : VVelmoraContentLocation();
  if (location) *location = l;
  return l ? l->GetLocationID() : VUString();
}

}  // namespace

CVelmoraTV_List::CVelmoraTV_List() : m_sync(kListPageSync, this) {
  for (uint32_t& s : m_aSigns) s = kFirstSign;
}

// The callback is reference counted and may still be held elsewhere, so it is detached here even
// when Destroy was not called.
CVelmoraTV_List::~CVelmoraTV_List() {
  if (m_pBrowserCallback) m_pBrowserCallback->Detach();
}

const char16_t* CVelmoraTV_List::GetPageName() { return velmora::tv::kPageList; }

int CVelmoraTV_List::Load(IVelmoraMobileSkin*, IVelmoraMobileStyle*) { return 0; }

int CVelmoraTV_List::SetEventDispatcher(IVelmoraEventReceiver* dispatcher) {
  m_pDispatcher = dispatcher;
  return 0;
}

int CVelmoraTV_List::SetPreviewManager(IVelmoraMobilePreviewManager* manager) {
  m_pPreviewManager = manager;
  return 0;
}

IVelmoraMediaInteractivity* CVelmoraTV_List::GetInteractivity() {
  // The focus glyph is found in Activate, so there is nothing to answer before the first
  // activation or after Destroy.
  if (!m_pFocus) return nullptr;
  return static_cast<IVelmoraMediaInteractivity*>(
      VelmoraToObject(m_pFocus.get())->QueryInterfaceID(GID_IVelmoraMediaInteractivity));
}

void CVelmoraTV_List::Destroy() {
  // Detached first: a selection reported while the browser is being unhooked is then answered with
  // 0 and does not reach a page that is half taken down.
  if (m_pBrowserCallback) m_pBrowserCallback->Detach();
  if (m_pBrowser) m_pBrowser->SetBrowserCallback(nullptr);
  m_pBrowserCallback.Release();
  m_sync.SetPreviewItem(nullptr);
  m_sync.SetChannels(nullptr);
  m_pPreviewItem.Release();
  m_pBrowser.Release();
  m_pFocus.Release();
}

VVelmoraMobileStyle CVelmoraTV_List::RootStyle() {
  return m_pTranslator ? VVelmoraMobileStyle::Query(VelmoraToObject(m_pTranslator.get())) : VVelmoraMobileStyle();
}

// A null array when the page has no channel model, so callers test the array before they ask for
// its count. An array that is not null therefore also proves that m_pChannels is set.
VSmartTArray<VVelmoraMobileBrowserItem> CVelmoraTV_List::Entries() {
  return m_pChannels ? m_pChannels->GetChannels(true) : VSmartTArray<VVelmoraMobileBrowserItem>(nullptr);
}

// Position of the current channel in the given entries, or -1 when there is no application, no
// list or no stored ID. Pass the same array that is indexed afterwards, because the position holds
// for that array alone.
int CVelmoraTV_List::CurrentIndex(const VSmartTArray<VVelmoraMobileBrowserItem>& entries) {
  if (!m_pCommon || !entries) return -1;
  VUString id = m_pCommon->GetString(velmora::tv::kBrowsedLocationID);
  return id ? m_pCommon->FindBrowserItem(entries, id) : -1;
}

void CVelmoraTV_List::SetChannelName() {
  if (!m_pCommon) return;
  VSmartTArray<VVelmoraMobileBrowserItem> entries = Entries();
  const int i = CurrentIndex(entries);
  VUString name;
  if (i >= 0) {
    VVelmoraContentLocation location = entries->TGetIndexed(i)->GetLocation();
    // Only a location of type 2 gives its name. For another type, or with no current channel, the
    // name stays null and SetName is still called with it.
    if (location && location->GetLocationType() == 2) name = location->GetLocationName();
  }
  m_pCommon->SetName(name);
}

void CVelmoraTV_List::PlayLocation(IVelmoraContentLocation* location) {
  if (m_pCommon && location) m_pCommon->PlayClick(location, nullptr, m_pChannels, EContentLocationField(0));
}

void CVelmoraTV_List::UpdateChannelsContent() {
  VSmartTArray<VVelmoraMobileBrowserItem> entries = Entries();
  // Done before the check below, so that an empty or absent list is reported even when there is no
  // browser to fill.
  ShowChannels(entries && entries->Count() > 0);
  if (!m_pBrowser || !m_pChannels) return;
  m_pBrowser->SetState(entries.get());
  m_pBrowser->UpdateContent(0);
  VVelmoraMobileList list = VVelmoraMobileList::Query(VelmoraToObject(m_pBrowser.get()));
  VVelmoraMobileGlyph glyph = VVelmoraMobileGlyph::Query(VelmoraToObject(m_pBrowser.get()));
  if (list && glyph) {
    const SRect r = glyph->GetPosition();
    // Asks for two view heights of content: a list from top 100 to bottom 500 is 400 high and
    // preloads 800.
    list->PreloadContent(2 * (r.bottom - r.top));
  }
}

int CVelmoraTV_List::Activate() {
  if (m_pCommon) {
    m_pCommon->CompressMemoryUsage(false);
    SetChannelName();
    m_pCommon->SetBackground(EVelmoraBackground(1));
    m_pCommon->SetValue(u"sbutton-main.sealsilent", 0, true);
    m_pCommon->SetValue(u"sbutton-matrix.sealsilent", 0, true);
    // Of the three page buttons this one is set to 1 and the others to 0. SetProperty keeps it at
    // 1 while the page is shown.
    m_pCommon->SetValue(u"sbutton-list.sealsilent", 1, true);
    m_pCommon->SetPropertyEx(nullptr, u"loading.state", UStr(u"loading_off").Object(), true);
    m_pCommon->EnableItem(u"button_help.disabled", true);
  }
  if (VVelmoraMobileStyle root = RootStyle()) {
    VVelmoraMobileGlyph browser = root->FindGlyph(UStr(u"browser-list"), true);
    m_pBrowser = browser ? VVelmoraMobileBrowser::Query(VelmoraToObject(browser.get())) : VVelmoraMobileBrowser();
    m_pFocus = root->FindGlyph(UStr(u"list-focus"), true);
  }
  // The cursor on the list, not on the page's own button (which is not asked to take it:
  // two controls would show a cursor).
  FocusOn(m_pFocus.get(), m_pBrowser ? VelmoraToObject(m_pBrowser.get()) : nullptr);
  if (m_pCommon) m_pCommon->SetPropertyEx(nullptr, u"loading.state", UStr(u"loading_off").Object(), true);

  if (m_pPreviewManager) {
    m_pPreviewItem = m_pPreviewManager->CreatePreviewItem();
    VSystemInfo system(VelmoraCreate);
    // A speed from 0 up to and including kSlowCPUMHz gets the slow interval. An unknown speed is
    // -1 and must not count as slow, hence the test for 0 or more; it gets 0, as a fast processor
    // does.
    const int mhz = system ? system->GetCPUFreq() : -1;
    m_pPreviewManager->SetUpdateInterval(mhz >= 0 && mhz <= kSlowCPUMHz ? kSlowPreviewIntervalMs : 0);
  }
  m_sync.SetChannels(m_pChannels);
  m_sync.SetPreviewItem(m_pPreviewItem);
  {
    VSmartTArray<VVelmoraMobileBrowserItem> entries = Entries();
    ShowChannels(entries && entries->Count() > 0);
  }

  if (m_pBrowser) {
    // Made once and used again on later visits, since Deactivate unhooks it from the browser but
    // keeps it. Destroy detaches and releases it, and a detached callback cannot be joined to the
    // page again, so the next activation makes a new one.
    if (!m_pBrowserCallback) m_pBrowserCallback = Var<CVelmoraTV_ListBrowserCallback>(VelmoraNew<CVelmoraTV_ListBrowserCallback>(this));
    m_pBrowser->SetBrowserCallback(m_pBrowserCallback.get());
  }
  if (m_pChannels) {
    m_pChannels->SetBrowser(m_pBrowser);
    m_pChannels->SetPreloaderPriority(false);
  }
  if (m_pCommon) {
    m_pCommon->EnableItem(u"button-play.disabled", false);
    m_pCommon->SetPropertyEx(nullptr, u"connection-error.text", BaseTranslateDefEng("ConnectionError").Object(), true);
    m_pCommon->ResetGeneration(m_pChannels);
  }
  m_sync.Activate();
  m_sync.ManageLoading(true);
  return 0;
}

void CVelmoraTV_List::ReopenEnded() { m_sync.StartPreload(true); }

int CVelmoraTV_List::Deactivate() {
  // The signs are unsigned, so counting past the top wraps to 0. The one at index 3 is raised
  // again below and so moves by two for each deactivation.
  for (uint32_t& s : m_aSigns) ++s;
  if (m_pPreviewItem) m_pPreviewItem->Stop();
  // The mechanism's stop: the model's replies become stale, the started flags are
  // cleared and both indicators written off.
  m_sync.Deactivate();
  if (m_pBrowser) {
    // The browser gets an empty array, not null, and is then updated so that the old entries go.
    // An index checked against this state in MobileBrowserItemSelected is out of range whatever
    // its value.
    m_pBrowser->SetState(VSmartArray(VelmoraCreate).get());
    m_pBrowser->UpdateContent(0);
  }
  ++m_aSigns[3];
  if (m_pBrowser) m_pBrowser->SetBrowserCallback(nullptr);
  if (m_pTranslator) m_pTranslator->SetDefaultList(nullptr);
  if (m_pChannels) m_pChannels->SetBrowser(nullptr);
  // The manager is given the item itself, so this has to come before the page releases it. It
  // pairs with CreatePreviewItem in Activate, which makes a new item for each visit.
  if (m_pPreviewManager && m_pPreviewItem) m_pPreviewManager->RemovePreviewItem(m_pPreviewItem);
  if (m_pPreviewItem) m_pPreviewItem->SetItemInfo(nullptr);
  m_pPreviewItem.Release();
  m_sync.SetPreviewItem(nullptr);
  if (m_pCommon) m_pCommon->UpdateThumbnailInt(nullptr, m_pChannels);
  return 0;
}

int CVelmoraTV_List::MobileBrowserItemSelected(IVelmoraMobileBrowser* browser, int index, IVelmoraMobileBrowserItem*,
                                               EBrowserSelectedAction action) {
  // Events of another browser are ignored. The index is checked against the browser's own state
  // and not against Entries, because it counts in the list being shown: with 5 entries, 0 to 4
  // pass and 5 is dropped.
  if (!browser || browser != m_pBrowser.get()) return 0;
  VSmartTArray<VVelmoraMobileBrowserItem> state = m_pBrowser->GetState();
  if (!state || index < 0 || index >= state->Count()) return 0;
  VVelmoraContentLocation location;
  VUString id = LocationID(state->TGetIndexed(index).get(), &location);
  // Activating an entry makes it the current channel without playing it; any other action falls
  // through to PlayLocation below.
  if (action == kBrowserActivate) {
    VUString current = m_pCommon ? m_pCommon->GetString(velmora::tv::kBrowsedLocationID) : VUString();
    // Activating the channel that is already current ends here, so its preview is not stopped and
    // loaded again. An entry without an ID cannot become current either.
    if (!id || (current && UView(current) == UView(id))) return 0;
    if (m_pPreviewItem) m_pPreviewItem->Stop();
    if (m_pCommon) {
      // The ID is stored before the steps below, since SetChannelName finds the channel through
      // this property and would otherwise still give the name of the previous one.
      m_pCommon->SetPropertyEx(nullptr, velmora::tv::kBrowsedLocationID, id.Object(), true);
      m_pCommon->EnableItem(u"button-play.disabled", true);
      m_pCommon->EnableItem(u"button-matrix.disabled", true);
      m_pCommon->UpdateThumbnail(m_pChannels);
    }
    m_sync.ManageLoading(false);
    SetChannelName();
    m_sync.StartPreload(true);
    return 0;
  }
  if (location && id) PlayLocation(location);
  return 0;
}

int CVelmoraTV_List::MobileBrowserListBack(IVelmoraMobileBrowser*) { return 0; }

// Answers 0 for the names the page handles, even when the value leads to no action, and 1 for
// other names or without an application. The two buttons that lead to other pages act on the value
// 1, so their release does not switch the page.
int CVelmoraTV_List::SetProperty(IVelmoraMobilePropertyListener*, IUString* name, IVelmoraObject* value) {
  if (!name || !m_pCommon) return 1;
  const int v = m_pCommon->GetValue(value, 0);
  if (Is(name, u"sbutton-list.seal")) {
    // Releasing the page's own seal button keeps it pressed.
    if (v == 0) m_pCommon->SetValue(u"sbutton-list.sealsilent", 1, true);
    return 0;
  }
  if (Is(name, u"sbutton-matrix.seal")) {
    if (v == 1) m_pCommon->SetState(eVelmoraTVStateMatrix, false, true);
    return 0;
  }
  if (Is(name, u"sbutton-main.seal")) {
    if (v == 1) m_pCommon->SetState(eVelmoraTVStateMain, false, true);
    return 0;
  }
  if (Is(name, u"button-play.click")) {
    // Plays the current channel whatever value came with the click. Nothing happens when the list
    // does not contain it.
    if (VVelmoraMobileBrowserItem item = SyncCurrentItem()) PlayLocation(item->GetLocation());
    return 0;
  }
  return 1;
}

int CVelmoraTV_List::OnID(unsigned int id, PVelmoraObject value, VUString&, bool down, bool&, bool&,
                          const char16_t*&) {
  switch (id) {
    // Back to the main page, as from the matrix page.
    case kCommandEscape:
    case kCommandLeftSoftkey:
      if (down && m_pCommon) m_pCommon->SetState(eVelmoraTVStateMain, false, true);
      return 1;
    case kCommandActivate:
      m_sync.StartPreload(true);
      return 1;
    case kCommandInactivate:
      if (m_pPreviewItem) m_pPreviewItem->Stop();
      return 1;
    case kCommandUpdatePlaylist:
      // Acted on at key up only: one reload per press.
      if (!down && m_pChannels) {
        m_pChannels->Refresh();
        m_sync.RequestList();
        m_sync.StartPreload(false);
      }
      return 1;
    // Both halves of the key press are passed on as kCommandFire, with 1 for down and 0 for up, so
    // the receiver can tell a press from its release.
    case kCommandEnter: {
      if (!m_pCommon) return 0;
      VVelmoraInt pressed(VelmoraCreate);
      if (pressed) pressed->SetValue(down ? 1 : 0);
      m_pCommon->OnID2(kCommandFire, pressed ? VelmoraToObject(pressed.get()) : nullptr, nullptr);
      return 0;
    }
    case kCommandPlayerLoading:
      // Matched against a sign this page never hands out.
      return 1;
    case kCommandTryReopen: {
      VSmartTArray<VVelmoraMobileBrowserItem> entries = Entries();
      // Nothing is reopened while the list is empty or a new one is awaited. m_pChannels needs no
      // test of its own here, since Entries gives a null array without it.
      if (!entries || entries->Count() == 0 || m_pChannels->AwaitingList()) return 1;
      VSmartArray args = VSmartArray::Query(value);
      // The value is expected to be an array with the channel's ID at index 1. With one element,
      // or a value that is no array, the ID stays null, the index becomes -1 and nothing plays.
      VVelmoraObject element = args && args->Count() > 1 ? args->GetIndexed(1) : VVelmoraObject();
      VUString channel = element ? VUString::Query(element.get()) : VUString();
      const int i = channel && m_pCommon ? m_pCommon->FindBrowserItem(entries, channel) : -1;
      if (i >= 0) PlayLocation(entries->TGetIndexed(i)->GetLocation());
      return 0;
    }
    case kCommandUpdateChannelsContent:
      UpdateChannelsContent();
      return 1;
    default: return 1;
  }
}

int CVelmoraTV_List::SendEvent(IVelmoraEvent* e) { return m_sync.SendEvent(e); }

// ---- what the mechanism asks ----

bool CVelmoraTV_List::SyncIsActive() { return m_pCommon && m_pCommon->IsActive(); }

bool CVelmoraTV_List::SyncReopening() { return m_pCommon && m_pCommon->ReopenPending(); }

bool CVelmoraTV_List::SyncOnPlaylistLoaded() { return m_pCommon && m_pCommon->OnPlaylistLoaded() != 0; }

// The current channel's entry, or null when the list does not contain it; SetProperty uses it for
// the play button too.
VVelmoraMobileBrowserItem CVelmoraTV_List::SyncCurrentItem() {
  VSmartTArray<VVelmoraMobileBrowserItem> entries = Entries();
  const int i = CurrentIndex(entries);
  return i >= 0 ? entries->TGetIndexed(i) : VVelmoraMobileBrowserItem();
}

void CVelmoraTV_List::SyncListChanged() {
  UpdateChannelsContent();
  VSmartTArray<VVelmoraMobileBrowserItem> entries = Entries();
  const int i = CurrentIndex(entries);
  if (m_pCommon) {
    // Despite the property's name, true is passed when the current channel was found in the new
    // list and false when it was not.
    m_pCommon->EnableItem(u"button-play.disabled", i >= 0);
    m_pCommon->EnableItem(u"button-matrix.disabled", i >= 0);
  }
  // A list without the current channel shows the first entry; "locationID" stays.
  VVelmoraMobileList list =
      m_pBrowser ? VVelmoraMobileList::Query(VelmoraToObject(m_pBrowser.get())) : VVelmoraMobileList();
  if (list && entries && entries->Count() > 0) {
    // A missing channel has index -1, which becomes 0. The cursor is set only when it differs:
    // with the current channel at 3 and the cursor at 3 it is left alone, and at 5 it moves to 3.
    const int n = std::max(i, 0);
    if (n != list->ListGetCursorPosition()) list->ListSetCursorPosition(n, true, true, true);
  }
  SetChannelName();
}

// A negative index means that no entry can be updated, so the work ends after the browser's state
// is set. Otherwise refresh redraws that one entry and current renews the thumbnail; the two are
// independent.
void CVelmoraTV_List::SyncLocationLoaded(int index, bool refresh, bool current, int) {
  if (m_pBrowser) m_pBrowser->SetState(m_pBrowser->GetState().get());
  if (index < 0) return;
  if (refresh && m_pBrowser) m_pBrowser->UpdateItem(index, true);
  if (current && m_pCommon) m_pCommon->UpdateThumbnail(m_pChannels);
}

// The name is the whole property to write, and the state goes in as the text loading_on or
// loading_off, the same form Activate uses for loading.state.
void CVelmoraTV_List::SyncIndicator(const char16_t* name, bool on) {
  if (m_pCommon)
    m_pCommon->SetPropertyEx(nullptr, name, UStr(on ? u"loading_on" : u"loading_off").Object(), true);
}

IVelmoraMobileGlyph* CVelmoraTV_List::SyncPreviewGlyph() {
  return m_pTranslator ? VelmoraFromObject<IVelmoraMobileGlyph>(
                             VelmoraToObject(m_pTranslator.get())->QueryInterfaceID(GID_IVelmoraMobileGlyph))
                       : nullptr;
}

IVelmoraMobilePropertyBank* CVelmoraTV_List::SyncPreviewBank() {
  return m_pCommon ? static_cast<IVelmoraMobilePropertyBank*>(m_pCommon->GetBank()) : nullptr;
}
