// The playback page's picture, sound and device status: sliders, mute, focus, time and
// statistics texts.
#include <algorithm>
#include <cstdlib>

#include "Engine/API/IVelmoraMobileAccelerator.h"
#include "Engine/API/IVelmoraMobileFocus.h"
#include "Engine/API/IVelmoraRenderers.h"
#include "Engine/Common/StrBuf.h"
#include "Engine/API/ISystemDateTime.h"
#include "Engine/API/IVelmoraToStringConverter.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTVTexts.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_Playback.h"

namespace {

typedef Var<ISystemDateTime, CVIDTemplate<GID_ISystemDateTime>> VSystemDateTime;
typedef Var<IVelmoraSystemInfoUtils, CVIDTemplate<GID_IVelmoraSystemInfoUtils>> VSystemInfoUtils;

// The head of the shell's context record: its first field is the main window.
struct SContextHead {
  IVelmoraMobileWindowMac* mainWindow;
};

// Reads the window through the layout of SContextHead alone, so it holds only while that pointer
// stays the first field of the context record. Gives null when there is no global object or no
// context yet.
IVelmoraMobileWindowMac* HostWindow() {
  SVelmoraContext* context = g_pGlobal ? g_pGlobal->GetContext() : nullptr;
  return context ? reinterpret_cast<SContextHead*>(context)->mainWindow : nullptr;
}

// Zero or negative width or height counts as empty, so a cleared SRect{} is empty too. The
// renderer code relies on that to mark "nothing pending".
bool IsEmpty(const SRect& r) { return r.right - r.left <= 0 || r.bottom - r.top <= 0; }

// Edges are half-open: rectangles that only touch, one ending at 100 and the other starting at
// 100, do not overlap.
bool Overlap(const SRect& a, const SRect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Gives the bounding box, which may cover more than the two rectangles. An empty SRect{} would
// still pull the corner to 0,0, so GetExcludeRect tests for emptiness before calling this.
SRect Union(const SRect& a, const SRect& b) {
  return SRect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
               std::max(a.bottom, b.bottom)};
}

}  // namespace

// The mute flag lives in the skin property, not in the player. Without the common object or the
// property the sound counts as not muted.
bool CVelmoraTV_Playback::IsMuted() {
  VUString state = m_pCommon ? m_pCommon->GetString(u"volume-mute.state") : VUString();
  return state && UView(state) == u"volume-mute-on";
}

// Works in two independent steps: the OSD filter is told which panel to show, then the focus
// manager found on the "focus-osd" glyph gets the named glyph as its member. A missing glyph or
// interface ends the second step without undoing the first.
void CVelmoraTV_Playback::SetFocus(const char16_t* name) {
  if (m_pOSDFilter) m_pOSDFilter->ShowPanel(name);
  if (!m_pVideoOSDStyle) return;
  VVelmoraMobileGlyph holder = m_pVideoOSDStyle->FindGlyph(UStr(u"focus-osd"), true);
  VVelmoraMobileFocusManager manager =
      holder ? VVelmoraMobileFocusManager::Query(VelmoraToObject(holder.get())) : VVelmoraMobileFocusManager();
  if (!manager) return;
  VVelmoraMobileGlyph glyph = m_pVideoOSDStyle->FindGlyph(UStr(name), true);
  if (VVelmoraMobileFocus focus = glyph ? VVelmoraMobileFocus::Query(VelmoraToObject(glyph.get())) : VVelmoraMobileFocus())
    manager->SetMember(focus, true);
}

void CVelmoraTV_Playback::UpdateProperties_SysInfo() {
  if (!m_pPlayer || !m_pCommon) return;
  m_pCommon->SetPropertyEx(nullptr, u"tv-statistics.text", VelmoraToObject(m_pPlayer->MainStatistics(12).get()), false);
  const char16_t* state = u"tv-statistics-on";
  // An unset or already "off" state stays off, while "on" and "muted" both give "muted". Repeated
  // updates therefore never jump straight from on to off here.
  if (m_pCommon->GetValue(u"systemInfo", 0) == 0) {
    // Switched off: muted until the delayed 790 turns it off.
    VUString now = m_pCommon->GetString(u"tv-statistics.state");
    state = !now || UView(now) == u"tv-statistics-off" ? u"tv-statistics-off" : u"tv-statistics-muted";
  }
  m_pCommon->SetPropertyEx(nullptr, u"tv-statistics.state", UStr(state).Object(), false);
}

void CVelmoraTV_Playback::UpdateProperties_Time() {
  if (!m_pCommon) return;
  VSystemDateTime clock(VelmoraCreate);
  VVelmoraToStringConverter convert(VelmoraCreate);
  if (!clock || !convert) return;
  SSystemDateTime now{};
  // On failure the text is left as it was, so the last good time stays on the page.
  if (clock->GetTime(&now, 1) < 0) return;
  SetText(u"local-time.text", convert->ConvertDateTime(&now, 0, m_pCommon->GetValue(u"timeFormat", 0) != 0).get());
}


// ---- sound and picture ----

CVelmoraTV_Playback::SBCS CVelmoraTV_Playback::BrightnessSettings(int slider) {
  // One slider: brightness moves a quarter and contrast a half of its distance from 50.
  const int c = std::abs(slider - 50) < kSnap ? 0 : slider - 50;
  // Integer division drops the fraction toward zero, so both sides are symmetric: slider 75 gives
  // c = 25, brightness 56 and contrast 62; slider 25 gives 44 and 38. The full range 0 to 100
  // yields brightness 38 to 62 and contrast 25 to 75.
  return {50 + c / 4, 50 + c / 2, 50, 50};
}

// Positions closer than kSnap to the middle become exactly 50, so the neutral setting is easy to
// hit; beyond that the slider value is used unchanged.
int CVelmoraTV_Playback::SharpnessLevel(int slider) { return std::abs(slider - 50) < kSnap ? 50 : slider; }

void CVelmoraTV_Playback::CreateFilters() {
  // New filters start where the stored sliders stand (the sliders show those values from
  // the start; without this the picture stayed neutral until one was moved).
  if (!m_pBCSFilter) {
    // The member has to be assigned before ApplyBrightness runs, because that method returns at
    // once while the filter is null.
    m_pBCSFilter = VVelmoraMediaBCSFilter(VelmoraCreate);
    if (m_pCommon) ApplyBrightness(m_pCommon->GetValue(u"brc_brightness.position", 50));
  }
  if (!m_pSharpness) {
    m_pSharpness = decltype(m_pSharpness)(VelmoraCreate);
    if (m_pCommon) ApplySharpness(m_pCommon->GetValue(u"brc_sharpness.position", 50));
  }
}

void CVelmoraTV_Playback::ApplyBrightness(int slider) {
  if (!m_pBCSFilter) return;
  const SBCS bcs = BrightnessSettings(slider);
  m_pBCSFilter->SetSettings(bcs.brightness, bcs.contrast, bcs.saturation, bcs.hue);
}

void CVelmoraTV_Playback::ApplySharpness(int slider) {
  if (m_pSharpness) m_pSharpness->SetSharp(SharpnessLevel(slider));
}

// The value comes from the property change itself, not from the stored slider, so the filter
// follows the new position directly; 50, the neutral position, is the default.
void CVelmoraTV_Playback::ChangeBrightness(IVelmoraObject* value) {
  if (m_pCommon) ApplyBrightness(m_pCommon->GetValue(value, 50));
}

void CVelmoraTV_Playback::ChangeSharpness(IVelmoraObject* value) {
  if (m_pCommon) ApplySharpness(m_pCommon->GetValue(value, 50));
}

void CVelmoraTV_Playback::UpdateProperties_Main() {
  if (!m_pCommon) return;
  DescribeChannel(m_pCommon->GetString(velmora::tv::kPlaybackID).get());
  // The position is read before the range is written and put back after it, so this refresh keeps
  // the user's volume. The sliders below follow the same order.
  const int volume = m_pCommon->GetValue(u"volume.position", 0);
  m_pCommon->SetValue(u"volume.duration", 100, true);
  m_pCommon->SetValue(u"volume.position", volume, true);
  for (const char16_t* slider : {u"brc_brightness", u"brc_sharpness"}) {
    const std::u16string name(slider);
    const int v = m_pCommon->GetValue((name + u".position").c_str(), 0);
    m_pCommon->SetValue((name + u".duration").c_str(), 100, true);
    m_pCommon->SetValue((name + u".position").c_str(), v, false);
  }
}

void CVelmoraTV_Playback::UpdateSliders() {
  if (!m_pCommon) return;
  // No backlight control exists on this system: only the brightness filter can serve.
  const bool brightness = static_cast<bool>(m_pBCSFilter);
  m_pCommon->SetPropertyEx(nullptr, u"brightness-change.state",
                           UStr(brightness ? u"brightness-change-on" : u"brightness-change-off").Object(), false);
  // Without a filter the slider has no effect, so it is parked at the neutral middle.
  if (!brightness) m_pCommon->SetValue(u"brc_brightness.position", 50, true);
  // While muted the slider is not followed, so it keeps the level it had. A negative player volume
  // is ignored, and differences under kVolumeFollow leave the slider alone, which stops it from
  // twitching.
  if (m_pPlayer && !IsMuted()) {
    const int v = m_pPlayer->GetVolume();
    if (v >= 0 && std::abs(v - m_pCommon->GetValue(u"volume.position", 0)) >= kVolumeFollow)
      m_pCommon->SetValue(u"volume.position", v, true);
  }
}

// The filter chain, always through the controller's lists.
void CVelmoraTV_Playback::Manage100() {
  // The three lists are built afresh on each call and replace the controller's lists as a whole,
  // so a filter that is not added here drops out of the chain. If one list cannot be created, the
  // controller keeps what it has.
  VSmartArray pre(VelmoraCreate), post(VelmoraCreate), samples(VelmoraCreate);
  if (!pre || !post || !samples) return;
  // Fetched once and kept; later calls reuse the same resizer.
  if (!m_pResizer && g_pGlobal)
    m_pResizer = g_pGlobal->GetModuleByName<VVelmoraTransformVideoFilter>("MediaCResizer");
  if (m_pResizer) pre->Add(VelmoraToObject(m_pResizer.get()));
  // Sharpness is added before brightness and contrast, which fixes their order in the list. A
  // filter without the transform interface is left out.
  if (m_pSharpness)
    if (IVelmoraObject* f = VelmoraToObject(m_pSharpness.get())->QueryInterfaceID(GID_IVelmoraTransformFilter)) samples->Add(f);
  // No module provides an audio pitch changer, so no pitch adapter joins the samples.
  if (m_pBCSFilter)
    if (IVelmoraObject* f = VelmoraToObject(m_pBCSFilter.get())->QueryInterfaceID(GID_IVelmoraTransformFilter)) samples->Add(f);
  if (!m_pMobilePlay) return;
  m_pMobilePlay->SetPreProcessing(pre);
  m_pMobilePlay->SetPostProcessing(post);
  m_pMobilePlay->SetFilterSamples(samples);
}

// Only the lowest capability bit decides; when no accelerator object can be created the answer is
// false.
bool CVelmoraTV_Playback::DetectHardwareAcceleration() {
  Var<IVelmoraMobileAccelerator, CVIDTemplate<GID_IVelmoraMobileAccelerator>> accelerator(VelmoraCreate);
  return accelerator && (accelerator->GetCaps() & 1) != 0;
}

// ---- geometry ----

void CVelmoraTV_Playback::UpdatePosition() {
  if (!m_pMainVideoWindow) return;
  VVelmoraMobileGlyph window = VVelmoraMobileGlyph::Query(VelmoraToObject(m_pMainVideoWindow.get()));
  if (!window) return;
  const SRect rect = window->GetPosition();
  // Prepares a full renderer setup but does not apply it. The non-empty m_tInit.video together
  // with m_rPendingRenderer, set at the end, makes the next UpdateRenderer call Init instead of a
  // plain redraw.
  m_tInit = SVideoRendererHWNDInit{};
  m_tInit.window = HostWindow();
  m_tInit.video = rect;
  m_tInit.picture = rect;
  // The zoom factors stay 1.0 whatever "button-pan.seal" says: the renderer fits the
  // picture into the video window keeping its display aspect, with bands beside or above
  // it. Pan mode's factors (1.2 and 0.92) drew a 4:3 channel 1.2 times too wide; the
  // setting is still stored, and its change still lays the video out again.
  m_rVideoWindowPosition = rect;
  SetText(u"rotation.state", u"rotate0");
  m_rVideo = rect;
  m_rPendingRenderer = rect;
}

void CVelmoraTV_Playback::UpdateRenderer() {
  // Returning here keeps both rectangles, so work that arrives without a player or while it is
  // held waits for a later call.
  if (IsEmpty(m_rPendingRenderer) || !m_pPlayer || m_pPlayer->GetPlayState() == ePlayStateHeld) return;
  // An empty video rectangle means the geometry has not changed since the last Init, so only the
  // damaged area is redrawn. After UpdatePosition the first call takes the Init branch and later
  // dirty areas take ReDraw.
  if (IsEmpty(m_tInit.video)) {
    m_pPlayer->ReDraw(m_rPendingRenderer);
  } else if (IVelmoraObject* o = VelmoraToObject(m_pPlayer.get())->QueryInterfaceID(GID_IVelmoraVideoRendererHWNDInit)) {
    static_cast<IVelmoraVideoRendererHWNDInit*>(o)->Init(&m_tInit);
  }
  // Clearing both marks the work as done; otherwise each UpdateRects would set the renderer up
  // again.
  m_tInit.video = SRect{};
  m_rPendingRenderer = SRect{};
}

// Does two jobs: it collects damage over the video for UpdateRenderer, and it returns the area the
// page must not paint. Pending {0,0,100,100} plus dirty {50,50,200,150} becomes {0,0,200,150}.
// Damage is collected even without a player.
SRect CVelmoraTV_Playback::GetExcludeRect(const SRect& dirty) {
  if (Overlap(dirty, m_rVideo))
    m_rPendingRenderer = IsEmpty(m_rPendingRenderer) ? dirty : Union(m_rPendingRenderer, dirty);
  // With no running picture nothing is excluded, so the page paints the video area itself.
  if (!m_pPlayer || m_bOpening) return SRect{};
  const EPlayState state = m_pPlayer->GetPlayState();
  return state == ePlayStateStopped || state == ePlayStateOpening ? SRect{} : m_rVideo;
}

int CVelmoraTV_Playback::UpdateRects() {
  CVelmoraTV_Page::UpdateRects();
  // Comes after the base pass, so damage collected up to then is drawn in the same round.
  UpdateRenderer();
  if (m_pComplexOSD) m_pComplexOSD->UpdateRects();
  return 0;
}

SRect CVelmoraTV_Playback::GetVideoWindowPosition() { return m_rVideoWindowPosition; }

// ---- power ----

void CVelmoraTV_Playback::GetPowerStatus(int& percent, bool& low, bool& soon, int* remaining) {
  // The outputs get their "unknown" values before any early return; GetBatteryStatus relies on -1
  // to tell that there is no reading.
  percent = -1;
  low = soon = false;
  if (remaining) *remaining = -1;
  VSystemInfoUtils utils(VelmoraCreate);
  if (!utils || !m_pCommon) return;
  // The discharge speed is read from the property, passed through the call and stored again, so it
  // carries over from one query to the next.
  int speed = m_pCommon->GetValue(u"batteryDischargeSpeed", 0);
  utils->GetPowerStatus(speed, percent, low, soon, remaining, 0);
  m_pCommon->SetValue(u"batteryDischargeSpeed", speed, true);
}

void CVelmoraTV_Playback::UpdateProperties_Power() {
  if (!m_pCommon) return;
  int percent = 0;
  bool low = false, soon = false;
  GetPowerStatus(percent, low, soon, nullptr);
  m_pCommon->SetValue(u"power.duration", 100, true);
  m_pCommon->SetValue(u"power.position", percent, true);
  // Low takes precedence over soon when both are set.
  SetText(u"power.state", low ? u"empty" : soon ? u"danger" : u"normal");
}

VUString CVelmoraTV_Playback::GetBatteryStatus() {
  UpdateProperties_Power();
  int percent = 0, remaining = -1;
  bool low = false, soon = false;
  GetPowerStatus(percent, low, soon, &remaining);
  // No reading gives a null string rather than a text with a false percentage.
  if (percent < 0) return VUString();
  CStackBuf<128> text;
  // The word "Battery" appears only when neither a warning nor a time follows: 80 percent with
  // remaining -1 reads "Battery: 80%", while a known time drops the word.
  if (!soon && remaining < 0) {
    if (VUString word = BaseTranslateDefEng("Battery")) text.Add(word.get());
    text.Insert(text.GetLength(), u": ", -1);
  }
  text.Add(percent, 0, 0);
  text.AddUChar(u'%');
  if (low) {
    text.Insert(text.GetLength(), u", ", -1);
    if (VUString word = BaseTranslateDefEng("BatteryWantReplace")) text.Add(word.get());
  } else if (remaining >= 60) {
    text.Insert(text.GetLength(), u", ", -1);
    if (VVelmoraToStringConverter convert(VelmoraCreate); convert)
      convert->TimeToString(text, int64_t(remaining) * 10000000, true, false);
  }
  return text.ToString();
}
