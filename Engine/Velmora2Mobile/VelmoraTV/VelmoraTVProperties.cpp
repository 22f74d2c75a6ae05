// The TV application's property bank: stored values, the routed SetProperty (the current
// page first, then the names the application acts on, then the bank) and the window
// states those names switch (always on top, full screen, speed).
#include "Engine/API/IVelmoraMobileTVDeviceClass.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTVTexts.h"
#include "Engine/Velmora2Mobile/VelmoraTV/WebAddress.h"

namespace {

namespace texts = velmora::tv;

// The size test comes first because the subtraction is unsigned and would wrap for a string
// shorter than the suffix.
bool EndsWith(std::u16string_view s, std::u16string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

int CVelmoraTV::ListenProperty(IVelmoraMobilePropertyListener* listener, IUString* name) {
  return m_pPropertyManager ? m_pPropertyManager->ListenProperty(listener, name) : -1;
}

int CVelmoraTV::UnlistenProperty(IVelmoraMobilePropertyListener* listener, IUString* name) {
  return m_pPropertyManager ? m_pPropertyManager->UnlistenProperty(listener, name) : -1;
}

VVelmoraObject CVelmoraTV::GetProperty(IVelmoraMobilePropertyListener* listener, IUString* name) {
  return m_pPropertyManager ? m_pPropertyManager->GetProperty(listener, name) : VVelmoraObject();
}

int CVelmoraTV::PostProperty(IVelmoraMobilePropertyListener* listener, IUString* name, IVelmoraObject* value) {
  return m_pPropertyManager ? m_pPropertyManager->PostProperty(listener, name, value) : -1;
}

bool CVelmoraTV::CheckListeners(IUString* name) {
  return m_pPropertyManager && m_pPropertyManager->CheckListeners(name) != 0;
}

// The default covers both a missing value and one that is not an integer, so a caller cannot tell
// these cases from a stored number equal to the default.
int CVelmoraTV::GetValue(PVelmoraObject value, int def) {
  VVelmoraInt i = value ? VVelmoraInt::Query(value) : VVelmoraInt();
  return i ? i->GetValue() : def;
}

int CVelmoraTV::GetValue(const char16_t* name, int def) {
  if (!name || !m_pPropertyManager) return def;
  return GetValue(m_pPropertyManager->GetProperty(nullptr, UStr(name)), def);
}

// With direct false the current page receives this same box, and the next call overwrites its
// number; a page that needs the value later has to copy the integer.
int CVelmoraTV::SetValue(const char16_t* name, int value, bool direct) {
  if (!m_pIntBox) return -1;
  // One box serves every call: the bank keeps integers by value.
  m_pIntBox->SetValue(value);
  return SetPropertyEx(nullptr, name, m_pIntBox.Object(), direct);
}

// Empty when the property is unset or holds something other than a string; numbers are not turned
// into text.
VUString CVelmoraTV::GetString(const char16_t* name) {
  if (!name || !m_pPropertyManager) return VUString();
  VVelmoraObject o = m_pPropertyManager->GetProperty(nullptr, UStr(name));
  IVelmoraObject* s = o ? o->QueryInterfaceID(GID_IUString) : nullptr;
  return s ? VUString(VelmoraFromObject<IUString>(s)) : VUString();
}

int CVelmoraTV::SetPropertyEx(IVelmoraMobilePropertyListener* listener, const char16_t* name, PVelmoraObject value,
                              bool direct) {
  if (!name) return -1;
  return SetPropertyEx(listener, UStr(name), value, direct);
}

// Direct writes skip the page and the special names and go straight to the bank. Code that runs
// inside SetProperty relies on this to store a value without starting the same action again.
int CVelmoraTV::SetPropertyEx(IVelmoraMobilePropertyListener* listener, IUString* name, PVelmoraObject value,
                              bool direct) {
  if (!direct) return SetProperty(listener, name, value);
  return m_pPropertyManager ? m_pPropertyManager->SetProperty(listener, name, value) : -1;
}

int CVelmoraTV::EnableItem(const char16_t* name, bool enable) {
  if (!name) return -1;
  return SetProperty(nullptr, UStr(name), UStr(enable ? texts::kFalse : texts::kTrue).Object());
}

// The current page is asked first, and any answer but 1 ends the call with that answer. Of the
// names handled below, those that return early decide for themselves what is stored; the others
// fall through and reach the bank as well.
int CVelmoraTV::SetProperty(IVelmoraMobilePropertyListener* listener, IUString* name, IVelmoraObject* value) {
  if (Var<CVelmoraTV_Page> page = GetPage(m_eState)) {
    const int answer = page->SetProperty(listener, name, value);
    if (answer != 1) return answer;
  }
  const std::u16string_view n = name ? UView(name) : std::u16string_view();
  const std::u16string_view web = texts::kWebPrefix, click = texts::kClickSuffix;
  // The length test keeps prefix and suffix from overlapping, so the length computed for the
  // middle part cannot wrap below zero. An empty middle part gets through and is left to
  // OpenWebAddress.
  if (n.size() >= web.size() + click.size() && n.substr(0, web.size()) == web && EndsWith(n, click)) {
    // A link of a skin button (skins may come from the service): opened only when it is
    // a plain web address, then stored like any other name.
    OpenWebAddress(n.substr(web.size(), n.size() - web.size() - click.size()));
  } else if (n == texts::kHelpClick || n == texts::kOnStartClick) {
    // Start and help clicks are answered without being stored. OnPlaylistLoaded uses the answer to
    // see whether a page took the start action.
    return texts::kNotForTheBank;
  } else if (n == texts::kOnTopSeal) {
    // Stored first, because ManageOnTop takes no argument and reads the wanted setting back from
    // the bank.
    if (m_pPropertyManager) m_pPropertyManager->SetProperty(listener, name, value);
    ManageOnTop();
    return 0;
  } else if (n == texts::kCloseClick || n == texts::kExitClick) {
    OnID2(texts::kQuitCommand, nullptr, nullptr);
    return 0;
  } else if (n == texts::kMinimizeClick) {
    if (VMainBrowserCallback callback = Callback()) callback->Minimize();
  } else if (n == texts::kFullscreenClick) {
    OnID2(texts::kToggleFullscreenCommand, nullptr, nullptr);
  } else if (n == texts::kSpeedSlowSeal || n == texts::kSpeedMediumSeal || n == texts::kSpeedFastSeal) {
    // The seal is not stored as sent: SelectSpeed ends in ManageSpeed, which writes all three
    // seals from the speed in force.
    SelectSpeed(n == texts::kSpeedSlowSeal ? 0 : n == texts::kSpeedMediumSeal ? 1 : 2, value);
    return 0;
  }
  return m_pPropertyManager ? m_pPropertyManager->SetProperty(listener, name, value) : -1;
}

// An empty result from OpenableWebAddress means refusal; the log then gets what AddressHostForLog
// makes of the text, not the text itself. SetProperty ignores the answer, so the click is stored
// either way.
bool CVelmoraTV::OpenWebAddress(std::u16string_view text) {
  const std::u16string address = velmora::tv::OpenableWebAddress(text);
  if (address.empty()) {
    Log(std::u16string(texts::kLogRefusedAddress) + velmora::tv::AddressHostForLog(text));
    return false;
  }
  VSysDialogFactory dialogs(VelmoraCreate);
  return dialogs && dialogs->DoShellExecute(UStr(address.c_str())) == 1;
}

// Acts only on a nonzero value and a speed that differs from the current one. The new speed is set
// before the playlists are cleared, so handlers of either command already see it.
void CVelmoraTV::SelectSpeed(int speed, IVelmoraObject* value) {
  VVelmoraMobileTVDeviceClass device(VelmoraCreate);
  if (device && GetValue(value, 0) != 0 && device->GetDefaultSpeed(device->GetDeviceClass(nullptr)) != speed) {
    SetValue(texts::kManualSpeed, speed, true);
    device->SetDefaultSpeed(speed);
    ClearPlaylists();
    OnID2(texts::kSpeedChangedCommand, nullptr, nullptr);
  }
  // Runs even when nothing changed: a click that switched off the seal of the current speed is put
  // right by writing 1 again.
  ManageSpeed();
}

// Turns the one speed into three seals, so that at most one is on: speed 1 gives 0, 1, 0. The
// writes must be direct, since a routed one would come back through SelectSpeed to this method
// without end.
void CVelmoraTV::ManageSpeed() {
  VVelmoraMobileTVDeviceClass device(VelmoraCreate);
  if (!device) return;
  const int speed = device->GetDefaultSpeed(device->GetDeviceClass(nullptr));
  SetValue(texts::kSpeedSlowSeal, speed == 0 ? 1 : 0, true);
  SetValue(texts::kSpeedMediumSeal, speed == 1 ? 1 : 0, true);
  SetValue(texts::kSpeedFastSeal, speed == 2 ? 1 : 0, true);
}

// Routed through SetProperty, so the current page can react to the border before the bank stores
// it.
void CVelmoraTV::SetBorderState() {
  SetPropertyEx(nullptr, texts::kBorderState, UStr(m_bFullscreen ? texts::kFullscreenOn : texts::kFullscreenWindowed).Object(),
                false);
}

// Applies the stored seal to the window. In full screen it leaves the window alone and the seal
// stays in the bank; SetFullscreen calls this again after a switch.
void CVelmoraTV::ManageOnTop() {
  if (m_bFullscreen) return;
  VMainBrowserCallback callback = Callback();
  if (!callback) return;
  Var<IVelmoraMobileWindow, CVIDTemplate<GID_IVelmoraMobileWindow>> window = callback->GetMainWindow();
  if (!window) return;
  const bool on = GetValue(texts::kOnTopSeal, 0) != 0;
  window->SetOnTop(on);
  SetBorderState();
  // The page settles its position before the callback gets the window's rectangle and the repaint
  // is asked for.
  if (Var<CVelmoraTV_Page> page = GetPage(m_eState)) page->UpdatePosition();
  callback->UpdateRect(window->GetPosition(), true);
  m_bBackgroundDirty = true;
  window->UpdateRegion();
  window->UpdateAll();
  // Brings the stored value to plain 1 or 0, for example 5 becomes 1. It has to be direct: through
  // SetProperty this name would call ManageOnTop again, endlessly.
  SetValue(texts::kOnTopSeal, on ? 1 : 0, true);
}

int CVelmoraTV::SetFullscreen(bool fullscreen) {
  if (VMainBrowserCallback callback = Callback()) {
    // The window's place is noted before the callback is told to switch, while the window still
    // has its old rectangle.
    if (fullscreen)
      if (Var<IVelmoraMobileWindow, CVIDTemplate<GID_IVelmoraMobileWindow>> window = callback->GetMainWindow())
        m_rWindowedPlace = window->GetPosition();
    callback->SetFullscreen(fullscreen);
  }
  // The page hears of the switch after the callback has been called, and ManageOnTop follows to
  // bring border and layout up to date when the application is windowed.
  if (Var<CVelmoraTV_Page> page = GetPage(m_eState)) page->SetFullscreen(fullscreen);
  ManageOnTop();
  return 0;
}
