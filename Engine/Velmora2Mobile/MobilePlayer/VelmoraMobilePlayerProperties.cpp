// The stand-alone player's skin properties: the names it reacts to when the skin changes
// them (SetPropertyNoDelegate), the "dynamic" updates, and the properties it publishes
// (UpdateProperties and its parts), with the kept values of volume, zoom, the ten
// equaliser bands and the five picture adjustments.
#include <algorithm>
#include <cmath>

#include "Engine/API/ISystemDateTime.h"
#include "Engine/API/IVelmoraToStringConverter.h"
#include "Engine/Common/StrBuf.h"
#include "Engine/Velmora2Mobile/MobilePlayer/VelmoraMobilePlayer.h"

namespace {

typedef Var<ISystemDateTime, CVIDTemplate<GID_ISystemDateTime>> VDateTime;
typedef Var<IVelmoraSystemInfoUtils, CVIDTemplate<GID_IVelmoraSystemInfoUtils>> VSystemInfoUtils;

// Times from the playback object are counted in units of 100 ns: 10,000 to the millisecond and
// 10,000,000 to the second. The skin's progress bar works in milliseconds, so values are converted
// on each crossing.
constexpr int64_t kUnitsPerMs = 10000;
constexpr int64_t kUnitsPerSecond = 10000000;

// The five picture adjustments, in the order the filters take them.
constexpr const char16_t* kBCSNames[] = {u"brc_brightness.position", u"brc_contrast.position",
                                         u"brc_saturation.position", u"brc_hue.position",
                                         u"brc_sharpness.position"};

// Builds a band's property name, e.g. band 3 with ".position" gives "eq_fq3.position". The digit
// is made by adding to '0', so band must stay within 0 to 9.
std::u16string Band(int band, std::u16string_view suffix) {
  std::u16string s(u"eq_fq");
  s += char16_t(u'0' + band);
  s += suffix;
  return s;
}

// A missing translation gives an empty string, so callers can concatenate without a null check.
std::u16string Translated(const char* key) {
  VUString t = BaseTranslateDefEng(key);
  return t ? std::u16string(UView(t)) : std::u16string();
}

// Widening char by char is enough here, since to_string yields only ASCII digits and perhaps a
// minus sign.
std::u16string Decimal(int64_t v) {
  const std::string s = std::to_string(v);
  return std::u16string(s.begin(), s.end());
}

// t is in 100 ns units. Without a converter object the result is empty, and the surrounding text
// is simply built without the time.
std::u16string TimeText(int64_t t, bool unit, bool seconds) {
  VVelmoraToStringConverter converter(VelmoraCreate);
  if (!converter) return std::u16string();
  CHeapBuf buf;
  converter->TimeToString(buf, t, unit, seconds);
  return std::u16string(buf.GetNTPtr(), size_t(buf.GetLength()));
}

// The integer inside a value, or nothing.
bool IntOf(IVelmoraObject* value, int* out) {
  // On failure *out is left untouched. Callers rely on this by presetting their default first,
  // such as 50 in GetEQ and 0 in GetValue.
  VVelmoraInt i = value ? VVelmoraInt::Query(value) : VVelmoraInt();
  if (!i) return false;
  *out = i->GetValue();
  return true;
}

}  // namespace

// ---- Kept values ----

int CVelmoraMobilePlayer::GetValue(const char16_t* name) {
  int v = 0;
  if (m_pPropertyManager) IntOf(m_pPropertyManager->GetProperty(nullptr, UStr(name)).get(), &v);
  return v;
}

// Writes to the bank directly, without going through SetPropertyNoDelegate, so none of the
// reactions there run. Whoever changes a slider this way must push the value on itself, as the
// reset branches do with UpdateBCS or UpdateProperties.
int CVelmoraMobilePlayer::SetValue(const char16_t* name, int value) {
  if (!m_pPropertyManager || !m_pScratch) return -1;
  m_pScratch->SetValue(value);
  return m_pPropertyManager->SetProperty(nullptr, UStr(name), m_pScratch.Object());
}

// Gives a null string when there is no bank, the property is unset or its value has no string
// interface.
VUString CVelmoraMobilePlayer::GetString(const char16_t* name) {
  VVelmoraObject o = m_pPropertyManager ? m_pPropertyManager->GetProperty(nullptr, UStr(name)) : VVelmoraObject();
  IVelmoraObject* s = o ? o->QueryInterfaceID(GID_IUString) : nullptr;
  return s ? VUString(VelmoraFromObject<IUString>(s)) : VUString();
}

int CVelmoraMobilePlayer::SetString(const char16_t* name, IUString* text) {
  return m_pPropertyManager ? m_pPropertyManager->SetProperty(nullptr, UStr(name), VelmoraToObject(text)) : -1;
}

// The skin properties written here are named ".disabled", so the flag is inverted: enabled = true
// writes the text "false". Callers pass whether the item is usable, not the value to be written.
int CVelmoraMobilePlayer::EnableItem(const char16_t* name, bool enabled) {
  return SetString(name, UStr(enabled ? u"false" : u"true"));
}

int CVelmoraMobilePlayer::GetEQ(int band) {
  VVelmoraObject o = m_pPropertyManager ? m_pPropertyManager->GetProperty(nullptr, UFromView(Band(band, u".position")))
                                        : VVelmoraObject();
  // 50 is the neutral level, the same one CheckSpeedTroubles compares against, so a band that was
  // never stored counts as flat rather than as 0.
  int v = 50;
  IntOf(o.get(), &v);
  return v;
}

int CVelmoraMobilePlayer::SetEQ(int band, int v) { return SetValue(Band(band, u".position").c_str(), v); }

// Through the player's own SetProperty (and so the host's decision), with the scratch
// integer.
void CVelmoraMobilePlayer::SetScratch(const char16_t* name, int value) {
  if (!m_pScratch) return;
  m_pScratch->SetValue(value);
  SetProperty(nullptr, UStr(name), m_pScratch.Object());
}

void CVelmoraMobilePlayer::ShowPanel(const char16_t* name) {
  if (m_pOSDFilter) m_pOSDFilter->ShowPanel(name);
}

// A null text leaves the panel hidden and its old text in place.
void CVelmoraMobilePlayer::ShowOSDMessage(IUString* text) {
  if (!text) return;
  ShowPanel(u"osd_message");
  SetString(u"osd_message.text", text);
}

void CVelmoraMobilePlayer::ShowBuffering(int percent) {
  ShowOSDMessage(UFromView(Translated("Buffering") + u": " + Decimal(percent) + u"%"));
}

// ---- Skin property notifications ----

int CVelmoraMobilePlayer::SetPropertyNoDelegate(IVelmoraMobilePropertyListener* listener, IUString* name,
                                                IVelmoraObject* value) {
  if (!name) return -1;
  const std::u16string_view n = UView(name);
  // Volume and step commands take effect only while a file is paused or playing, not while it is
  // closed or opening.
  const bool active = m_iPlaybackState == eVelmoraMobilePlaybackPaused || m_iPlaybackState == eVelmoraMobilePlaybackPlaying;
  auto store = [&]() { return m_pPropertyManager ? m_pPropertyManager->SetProperty(listener, name, value) : -1; };
  int v = 0;

  // These three menu clicks return before store(), so the click value never reaches the bank.
  if (n == u"menu_channels.click") return ShowPanel(u"channels"), 0;
  if (n == u"menu_volume.click") return ShowPanel(u"osd_volume"), 0;
  if (n == u"menu_brightness.click") return ShowPanel(u"osd_brightness"), 0;
  if (n == u"menu_exit.click") {
    if (VVelmoraMobilePlayerCallback c = Callback()) c->PostID(527, nullptr);
  } else if (n == u"button_play.click") {
    // The state is changed only from paused, so a repeated click doesn't send the command again.
    // UpdateStates must then come before UpdateProperties, because the latter publishes the
    // m_iPlaybackState that the former derives from the controller.
    if (m_iPlaybackState == eVelmoraMobilePlaybackPaused) SetControllerState(2);
    UpdateStates();
    UpdateProperties();
    ShowPanel(u"button_play");
  } else if (n == u"button_pause.click") {
    if (m_iPlaybackState == eVelmoraMobilePlaybackPlaying) SetControllerState(1);
    UpdateStates();
    UpdateProperties();
    ShowPanel(u"button_pause");
    ShowPanel(u"local_time");
  } else if (n == u"button_dvd.click") {
    if (VVelmoraMobilePlayerCallback c = Callback()) c->PostID(524, nullptr);
  } else if (n == u"button_left.click" || n == u"button_right.click") {
    // No DVD control exists here: a one-second step.
    if (active && m_pPlay && Callback()) {
      const int64_t now = m_pPlay->GetTimePosition();
      const bool right = n == u"button_right.click";
      // The last argument gives the direction of the step, 1 forward and -1 back, matching the
      // sign of the offset.
      m_pPlay->SetTimePosition(right ? now + kUnitsPerSecond : now - kUnitsPerSecond, right ? 1 : -1);
    }
  } else if (n == u"volume_up.pressed" || n == u"volume_up.down" || n == u"volume_down.pressed" ||
             n == u"volume_down.down") {
    if (active) {
      // "volume_up" is nine characters long, and the same prefix of the other two names is
      // "volume_do", so this comparison tells the directions apart for both the .pressed and .down
      // forms.
      const bool up = n.substr(0, 9) == u"volume_up";
      // Steps of 10 are held within 0 to 100: 95 goes up to 100, and 5 goes down to 0.
      SetVolume(up ? std::min(GetVolume() + 10, 100) : std::max(GetVolume() - 10, 0));
      // Called with false because SetVolume has just been given the new value. The call passes the
      // volume to the playback object and refreshes the text and the up and down buttons.
      UpdateVolume(false);
      ShowPanel(u"volume");
      SetScratch(u"volume.setFocus", 1);
    }
  } else if (n == u"volume.position") {
    if (IntOf(value, &v) && active) {
      SetVolume(std::clamp(v, 0, 100));
      UpdateVolume(false);
      // The clamped value is what the bank keeps.
      return 0;
    }
  } else if (n == u"progress_bar.deferredPosition") {
    // The bar delivers milliseconds, so 90000 becomes 900,000,000 units, or 90 seconds. The
    // current position goes along as the second argument.
    if (IntOf(value, &v) && m_pPlay) Seek(int64_t(v) * kUnitsPerMs, m_pPlay->GetTimePosition());
  } else if (n == u"progress_bar.tempPosition") {
    // Storing comes first, because UpdateSlidingText reads the temporary position back from the
    // bank and would otherwise show the previous one.
    const int r = store();
    UpdateSlidingText();
    if (r != 1) return r;
  } else if (n == u"mainVideo.doubleClick" || n == u"button_fullscreen.click") {
    if (VVelmoraMobilePlayerCallback c = Callback()) c->PostID(258, value);
  } else if (n == u"mainVideo.click") {
    if (m_pOSDFilter) m_pOSDFilter->ShowPanels();
  } else if (n == u"power_button.click") {
    // Refreshes m_tPower first, since BatteryText only formats what is already held there.
    UpdatePower();
    VUString text = UFromView(BatteryText());
    ShowPanel(u"osd_battery");
    SetString(u"osd_battery.text", text);
  } else if (n == u"button_volume_hide.click") {
    if (m_pOSDFilter) m_pOSDFilter->HidePanel(u"volume", false);
  } else if (n == u"button_volume.click") {
    ShowPanel(u"osd_volume");
    SetScratch(u"volume.setFocus", 1);
  } else if (n == u"button_equalizer.click") {
    ShowPanel(u"eq_fq0");
  } else if (n == u"eq_reset.click") {
    // The bands are reset one by one, then the whole set is sent to the equaliser in a single
    // call.
    for (int b = 0; b < 10; ++b) ResetEQ(b);
    UpdateEQ(false);
  } else if (n == u"button_brightness.click") {
    ShowPanel(u"brc_brightness");
  } else if (std::find(std::begin(kBCSNames), std::end(kBCSNames), n) != std::end(kBCSNames)) {
    // Stored before UpdateBCS, which takes all five values from the bank and not from this
    // argument.
    const int r = store();
    UpdateBCS(false);
    if (r != 1) return r;
  } else if (n == u"brc_reset.click") {
    // Sets all five adjustments to the neutral 50 in the bank. UpdateBCS then reads them back and
    // hands them to the filters.
    for (const char16_t* b : kBCSNames) SetValue(b, 50);
    UpdateBCS(false);
  } else if (n == u"zoom_reset.pressed") {
    SetValue(u"zoom.position", 0);
    // A full update is needed, not just a stored number: UpdateVideoArea computes the picture
    // rectangle from zoom.position, and the two zoom buttons depend on it too.
    UpdateProperties();
  } else if (n == u"zoom_in.click" || n == u"zoom_out.click") {
    const int zoom = GetValue(u"zoom.position");
    // Zoom moves in steps of 25 between 0 and 100, so 90 goes to 100 and 10 goes to 0.
    const int next = n == u"zoom_in.click" ? std::min(zoom + 25, 100) : std::max(zoom - 25, 0);
    m_bZoomOSD = true;
    SetValue(u"zoom.position", next);
    // Must follow the SetValue above, because UpdateProperties reads the zoom from the bank.
    UpdateProperties();
  } else if (n.size() == 15 && n.substr(0, 5) == u"eq_fq" && n[5] >= u'0' && n[5] <= u'9' &&
             n.substr(6) == u".position") {
    // The length test fits exactly "eq_fq", one digit and ".position" (5 + 1 + 9 = 15), so n[5] is
    // a single band digit. Only that band is sent to the equaliser, not all ten.
    const int r = store();
    if (IntOf(value, &v) && m_pEqualizer) m_pEqualizer->SetBand(n[5] - u'0', v);
    if (r != 1) return r;
  }
  return store();
}

// ---- Published properties ----

int CVelmoraMobilePlayer::UpdateStates() {
  const int s = ControllerState();
  if (s == 0) {
    m_ePlayerState = eVelmoraMobilePlayerStateBrowser;
    m_iPlaybackState = eVelmoraMobilePlaybackClosed;
    return 0;
  }
  // Only the browser state is promoted. A full-screen player stays full screen when its controller
  // state changes.
  if (m_ePlayerState == eVelmoraMobilePlayerStateBrowser) m_ePlayerState = eVelmoraMobilePlayerStatePlayer;
  if (s == 1 || s == 3 || s == 4)
    m_iPlaybackState = eVelmoraMobilePlaybackPaused;
  else if (s == 2 || (s >= 9 && s <= 10))
    m_iPlaybackState = eVelmoraMobilePlaybackPlaying;
  else if (s == 5 || s == 8)
    m_iPlaybackState = eVelmoraMobilePlaybackOpening;
  return 0;
}

// Republishes everything the skin shows. It works from m_iPlaybackState and m_ePlayerState, so
// call UpdateStates first when the controller may have changed. Without a root glyph it does
// nothing.
int CVelmoraMobilePlayer::UpdateProperties() {
  if (!m_pRootGlyph) return 0;
  // 1.
  UpdateMenu(false);
  // 2.
  if (VDateTime clock(VelmoraCreate); clock) {
    SSystemDateTime now;
    if (clock->GetTime(&now, 1) >= 0) {
      // Each part is padded to two digits, so 9:05 becomes "09:05". The modulo keeps every element
      // a single digit.
      char16_t text[6] = {char16_t(u'0' + (now.hour / 10) % 10), char16_t(u'0' + now.hour % 10), u':',
                          char16_t(u'0' + (now.minute / 10) % 10), char16_t(u'0' + now.minute % 10), 0};
      SetString(u"local_time.text", UStr(text));
    }
  }
  // 3.
  const int zoom = GetValue(u"zoom.position");
  // At 100 zooming in is switched off and at 0 zooming out, the same limits the click handler
  // clamps to.
  EnableItem(u"zoom_in.disabled", zoom < 100);
  EnableItem(u"zoom_out.disabled", zoom > 0);
  // 4.
  UpdatePower();
  // 5.
  const bool fullscreen = m_ePlayerState == eVelmoraMobilePlayerStateFullscreen;
  if (m_pOSDFilter) {
    m_pOSDFilter->EnablePanels(true, fullscreen);
    // The progress bar's panel depends on a title being present, which already holds while the
    // file is opening.
    m_pOSDFilter->EnablePanel(u"progress_bar", IsTitle(), fullscreen);
  }
  // 6. and 7.
  UpdatePosition();
  // Passing true writes the values just read back into the bank, besides sending them to the
  // filters.
  UpdateBCS(true);
  UpdateEQ(true);
  // 8. and 9.
  static constexpr const char16_t* kPlayer[] = {u"browser", u"player", u"fullscreen"};
  // The enum value is the index here, so the order of these names must follow the order of the
  // playback states. The clamp keeps an unexpected value inside the table.
  static constexpr const char16_t* kPlayback[] = {u"closed", u"opening", u"paused", u"playing"};
  SetString(u"player.state", UStr(kPlayer[std::clamp(int(m_ePlayerState), 0, 2)]));
  SetString(u"playback.state", UStr(kPlayback[std::clamp(m_iPlaybackState, 0, 3)]));
  // 10.
  UpdateSlidingText();
  UpdateVolume(true);
  // 11. and 12.
  UpdateVideoArea();
  // Must come after UpdateVideoArea, which sets m_rcVideoExclude, or clears it when the skin has
  // no usable video glyph.
  if (m_pRootTranslator) m_pRootTranslator->SetExcludeRect(m_rcVideoExclude);
  if (VVelmoraMobilePlayerCallback c = Callback()) c->NotifyPlayback(m_iPlaybackState != 0);
  // 13. No DVD source exists: the DVD button is off, the step buttons on.
  EnableItem(u"button_dvd.disabled", false);
  EnableItem(u"button_left.disabled", true);
  EnableItem(u"button_right.disabled", true);
  return 0;
}

int CVelmoraMobilePlayer::MegaUpdateProperties() {
  // Passes the player's own canvas, rectangle and flags back in. As the rectangle is then
  // unchanged, InitScreenRect doesn't call UpdateProperties itself, which is why it is called
  // explicitly at the end.
  InitScreenRect(m_pCanvas, m_rcScreen, m_aScreenFlags[0], m_aScreenFlags[1], m_aScreenFlags[2]);
  NormalizeSliders();
  UpdateShortcuts();
  UpdateProperties();
  return 0;
}

// True for every state but closed, so it includes opening. Code that needs a valid position must
// also check for paused or playing, as UpdatePosition does.
bool CVelmoraMobilePlayer::IsTitle() { return m_iPlaybackState != eVelmoraMobilePlaybackClosed; }

// Publishes position, duration and time text. When nothing is paused or playing, the defaults
// below go out instead: position 0, the bar disabled and no text.
void CVelmoraMobilePlayer::UpdatePosition() {
  // 1.
  UpdateSlidingText();
  CheckSpeedTroubles();
  // 2.
  const bool active = m_iPlaybackState == eVelmoraMobilePlaybackPaused || m_iPlaybackState == eVelmoraMobilePlaybackPlaying;
  std::u16string text;
  bool seekable = false;
  int64_t position = 0;
  if (active && IsTitle() && m_pPlay) {
    const int64_t d = m_pPlay->GetTimeDuration();
    const int64_t p = m_pPlay->GetTimePosition();
    // A source without a known duration gets no time text, but its position and seek capability
    // are still published.
    if (d > 0) text = TimeText(p, false, true) + u" / " + TimeText(d, false, true);
    seekable = m_pPlay->GetTimeSeekCapability() != 0;
    SetValue(u"progress_bar.weight", 30000);
    SetValue(u"progress_bar.step", 5000);
    // The bar takes milliseconds: a one-hour file of 36,000,000,000 units gives 3,600,000.
    SetValue(u"progress_bar.duration", int(d / kUnitsPerMs));
    position = p / kUnitsPerMs;
  }
  // 3.
  SetValue(u"progress_bar.position", int(position));
  EnableItem(u"progress_bar.disabled", seekable);
  // The temporary string made by UFromView lives until the end of this statement, so the raw
  // pointer stays valid for the whole call.
  SetString(u"playback_position.text", text.empty() ? nullptr : UFromView(text).get());
  // 4.
  if (m_ePlayerType == 2)
    if (VVelmoraMobilePlayerCallback c = Callback()) {
      std::u16string title(m_sDisplayName ? UView(m_sDisplayName) : std::u16string_view());
      // The title becomes the display name, followed by " - " and the same position / duration
      // text when there is one.
      if (!text.empty()) title += u" - " + text;
      c->SetTitle(UFromView(title));
    }
  // 5. and 6.
  if (m_pSystemInfo) m_pSystemInfo->DisableScreensaver(m_iPlaybackState == eVelmoraMobilePlaybackPlaying, true);
  UpdatePower();
}

// When playback reports speed troubles, names one active filter as the likely cause. Sharpness is
// checked first, then the picture settings, then the equaliser. A filter counts as active when a
// value differs from the neutral 50; if none does, no message appears.
void CVelmoraMobilePlayer::CheckSpeedTroubles() {
  if (!m_pPlay || !m_pPlay->IsSpeedTroubles()) return;
  const char* name = nullptr;
  if (m_pSharpness && m_pSharpness->GetSharp() != 50) {
    name = "SharpnessFilter";
  } else if (m_pBCS && (m_pBCS->GetBrightness() != 50 || m_pBCS->GetContrast() != 50 ||
                        m_pBCS->GetSaturation() != 50 || m_pBCS->GetHue() != 50)) {
    name = "VideoProcessor";
  } else if (m_pEqualizer) {
    // The test on name ends the loop at the first band that isn't flat.
    for (int b = 0; b < 10 && !name; ++b)
      if (m_pEqualizer->GetBand(b) != 50) name = "Equalizer";
  }
  if (name)
    ShowOSDMessage(UFromView(Translated("SpeedTroubles") + u", " + Translated(name) + u" " + Translated("IsUsed")));
}

void CVelmoraMobilePlayer::UpdatePower() {
  GetPowerStatus();
  SetValue(u"power.duration", 100);
  SetValue(u"power.position", m_tPower.percent);
  // The low flag wins over shortForFile, so "danger" appears only when the battery isn't low but
  // won't last for the file.
  SetString(u"power.state", UStr(m_tPower.low ? u"empty" : m_tPower.shortForFile ? u"danger" : u"normal"));
}

void CVelmoraMobilePlayer::GetPowerStatus() {
  // The discharge speed is kept in the bank between calls: it is read here, handed to
  // GetPowerStatus and written back afterwards, so each estimate can build on the last.
  int speed = GetValue(u"batteryDischargeSpeed");
  // Seconds left to play, or -1 when nothing is playing or the duration is unknown.
  long long remaining = -1;
  if (m_iPlaybackState == eVelmoraMobilePlaybackPlaying && IsTitle() && m_pPlay) {
    const int64_t d = m_pPlay->GetTimeDuration();
    if (d > 0) remaining = (d - m_pPlay->GetTimePosition()) / kUnitsPerSecond;
  }
  // Cleared first, so that old readings don't survive when the system utilities can't be created.
  m_tPower = SPower{};
  if (VSystemInfoUtils utils(VelmoraCreate); utils) {
    utils->GetPowerStatus(speed, m_tPower.percent, m_tPower.low, m_tPower.shortForFile, &m_tPower.secondsLeft,
                          remaining);
    SetValue(u"batteryDischargeSpeed", speed);
  }
}

// Formats m_tPower without refreshing it, so call UpdatePower first. A negative percentage gives
// an empty text.
std::u16string CVelmoraMobilePlayer::BatteryText() {
  if (m_tPower.percent < 0) return std::u16string();
  std::u16string text;
  // The "Battery" label is dropped when the charge won't last for the file. The text then starts
  // with the percentage, and unless the battery is low the warning replaces the time left.
  if (!m_tPower.shortForFile) text += Translated("Battery") + u": ";
  text += Decimal(m_tPower.percent) + u"%";
  if (m_tPower.low)
    text += u", " + Translated("BatteryWantReplace");
  else if (m_tPower.secondsLeft >= 0)
    text += u", " + (m_tPower.shortForFile ? Translated("BatteryLowForFinishPlayback")
                                           : TimeText(int64_t(m_tPower.secondsLeft) * kUnitsPerSecond, true, false));
  return text;
}

// Shows the jump target while the user drags the progress bar. At other times, or if the temporary
// position is no integer, the text is set to null.
void CVelmoraMobilePlayer::UpdateSlidingText() {
  int temp = 0;
  VVelmoraObject o = m_pPropertyManager ? m_pPropertyManager->GetProperty(nullptr, UStr(u"progress_bar.tempPosition"))
                                        : VVelmoraObject();
  if (IsProgressSliding() && IntOf(o.get(), &temp))
    SetString(u"sliding_text.text",
              UFromView(Translated("Jump") + u": " + TimeText(int64_t(temp) * kUnitsPerMs, false, true)));
  else
    SetString(u"sliding_text.text", nullptr);
}

// Passes the kept volume to the playback object and publishes its text. With store it is also
// written back through SetVolume. When nothing is paused or playing, up and down stay false, so
// both buttons are disabled.
void CVelmoraMobilePlayer::UpdateVolume(bool store) {
  const bool active = m_iPlaybackState == eVelmoraMobilePlaybackPaused || m_iPlaybackState == eVelmoraMobilePlaybackPlaying;
  bool up = false;
  bool down = false;
  if (active) {
    const int v = GetVolume();
    if (m_pPlay) m_pPlay->SetVolume(v);
    SetString(u"volume_text.text", UFromView(Translated("Volume") + u": " + Decimal(v) + u"%"));
    if (store) SetVolume(v);
    up = v < 100;
    down = v > 0;
  }
  EnableItem(u"volume_up.disabled", up);
  EnableItem(u"volume_down.disabled", down);
}

// Takes the five adjustments from the bank and applies them. The index carries the meaning: the
// first four go to the picture filter and the fifth to the sharpness filter, so kBCSNames can't be
// reordered alone.
void CVelmoraMobilePlayer::UpdateBCS(bool store) {
  int v[5];
  for (int i = 0; i < 5; ++i) v[i] = GetValue(kBCSNames[i]);
  if (m_pBCS) m_pBCS->SetSettings(v[0], v[1], v[2], v[3]);
  if (m_pSharpness) m_pSharpness->SetSharp(v[4]);
  if (store)
    for (int i = 0; i < 5; ++i) SetValue(kBCSNames[i], v[i]);
}

// Collects all ten bands from the bank and sends them in one call. With store, a band that was
// never set is written back as its default of 50.
void CVelmoraMobilePlayer::UpdateEQ(bool store) {
  int bands[10];
  for (int b = 0; b < 10; ++b) {
    bands[b] = GetEQ(b);
    if (store) SetEQ(b, bands[b]);
  }
  if (m_pEqualizer) m_pEqualizer->SetBands(bands, 10);
}

// Gives the sliders a common scale for the positions 0 to 100 that the rest of the player uses.
// Zoom gets no weight.
void CVelmoraMobilePlayer::NormalizeSliders() {
  static constexpr const char16_t* kSliders[] = {u"volume",         u"brc_brightness", u"brc_contrast",
                                                 u"brc_saturation", u"brc_hue",        u"brc_sharpness", u"zoom"};
  for (const char16_t* s : kSliders) {
    SetValue((std::u16string(s) + u".duration").c_str(), 101);
    if (std::u16string_view(s) != u"zoom") SetValue((std::u16string(s) + u".weight").c_str(), 10);
  }
  for (int b = 0; b < 10; ++b) {
    SetValue(Band(b, u".duration").c_str(), 101);
    SetValue(Band(b, u".weight").c_str(), 10);
  }
}

void CVelmoraMobilePlayer::UpdateShortcuts() {
  // Shortcut images are shown only when one of the two lowest bits of the keyboard type is set.
  const bool shortcuts = m_pSystemInfo && (m_pSystemInfo->GetKeyboardType() & 3) != 0;
  for (int i = 0; i < 10; ++i) {
    const std::u16string plain = u"shortcut_" + Decimal(i);
    const std::u16string vga = plain + u"_vga";
    // Without such a keyboard or a skin the image is null. It is still written below, which
    // replaces any image published earlier.
    VVelmoraDIB a = shortcuts && m_pSkin ? m_pSkin->GetImage(plain.c_str()) : VVelmoraDIB();
    VVelmoraDIB b = shortcuts && m_pSkin ? m_pSkin->GetImage(vga.c_str()) : VVelmoraDIB();
    if (m_pPropertyManager) {
      m_pPropertyManager->SetProperty(nullptr, UFromView(plain + u".image"), a.Object());
      m_pPropertyManager->SetProperty(nullptr, UFromView(vga + u".image"), b.Object());
    }
  }
}

// The band weights of a centre: exp((2i - c)² / -10) × 256, rounded.
void CVelmoraMobilePlayer::ChangeEQ(int centre, int direction) {
  int g[10];
  int w[10];
  int64_t total = 0;
  int64_t weighted = 0;
  for (int i = 0; i < 10; ++i) {
    g[i] = GetEQ(i);
    const double d = double(2 * i - centre);
    w[i] = int(std::exp(d * d / -10.0) * 256 + 0.5);
    total += w[i];
    weighted += int64_t(w[i]) * g[i];
  }
  // The weighted average of the current bands, rounded by adding half of the total. The check on
  // total avoids a division by zero when the centre lies so far out that all weights round to 0.
  int64_t level = total > 0 ? (total / 2 + weighted) / total : 0;
  // With a direction of 1 or -1 the new level stays between 1 and 99: 89 may still rise to 99,
  // while 90 is left alone.
  if ((level <= 89 && direction > 0) || (level >= 11 && direction < 0)) {
    level += 10 * direction;
    for (int i = 0; i < 10; ++i) {
      // Each band moves toward the new level by its weight out of 256, with 128 added for
      // rounding. With all bands at 50, c = 4 and direction 1, the level is 60: band 2 becomes 60,
      // band 3 becomes 57 and band 0 becomes 52.
      const int64_t v = (int64_t(std::min(w[i], 256)) * level + int64_t(std::max(0, 256 - w[i])) * g[i] + 128) / 256;
      SetEQ(i, int(std::clamp<int64_t>(v, 0, 100)));
    }
    // SetEQ has only changed the bank, so this call is what makes the new bands audible. False,
    // because they are stored already.
    UpdateEQ(false);
  }
  // Shown even when the level was at its limit and nothing changed.
  ShowPanel(u"eq_reset");
}
