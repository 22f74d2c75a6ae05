// CControlFrame (skin tag "frame", module "ControlFrame", control kind 13): a scrollable
// viewport. Its content (the body, a window root) is shifted under the inner rectangle by
// the scroll offset; optional vertical and horizontal sliders show and set the offset; in
// drag mode (`iphone`) the content is dragged by the pointer and flung with inertia (the
// sliders glide). The lists are built on it.
//
// Children, in this order: the ground (if any), the body, the vertical slider, the
// horizontal slider. The sliders are named "vertical" and "horizontal" and the frame owns
// their slider names as local properties: "vertical.position" and "horizontal.position"
// set the offset. The skin element's own children become the body's children.
//
// Layout: content smaller than the viewport keeps offset 0; a slider is shown when its
// axis scrolls (its strip reserved too with `scrollalways`); a slider in arrows-only mode
// takes no strip and the content grows by its size instead. Scrolling moves the painted
// pixels with `optimize_move`, else repaints the viewport.
//
// Drags: the speed is measured between drag steps (a pause of 150 ms or more forgets it,
// steps closer than 75 ms keep the larger of the new and the decayed old speed); a
// release within 150 ms of the last step flings. A release after more than 10 px of
// dragging reaches the children as a leave, so nothing under the finger clicks.
//
// No lock: the user-interface thread only.
#pragma once

#include <cstdint>

#include "Engine/Velmora2Mobile/Skin/MobileGlyphParent.h"

class CControlFrame : public CMobileGlyphParent {
 public:
  static constexpr int32_t kScrollStep = 32;
  static constexpr int64_t kFlingWindow = 1500000;  // 150 ms

  CControlFrame();
  explicit CControlFrame(CControlFrame* prototype);
  ~CControlFrame() override;

  int OnAction(SPoint point, SInterAction action) override;
  void HideGlyph(IVelmoraMobileGlyphCallback* caller, bool hide, bool flag) override;
  int OnPaint(IVelmoraCanvas* canvas, SPoint origin, const SRect* dirty) override;
  int LoadGlyphStyle(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) override;
  VVelmoraMobileStyle CloneStyle() override;
  const char16_t* GetTagName() override { return u"frame"; }
  const char* GetModuleName() override { return "ControlFrame"; }
  SRect CalcBoundRectInt() override { return m_position; }
  void Resize(const SRect& newRect, const SRect& oldRect) override;
  int UpdateLocalProperty(IVelmoraMobilePropertyListener* listener, IUString* name, IVelmoraObject* value) override;
  int MoveRect(IVelmoraMobileGlyph* child, const SRect& source, const SPoint& destination) override;
  int TryMove(IVelmoraMobileGlyph* child, const SRect& proposed) override;
  int FreeMove(IVelmoraMobileGlyph* child, const SRect& proposed) override;

  // Own virtual operations.
  virtual void UpdateVHUsage();
  virtual int OnPaintBody(IVelmoraCanvas* canvas, SPoint origin, const SRect* dirty);
  virtual void ChangePosition(bool notify);

  // Geometry (the lists use it).
  SRect GetIRect(const SRect& r) const;
  SRect GetARect(const SRect& r) const;
  // The viewport: the inner rectangle less the strips of shown, non-overlay sliders.
  SSize GetRSize() const;
  // The content: the body's preferred size, the overrides, and overlay sliders' sizes.
  SSize GetVSize() const;
  void UpdateSlidersAndBody();
  // Painting with one child left out.
  int OnPaintInt(IVelmoraCanvas* canvas, SPoint origin, const SRect* dirty, IVelmoraMobileGlyph* skip);

  IVelmoraMobileGlyph* Body() const { return m_body.get(); }
  IVelmoraMobileGlyph* VSlider() const;
  IVelmoraMobileGlyph* HSlider() const;
  SPoint ScrollOffset() const { return SPoint{m_x, m_y}; }
  void SetScrollOffset(SPoint p) {
    m_x = p.x;
    m_y = p.y;
  }
  bool VerticalNeeded() const { return m_vNeeded; }
  bool HorizontalNeeded() const { return m_hNeeded; }
  bool VerticalShown() const { return m_vShown; }
  bool HorizontalShown() const { return m_hShown; }
  int32_t DragDistance() const { return m_dragDistance; }
  SPoint Speeds() const { return SPoint{m_hSpeed, m_vSpeed}; }

 protected:
  IVelmoraMobileGlyph* ChildAt(int index) const;
  static SRect Anchored(const SRect& r, const SAnchorPoint& tl, const SAnchorPoint& br);

  int32_t m_vIndex = -1;
  int32_t m_hIndex = -1;
  int32_t m_x = 0;
  int32_t m_y = 0;
  bool m_optimizeMove = false;
  int32_t m_moveOrientation = 0;  // 0 any, 1 vertical, 2 horizontal
  bool m_noDrag = false;
  bool m_scrollAlways = false;
  int32_t m_step = kScrollStep;
  bool m_accelerated = false;
  bool m_dragMode = false;
  int32_t m_dragDistance = 0;
  int64_t m_lastDrag = 0;
  int32_t m_hSpeed = 0;
  int32_t m_vSpeed = 0;
  VVelmoraMobileGlyph m_body;
  VVelmoraMobileGlyph m_ground;
  SAnchorPoint m_innerTL{0, 0, 0, 0}, m_innerBR{0, 0, 256, 256};
  SAnchorPoint m_actionTL{0, 0, 0, 0}, m_actionBR{0, 0, 256, 256};
  bool m_vNeeded = false, m_hNeeded = false, m_vShown = false, m_hShown = false;
  bool m_vOverlay = false, m_hOverlay = false;
  int32_t m_contentW = -1;
  int32_t m_contentH = -1;
};
