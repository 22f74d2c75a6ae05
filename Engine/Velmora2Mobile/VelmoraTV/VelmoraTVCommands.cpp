// The TV application's command entry (OnID2): activity, the current page, the
// application's own table, then the default buttons; the focus keys, default-button
// lists and the host menu that the table and the buttons drive.
#include "Engine/API/ISystemDateTime.h"
#include "Engine/API/IVelmoraContentLocation.h"
#include "Engine/API/IVelmoraMobileDialog.h"
#include "Engine/API/IVelmoraTVDialogFactory.h"
#include "Engine/Common/VelmoraClock.h"
#include "Engine/Velmora2Mobile/Locations/ServiceSettings.h"
#include "Engine/Velmora2Mobile/Skin/GlyphKeys.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_Dialogs.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTVTexts.h"
#include "Engine/Velmora2Mobile/VelmoraTV/WebAddress.h"

namespace {

namespace texts = velmora::tv;

// Turns numeric command ids into page actions, focus moves, window changes and button properties.
// Commands enter through OnID2, where the current page sees the id first; HandleCommand runs only
// when there is no page or the page answers nonzero, and the default-button step follows in either
// case. HandleCommand re-enters OnID2 for derived commands, so the page gets first say on those
// too. Commands meant for later travel as delayed events, which is how the repeat ids chain. The
// methods share the current state, the activity time, the reopen sign and two lists of held button
// names.
typedef Var<ISystemDateTime, CVIDTemplate<GID_ISystemDateTime>> VSystemDateTime;

// Without a page, an id that no focus takes is reissued 6 higher: 147 to 151 become 153 to 157.
// These lie outside the navigation range, so the reissue cannot come back into the same branch.
constexpr unsigned kNavigationFirst = 147, kNavigationLast = 150, kEnter = 151, kNavigationShift = 6;
constexpr unsigned kRestored = 166, kMinimised = 167, kFullscreenKey = 259, kOnTopKey = 260;
constexpr unsigned kUpdateRequiredCommand = 776, kUpdateProposedCommand = 777, kUpdateRequired2Command = 805;
constexpr unsigned kLoginCommand = 778, kMenuOpen = 783, kMenuBack = 784, kOpenCommand = 775, kBackCommand = 146;
constexpr unsigned kReleaseProgramme = 791, kTrimMemory = 792, kScreenChanged = 793;
constexpr unsigned kRepeatStart = 794, kRepeatStep = 795, kRepeatAsk = 796, kRepeatReload = 772, kRepeatBegin = 797;
constexpr unsigned kAddressBook = 802, kUploadDone = 803;
constexpr int64_t kMillisecondsPerHour = 3600000;
// Without a dialog root: the double-click interval, and the cursor answered without a root.
constexpr int kDoubleClick_ms = 500;
constexpr int kNoRootCursor = 32514;

std::u16string Join(std::u16string_view a, std::u16string_view b) {
  std::u16string s(a);
  s += b;
  return s;
}

std::u16string Number(int64_t n) {
  std::string d = std::to_string(n);
  return std::u16string(d.begin(), d.end());
}

// The text of a translation key with "%application%" replaced by the product's name.
VUString UpdateText(const char* key) {
  VUString t = BaseTranslateDefEng(key);
  std::u16string s(t ? UView(t) : std::u16string_view());
  const std::u16string_view token = texts::kApplicationPlaceholder;
  // Searching again from at + 1 moves past the start of the inserted name, so text just put there
  // is not matched at the same place again.
  for (size_t at = s.find(token); at != std::u16string::npos; at = s.find(token, at + 1))
    s.replace(at, token.size(), texts::kApplicationName);
  return UStr(s.c_str());
}

// The first element of a repeat value (an array whose first element is a sign).
VVelmoraObject FirstElement(IVelmoraObject* value) {
  // A null value, a value that is not an array and an empty array all give an empty object, so
  // callers need no checks of their own before reading the sign.
  IVelmoraObject* a = value ? value->QueryInterfaceID(GID_ISmartArray) : nullptr;
  ISmartArray* array = a ? VelmoraFromObject<ISmartArray>(a) : nullptr;
  return array && array->Count() > 0 ? array->GetIndexed(0) : VVelmoraObject();
}

}  // namespace

// Whole hours, rounded down: 9000000 ms gives 2. A missing clock or a negative reading gives 0.
int64_t CVelmoraTV::HoursNow() {
  VSystemDateTime clock(VelmoraCreate);
  const int64_t ms = clock ? clock->GetSystemTimeMilliseconds(nullptr) : -1;
  return ms < 0 ? 0 : ms / kMillisecondsPerHour;
}

int CVelmoraTV::OnID2(unsigned int id, IVelmoraObject* value, PVelmoraObject sign) {
  const bool down = GetValue(value, 0) != 0;
  if (id == kRestored) {
    // Cleared here rather than through Activity(), which would answer a frozen state by sending
    // kRestored again. kMinimised skips both branches, so minimising does not count as activity.
    m_bFrozen = false;
    m_tActivity = VelmoraGlobalTime();
  } else if (id != kMinimised) {
    Activity();
  }
  Var<CVelmoraTV_Page> page = GetPage(m_eState);
  VUString property;
  bool click = false, release = false;
  const char16_t* button = nullptr;
  // An answer of 0 means the page took the command and the table is skipped. With no page the
  // answer is 1, so the table still runs.
  const int answer = page ? page->OnID(id, value, property, down, click, release, button) : 1;
  if (answer != 0) {
    Log(Join(texts::kLogOnID2, Number(id)));
    HandleCommand(id, value, sign, down);
  }
  // Uses what the page filled in, even when the page took the command. A null button makes this a
  // no-op.
  DefaultButtonAction(property, button, down, click, release);
  return answer;
}

void CVelmoraTV::HandleCommand(unsigned int id, IVelmoraObject* value, PVelmoraObject sign, bool down) {
  if (id >= kNavigationFirst && id <= kNavigationLast) {
    Var<CVelmoraTV_Page> page = GetPage(m_eState);
    const unsigned b = page ? page->CorrectRotation(id) : id;
    // Focus gets the key first, and only an untaken key becomes a command. The value goes along
    // unchanged, so the reissued command keeps its press or release state.
    if (!TryFocus(b, down)) OnID2(page ? page->ArrowCommand(b) : b + kNavigationShift, value, sign);
    return;
  }
  switch (id) {
    case kEnter:
      if (!TryFocus(kEnter, down)) OnID2(kEnter + kNavigationShift, value, sign);
      break;
    case kRestored:
      ManageMenu();
      m_bActive = true;
      break;
    case kMinimised:
      m_bActive = false;
      break;
    case texts::kToggleFullscreenCommand:
      m_bFullscreen = !m_bFullscreen;
      SetBorderState();
      SetFullscreen(m_bFullscreen);
      SetPropertyEx(nullptr, texts::kFullscreenState,
                    UStr(m_bFullscreen ? texts::kFullscreenOn : texts::kFullscreenOff).Object(), false);
      break;
    case kFullscreenKey:
      // Acts on the press only; acting on the release as well would toggle straight back.
      if (down) OnID2(texts::kToggleFullscreenCommand, nullptr, sign);
      break;
    case kOnTopKey:
      if (down) {
        SetValue(texts::kOnTopSeal, GetValue(texts::kOnTopSeal, 0) == 0 ? 1 : 0, true);
        ManageOnTop();
      }
      break;
    case texts::kQuitCommand:
      if (VMainBrowserCallback callback = Callback()) callback->PostExit();
      break;
    case texts::kSkinLoadedCommand:
      OnSkinLoaded();
      break;
    case kUpdateRequiredCommand:
    case kUpdateProposedCommand:
    case kUpdateRequired2Command:
      UpdateNotice(id, value);
      break;
    case kLoginCommand:
      LoginRequested(value, sign);
      break;
    case kMenuOpen:
    case kMenuBack:
      // A menu choice is a single event with no key release, so a press (1) and a release (0) are
      // made from it. Both calls pass the same box, so a handler that keeps the object sees its
      // value change.
      if (m_pIntBox) {
        const unsigned command = id == kMenuOpen ? kOpenCommand : kBackCommand;
        VVelmoraInt box = m_pIntBox;
        box->SetValue(1);
        OnID2(command, box.Object(), sign);
        box->SetValue(0);
        OnID2(command, box.Object(), sign);
      }
      break;
    case kReleaseProgramme:
      if (IVelmoraObject* g = value ? value->QueryInterfaceID(GID_IVelmoraMobileGlyph) : nullptr) {
        VVelmoraMobileGlyph glyph(VelmoraFromObject<IVelmoraMobileGlyph>(g));
        // Hidden while it still has its services, which are taken away afterwards.
        glyph->HideGlyph(nullptr, true, true);
        glyph->SetServices(nullptr, true);
      }
      break;
    case kTrimMemory:
      if (m_pGlyphServices) m_pGlyphServices->Call(kGlyphServiceMemoryRelease);
      break;
    case kScreenChanged:
      if (m_pGlyphServices) m_pGlyphServices->Call(kGlyphServiceScreenChange);
      break;
    case kRepeatStart:
      if (CheckSign(FirstElement(value), 1)) {
        // Each accepted start gets the full number of steps, whatever an earlier chain used up.
        m_iRepeatSteps = 0;
        OnID2(kRepeatReload, nullptr, nullptr);
        OnID2(kRepeatBegin, nullptr, nullptr);
        SendCommandLater(kRepeatStep, value, kRepeatStep_ms);
      } else {
        RepeatEnded(FirstElement(value));
      }
      break;
    case kRepeatStep: {
      VVelmoraObject repeat = FirstElement(value);
      // The sign is tested first, so a stale chain asks nothing. An answer of 1 means that no page
      // took the question and the waiting goes on.
      if (!CheckSign(repeat, 1) || OnID2(kRepeatAsk, value, nullptr) != 1) {
        // Stale, or a page took it.
        RepeatEnded(repeat);
      } else if (++m_iRepeatSteps < kRepeatMaxSteps) {
        // The same value is sent again, so the sign travels with the chain. The count rises before
        // the comparison: with a maximum of 3, steps 1 and 2 reschedule and step 3 gives up.
        SendCommandLater(kRepeatStep, value, kRepeatStep_ms);
      } else {
        // Given up: the sign goes stale, the user is told.
        CreateSign(false, 1);
        Log(texts::kLogRepeatGivenUp);
        // Still matches although the sign has just gone stale, because RepeatEnded compares
        // identity and not validity.
        RepeatEnded(repeat);
        ShowMessageBox(BaseTranslateDefEng("OpenErr"), BaseTranslateDefEng("OpenErr_CannotConnect"),
                       ESysMessageBoxButtons(0), ESysMessageBoxIcon(0));
      }
      break;
    }
    case kLocationEventListFailed:
      ServiceListFailed(value);
      break;
    case kLocationEventListRestored:
      ServiceListRestored();
      break;
    case kAddressBook:
      // The upload of the user's address book: no address book is ever registered, so
      // nothing is collected and no request body is made, whatever the interval.
      break;
    case kUploadDone:
      SetValue(texts::kUploadHours, int(HoursNow()), true);
      break;
    default:
      // 804 (accelerator debug) and 806 (auto-update): no such service here.
      break;
  }
}

void CVelmoraTV::SendCommandLater(unsigned int id, IVelmoraObject* value, int delay) {
  if (!m_pEventFactory) return;
  if (VVelmoraMediaEvent_OnID e = m_pEventFactory->CreateEvent_OnID(id, value)) SendDelayedEvent(e, delay);
}

int CVelmoraTV::ReopenAtOnce(PVelmoraObject request) {
  // Remembered before the event is queued, so ReopenPending can answer true at once. The delay of
  // 0 still goes through the event manager instead of running the command inside this call.
  m_pReopenSign = FirstElement(request);
  SendCommandLater(kRepeatStart, request, 0);
  return 0;
}

bool CVelmoraTV::ReopenPending() { return m_pReopenSign && CheckSign(m_pReopenSign, 1); }

void CVelmoraTV::RepeatEnded(PVelmoraObject sign) {
  // Both sides are compared as the base interface, since pointers to different interfaces of one
  // object may differ. Chains other than the remembered one stop here without effect.
  if (!m_pReopenSign || !sign || sign->QueryInterfaceID(GID_IVelmoraObject) != m_pReopenSign.Object()) return;
  // Released before the page is told, so ReopenPending is already false inside ReopenEnded.
  m_pReopenSign.Release();
  if (m_eState == eVelmoraTVStatePlayback) return;
  if (Var<CVelmoraTV_Page> page = GetPage(m_eState)) page->ReopenEnded();
}

int CVelmoraTV::SendDelayedEvent(IVelmoraEvent* e, int delay) {
  return m_pEventManager && e ? m_pEventManager->SendDelayedEvent(e, delay) : -1;
}

void CVelmoraTV::UpdateNotice(unsigned int id, IVelmoraObject* value) {
  // After the first notice, only 776 shows another: 805 following 777 is dropped, 776 following
  // 777 is not. The flag is set before the box opens, so repeats that arrive while it is open are
  // dropped too.
  if (m_bUpdateShown && id != kUpdateRequiredCommand) return;
  m_bUpdateShown = true;
  const bool required = id != kUpdateProposedCommand;
  VUString title = UpdateText(required ? texts::kUpdateRequired : texts::kUpdateProposal);
  VUString text = UpdateText(required ? texts::kUpdateRequiredText : texts::kUpdateProposalText);
  const int answer = ShowMessageBox(title, text, eSysMessageBoxYesNo, eSysMessageBoxIconWarning);
  IVelmoraObject* s = value ? value->QueryInterfaceID(GID_IUString) : nullptr;
  if (answer == eSysMessageBoxResultYes) {
    if (s) OpenWebAddress(UView(VelmoraFromObject<IUString>(s)));
    // Yes quits for a proposal as well, and also when the value carried no address to open. No
    // quits only when the update is required.
    OnID2(texts::kQuitCommand, nullptr, nullptr);
  } else if (required) {
    OnID2(texts::kQuitCommand, nullptr, nullptr);
  }
}

void CVelmoraTV::LoginRequested(IVelmoraObject* value, PVelmoraObject sign) {
  if (!CheckSign(sign, 0)) return;
  IVelmoraObject* s = value ? value->QueryInterfaceID(GID_IUString) : nullptr;
  const std::u16string_view login = s ? UView(VelmoraFromObject<IUString>(s)) : std::u16string_view();
  // Credentials go only to the service the user configured, over https.
  if (!velmora::tv::SameServiceLogin(login, velmora::tv::GetServiceSettings().base)) {
    LoginRefused(login);
    return;
  }
  SetPropertyEx(nullptr, texts::kLoginURL, value, true);
  // A new sign of kind 0 makes login requests carrying the earlier one fail the check at the top.
  CreateSign(false, 0);
  if (auto* dialogs = dynamic_cast<CVelmoraTV_Dialogs*>(GetPage(eVelmoraTVStateDialogs)))
    dialogs->SetState(eVelmoraTVDialogLogin);
  SetState(eVelmoraTVStateDialogs, true, true);
}

void CVelmoraTV::Activity() {
  m_tActivity = VelmoraGlobalTime();
  if (m_bFrozen) {
    // Cleared before the command is sent; kRestored takes its own branch in OnID2, so the two
    // methods do not call each other endlessly.
    m_bFrozen = false;
    OnID2(kRestored, nullptr, nullptr);
  }
}

int CVelmoraTV::DoubleClickTime() {
  VVelmoraMobileDialog dialog =
      m_pRoot ? VVelmoraMobileDialog::Query(VelmoraToObject(m_pRoot.get())) : VVelmoraMobileDialog();
  return dialog ? dialog->GetDoubleClickTime() : kDoubleClick_ms;
}

int CVelmoraTV::OnAction(SPoint point, SInterAction action) {
  Var<CVelmoraTV_Page> page = GetPage(m_eState);
  // 1. A page without a pointer hides it: the root hears the pointer leave.
  if (action.kind == kGlyphActionHitProbe && page && page->IsCursor() == 0) {
    if (m_pRoot) m_pRoot->OnAction(SPoint{0, 0}, SInterAction(kGlyphActionLeave, 0));
    return 1;
  }
  // 2.
  if (action.kind != kGlyphActionLeave && action.kind != kGlyphActionHitProbe) Activity();
  // 3.
  VVelmoraMobileGlyph root = m_pRoot;
  if (!root) return kNoRootCursor;
  const int result = root->OnAction(point, action);
  // 4. Two presses on one control within the interval make a double click.
  if (action.kind == kGlyphActionPress) {
    VVelmoraMobileGlyph under = root->GetGlyphAt(point);
    // Milliseconds to the clock's 100-ns units: 500 ms becomes 5000000. Widening before the
    // multiplication keeps it from overflowing an int.
    const int64_t interval = int64_t(DoubleClickTime()) * 10000;
    const int64_t now = VelmoraGlobalTime();
    if (under.get() == m_pLastClickGlyph.get() && now - m_tLastClick < interval) {
      // Forgetting the pair makes a third quick press on the control start a new pair instead of a
      // second double click.
      m_tLastClick = 0;
      m_pLastClickGlyph.Release();
      root->OnAction(point, SInterAction(kGlyphActionDoubleClick, action.button));
    } else {
      m_pLastClickGlyph = under;
      m_tLastClick = now;
      m_ptLastClick = point;
    }
  }
  // 5. The page may be gone or changed by now.
  if (action.kind != 0 && action.kind != kGlyphActionHitProbe)
    if (Var<CVelmoraTV_Page> current = GetPage(m_eState)) current->AnyUserAction();
  // The answer to the action itself; what the root returned for the double click is dropped.
  return result;
}

bool CVelmoraTV::TryFocus(unsigned int id, bool down) {
  Var<CVelmoraTV_Page> page = GetPage(m_eState);
  if (!page) return false;
  // Keys have no place on the screen, so the point sent with them is (-1, -1). The second
  // interactivity is asked only if the first declines.
  const SInterAction key(down ? kGlyphActionKeyDown : kGlyphActionKeyUp, velmora::GlyphKeyBit(id));
  bool taken = false;
  if (IVelmoraMediaInteractivity* first = page->GetInteractivity()) taken = first->OnAction(SPoint{-1, -1}, key) != 0;
  if (!taken)
    if (IVelmoraMediaInteractivity* second = page->GetInteractivity2())
      taken = second->OnAction(SPoint{-1, -1}, key) != 0;
  // Once the focus has taken a key, no default button may stay shown as held.
  if (taken) DefaultButtonRelease();
  return taken;
}

namespace {

// Compares pointers, not characters. A button must be named by the same pointer on press and
// release, and that storage must outlive its stay in the lists.
bool Holds(const std::vector<const char16_t*>& list, const char16_t* name) {
  for (const char16_t* n : list)
    if (n == name) return true;
  return false;
}

void Remove(std::vector<const char16_t*>& list, const char16_t* name) {
  for (auto it = list.begin(); it != list.end(); ++it)
    if (*it == name) {
      // Erasing invalidates the iterator, so the loop must end here; only the first match goes.
      list.erase(it);
      return;
    }
}

}  // namespace

void CVelmoraTV::SetButtonProperty(const char16_t* button, std::u16string_view suffix) {
  SetProperty(nullptr, UStr(Join(button, suffix).c_str()), nullptr);
}

// The first press puts the button in m_aPressed, the second also in m_aRepeat, and from the third
// on the page's AutoButton is asked. A release undoes both lists and gives a click only if the
// button was still in m_aPressed.
void CVelmoraTV::DefaultButtonAction(IUString*, const char16_t* button, bool down, bool click, bool release) {
  if (!button) return;
  Var<CVelmoraTV_Page> page = GetPage(m_eState);
  // ShowPanelFirst is called whenever there is a page, but its zero answer stops the button only
  // when release is set.
  const bool go = page ? (page->ShowPanelFirst(button, down) != 0 || !release) : !release;
  if (!go) return;
  if (down) {
    if (Holds(m_aRepeat, button)) {
      // When AutoButton answers 0 the button leaves m_aPressed, so its later release gives no
      // click.
      if (page && page->AutoButton(button, true) == 0)
        Remove(m_aPressed, button);
      else
        SetButtonProperty(button, texts::kPressedSuffix);
      return;
    }
    if (Holds(m_aPressed, button)) {
      m_aRepeat.push_back(button);
      return;
    }
    m_aPressed.push_back(button);
    SetButtonProperty(button, texts::kPressedSuffix);
    return;
  }
  SetButtonProperty(button, texts::kReleasedSuffix);
  // Read before the removal, which would otherwise lose the condition for the click.
  const bool wasPressed = Holds(m_aPressed, button);
  Remove(m_aPressed, button);
  if (click && wasPressed) SetButtonProperty(button, texts::kClickSuffix);
  if (Holds(m_aRepeat, button)) {
    Remove(m_aRepeat, button);
    if (page) page->AutoButton(button, false);
  }
}

void CVelmoraTV::DefaultButtonRelease() {
  for (std::vector<const char16_t*>* list : {&m_aPressed, &m_aRepeat}) {
    std::vector<const char16_t*> names;
    // The lists are emptied before any property is set, so a handler that changes them cannot
    // disturb the loop. A button in both lists is released twice; no click is sent.
    names.swap(*list);
    for (const char16_t* name : names) SetButtonProperty(name, texts::kReleasedSuffix);
  }
}

void CVelmoraTV::ManageMenu() {
  VMainBrowserCallback callback = Callback();
  if (!callback) return;
  if (VVelmoraTVDialogFactory sheets(VelmoraCreate); sheets) sheets->SetCallback(VelmoraToObject(callback.get()));
  if (!m_bMenuBuilt) {
    // Set before building, so a failed attempt is not repeated on the next restore.
    m_bMenuBuilt = true;
    VVelmoraMobileMenuItemSubmenu menu(VelmoraCreate);
    if (menu) {
      // These ids are the menu's own, which HandleCommand expands into a press and a release of
      // the real commands 775 and 146.
      const std::pair<const char*, unsigned> items[] = {{"Open", kMenuOpen}, {"Back", kMenuBack}};
      for (const auto& [name, command] : items) {
        VVelmoraMobileMenuItemBody item(VelmoraCreate);
        if (!item) continue;
        item->SetID(command);
        item->SetName(BaseTranslateDefEng(name));
        item->SetEnabled(1);
        item->SetRadio(0);
        item->SetChecked(0);
        item->SetUserImage(nullptr);
        item->SetParameter(nullptr);
        menu->AddChild(item);
      }
      callback->SetMenu(menu, true, 0);
    }
  }
  callback->SetMenu(nullptr, true, 0);
}
