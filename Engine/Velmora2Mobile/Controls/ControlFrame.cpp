/*
 * Lays out a scrolling viewport, keeps the scroll offset within bounds, and turns slider messages
 * and drags into moves or repaints of the content. Slider changes enter through
 * UpdateLocalProperty and drags through TryMove; both write the offset and call the virtual
 * ChangePosition, which runs UpdateSlidersAndBody. That layout step first refreshes the needed and
 * shown flags that GetRSize and GetVSize read, so sizes asked for before it reflect the previous
 * layout. FreeMove ends a drag by passing the last measured speed to a slider.
 */
#include "Engine/Velmora2Mobile/Controls/ControlFrame.h"

#include <algorithm>
#include <cstdlib>

#include "Engine/API/IVelmoraCanvas.h"
#include "Engine/API/IVelmoraMobileAccelerator.h"
#include "Engine/API/IVelmoraMobileSlider.h"
#include "Engine/API/VelmoraBoxedValues.h"
#include "Engine/Common/VelmoraClock.h"
#include "Engine/Velmora2Mobile/Controls/ControlTranslator.h"
#include "Engine/Velmora2Mobile/Skin/AutoCrop.h"

using namespace glyph_rect;

namespace {

bool Named(IUString* name, const char16_t* text) { return name && UView(name) == text; }

void Tell(IVelmoraMobileGlyph* glyph, const char16_t* name, IVelmoraObject* value) {
  if (glyph) glyph->UpdateProperty(UStr(name), value);
}

void TellInt(IVelmoraMobileGlyph* glyph, const char16_t* name, int32_t v) {
  VVelmoraInt boxed(VelmoraCreate);
  if (!glyph || !boxed) return;
  boxed->SetValue(v);
  glyph->UpdateProperty(UStr(name), boxed.Object());
}

// The fraction counts in 1/256 of the length: Part(128, 300) is 150 and Part(256, 300) the whole
// 300. The product is formed unsigned so that it wraps instead of overflowing; Part(128, -10)
// still gives -5.
int32_t Part(int32_t fraction, int32_t length) { return int32_t(uint32_t(fraction) * uint32_t(length)) >> 8; }

}  // namespace

CControlFrame::CControlFrame() = default;

// Copies settings but no running state: offset, speeds and slider flags start from their defaults.
// The slider indexes are copied as plain numbers, so they hold only while the cloned child list
// keeps the prototype's order.
CControlFrame::CControlFrame(CControlFrame* prototype) : CMobileGlyphParent(prototype) {
  if (!prototype) return;
  if (prototype->m_body) m_body = FindClone(prototype->m_body.get(), static_cast<IVelmoraMobileGlyphParent*>(prototype));
  if (prototype->m_ground) m_ground = FindClone(prototype->m_ground.get(), static_cast<IVelmoraMobileGlyphParent*>(prototype));
  m_innerTL = prototype->m_innerTL;
  m_innerBR = prototype->m_innerBR;
  m_actionTL = prototype->m_actionTL;
  m_actionBR = prototype->m_actionBR;
  m_vIndex = prototype->m_vIndex;
  m_hIndex = prototype->m_hIndex;
  m_contentW = prototype->m_contentW;
  m_contentH = prototype->m_contentH;
  m_accelerated = prototype->m_accelerated;
  m_noDrag = prototype->m_noDrag;
  m_dragMode = prototype->m_dragMode;
  m_scrollAlways = prototype->m_scrollAlways;
  m_optimizeMove = prototype->m_optimizeMove;
  m_moveOrientation = prototype->m_moveOrientation;
  m_vOverlay = prototype->m_vOverlay;
  m_hOverlay = prototype->m_hOverlay;
}

CControlFrame::~CControlFrame() {
  m_body = nullptr;
  m_ground = nullptr;
}

VVelmoraMobileStyle CControlFrame::CloneStyle() { return VVelmoraMobileStyle(VelmoraNew<CControlFrame>(this)); }

int CControlFrame::LoadGlyphStyle(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) {
  const int base = CMobileGlyphPosition::LoadGlyphStyle(element, server);
  if (base < 0) return base;
  XRESULT result;
  m_contentW = server->GetInt(element, u"width", -1, nullptr, false);
  m_contentH = server->GetInt(element, u"height", -1, nullptr, false);
  auto style = [&](const char16_t* attribute) -> VVelmoraMobileGlyph {
    VUString name = server->GetParameter(element, attribute, nullptr);
    if (!name) return VVelmoraMobileGlyph();
    VVelmoraMobileStyle s = server->GetStyle(name, &result, true);
    return s ? VVelmoraMobileGlyph(static_cast<IVelmoraMobileGlyph*>(s.get())) : VVelmoraMobileGlyph();
  };
  FreeChilds(false);
  m_vIndex = m_hIndex = -1;
  VVelmoraMobileGlyph vertical = style(u"vscroll");
  VVelmoraMobileGlyph horizontal = style(u"hscroll");
  m_ground = style(u"ground");
  const int scale = server->GetInt(element, u"scale2", 0, nullptr, false);
  auto corner = [&](const char16_t* attribute, SAnchorPoint* point) {
    if (VUString text = server->GetParameter(element, attribute, nullptr))
      *point = server->GetPointGrid(text, &result, scale);
  };
  corner(u"itopleft", &m_innerTL);
  corner(u"ibottomright", &m_innerBR);
  corner(u"itopleftAction", &m_actionTL);
  corner(u"ibottomrightAction", &m_actionBR);
  m_optimizeMove = server->GetBool(element, u"optimize_move", false, nullptr);
  VUString orientation = element->GetParameter(u"optimize_move_orientation");
  m_moveOrientation = orientation && UView(orientation) == u"vertical"
                          ? 1
                          : (orientation && UView(orientation) == u"horizontal" ? 2 : 0);
  m_noDrag = server->GetBool(element, u"noDrag", false, nullptr);
  m_dragMode = server->GetBool(element, u"iphone", false, nullptr);
  m_scrollAlways = server->GetBool(element, u"scrollalways", false, nullptr);
  m_accelerated = server->GetBool(element, u"accelerated", false, nullptr);
  if (m_accelerated) {
    VVelmoraMobileAccelerator accelerator(VelmoraCreate);
    m_accelerated = bool(accelerator);
  }
  // Added before the body because OnPaintInt paints the children in list order, which puts the
  // ground underneath.
  if (m_ground) AddChild(m_ground.get(), false, false, false, nullptr);
  Var<CControlTranslator> body(VelmoraNew<CControlTranslator>());
  if (body) {
    // The element's own children are the content.
    VSmartTArray<VVelmoraMobileStyle> childs = server->GetChilds();
    if (childs) body->Clone(childs);
    m_body = static_cast<IVelmoraMobileGlyph*>(body.get());
    AddChild(m_body.get(), false, false, false, nullptr);
  }
  auto overlay = [](IVelmoraMobileGlyph* g) {
    VVelmoraMobileSlider s = VVelmoraMobileSlider::Query(VelmoraToObject(g));
    return s && s->IsArrowsOnlyMode() != 0;
  };
  if (vertical) {
    // The count before adding is the index the new child gets: with a ground and a body in the
    // list, the vertical slider becomes 2 and the horizontal one 3, or 2 if there is no vertical
    // one.
    m_vIndex = m_children ? m_children->Count() : 0;
    AddChild(vertical.get(), false, false, false, nullptr);
    AddLocalPropertyList(vertical.get(), UStr(u"vertical"), kSliderList);
    m_vOverlay = overlay(vertical.get());
  }
  if (horizontal) {
    m_hIndex = m_children ? m_children->Count() : 0;
    AddChild(horizontal.get(), false, false, false, nullptr);
    AddLocalPropertyList(horizontal.get(), UStr(u"horizontal"), kSliderList);
    m_hOverlay = overlay(horizontal.get());
  }
  return result;
}

// ---- geometry ----

IVelmoraMobileGlyph* CControlFrame::ChildAt(int index) const {
  if (!m_children || index < 0 || index >= m_children->Count()) return nullptr;
  return m_children->TGetIndexed(index).get();
}

IVelmoraMobileGlyph* CControlFrame::VSlider() const { return ChildAt(m_vIndex); }
IVelmoraMobileGlyph* CControlFrame::HSlider() const { return ChildAt(m_hIndex); }

// Measures both corners from the left and top edges of r. For r from 100 to 500, a right anchor
// with fx 256 and x -10 lands at 100 + 400 - 10 = 490.
SRect CControlFrame::Anchored(const SRect& r, const SAnchorPoint& tl, const SAnchorPoint& br) {
  const int32_t w = r.right - r.left, h = r.bottom - r.top;
  return SRect{r.left + Part(tl.fx, w) + tl.x, r.top + Part(tl.fy, h) + tl.y, r.left + Part(br.fx, w) + br.x,
               r.top + Part(br.fy, h) + br.y};
}

SRect CControlFrame::GetIRect(const SRect& r) const { return Anchored(r, m_innerTL, m_innerBR); }
SRect CControlFrame::GetARect(const SRect& r) const { return Anchored(r, m_actionTL, m_actionBR); }

// Reads the shown flags, so it fits the current size only after UpdateVHUsage has run for it. An
// inner width of 300 with a shown vertical slider 20 wide leaves 280; an overlay slider takes
// nothing.
SSize CControlFrame::GetRSize() const {
  const SRect inner = GetIRect(m_position);
  SSize s{inner.right - inner.left, inner.bottom - inner.top};
  if (IVelmoraMobileGlyph* v = VSlider())
    if (m_vShown && !m_vOverlay) s.width -= v->GetPrefSize().width;
  if (IVelmoraMobileGlyph* h = HSlider())
    if (m_hShown && !m_hOverlay) s.height -= h->GetPrefSize().height;
  return s;
}

// An override of -1 means that the body's preferred size counts; 0 is already an override. Overlay
// sliders add their size only where the content at least fills the viewport, so short content
// stays short.
SSize CControlFrame::GetVSize() const {
  if (!m_body) return SSize{m_contentW, m_contentH};
  SSize s = m_body->GetPrefSize();
  if (m_contentW >= 0) s.width = m_contentW;
  if (m_contentH >= 0) s.height = m_contentH;
  const SSize view = GetRSize();
  if (IVelmoraMobileGlyph* h = HSlider())
    if (s.width >= view.width && m_hShown && m_hOverlay) s.width += h->GetPrefSize().width;
  if (IVelmoraMobileGlyph* v = VSlider())
    if (s.height >= view.height && m_vShown && m_vOverlay) s.height += v->GetPrefSize().height;
  return s;
}

void CControlFrame::UpdateVHUsage() {
  const SRect inner = GetIRect(m_position);
  const SSize content = GetVSize();
  IVelmoraMobileGlyph* v = VSlider();
  IVelmoraMobileGlyph* h = HSlider();
  // Compared with the full inner rectangle, not with what GetRSize leaves, so the strip of one
  // slider does not by itself switch on the other. Content of exactly the inner size needs no
  // slider.
  m_vNeeded = v && content.height > inner.bottom - inner.top;
  m_hNeeded = h && content.width > inner.right - inner.left;
  m_vShown = m_vNeeded || (v && m_scrollAlways);
  m_hShown = m_hNeeded || (h && m_scrollAlways);
}

void CControlFrame::UpdateSlidersAndBody() {
  if (!m_body) return;
  const SRect inner = GetIRect(m_position);
  UpdateVHUsage();
  const SSize content = GetVSize();
  IVelmoraMobileGlyph* v = VSlider();
  IVelmoraMobileGlyph* h = HSlider();
  int32_t w = 0, hh = 0;
  if (v) {
    v->HideGlyph(CallbackFacet(), m_vNeeded ? m_hidden : true, true);
    if (m_vNeeded) w = v->GetPrefSize().width;
  }
  if (h) {
    h->HideGlyph(CallbackFacet(), m_hNeeded ? m_hidden : true, true);
    if (m_hNeeded) hh = h->GetPrefSize().height;
  }
  if (v) v->SetPosition(SRect{inner.right - w, inner.top, inner.right, inner.bottom - hh}, m_hidden);
  if (h) h->SetPosition(SRect{inner.left, inner.bottom - hh, inner.right - w, inner.bottom}, m_hidden);
  const SSize view = GetRSize();
  // The outer max wins when the content is smaller than the viewport: 100 against 300 gives
  // min(m_x, -200) and then 0. With 1000 against 300 an offset of 900 is cut to 700. Callers can
  // therefore store an unchecked offset and leave the limits to this step.
  m_x = std::max(0, std::min(m_x, content.width - view.width));
  m_y = std::max(0, std::min(m_y, content.height - view.height));
  m_body->SetPosition(SRect{inner.left - m_x, inner.top - m_y, inner.left - m_x + content.width,
                            inner.top - m_y + content.height},
                      m_hidden);
  if (v && m_vNeeded) {
    TellInt(v, u"vertical.weight", view.height);
    TellInt(v, u"vertical.duration", content.height);
    TellInt(v, u"vertical.step", m_step);
    TellInt(v, u"vertical.position", m_y);
  }
  if (h && m_hNeeded) {
    TellInt(h, u"horizontal.weight", view.width);
    TellInt(h, u"horizontal.duration", content.width);
    TellInt(h, u"horizontal.step", m_step);
    TellInt(h, u"horizontal.position", m_x);
  }
}

void CControlFrame::Resize(const SRect& newRect, const SRect&) {
  m_dragDistance = 0;
  UpdateSlidersAndBody();
  if (m_ground) m_ground->SetPosition(newRect, m_hidden);
}

// ---- scrolling ----

void CControlFrame::ChangePosition(bool) {
  if (!m_body) return;
  const SRect inner = GetIRect(m_position);
  const SSize viewSize = GetRSize();
  const SRect view{inner.left, inner.top, inner.left + viewSize.width, inner.top + viewSize.height};
  const bool pixels = m_optimizeMove && !(m_moveOrientation == 2 && m_vNeeded) && !(m_moveOrientation == 1 && m_hNeeded);
  if (pixels) {
    const SRect old = m_body->GetPosition();
    UpdateSlidersAndBody();
    if (m_callback) MoveRect2(old, m_body->GetPosition().TopLeft(), view);
    return;
  }
  if (m_callback && !m_accelerated) m_callback->Update(GlyphFacet());
  UpdateSlidersAndBody();
  if (m_callback && !m_accelerated) {
    const SRect area = m_body->GetPosition() * view;
    if (!IsEmpty(area)) m_callback->Invalidate(GlyphFacet(), &area);
  }
}

// Returns -1 for a name or value type it does not know, which lets a derived class try the name
// next. The offset is stored unchecked and limited in the layout that ChangePosition runs.
int CControlFrame::UpdateLocalProperty(IVelmoraMobilePropertyListener*, IUString* name, IVelmoraObject* value) {
  VVelmoraInt v = VVelmoraInt::Query(value);
  if (!v) return -1;
  if (Named(name, u"vertical.position"))
    m_y = int32_t(v->GetValue());
  else if (Named(name, u"horizontal.position"))
    m_x = int32_t(v->GetValue());
  else
    return -1;
  ChangePosition(true);
  return 0;
}

int CControlFrame::MoveRect(IVelmoraMobileGlyph* child, const SRect& source, const SPoint& destination) {
  if (!child || child != m_body.get()) return CMobileGlyphParent::MoveRect(child, source, destination);
  // Pixels the body moves stay inside the visible part of the viewport.
  const SRect inner = GetIRect(m_position);
  const SSize view = GetRSize();
  const SRect clip = SRect{inner.left, inner.top, inner.left + view.width, inner.top + view.height} *
                     m_body->GetPosition();
  MoveRect2(source, destination, clip);
  return -1;
}

// ---- drags ----

int CControlFrame::TryMove(IVelmoraMobileGlyph* child, const SRect& proposed) {
  if (!m_dragMode || m_noDrag || !child || child != m_body.get()) return -1;
  const SRect old = m_body->GetPosition();
  // Content pulled 12 px down lowers the vertical offset by 12, hence the minus signs below.
  const int32_t dx = proposed.left - old.left, dy = proposed.top - old.top;
  m_x -= dx;
  m_y -= dy;
  ChangePosition(true);
  // A step without movement returns before the time stamp is renewed, so a finger held still lets
  // the fling window run out.
  if (dx == 0 && dy == 0) return 1;
  m_dragDistance += std::abs(dx) + std::abs(dy);
  const int64_t now = VelmoraGlobalTime();
  // The cap keeps the product below within 64 bits; without it the first step, measured from a
  // zero m_lastDrag, could overflow.
  const int64_t dt = std::min<int64_t>(now - m_lastDrag, 2147483647);
  // Clock ticks to milliseconds: 429496 / 2^32 is just under 1/10000. It rounds down, so 250000
  // ticks, exactly 25 ms, give 24.
  const int64_t ms = (dt * 429496) >> 32;
  int64_t mv = 0, mh = 0;
  if (ms > 0) {
    mv = -(int64_t(dy) * 1000 / ms);
    mh = -(int64_t(dx) * 1000 / ms);
  }
  // The sign comes from the new measurement, the size from the larger of the two. With 25 ms
  // passed, a stored 1500 decays to 1000; a measured -600 then gives -1000, and a measured 0 gives
  // 0.
  auto keep = [&](int64_t measured, int32_t stored) {
    const int64_t decayed = std::llabs(int64_t(stored) * (75 - ms) / 75);
    const int64_t s = measured > 0 ? 1 : (measured < 0 ? -1 : 0);
    return int32_t(s * std::max<int64_t>(std::llabs(measured), decayed));
  };
  // The first step of a drag lands here as well once the clock is past 150 ms, since FreeMove set
  // m_lastDrag to 0; a speed therefore needs at least two steps.
  if (ms >= 150) {
    m_vSpeed = m_hSpeed = 0;
  } else if (ms >= 75) {
    m_vSpeed = int32_t(mv);
    m_hSpeed = int32_t(mh);
  } else {
    m_vSpeed = keep(mv, m_vSpeed);
    m_hSpeed = keep(mh, m_hSpeed);
  }
  m_lastDrag = now;
  return 0;
}

// Answers -1 outside drag mode, 0 if at least one slider was sent an impulse and 1 if the content
// simply stays where it is.
int CControlFrame::FreeMove(IVelmoraMobileGlyph*, const SRect&) {
  if (!m_dragMode) return -1;
  int result = 1;
  if (VelmoraGlobalTime() - m_lastDrag < kFlingWindow) {
    if (m_vNeeded && m_vSpeed != 0) {
      TellInt(VSlider(), u"vertical.impulse", m_vSpeed);
      result = 0;
    }
    if (m_hNeeded && m_hSpeed != 0) {
      TellInt(HSlider(), u"horizontal.impulse", m_hSpeed);
      result = 0;
    }
  }
  m_lastDrag = 0;
  return result;
}

// ---- pointer ----

int CControlFrame::OnAction(SPoint point, SInterAction action) {
  const bool primary = (action.button & 1) != 0;
  const bool release = action.kind == kGlyphActionRelease;
  // The release flag was taken before the action is rewritten, so the distance is still cleared
  // below. Exactly 10 px still counts as a click.
  if (release && primary && m_dragDistance > 10) {
    // Dragged: the children see the pointer leave instead of a click.
    action = SInterAction(kGlyphActionLeave, action.button);
  } else if (m_dragMode && action.kind == kGlyphActionPress && primary && Contains(m_bound, point)) {
    // A running fling stops under the finger.
    if (m_hNeeded) Tell(HSlider(), u"horizontal.stop", nullptr);
    if (m_vNeeded) Tell(VSlider(), u"vertical.stop", nullptr);
  }
  int result = 0;
  // A child that holds the pointer keeps receiving events outside the action rectangle, otherwise
  // it would miss its release or leave.
  if (PointerChild() || Contains(GetARect(m_position), point)) result = CMobileGlyphParent::OnAction(point, action);
  // The distance counts from the last release.
  if (action.kind == kGlyphActionLeave || release) m_dragDistance = 0;
  return result;
}

// The base call may show the sliders along with the other children, so sliders of axes that do not
// scroll are hidden again afterwards.
void CControlFrame::HideGlyph(IVelmoraMobileGlyphCallback* caller, bool hide, bool flag) {
  CMobileGlyphParent::HideGlyph(caller, hide, flag);
  if (caller != m_callback) return;
  if (IVelmoraMobileGlyph* v = VSlider()) v->HideGlyph(CallbackFacet(), m_hidden || !m_vNeeded, flag);
  if (IVelmoraMobileGlyph* h = HSlider()) h->HideGlyph(CallbackFacet(), m_hidden || !m_hNeeded, flag);
}

// ---- painting ----

int CControlFrame::OnPaint(IVelmoraCanvas* canvas, SPoint origin, const SRect* dirty) {
  return OnPaintInt(canvas, origin, dirty, nullptr);
}

int CControlFrame::OnPaintBody(IVelmoraCanvas* canvas, SPoint origin, const SRect* dirty) {
  return m_body ? m_body->OnPaint(canvas, origin, dirty) : 1;
}

// The child passed as skip is left out; null paints them all. The base is asked a second time with
// the area already cut to the frame.
int CControlFrame::OnPaintInt(IVelmoraCanvas* canvas, SPoint origin, const SRect* dirty, IVelmoraMobileGlyph* skip) {
  const int missed = CMobileGlyphPosition::OnPaint(canvas, origin, dirty);
  if (missed != 0) return missed;
  const SRect area = (dirty ? *dirty : m_bound) * m_position;
  if (IsEmpty(area)) return 0;
  const int again = CMobileGlyphPosition::OnPaint(canvas, origin, &area);
  if (again != 0) return again;
  int result = 0;
  bool negative = false;
  for (const VVelmoraMobileGlyph& c : Children()) {
    if (c.get() == skip) continue;
    int r;
    if (c.get() == m_body.get()) {
      // Only the body is cropped to the inner rectangle, as it may be larger and is shifted by the
      // offset.
      CAutoCrop crop(canvas, origin, nullptr);
      crop.Narrow(GetIRect(m_position));
      r = OnPaintBody(canvas, origin, &area);
    } else {
      r = c->OnPaint(canvas, origin, &area);
    }
    // The first negative result is kept; without one the last child's result counts. Results 0,
    // -5, 0 return -5.
    if (!negative) result = r;
    if (r < 0) negative = true;
  }
  return result;
}
