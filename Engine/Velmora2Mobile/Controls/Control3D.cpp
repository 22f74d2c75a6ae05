/*
 * Draws the rendered children as one picture spread over four corner points. Resize computes the
 * corners from the grids, lays out the children and refreshes the buffer; Move only shifts what
 * Resize computed. OnPaint brings the buffer up to date and hands it to the canvas with the
 * corners made relative to the paint origin. Bounds and invalidation follow the corners, which may
 * lie outside the control's rectangle.
 */
#include "Engine/Velmora2Mobile/Controls/Control3D.h"

#include <algorithm>

#include "Engine/API/IVelmoraCanvas.h"
#include "Engine/API/IVelmoraDIB.h"
#include "Engine/Velmora2Mobile/Skin/AutoCrop.h"

namespace {

enum { kTL = 0, kTR = 1, kBL = 2, kBR = 3 };

// fx and fy count in 1/256 of the rectangle's size. With left 10, width 200, x 5 and fx 128 the
// point lies at 10 + 5 + 100 = 115. The product is taken in 64 bits so that a large size cannot
// overflow it.
SPoint GridPoint(const SRect& r, const SAnchorPoint& g) {
  const int32_t w = r.right - r.left, h = r.bottom - r.top;
  return SPoint{r.left + g.x + int32_t((int64_t(g.fx) * w) >> 8), r.top + g.y + int32_t((int64_t(g.fy) * h) >> 8)};
}

}  // namespace

CControl3D::CControl3D() { SetUpdateMode(true, nullptr, nullptr, nullptr); }

CControl3D::CControl3D(CControl3D* prototype) : CControlTranslator(prototype) {
  SetUpdateMode(true, nullptr, nullptr, nullptr);
  if (!prototype) return;
  // Only the grids are copied, not m_points: a clone has no corners of its own until its first
  // Resize.
  for (int i = 0; i < 4; ++i) m_grids[i] = prototype->m_grids[i];
  m_vertical = prototype->m_vertical;
  m_bufferActive = prototype->m_bufferActive;
}

CControl3D::~CControl3D() = default;

VVelmoraMobileStyle CControl3D::CloneStyle() { return VVelmoraMobileStyle(VelmoraNew<CControl3D>(this)); }

int CControl3D::LoadGlyphStyle(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) {
  const int base = CControlTranslator::LoadGlyphStyle(element, server);
  if (base < 0) return base;
  XRESULT result;
  const int scale = server->GetInt(element, u"scale2", 0, nullptr, false);
  const char16_t* names[4] = {u"tl", u"tr", u"bl", u"br"};
  for (int i = 0; i < 4; ++i)
    if (VUString text = server->GetParameter(element, names[i], nullptr))
      m_grids[i] = server->GetPointGrid(text, &result, scale);
  if (result < 0) return result;
  VUString orientation = element->GetParameter(u"orientation");
  m_vertical = orientation && UView(orientation) == u"vertical";
  m_bufferActive = true;
  return base;
}

SRect CControl3D::Layout() const {
  return SRect{m_position.left, m_position.top, m_position.left + m_prefSize.width,
               m_position.top + m_prefSize.height};
}

void CControl3D::Resize(const SRect&, const SRect&) {
  // The corners scale with the actual rectangle, while the children below are laid out at the
  // preferred size, so a larger control stretches the picture and not the layout.
  for (int i = 0; i < 4; ++i) m_points[i] = GridPoint(m_position, m_grids[i]);
  const SRect layout = Layout();
  for (const VVelmoraMobileGlyph& c : Children())
    if (c->SetPosition(c->GetPrefPosition(layout), m_hidden) < 0) break;
  if (CreateCanvas()) UpdateCanvas(&layout);
}

void CControl3D::Move(const SRect& newRect, const SRect& oldRect) {
  const int dx = newRect.left - oldRect.left, dy = newRect.top - oldRect.top;
  for (SPoint& p : m_points) p = SPoint{p.x + dx, p.y + dy};
  // The children follow, so the buffer keeps its origin at the control's top-left.
  CMobileGlyphParent::Move(newRect, oldRect);
}

SRect CControl3D::CalcBoundRectInt() {
  // Starts from a real corner, since starting from zero would pull the parent's origin into the
  // bounds. The grids may place the corners in any order, hence the minimum and maximum over all
  // four.
  SRect b{m_points[kTL].x, m_points[kTL].y, m_points[kTL].x, m_points[kTL].y};
  for (int i : {kBL, kTR, kBR}) {
    b.left = std::min(b.left, m_points[i].x);
    b.top = std::min(b.top, m_points[i].y);
    b.right = std::max(b.right, m_points[i].x);
    b.bottom = std::max(b.bottom, m_points[i].y);
  }
  return b;
}

int CControl3D::InvalidateAccelerated(const SRect*) {
  if (!m_callback) return 0;
  // The changed rectangle is in flat coordinates and does not say where it lands on the plane, so
  // the whole bound is invalidated.
  const SRect bound = m_bound;
  return m_callback->Invalidate(GlyphFacet(), &bound);
}

int CControl3D::OnPaint(IVelmoraCanvas* canvas, SPoint origin, const SRect* dirty) {
  const int missed = CMobileGlyphPosition::OnPaint(canvas, origin, dirty);
  if (missed != 0) return missed;
  UpdateRects();
  if (!m_backBuffer || !canvas) return 0;
  VVelmoraDIB picture = VVelmoraDIB::Query(m_backBuffer.Object());
  if (!picture) return 0;
  CAutoCrop crop(canvas, origin, dirty);
  const SRect part{0, 0, m_backBuffer->GetWidth(), m_backBuffer->GetHeight()};
  const SPoint* p = m_points;
  if (m_vertical)
    return canvas->Draw3DPlaneV(SPoint{(p[kTL].x + p[kBL].x) / 2 - origin.x, p[kTL].y - origin.y},
                                p[kBL].y - p[kTL].y,
                                SPoint{(p[kTR].x + p[kBR].x) / 2 - origin.x, p[kTR].y - origin.y},
                                p[kBR].y - p[kTR].y, picture.get(), part);
  return canvas->Draw3DPlaneH(SPoint{p[kTL].x - origin.x, (p[kTL].y + p[kTR].y) / 2 - origin.y},
                              p[kTR].x - p[kTL].x,
                              SPoint{p[kBL].x - origin.x, (p[kBL].y + p[kBR].y) / 2 - origin.y},
                              p[kBR].x - p[kBL].x, picture.get(), part);
}
