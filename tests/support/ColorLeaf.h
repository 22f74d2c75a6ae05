// A glyph that is a rectangle of one colour (translucent colours blend), for the window
// root's tests and benches: it paints only the dirty part of its bound and says it covers
// a dirty rectangle inside its bound when it is opaque.
#pragma once

#include "Engine/API/IVelmoraCanvas.h"
#include "Engine/Velmora2Mobile/Skin/MobileGlyphPosition.h"

namespace velmora::test {

class ColorLeaf : public CMobileGlyphPosition {
 public:
  ColorLeaf() = default;
  explicit ColorLeaf(SRGBColor c) : colour(c) {}
  VVelmoraMobileStyle CloneStyle() override { return VVelmoraMobileStyle(); }
  const char16_t* GetTagName() override { return u"colorleaf"; }
  int OnPaint(IVelmoraCanvas* canvas, SPoint origin, const SRect* dirty) override {
    if (CMobileGlyphPosition::OnPaint(canvas, origin, dirty) != 0) return 1;
    const SRect area = glyph_rect::Offset(dirty ? m_bound * *dirty : m_bound, -origin.x, -origin.y);
    if (colour.a == 255)
      canvas->FillColor(area, colour);
    else
      canvas->FillColorAlpha(area, colour);
    return 0;
  }
  int CheckPaint(const SRect* d) override {
    return colour.a == 255 && d && m_bound.left <= d->left && m_bound.top <= d->top && d->right <= m_bound.right &&
                   d->bottom <= m_bound.bottom
               ? 0
               : 1;
  }
  SRGBColor colour{};
};

}  // namespace velmora::test
