// CControlText (skin tag "text", module "ControlText", control kind 4): a leaf that shows
// a text in one font and colour, aligned in its position rectangle and broken into lines
// by one of four wrap modes (TextWrap.h), optionally on a background colour, with a
// one-pixel drop shadow, and with an alpha treatment for transparent surfaces.
//
// Skin attributes: font and color (required), background, shadow (default: the
// background, which means no separate shadow), halign ("center", "justify", "right"),
// valign ("middle", "bottom"), wrap ("none", "force", "forceHeight"; default by
// paragraph), forceAlpha ("%N": the text's brightness becomes alpha, scaled by N %, and
// the pixels take the text colour; any other value: the text block takes the alpha of
// what lies under its middle), defaultValue (backslash-n a line feed, two backslashes
// one; defines replaced).
//
// Properties: <property>.text (a text; longer than 4,096 units cut, on a code-point
// boundary; anything else clears it) and <property>.color (an integer 0xAARRGGBB). An
// unchanged text or colour causes no repaint.
//
// The preferred size is derived: widest line + 1 by lines x font height + 1; the bound is
// that block placed by the alignments ("justify" centres the block but starts every line
// at its left edge). Lines are built again only when the text changes or the glyph's size
// does. No lock: the user-interface thread only.
#pragma once

#include <vector>

#include "Engine/API/IVelmoraCanvas.h"
#include "Engine/API/IVelmoraMobileSkinControls.h"
#include "Engine/Velmora2Mobile/Skin/MobileGlyphPosition.h"
#include "Engine/Velmora2Mobile/Skin/TextWrap.h"

class CControlText
    : public CExtends1<CMobileGlyphPosition, IVelmoraMobileSkinFont, CVIDTemplate<GID_IVelmoraMobileSkinFont>> {
 public:
  typedef CExtends1<CMobileGlyphPosition, IVelmoraMobileSkinFont, CVIDTemplate<GID_IVelmoraMobileSkinFont>> TBase;
  enum EHAlign { kLeft = 0, kCenter = 1, kJustify = 2, kRight = 3 };
  enum EVAlign { kTop = 0, kMiddle = 1, kBottom = 2 };
  // The longest text a property may set, in UTF-16 units.
  static constexpr int kMaxPropertyText = 4096;

  CControlText() = default;
  explicit CControlText(CControlText* prototype);
  ~CControlText() override;

  int OnAction(SPoint point, SInterAction action) override;
  SSize GetPrefSize() override;
  VVelmoraMobileGlyph GetGlyphAt(SPoint point) override;
  int OnPaint(IVelmoraCanvas* canvas, SPoint origin, const SRect* dirty) override;
  int LoadGlyphPosition(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) override;
  int LoadGlyphStyle(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) override;
  VVelmoraMobileStyle CloneStyle() override;
  const char16_t* GetTagName() override { return u"text"; }
  const char* GetModuleName() override { return "ControlText"; }
  VSmartTArray<VUString> GetPropertiesList() override;
  SRect CalcBoundRectInt() override;
  int UpdateProperty(IUString* name, IVelmoraObject* value) override;
  void Resize(const SRect& newRect, const SRect& oldRect) override;

  // IVelmoraMobileSkinFont
  VVelmoraFont GetFont() override { return m_font; }
  VUString GetText() override { return m_text; }

  // Builds the lines for the current size (forced: also when the size did not change).
  void DoWrap(bool forced);

  const std::vector<STextLine>& Lines() const { return m_lines; }
  SRGBColor Color() const { return m_color; }
  SRGBColor Background() const { return m_background; }
  SRGBColor ShadowColor() const { return m_shadow; }
  int ForcedAlpha() const { return m_forcedAlpha; }
  int HAlign() const { return m_halign; }
  int VAlign() const { return m_valign; }
  ETextWrapMode WrapMode() const { return m_wrap; }

 private:
  void LoadDefaultValue(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server);
  void PrintLines(IVelmoraCanvas* canvas, SPoint origin, const SRect& block, const SRect& clip, SRGBColor colour);

  VVelmoraFont m_font;
  VUString m_text;
  std::vector<STextLine> m_lines;
  SRect m_wrapped;
  int32_t m_forcedAlpha = -1;
  int32_t m_halign = kLeft;
  int32_t m_valign = kTop;
  ETextWrapMode m_wrap = eTextWrapParagraph;
  SRGBColor m_color, m_background, m_shadow;
  Var<IVelmoraDDBCanvas, CVIDTemplate<GID_IVelmoraDDBCanvas>> m_fontServer;
};
