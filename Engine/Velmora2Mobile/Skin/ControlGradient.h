// CControlGradient (skin tag "gradient", module "ControlGradient", control kind 2): a
// leaf that fills its position rectangle with a four-corner colour gradient, optionally
// with rounded corners (round, scaled by the skin), blended over what lies behind (alpha)
// and with smoothed round ends (antialiasing).
//
// Skin attributes: tl (required), tr (default tl), bl (default tl), br (default tr, so tl
// with tr is a horizontal gradient and a vertical one needs tl, bl and br), round, alpha,
// antialiasing. Colour components are clamped to 0 .. 255. No run-time properties.
//
// Without alpha, antialiasing and rounding the gradient replaces what lies behind it, so
// it covers a dirty rectangle inside it (CheckPaint 0) whatever its colours' alpha bytes.
// A gradient whose four colours are all 0 lets GetGlyphAt fall through.
#pragma once

#include "Engine/API/IVelmoraCanvas.h"
#include "Engine/Velmora2Mobile/Skin/MobileGlyphPosition.h"

class CControlGradient : public CMobileGlyphPosition {
 public:
  CControlGradient() = default;
  explicit CControlGradient(CControlGradient* prototype);

  int OnAction(SPoint point, SInterAction action) override;
  VVelmoraMobileGlyph GetGlyphAt(SPoint point) override;
  int OnPaint(IVelmoraCanvas* canvas, SPoint origin, const SRect* dirty) override;
  int CheckPaint(const SRect* dirty) override;
  int LoadGlyphStyle(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) override;
  VVelmoraMobileStyle CloneStyle() override;
  const char16_t* GetTagName() override { return u"gradient"; }
  const char* GetModuleName() override { return "ControlGradient"; }

  SRGBColor TopLeft() const { return m_topLeft; }
  SRGBColor TopRight() const { return m_topRight; }
  SRGBColor BottomLeft() const { return m_bottomLeft; }
  SRGBColor BottomRight() const { return m_bottomRight; }
  int Radius() const { return m_radius; }
  bool IsAlpha() const { return m_alpha; }
  bool IsAntialiased() const { return m_antialias; }

 private:
  SRGBColor m_topLeft, m_topRight, m_bottomLeft, m_bottomRight;
  int32_t m_radius = 0;
  bool m_alpha = false;
  bool m_antialias = false;
};

// A skin colour (four signed 16-bit components) as a pixel, each component clamped to
// 0 .. 255.
SRGBColor SkinColorToPixel(const SRGB16Color& c);
