/*
 * Turns drags, taps, keys, arrow presses and named properties into one position along a track, and
 * lays out five child parts to show it. Most input ends in ChangePosition, which clamps the
 * position, places the parts again, repaints and may tell the callback. PendBound belongs before
 * such a change, so that the area being left is repainted too. The live position m_pos and the
 * reported m_reported part company while a deferred slider is dragged and meet again when it
 * commits. Glides run on animation ticks: StartDynamic or StartIPhone set the path,
 * MobileDynamicUpdate follows it and MobileDynamicEnd repeats, extends or settles it.
 */
#include "Engine/Velmora2Mobile/Controls/ControlSlider.h"

#include <algorithm>
#include <cstdlib>

#include "Engine/API/IVelmoraMobileAccelerator.h"
#include "Engine/Common/VelmoraClock.h"

using namespace glyph_rect;

namespace {

// Indexed by part, in the same order as the rectangles Resize builds. The names are also the
// prefixes UpdateLocalProperty matches, as in "start.down" or "slider.click".
const char16_t* const kPartNames[CControlSlider::kPartCount] = {u"start", u"start_body", u"end_body", u"end",
                                                                u"slider"};

// The lower bound wins when the bounds cross: Clamp(5, 0, -1) is 0, which Digitization relies on
// when the travel is 0.
int32_t Clamp(int64_t v, int64_t lo, int64_t hi) { return int32_t(std::max(lo, std::min(v, hi))); }
int Sign(int64_t v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// floor(sqrt(v)) for v >= 0.
int64_t ISqrt(int64_t v) {
  if (v <= 0) return 0;
  // Finds the root one binary digit at a time, from the highest power of four that fits. For v =
  // 10: bit 4 leaves v = 6 and r = 4, then bit 1 leaves v = 1 and r = 3.
  int64_t r = 0, bit = int64_t(1) << 62;
  while (bit > v) bit >>= 2;
  while (bit) {
    if (v >= r + bit) {
      v -= r + bit;
      r = (r >> 1) + bit;
    } else {
      r >>= 1;
    }
    bit >>= 2;
  }
  return r;
}

// A null name matches nothing, so callers need no test of their own.
bool Named(IUString* name, const char16_t* text) { return name && UView(name) == text; }

}  // namespace

// ---- arithmetic ----

namespace slider_math {

// Rounds to the nearest whole number with halves going away from zero: 5/2 gives 3 and -5/2 gives
// -3. A zero divisor gives 0.
int32_t RoundDiv(int64_t n, int64_t d) {
  if (d == 0) return 0;
  // Moves the sign to the numerator, since the rounding below works on magnitudes and needs a
  // positive divisor.
  if (d < 0) {
    n = -n;
    d = -d;
  }
  const int64_t q = (std::llabs(n) * 2 + d) / (2 * d);
  return int32_t(n < 0 ? -q : q);
}

// Maps a position p within range to a pixel offset within travel. Zero digitization is
// proportional, a positive one gives that many evenly spaced stops, and a negative one snaps to
// multiples of that many pixels.
int32_t Digitization(int32_t p, int32_t travel, int32_t range, int32_t digitization, int32_t duration) {
  if (range <= 0) return 0;
  if (digitization == 0) return RoundDiv(int64_t(p) * travel, range);
  if (digitization > 0) {
    if (digitization == 1 || duration == 1) return 0;
    // Picks the nearest stop first, then its pixel. With 5 stops, range 100 and travel 200, p = 30
    // gives k = 1 and offset 50.
    const int32_t k = RoundDiv(int64_t(p) * (digitization - 1), range);
    return RoundDiv(int64_t(k) * travel, digitization - 1);
  }
  const int64_t step = -int64_t(digitization);
  // Adding half a step before cutting the remainder rounds to the nearest multiple. With
  // digitization -10, range 100 and travel 200, p = 33 gives 66, then 71, then 70; p = 100 reaches
  // 200 and is held at 199.
  int64_t m = RoundDiv(int64_t(p) * travel, range) + step / 2;
  m -= m % step;
  return Clamp(m, 0, int64_t(travel) - 1);
}

// Chooses a constant deceleration, at least k, and the milliseconds it needs to cover the
// distance. With k = 25 and no acceleration, 400 units give deceleration 100 and 2828 ms.
void GlideParameters(int32_t from, int32_t to, int32_t k, bool accel, int32_t* deceleration, int32_t* ms) {
  const int64_t kk = std::max<int64_t>(k, 1);
  // Distances above 2100 are timed as 2100, so GlideAt opens a longer move about 2100 units short
  // of its target.
  const int64_t d = std::min<int64_t>(std::llabs(int64_t(to) - from), 2100);
  int64_t c;
  if (accel) {
    const int64_t f = std::max<int64_t>(4 * kk * kk * kk / (16 * kk * kk), 1);
    // Here the deceleration grows with the square of the distance, so long moves end sooner. With
    // k = 25 and d = 100, f is 6 and c is 416, which takes 693 ms instead of 2828.
    c = 4 * kk * d * d / (f * 16 * kk);
  } else {
    c = 4 * kk * d / (16 * kk);
  }
  const int64_t dec = std::max(kk, c);
  *deceleration = int32_t(dec);
  *ms = int32_t(ISqrt(2000000 * d / dec));
}

// How far a throw at v units per second travels, signed like v. It mirrors GlideParameters, so a
// glide over the returned distance starts at about speed v.
int32_t GlideDistance(int32_t v, int32_t k, bool accel) {
  const int64_t kk = std::max<int64_t>(k, 1);
  const int64_t a = std::llabs(int64_t(v));
  int64_t distance;
  if (accel) {
    distance = a * a / (2 * kk);
  } else {
    const int64_t w = std::min(a, 32 * kk);
    // Slow throws use v²/2k. From about 2.83k on, GlideParameters decelerates by a quarter of the
    // distance, which makes the distance v times the root of two, here 256/181. With k = 25, speed
    // 50 gives 50 units and speed 200 gives 282. Speeds are capped at 32k.
    distance = w < kk * 724 / 256 ? w * w / (2 * kk) : w * 256 / 181;
  }
  return int32_t(distance * Sign(v));
}

// Works back from the target: the distance still to go is deceleration * r² / 2, with r the time
// left. From 0 to 400 with deceleration 100 and 1415 ms left, 100 units remain and the result is
// 300.
int32_t GlideAt(int32_t start, int32_t target, int32_t deceleration, int32_t ms, int64_t elapsed) {
  // The multiply and shift divide by about 10000, turning 100 ns units into milliseconds.
  const int64_t r = int64_t(ms) - ((elapsed * 429496) >> 32);
  const int64_t delta = int64_t(target) - start;
  return int32_t(start + (std::llabs(delta) - int64_t(deceleration) * r * r / 2000000) * Sign(delta));
}

}  // namespace slider_math

using namespace slider_math;

// ---- construction ----

CControlSlider::CControlSlider() : m_value(VelmoraCreate) {}

// Copies settings and positions but gets its own m_value, because SetOwn overwrites that box on
// each notice. A null prototype leaves the defaults.
CControlSlider::CControlSlider(CControlSlider* prototype) : TBase(prototype), m_value(VelmoraCreate) {
  if (!prototype) return;
  m_accelerated = prototype->m_accelerated;
  m_tapping = prototype->m_tapping;
  m_bounce = prototype->m_bounce;
  m_glider = prototype->m_glider;
  m_inverted = prototype->m_inverted;
  m_pos = prototype->m_pos;
  m_reported = prototype->m_reported;
  m_step = prototype->m_step;
  m_weight = prototype->m_weight;
  m_duration = prototype->m_duration;
  m_vertical = prototype->m_vertical;
  m_arrowsOnly = prototype->m_arrowsOnly;
  m_animation = prototype->m_animation;
  m_scrollBar = prototype->m_scrollBar;
  m_deferred = prototype->m_deferred;
  m_dragMode = prototype->m_dragMode;
  m_dynamicA = prototype->m_dynamicA;
  m_digitization = prototype->m_digitization;
  // A pending start or a drag in progress belongs to the prototype alone; the copy begins at rest.
  m_pendingStart = -1;
  m_sliding = false;
  PropertyNameUpdated();
}

CControlSlider::~CControlSlider() = default;

VVelmoraMobileStyle CControlSlider::CloneStyle() { return VVelmoraMobileStyle(VelmoraNew<CControlSlider>(this)); }

int CControlSlider::LoadGlyphStyle(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) {
  const int base = CMobileGlyphPosition::LoadGlyphStyle(element, server);
  if (base < 0) return base;
  XRESULT result;
  VUString orientation = element->GetParameter(u"orientation");
  // Anything but exactly "horizontal", a missing attribute included, makes the slider vertical.
  m_vertical = !(orientation && UView(orientation) == u"horizontal");
  VUString names[kPartCount];
  names[kStart] = server->GetParameter(element, u"start", nullptr);
  names[kEnd] = server->GetParameter(element, u"end", nullptr);
  names[kThumb] = server->GetParameter(element, u"slider", nullptr);
  VUString body = server->GetParameter(element, u"body", nullptr);
  names[kStartBody] = server->GetParameter(element, u"startBody", nullptr);
  if (!names[kStartBody]) names[kStartBody] = body;
  names[kEndBody] = server->GetParameter(element, u"endBody", nullptr);
  // With neither endBody nor body given, the start half's style serves both halves.
  if (!names[kEndBody]) names[kEndBody] = body ? body : names[kStartBody];
  // The old parts go first, so that the new ones take child indexes from 0 in part order.
  FreeChilds(false);
  for (int i = 0; i < kPartCount; ++i) {
    VVelmoraMobileGlyph part;
    if (names[i]) {
      VVelmoraMobileStyle s = server->GetStyle(names[i], &result, true);
      // Both body halves may name one style: each half is a glyph of its own.
      if (s && IndexOf(static_cast<IVelmoraMobileGlyph*>(s.get())) >= 0) s = s->CloneStyle();
      if (s) part = static_cast<IVelmoraMobileGlyph*>(s.get());
    }
    // A missing style still gets an empty child, because Part finds parts by their index and a gap
    // would shift all later ones.
    if (!part) {
      VVelmoraMobileStyle hollow(VelmoraNew<CControlHollow>());
      part = static_cast<IVelmoraMobileGlyph*>(hollow.get());
    }
    AddChild(part.get(), false, false, false, nullptr);
    AddLocalPropertyList(part.get(), UStr(kPartNames[i]), kPushControlList);
  }
  m_scrollBar = server->GetBool(element, u"scrollbar", false, nullptr);
  VUString arrows = element->GetParameter(u"arrowsOnly");
  // Resize reads 1 as both arrows together at the start and 2 as both together at the end.
  m_arrowsOnly = arrows && UView(arrows) == u"start" ? 1 : (arrows && UView(arrows) == u"end" ? 2 : 0);
  m_dragMode = server->GetBool(element, u"iphone", false, nullptr);
  m_accelerated = server->GetBool(element, u"accelerated", false, nullptr);
  // Acceleration stays on only if an accelerator can be created here. It matters because
  // ChangePosition does not invalidate an accelerated slider.
  if (m_accelerated) {
    VVelmoraMobileAccelerator accelerator(VelmoraCreate);
    m_accelerated = bool(accelerator);
  }
  // The "iphone" setting is the default for both animation and bounce, so m_dragMode must be read
  // before them.
  m_animation = server->GetBool(element, u"animation", m_dragMode, nullptr);
  m_tapping = server->GetBool(element, u"tapping", false, nullptr);
  m_bounce = server->GetBool(element, u"iphoneReflection", m_dragMode, nullptr);
  // Below 4 the deceleration base would give k = 0, a zero divisor in the glide.
  m_dynamicA = std::max(4, server->GetInt(element, u"dynamicA", 100, nullptr, true));
  m_digitization = server->GetInt(element, u"digitization", 0, nullptr, false);
  m_deferred = server->GetBool(element, u"deferred", false, nullptr);
  m_inverted = server->GetBool(element, u"inverted", false, nullptr);
  m_glider = server->GetBool(element, u"glider", false, nullptr);
  m_weight = server->GetInt(element, u"weight", 25, nullptr, true);
  m_step = server->GetInt(element, u"step", 10, nullptr, true);
  return result;
}

// Builds the names sent to the callback once, so they must be rebuilt whenever m_propertyName
// changes. Without a name they are null, and SetOwn then sends nothing.
void CControlSlider::PropertyNameUpdated() {
  if (!m_propertyName) {
    m_namePosition = m_nameTemp = m_nameDeferred = m_nameSliding = nullptr;
    return;
  }
  m_namePosition = m_propertyName + u".position";
  m_nameTemp = m_propertyName + u".tempPosition";
  m_nameDeferred = m_propertyName + u".deferredPosition";
  m_nameSliding = m_propertyName + u".sliding";
}

VSmartTArray<VUString> CControlSlider::GetPropertiesList() {
  if (!m_propertyName) return VSmartTArray<VUString>(nullptr);
  VSmartTArray<VUString> names;
  for (const char16_t* suffix :
       {u".dynamicPosition", u".dynamicPositionStart", u".tempPosition", u".position", u".duration", u".stop",
        u".setFocus", u".impulse", u".sliding", u".weight", u".step", u".temp", u".disabled", u".sliderNext",
        u".sliderPrev"})
    if (names) names->Add((m_propertyName + suffix).Object());
  return names;
}

// Null for a bad index or before any children exist, so callers test the result.
IVelmoraMobileGlyph* CControlSlider::Part(int index) const {
  if (!m_children || index < 0 || index >= m_children->Count()) return nullptr;
  return m_children->TGetIndexed(index).get();
}

int32_t CControlSlider::PartPrefSize(int index) const {
  IVelmoraMobileGlyph* p = Part(index);
  return p ? Along(p->GetPrefSize()) : 0;
}

// The highest position that still leaves room for the thumb: duration 100 with 25 thumb units
// gives 74. It is negative when the thumb covers the whole duration, so callers raise it to 0.
int32_t CControlSlider::MaxPosition() const { return m_duration - ThumbUnits() - 1; }

// ---- positions ----

int32_t CControlSlider::GetSLPosition(bool reported) const {
  // The position as seen along the track. An inverted slider is mirrored: duration 100 and
  // position 10 give 89.
  int64_t v = reported ? m_reported : m_pos;
  if (m_inverted) v = int64_t(m_duration) - 1 - v;
  return Clamp(v, 0, std::max<int64_t>(0, int64_t(m_duration) - 1));
}

void CControlSlider::SetSLPosition(int32_t value, bool reported) {
  // The same mirroring as in GetSLPosition, so reading a value and writing it back leaves the
  // position where it was.
  int64_t u = m_inverted ? int64_t(m_duration) - 1 - value : int64_t(value);
  const int32_t v = Clamp(u, 0, std::max(0, m_duration));
  // Only a deferred slider that is being moved keeps the two positions apart; otherwise both take
  // the value, whatever the flag says.
  if (!m_sliding || !m_deferred) {
    m_pos = m_reported = v;
  } else if (reported) {
    m_reported = v;
  } else {
    m_pos = v;
  }
}

// The same box is refilled for each notice, so the number in it holds only until the next one.
void CControlSlider::SetOwn(IUString* name, int32_t value) {
  if (!m_callback || !name || !m_value) return;
  m_value->SetValue(value);
  m_callback->SetProperty(ListenerFacet(), name, m_value.Object());
}

void CControlSlider::Sliding(bool sliding) {
  // Only a change is announced, so repeated calls with the same state are silent.
  if (sliding == m_sliding) return;
  m_sliding = sliding;
  SetOwn(m_nameSliding, sliding ? 1 : 0);
}

void CControlSlider::NotifyPosition() {
  if (!m_callback || !m_propertyName) return;
  SetOwn(m_namePosition, m_pos);
  SetOwn(m_nameDeferred, m_pos);
}

// Remembers the area now covered. Several calls add up until ChangePosition repaints the union, so
// an area left in between is not forgotten.
void CControlSlider::PendBound() {
  if (IsEmpty(m_bound)) return;
  m_pending = IsEmpty(m_pending) ? m_bound : Union(m_pending, m_bound);
}

void CControlSlider::ChangePosition(bool notify) {
  // Both positions are clamped before Resize, which places the parts from them.
  const int64_t top = std::max(0, MaxPosition());
  m_pos = Clamp(m_pos, 0, top);
  m_reported = Clamp(m_reported, 0, top);
  // The slider itself stays where it is; passing its own rectangle only lays the parts out again.
  Resize(m_position, m_position);
  UpdateBoundRect();
  if (m_callback) {
    SRect area = m_bound;
    if (!IsEmpty(m_pending)) area = IsEmpty(area) ? m_pending : Union(area, m_pending);
    m_pending = SRect{};
    if (!m_accelerated && !IsEmpty(area)) m_callback->Invalidate(GlyphFacet(), &area);
  }
  // A deferred slider announces the moving value as ".tempPosition"; ".position" waits for
  // NotifyPosition.
  if (notify && m_callback && m_propertyName) SetOwn(m_deferred ? m_nameTemp : m_namePosition, m_pos);
}

int CControlSlider::MakeStep(int pages) {
  // Stepping in seen positions makes forward lead to the far end even when inverted. With duration
  // 100, weight 25 and m_pos 50, the seen 49 becomes 74 and m_pos 25.
  SetSLPosition(int32_t(int64_t(GetSLPosition(false)) + int64_t(pages) * m_weight), false);
  if (m_manager) m_manager->SetMember(FocusFacet(), true);
  ChangePosition(true);
  return kGlyphActionTaken;
}

void CControlSlider::Commit() {
  if (m_deferred) {
    // ChangePosition comes before NotifyPosition so that the committed value is already clamped.
    // Sliding ends last, so a listener hears the final position first.
    m_reported = m_pos;
    ChangePosition(true);
    NotifyPosition();
  } else {
    ChangePosition(true);
  }
  Sliding(false);
}

// ---- layout ----

SRect CControlSlider::StartRect() const {
  IVelmoraMobileGlyph* p = Part(kStart);
  return p ? p->GetPosition() : SRect{};
}

SRect CControlSlider::EndRect() const {
  IVelmoraMobileGlyph* p = Part(kEnd);
  return p ? p->GetPosition() : SRect{};
}

void CControlSlider::Resize(const SRect& r, const SRect&) {
  if (!Part(kThumb)) return;
  // A span along the slider's axis as a rectangle across its whole width.
  auto span = [&](int32_t a0, int32_t a1) {
    return m_vertical ? SRect{r.left, a0, r.right, a1} : SRect{a0, r.top, a1, r.bottom};
  };
  const int32_t lo = m_vertical ? r.top : r.left, hi = m_vertical ? r.bottom : r.right;
  const int32_t ps = PartPrefSize(kStart), pe = PartPrefSize(kEnd), pt = PartPrefSize(kThumb);
  // The usual layout, an arrow at each end: from 0 to 200 with arrows of 20, the track runs from
  // 20 to 180.
  int32_t s0 = lo, s1 = lo + ps, e0 = hi - pe, e1 = hi;
  // Both arrowsOnly layouts put the arrows side by side and leave a track of no length, so both
  // bodies are empty.
  if (m_arrowsOnly == 2) {
    s0 = e0 - ps;
    s1 = e0;
  } else if (m_arrowsOnly == 1) {
    e0 = s1;
    e1 = s1 + pe;
  }
  const int32_t ts = s1, te = e0, length = te - ts;
  int32_t t = 0;
  // A scroll bar's thumb shows weight as a share of duration, but never less than its preferred
  // size: 160 pixels, weight 25 and duration 100 give 40.
  if (m_scrollBar) t = std::max(m_duration > 0 ? RoundDiv(int64_t(length) * m_weight, m_duration) : 0, pt);
  // A thumb longer than the track is not shown, and the bodies then share the whole track.
  const int32_t shown = t <= length ? t : 0;
  const int32_t travel = length - shown;
  // A scroll bar's position is its thumb's leading edge, so the last weight units are out of
  // reach. In the example above, travel 120 and range 75 put position 30 at pixel 48.
  const int32_t range = m_scrollBar ? m_duration - m_weight : m_duration;
  // The split between the bodies, and a scroll bar's thumb, follow the reported position.
  const int32_t offset =
      range > 0 ? Digitization(GetSLPosition(true), travel, range, m_digitization, m_duration) : 0;
  SRect thumb;
  if (t > length) {
    thumb = SRect{};
  } else if (m_scrollBar) {
    thumb = span(ts + offset, ts + offset + shown);
  } else {
    // A plain slider's thumb follows the live position, so in a deferred drag it runs ahead of the
    // bodies. It is centred on its point and overhangs the track by half its size at either end.
    const int32_t o =
        m_duration > 0 ? Digitization(GetSLPosition(false), travel, m_duration, m_digitization, m_duration) : 0;
    thumb = span(ts + o - pt / 2, ts + o - pt / 2 + pt);
  }
  const SRect rects[kPartCount] = {span(s0, s1), span(ts, ts + offset),
                                   span(ts + offset + (m_scrollBar ? shown : 0), te), span(e0, e1), thumb};
  for (int i = 0; i < kPartCount; ++i)
    if (IVelmoraMobileGlyph* p = Part(i)) p->SetPosition(rects[i], m_hidden);
}

// ---- painting, services, attachment ----

int CControlSlider::OnPaint(IVelmoraCanvas* canvas, SPoint origin, const SRect* dirty) {
  if (m_hidden) return 1;
  return TBase::OnPaint(canvas, origin, dirty);
}

// The ticks arrive while MobileDynamicListen is in force, and each one advances the running
// transition.
void CControlSlider::OnService(EVelmoraMobileGlyphService id) {
  TBase::OnService(id);
  if (id == kGlyphServiceAnimation) CallMobileDynamic();
}

int CControlSlider::SetCallback(IVelmoraMobileGlyphCallback* callback) {
  // Detached, nothing may keep it on the window's ticks.
  if (!callback) StopAnimation();
  return TBase::SetCallback(callback);
}

int CControlSlider::MobileDynamicListen() {
  // m_listening pairs one registration with one removal. Without services nothing is recorded, so
  // a later call can still register.
  if (!m_services || m_listening) return 0;
  m_listening = true;
  return m_services->RegisterCallback(static_cast<IVelmoraMobileGlyphServicesCallback*>(GlyphFacet()),
                                      kGlyphServiceAnimation);
}

int CControlSlider::MobileDynamicUnlisten() {
  if (!m_services || !m_listening) return 0;
  m_listening = false;
  return m_services->UnregisterCallback(static_cast<IVelmoraMobileGlyphServicesCallback*>(GlyphFacet()),
                                        kGlyphServiceAnimation);
}

// ---- focus ----

int CControlSlider::SetFocus(bool moved) {
  // Focus is passed on to those parts that have a focus interface of their own, and KillFocus does
  // the same.
  CMobileFocus::SetFocus(moved);
  for (const VVelmoraMobileGlyph& c : Children())
    if (VVelmoraMobileFocus f = VVelmoraMobileFocus::Query(c.Object())) f->SetFocus(moved);
  return 0;
}

int CControlSlider::KillFocus() {
  CMobileFocus::KillFocus();
  for (const VVelmoraMobileGlyph& c : Children())
    if (VVelmoraMobileFocus f = VVelmoraMobileFocus::Query(c.Object())) f->KillFocus();
  return 0;
}

// ---- animations ----

void CControlSlider::StartTransition(int32_t duration) {
  // Marks the transition as new, so a MobileDynamicEnd that arrives before the next
  // MobileDynamicPreUpdate leaves it running instead of settling it.
  m_restarted = true;
  InitMobileDynamic(duration, false, 0, 0, true);
  ForceMobileDynamicState(false);
  SetMobileDynamicState(true);
}

void CControlSlider::StopAnimation() {
  if (IsDynamicRunning()) ForceMobileDynamicState(false);
}

// Answers 1 when nothing was moving and 0 when a motion was stopped.
int CControlSlider::StopSliderAnimating() {
  if (!IsDynamicRunning()) return 1;
  StopAnimation();
  // Stopped where it is: a deferred slider commits that place.
  Commit();
  return 0;
}

void CControlSlider::StartDynamic(int32_t from, int32_t to, bool linear, bool accel) {
  m_linear = linear;
  // In drag mode a plain move becomes a decelerating glide. A linear one, such as an arrow step,
  // keeps constant speed over kStepTime.
  if (m_dragMode && !linear) {
    StartIPhone(from, to, accel);
    return;
  }
  StopAnimation();
  Sliding(true);
  m_animStart = from;
  m_animTarget = to;
  m_animMs = 333;
  m_deceleration = m_dynamicA;
  StartTransition(kStepTime);
}

void CControlSlider::StartIPhone(int32_t from, int32_t to, bool accel) {
  StopAnimation();
  Sliding(true);
  m_animStart = from;
  m_animTarget = to;
  // A quarter of m_dynamicA is the lowest deceleration the glide may use.
  GlideParameters(from, to, m_dynamicA / 4, accel, &m_deceleration, &m_animMs);
  m_linear = false;
  // Milliseconds become the 100 ns units the transition counts in.
  StartTransition(m_animMs * 10000);
}

// The target may lie beyond either end of the track; MobileDynamicUpdate deals with the crossing.
void CControlSlider::StartIPhoneSpeed(int32_t from, int32_t speed, bool accel) {
  StartIPhone(from, int32_t(int64_t(from) + GlideDistance(speed, m_dynamicA / 4, accel)), accel);
}

int CControlSlider::MobileDynamicUpdate(bool, int value) {
  PendBound();
  const int64_t elapsed = value;
  int32_t p;
  if (!m_dragMode || m_linear) {
    p = int32_t(m_animStart + (int64_t(m_animTarget) - m_animStart) * elapsed / kStepTime);
  } else {
    p = GlideAt(m_animStart, m_animTarget, m_deceleration, m_animMs, elapsed);
    const int32_t top = m_duration - ThumbUnits();
    if (p >= top || p < 0) {
      if (m_bounce) {
        // The speed at the edge is deceleration times the time left, and a tenth of it is sent
        // back the other way. Deceleration 100 with 1415 ms left is 141 units per second, so the
        // rebound starts at 14.
        const int64_t r = int64_t(m_animMs) - ((elapsed * 429496) >> 32);
        const int64_t speed = int64_t(m_deceleration) * r / 1000 / 10;
        StartIPhoneSpeed(p >= 0 ? top : 0, int32_t(p >= 0 ? -speed : speed), false);
      } else if (!MobileDynamicEnd(true)) {
        ForceMobileDynamicState(false);
      }
    }
  }
  // p may be past an end here; ChangePosition clamps it before the parts are placed.
  m_pos = p;
  ChangePosition(true);
  return 0;
}

int CControlSlider::MobileDynamicPreUpdate() {
  // Cleared before an update, so that a restart during it can be told from the transition that was
  // already running.
  m_restarted = false;
  return 0;
}

// Answers true while motion goes on, because a new transition has started or a further one is
// started here. False means the slider has settled.
bool CControlSlider::MobileDynamicEnd(bool) {
  if (!IsDynamicRunning()) return false;
  if (m_restarted) return true;
  PendBound();
  m_pos = Clamp(m_animTarget, 0, std::max(0, MaxPosition()));
  if (m_repeatDelta != 0) {
    // The arrow is still held: the next step.
    StartDynamic(m_pos, int32_t(int64_t(m_pos) + m_repeatDelta), true, false);
    return true;
  }
  // A finished linear step in drag mode runs on as a throw at its own speed: 30 units in 333 ms
  // give 90 units per second.
  if (m_dragMode && m_linear) {
    StartIPhoneSpeed(m_animTarget, int32_t((int64_t(m_animTarget) - m_animStart) * 1000 / 333), false);
    return true;
  }
  // m_pos is already clamped, so a deferred slider reports a position within range.
  if (m_deferred) {
    m_reported = m_pos;
    NotifyPosition();
  }
  ChangePosition(true);
  Sliding(false);
  return false;
}

// Works out the place for the present moment, which may be ahead of m_pos from the last tick.
int CControlSlider::GetDynamicPosition() {
  if (!IsDynamicRunning()) return m_pos;
  const int64_t elapsed = GetDynamicTime();
  if (!m_dragMode || m_linear)
    return int32_t(m_animStart + (int64_t(m_animTarget) - m_animStart) * elapsed / kStepTime);
  return Clamp(GlideAt(m_animStart, m_animTarget, m_deceleration, m_animMs, elapsed), 0,
               std::max(0, m_duration - ThumbUnits()));
}

// ---- thumb drags ----

void CControlSlider::MoveX(SPoint point) {
  const SRect s = StartRect(), e = EndRect();
  int64_t c = m_vertical ? e.top - s.bottom : e.left - s.right;
  if (m_scrollBar && m_duration > 0) {
    // A scroll bar's thumb can travel only the track less its own length, so that length comes off
    // before scaling.
    const int64_t thumb = c * m_weight / m_duration;
    if (thumb < c) c -= thumb;
  }
  // With no track to move on, the position is 0 and the division below is avoided.
  if (c <= 0) {
    SetSLPosition(0, false);
    m_unitDelta = SPoint{};
  } else {
    const int64_t units = int64_t(m_duration) - ThumbUnits();
    // Pixels scale to units: with 75 units over 120 pixels, pixel 60 gives 37.
    SetSLPosition(int32_t(Along(point) * units / c), false);
    // The smoothed pixel movement in position units, kept for the throw in FreeMove.
    const int32_t delta = int32_t(Along(m_smoothed) * units / c);
    m_unitDelta = m_vertical ? SPoint{0, delta} : SPoint{delta, 0};
  }
  // The drag takes over: a glide left running would overwrite the position on its next tick.
  StopAnimation();
  ChangePosition(true);
}

// For the thumb the proposed place is turned into a position and the answer is 0, since Resize
// does the placing. Other children get 1.
int CControlSlider::TryMove(IVelmoraMobileGlyph* child, const SRect& proposed) {
  if (!child || child != Part(kThumb)) return 1;
  const SPoint at = proposed.TopLeft();
  if (m_dragMode) {
    const int64_t now = VelmoraGlobalTime();
    const int64_t since = now - m_lastSample;
    const SPoint moved{at.x - m_lastPoint.x, at.y - m_lastPoint.y};
    // Movements are averaged only when this interval and the one before are both short: 8 then 4
    // pixels give 6. After a pause the latest movement stands alone.
    if (m_lastInterval < uint32_t(kSampleWindow) && since >= 0 && since < kSampleWindow)
      m_smoothed = SPoint{(m_smoothed.x + moved.x) / 2, (m_smoothed.y + moved.y) / 2};
    else
      m_smoothed = moved;
    // Kept in 32 bits; an interval that does not fit saturates, so it never reads as short.
    m_lastInterval = since < 0 || since > int64_t(0xFFFFFFFFu) ? 0xFFFFFFFFu : uint32_t(since);
    m_lastSample = now;
    m_lastPoint = at;
  }
  const SRect s = StartRect();
  SPoint p = m_vertical ? SPoint{proposed.left - s.left, proposed.top - s.bottom}
                        : SPoint{proposed.left - s.right, proposed.top - s.top};
  if (!m_scrollBar) {
    // A plain slider's position lies at the middle of its thumb, so half the thumb is added back,
    // matching the layout in Resize. A scroll bar uses the leading edge.
    const int32_t half = PartPrefSize(kThumb) / 2;
    if (m_vertical)
      p.y += half;
    else
      p.x += half;
  }
  MoveX(p);
  return 0;
}

// Letting go of the thumb throws it in drag mode, provided the last movement is recent and came
// soon after the one before it.
int CControlSlider::FreeMove(IVelmoraMobileGlyph* child, const SRect&) {
  if (!m_dragMode || !child || child != Part(kThumb)) return 0;
  const int64_t now = VelmoraGlobalTime();
  if (now - m_lastSample < kSampleWindow && m_lastInterval <= kFlingInterval) {
    const int64_t ms = (int64_t(m_lastInterval) * 429496) >> 32;
    // Below one millisecond there is no usable speed, and the division would be by zero.
    if (ms > 0) {
      // Units per second: 3 units in 15 ms give 200.
      const int64_t speed = int64_t(Along(m_unitDelta)) * 1000 / ms;
      if (speed != 0) StartIPhoneSpeed(m_pos, int32_t(speed), false);
    }
  }
  return 0;
}

// ---- the parts' notices ----

int CControlSlider::UpdateLocalProperty(IVelmoraMobilePropertyListener*, IUString* name, IVelmoraObject*) {
  PendBound();
  if (Named(name, u"slider.click")) {
    // Letting go of the thumb commits a deferred drag, with the clamp done before the notice.
    if (m_deferred) {
      m_reported = m_pos;
      ChangePosition(true);
      NotifyPosition();
    }
    Sliding(false);
    return 1;
  }
  if (Named(name, u"slider.down")) {
    Sliding(true);
    // A new drag samples afresh from where the thumb is.
    if (IVelmoraMobileGlyph* thumb = Part(kThumb)) m_lastPoint = thumb->GetPosition().TopLeft();
    m_lastSample = 0;
    m_lastInterval = 0xFFFFFFFFu;
    m_smoothed = m_unitDelta = SPoint{};
    ChangePosition(false);
    return 1;
  }
  if (Named(name, u"slider.cancel")) {
    // Drops a deferred drag by returning to the last reported position.
    m_pos = m_reported;
    Sliding(false);
    ChangePosition(false);
    return 1;
  }
  int32_t a = 0;
  bool down = true;
  if (Named(name, u"start.down"))
    a = -m_step;
  else if (Named(name, u"end.down"))
    a = m_step;
  else if (Named(name, u"start_body.down"))
    a = -m_weight;
  else if (Named(name, u"end_body.down"))
    a = m_weight;
  else
    down = false;
  if (down) {
    if (a == 0) return 1;
    // The step is shortened because an animated one glides on after release. With m_dynamicA at
    // 100, a step of 160 moves 30 units, then glides 127 at 90 units per second, 157 in all.
    if (m_dragMode) a = a * 3 / 16;
    if (m_inverted) a = -a;
    // Kept while the part is held: MobileDynamicEnd starts another step as long as this is not 0.
    // Without animation a press moves once.
    m_repeatDelta = a;
    if (m_animation) {
      StartDynamic(m_pos, int32_t(int64_t(m_pos) + a), true, false);
      return 1;
    }
    m_reported = int32_t(int64_t(m_pos) + a);
    // In a deferred drag only the reported position steps, and the dragged thumb keeps its place.
    if (!(m_deferred && m_sliding)) m_pos = m_reported;
    ChangePosition(true);
    return 1;
  }
  if (Named(name, u"start.up") || Named(name, u"end.up") || Named(name, u"start_body.up") ||
      Named(name, u"end_body.up"))
    m_repeatDelta = 0;
  return 1;
}

// ---- properties ----

int CControlSlider::UpdateProperty(IUString* name, IVelmoraObject* value) {
  if (m_batching || !name || !m_propertyName) return TBase::UpdateProperty(name, value);
  const std::u16string_view n = UView(name), p = UView(m_propertyName);
  // Only names made of this slider's own name, a dot and a suffix are its own. The dot test keeps
  // a slider named "vol" from taking "volume.position".
  if (n.size() <= p.size() || n.substr(0, p.size()) != p || n[p.size()] != u'.')
    return TBase::UpdateProperty(name, value);
  PendBound();
  auto is = [&](const char16_t* suffix) { return ComparePropertyName(name, suffix); };
  if (is(u".disabled")) {
    VUString text = VUString::Query(value);
    m_disabled = text && UView(text) == u"true";
    // Each part gets the value under its own name, such as "start.disabled".
    for (int i = 0; i < kPartCount; ++i)
      if (IVelmoraMobileGlyph* part = Part(i)) part->UpdateProperty(UStr(kPartNames[i]) + u".disabled", value);
    return 0;
  }
  const bool valued = value != nullptr;
  // These names need a value and go to the base class without one; the commands below work either
  // way.
  if (!valued || !(is(u".position") || is(u".tempPosition") || is(u".duration") || is(u".weight") ||
                   is(u".step") || is(u".dynamicPosition") || is(u".dynamicPositionStart") || is(u".sliding") ||
                   is(u".impulse"))) {
    if (is(u".sliderPrev")) {
      MakeStep(-1);
    } else if (is(u".sliderNext")) {
      MakeStep(1);
    } else if (is(u".stop")) {
      if (m_dragMode) StopSliderAnimating();
    } else {
      TBase::UpdateProperty(name, value);
    }
    return 0;
  }
  VVelmoraInt boxed = VVelmoraInt::Query(value);
  // A value that is not an integer counts as -1, which ChangePosition raises to 0 for a position.
  const int32_t v = boxed ? int32_t(boxed->GetValue()) : -1;
  if (is(u".position")) {
    // During a deferred drag an incoming position updates only the reported one, so it does not
    // pull the thumb from under the pointer.
    const bool own = !(m_deferred && m_sliding);
    if (v == m_reported && (!own || v == m_pos)) return 0;
    m_reported = v;
    if (own) m_pos = v;
  } else if (is(u".tempPosition")) {
    if (v == m_pos) return 0;
    m_pos = v;
  } else if (is(u".duration")) {
    if (v == m_duration) return 0;
    m_duration = v;
  } else if (is(u".weight")) {
    if (v == m_weight) return 0;
    m_weight = v;
  } else if (is(u".step")) {
    if (v == m_step) return 0;
    m_step = v;
  } else if (is(u".dynamicPositionStart")) {
    // Held for the next ".dynamicPosition", which uses it once as its start.
    m_pendingStart = v;
    return 0;
  } else if (is(u".sliding")) {
    // Set directly instead of through Sliding, so the value is not sent back to the callback.
    m_sliding = v != 0;
    return 0;
  } else if (is(u".impulse")) {
    if (m_dragMode) StartIPhoneSpeed(m_pos, v, false);
    return 0;
  } else if (is(u".dynamicPosition")) {
    if (m_animation) {
      const int32_t d = Clamp(v, 0, std::max(0, MaxPosition()));
      const int32_t from = m_pendingStart >= 0 ? m_pendingStart : m_pos;
      m_pendingStart = -1;
      // A glide already heading for this place goes on instead of starting again.
      if (!(IsDynamicRunning() && m_animTarget == d)) StartDynamic(from, d, false, m_accelerated);
      return 0;
    }
    if (v == m_reported && v == m_pos) return 0;
    m_reported = v;
    if (!(m_deferred && m_sliding)) m_pos = v;
    ChangePosition(true);
    return 0;
  }
  // The value came from outside, so the slider is laid out again without announcing it.
  ChangePosition(false);
  return 0;
}

// ---- pointer and keys ----

int CControlSlider::OnAction(SPoint point, SInterAction action) {
  const bool primary = (action.button & 1) != 0;
  int result = 0;
  bool handled = false;
  IVelmoraMobileGlyph* thumb = Part(kThumb);
  if (action.kind == kGlyphActionPress && primary && Contains(m_position, point)) {
    // A press anywhere is replayed as a press on the thumb's centre and a move to the real point,
    // so the thumb jumps there and the drag goes on from it.
    if (m_glider && thumb) {
      const SRect t = thumb->GetPosition();
      TBase::OnAction(SPoint{(t.left + t.right) / 2, (t.top + t.bottom) / 2}, action);
      result = TBase::OnAction(point, SInterAction(kGlyphActionMove, action.button));
    }
    if (m_dragMode && thumb && Contains(thumb->GetPosition(), point)) StopAnimation();
    handled = result != 0;
  }
  // Moves count as well as presses, so the thumb follows a pointer held down over the bodies.
  if (!handled && m_tapping && !m_disabled && primary &&
      (action.kind == kGlyphActionMove || action.kind == kGlyphActionPress)) {
    IVelmoraMobileGlyph* sb = Part(kStartBody);
    IVelmoraMobileGlyph* eb = Part(kEndBody);
    const SRect a = sb ? sb->GetPosition() : SRect{}, b = eb ? eb->GetPosition() : SRect{};
    const bool inBodies = Contains(a, point) || Contains(b, point);
    if (inBodies && !(thumb && Contains(thumb->GetPosition(), point))) {
      // An empty body is left out of the union, so the corner subtracted below is the start of the
      // track, as MoveX expects.
      const SRect bodies = IsEmpty(a) ? b : (IsEmpty(b) ? a : Union(a, b));
      StopAnimation();
      PendBound();
      Sliding(true);
      m_tapSliding = true;
      MoveX(SPoint{point.x - bodies.left, point.y - bodies.top});
      result = kGlyphActionTaken;
      handled = true;
    }
  }
  if (!handled) {
    // A tap that slid the thumb ends with its release: a deferred slider commits there.
    if (action.kind == kGlyphActionRelease && m_tapSliding) {
      m_tapSliding = false;
      Commit();
    }
    result = TBase::OnAction(point, action);
  }
  if (result == 0) {
    if (action.kind == kGlyphActionKeyDown) {
      // Only the two keys along the slider's own axis turn pages; the other pair is left unhandled
      // here.
      const unsigned back = m_vertical ? 0x20u : 0x08u, forward = m_vertical ? 0x40u : 0x10u;
      int pages = 0;
      if (action.button & back)
        pages = -1;
      else if (action.button & forward)
        pages = 1;
      if (pages != 0) {
        MakeStep(pages);
        if (m_callback) m_callback->SetProperty(ListenerFacet(), UStr(u"showPanelLocal"), nullptr);
        return kGlyphActionTaken;
      }
    } else if (action.kind == kGlyphActionKeyUp && (action.button & 0x78u)) {
      return kGlyphActionTaken;
    }
  }
  if (result != 0 && action.kind != kGlyphActionMove && action.kind != kGlyphActionHitProbe && m_manager)
    m_manager->SetMember(FocusFacet(), true);
  return result;
}
