// CControlSlider (skin tag "slider", module "ControlSlider", control kind 6): a slider or
// scroll bar over an integer position, made of five part glyphs in a fixed order: 0 the
// start arrow, 1 the start body, 2 the end body, 3 the end arrow, 4 the thumb. A part the
// skin leaves out is an invisible hollow glyph, so the indexes never shift. The parts are
// buttons whose notices arrive as local names ("start.down", "end_body.up",
// "slider.click" ...).
//
// Positions: the slider keeps its own position (what the user drives) and the reported
// position (the last one set from outside); they differ only while a deferred slider is
// being slid. Both run 0 .. duration - 1, or 0 .. duration - weight - 1 for a scroll bar.
// An inverted slider keeps the numbers it reports and shows them from the far end: the
// visual place p reports duration - 1 - p.
//
// Properties of the glyph's name P: in ".position", ".tempPosition", ".duration",
// ".weight", ".step", ".dynamicPosition", ".dynamicPositionStart", ".sliding",
// ".disabled", ".impulse" and ".stop" (drag mode), ".sliderNext", ".sliderPrev"; out
// ".position" (or ".tempPosition" for a deferred slider) on every notified change,
// ".position" and ".deferredPosition" when a deferred slider commits, ".sliding", and
// "showPanelLocal" after an arrow key moved it.
//
// Animations run on the window's animation tick (service 0) through the transition
// mix-in: a linear step of 333 ms, or in drag mode (`iphone`) an inertia glide whose
// deceleration comes from `dynamicA` (values below 4 are taken as 4, so the glide never
// divides by zero), with an optional bounce at a tenth of the speed at either end. Thumb
// drags are sampled on the engine's global time.
//
// No lock: the user-interface thread only.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraMobileSlider.h"
#include "Engine/API/VelmoraBoxedValues.h"
#include "Engine/Velmora2Mobile/Skin/MobileDynamic.h"
#include "Engine/Velmora2Mobile/Skin/MobileFocus.h"
#include "Engine/Velmora2Mobile/Skin/MobileGlyphParent.h"

// The pure arithmetic of the slider (shared with the tests and the frame).
namespace slider_math {
// n / d rounded half away from zero (64-bit); 0 for d = 0.
int32_t RoundDiv(int64_t n, int64_t d);
// The offset of position p on a travel of `travel` pixels over `range` positions.
int32_t Digitization(int32_t p, int32_t travel, int32_t range, int32_t digitization, int32_t duration);
// The deceleration and the glide time (ms) of a glide over |to - from| with base k.
void GlideParameters(int32_t from, int32_t to, int32_t k, bool accel, int32_t* deceleration, int32_t* ms);
// The distance a glide started at speed v (units per second) covers, signed.
int32_t GlideDistance(int32_t v, int32_t k, bool accel);
// The glide's place after `elapsed` (100-ns units).
int32_t GlideAt(int32_t start, int32_t target, int32_t deceleration, int32_t ms, int64_t elapsed);
}  // namespace slider_math

class CControlSlider : public CExtendsAbstract2<CMobileGlyphParent, CMobileFocus, IVelmoraMobileSlider,
                                                CVIDTemplate<GID_IVelmoraMobileSlider>>,
                       public CMobileDynamic {
 public:
  typedef CExtendsAbstract2<CMobileGlyphParent, CMobileFocus, IVelmoraMobileSlider,
                            CVIDTemplate<GID_IVelmoraMobileSlider>>
      TBase;
  enum EPart { kStart = 0, kStartBody = 1, kEndBody = 2, kEnd = 3, kThumb = 4, kPartCount = 5 };
  static constexpr int32_t kStepTime = 3333333;       // 333 ms, a linear step
  static constexpr int64_t kSampleWindow = 3333333;   // drag samples further apart start afresh
  static constexpr uint32_t kFlingInterval = 4999999;  // the longest sample interval that flings

  CControlSlider();
  explicit CControlSlider(CControlSlider* prototype);
  ~CControlSlider() override;

  // Glyph
  int OnAction(SPoint point, SInterAction action) override;
  int OnPaint(IVelmoraCanvas* canvas, SPoint origin, const SRect* dirty) override;
  int LoadGlyphStyle(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) override;
  VVelmoraMobileStyle CloneStyle() override;
  const char16_t* GetTagName() override { return u"slider"; }
  const char* GetModuleName() override { return "ControlSlider"; }
  VSmartTArray<VUString> GetPropertiesList() override;
  void Resize(const SRect& newRect, const SRect& oldRect) override;
  void PropertyNameUpdated() override;
  int UpdateProperty(IUString* name, IVelmoraObject* value) override;
  void OnService(EVelmoraMobileGlyphService id) override;
  int SetCallback(IVelmoraMobileGlyphCallback* callback) override;
  int UpdateLocalProperty(IVelmoraMobilePropertyListener* listener, IUString* name, IVelmoraObject* value) override;
  int TryMove(IVelmoraMobileGlyph* child, const SRect& proposed) override;
  int FreeMove(IVelmoraMobileGlyph* child, const SRect& proposed) override;

  // CMobileDynamic
  int MobileDynamicUpdate(bool target, int value) override;
  bool MobileDynamicEnd(bool target) override;
  int MobileDynamicCancel(bool) override { return 0; }
  int MobileDynamicPreUpdate() override;
  int MobileDynamicListen() override;
  int MobileDynamicUnlisten() override;

  // IVelmoraMobileFocus
  int SetFocus(bool moved) override;
  int KillFocus() override;
  int IsAcceptsFocus() override { return m_disabled ? 0 : 1; }

  // IVelmoraMobileSlider
  bool IsSliderAnimating() override { return IsDynamicRunning(); }
  int StopSliderAnimating() override;
  int GetDynamicPosition() override;
  int IsArrowsOnlyMode() override { return m_arrowsOnly; }

  // Not virtual.
  // The position as the user sees it (inverted sliders count from the far end).
  int32_t GetSLPosition(bool reported) const;
  void SetSLPosition(int32_t value, bool reported);
  int MakeStep(int pages);
  void Sliding(bool sliding);
  void NotifyPosition();
  void ChangePosition(bool notify);
  void MoveX(SPoint point);
  void StartDynamic(int32_t from, int32_t to, bool linear, bool accel);
  void StartIPhone(int32_t from, int32_t to, bool accel);
  void StartIPhoneSpeed(int32_t from, int32_t speed, bool accel);

  // The transition's clock (tests).
  void SetClock(IVelmoraTimer* clock) { SetDynamicClock(clock); }
  IVelmoraMobileGlyph* Part(int index) const;
  int32_t Position() const { return m_pos; }
  int32_t ReportedPosition() const { return m_reported; }
  int32_t Duration() const { return m_duration; }
  int32_t Weight() const { return m_weight; }
  int32_t DynamicA() const { return m_dynamicA; }
  bool IsSliding() const { return m_sliding; }
  bool IsVertical() const { return m_vertical; }
  int32_t MaxPosition() const;
  // Position units the thumb covers (the weight of a scroll bar, else 0).
  int32_t ThumbUnits() const { return m_scrollBar ? m_weight : 0; }
  int32_t AnimationTarget() const { return m_animTarget; }
  int32_t AnimationMs() const { return m_animMs; }
  int32_t Deceleration() const { return m_deceleration; }

 private:
  IVelmoraMobileFocus* FocusFacet() { return static_cast<IVelmoraMobileFocus*>(this); }
  void SetOwn(IUString* name, int32_t value);
  void StartTransition(int32_t duration);
  void StopAnimation();
  void PendBound();
  SRect StartRect() const;
  SRect EndRect() const;
  // The axis component of a point or a size.
  int32_t Along(SPoint p) const { return m_vertical ? p.y : p.x; }
  int32_t Along(SSize s) const { return m_vertical ? s.height : s.width; }
  int32_t PartPrefSize(int index) const;
  void Commit();

  int32_t m_pos = 0;
  int32_t m_reported = 0;
  int32_t m_weight = 25;
  int32_t m_duration = 100;
  int32_t m_step = 10;
  int32_t m_digitization = 0;
  int32_t m_dynamicA = 100;
  bool m_deferred = false;
  bool m_vertical = true;
  int32_t m_arrowsOnly = 0;
  bool m_scrollBar = false;
  int32_t m_repeatDelta = 0;
  bool m_inverted = false;
  bool m_accelerated = false;
  int32_t m_pendingStart = -1;
  SRect m_pending;
  bool m_disabled = false;
  VVelmoraInt m_value;
  VUString m_namePosition, m_nameTemp, m_nameDeferred, m_nameSliding;
  bool m_glider = false;
  bool m_sliding = false;
  bool m_tapping = false;
  bool m_tapSliding = false;
  bool m_dragMode = false;
  bool m_bounce = false;
  bool m_linear = false;
  bool m_animation = false;
  // Drag sampling.
  int64_t m_lastSample = 0;
  uint32_t m_lastInterval = 0xFFFFFFFFu;
  SPoint m_lastPoint;
  SPoint m_smoothed;
  SPoint m_unitDelta;
  // The running animation.
  int32_t m_animMs = 0;
  int32_t m_deceleration = 0;
  int32_t m_animStart = 0;
  int32_t m_animTarget = 0;
  bool m_listening = false;
  // A new transition began during this tick (a bounce): the old one's end is not its end.
  bool m_restarted = false;
};
