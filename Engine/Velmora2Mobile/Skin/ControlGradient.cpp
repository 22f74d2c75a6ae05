/*
 * Fills a rectangle with a gradient between four corner colours that come from the skin and are
 * copied from prototype to clone. LoadGlyphStyle sets the fields and OnPaint hands them unchanged
 * to the canvas. GetGlyphAt and CheckPaint decide from the same fields whether a point hits the
 * gradient and whether the area behind it still has to be painted.
 */
#include "Engine/Velmora2Mobile/Skin/ControlGradient.h"

#include <algorithm>

using namespace glyph_rect;

// Clamping comes before narrowing: 300 becomes 255 and -5 becomes 0, where a bare cast to uint8_t
// would wrap them to 44 and 251. The pixel is initialised in the order blue, green, red, alpha.
SRGBColor SkinColorToPixel(const SRGB16Color& c) {
  auto byte = [](int16_t v) { return uint8_t(std::clamp<int>(v, 0, 255)); };
  return SRGBColor{byte(c.b), byte(c.g), byte(c.r), byte(c.a)};
}

CControlGradient::CControlGradient(CControlGradient* prototype) : CMobileGlyphPosition(prototype) {
  if (!prototype) return;
  m_topLeft = prototype->m_topLeft;
  m_topRight = prototype->m_topRight;
  m_bottomLeft = prototype->m_bottomLeft;
  m_bottomRight = prototype->m_bottomRight;
  m_radius = prototype->m_radius;
  m_alpha = prototype->m_alpha;
  m_antialias = prototype->m_antialias;
}

int CControlGradient::OnAction(SPoint point, SInterAction action) { return OnActionNormal(point, action); }

VVelmoraMobileGlyph CControlGradient::GetGlyphAt(SPoint point) {
  const SRGBColor none{};
  if (!Contains(m_position, point)) return VVelmoraMobileGlyph();
  // One corner that differs from zero is enough to make the whole rectangle hit.
  if (m_topLeft == none && m_topRight == none && m_bottomLeft == none && m_bottomRight == none)
    return VVelmoraMobileGlyph();
  return VVelmoraMobileGlyph(GlyphFacet());
}

// With bounds 0 to 100 on both axes, a dirty square 10 to 50 gives 0 and one from 90 to 110 gives
// 1. A null dirty rectangle gives 1.
int CControlGradient::CheckPaint(const SRect* dirty) {
  if (m_alpha || m_antialias || m_radius != 0 || !dirty) return 1;
  const bool inside = m_bound.left <= dirty->left && m_bound.top <= dirty->top && dirty->right <= m_bound.right &&
                      dirty->bottom <= m_bound.bottom;
  return inside ? 0 : 1;
}

int CControlGradient::OnPaint(IVelmoraCanvas* canvas, SPoint origin, const SRect* dirty) {
  // Any non-zero result of the base class ends the painting, not just a negative one.
  if (const int r = CMobileGlyphPosition::OnPaint(canvas, origin, dirty)) return r;
  if (!canvas) return -1;
  const SRect area = Offset(m_position, -origin.x, -origin.y);
  // Subtracting the origin gives canvas coordinates: a left edge of 120 with origin 100 is drawn
  // at 20. Without a dirty rectangle the clip is the whole area.
  SRect clip = dirty ? Offset(*dirty, -origin.x, -origin.y) : area;
  return canvas->DrawGradient(area, m_topLeft, m_topRight, m_bottomLeft, m_bottomRight, &clip, m_radius, m_alpha,
                              m_antialias);
}

int CControlGradient::LoadGlyphStyle(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) {
  const int base = CMobileGlyphPosition::LoadGlyphStyle(element, server);
  if (base < 0) return base;
  XRESULT result(base);
  VUString tl = server->GetParameter(element, u"tl", &result);
  m_topLeft = SkinColorToPixel(server->GetColor(tl, &result));
  // Only tl reports a missing attribute through result; the other three pass nullptr because their
  // absence just selects a default.
  VUString tr = server->GetParameter(element, u"tr", nullptr);
  VUString bl = server->GetParameter(element, u"bl", nullptr);
  VUString br = server->GetParameter(element, u"br", nullptr);
  m_topRight = tr ? SkinColorToPixel(server->GetColor(tr, &result)) : m_topLeft;
  m_bottomLeft = bl ? SkinColorToPixel(server->GetColor(bl, &result)) : m_topLeft;
  // m_topRight must already be set here, since it is the default. With only tl red and tr blue,
  // the bottom corners become red and blue as well.
  m_bottomRight = br ? SkinColorToPixel(server->GetColor(br, &result)) : m_topRight;
  m_radius = server->GetInt(element, u"round", 0, nullptr, true);
  m_alpha = server->GetBool(element, u"alpha", false, nullptr);
  m_antialias = server->GetBool(element, u"antialiasing", false, nullptr);
  return result;
}

VVelmoraMobileStyle CControlGradient::CloneStyle() {
  return VVelmoraMobileStyle(VelmoraNew<CControlGradient>(this));
}
