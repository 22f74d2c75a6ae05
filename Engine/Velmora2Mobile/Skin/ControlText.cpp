/*
 * Breaks a text into lines, aligns the resulting block in the glyph's rectangle and paints it with
 * optional background, shadow and alpha effect. Loading a style sets the font, colours and modes
 * and then calls DoWrap, which derives the lines, the preferred size and the bound that painting
 * and hit tests read. Painting and size queries call DoWrap again, but it rebuilds only when the
 * size changed or it is forced. It does nothing until text, font and font server are present.
 */
#include "Engine/Velmora2Mobile/Skin/ControlText.h"

#include <algorithm>

#include "Engine/API/VelmoraBoxedValues.h"
#include "Engine/Velmora2Mobile/Skin/AutoCrop.h"
#include "Engine/Velmora2Mobile/Skin/ControlGradient.h"

using namespace glyph_rect;

namespace {

bool Is(IUString* s, std::u16string_view word) { return s && UView(s) == word; }

}  // namespace

// The lines and the size they were built for are not copied, so the copy depends on a later DoWrap
// for its own layout.
CControlText::CControlText(CControlText* prototype) : TBase(static_cast<CMobileGlyphPosition*>(prototype)) {
  if (!prototype) return;
  m_forcedAlpha = prototype->m_forcedAlpha;
  m_halign = prototype->m_halign;
  m_valign = prototype->m_valign;
  m_wrap = prototype->m_wrap;
  m_color = prototype->m_color;
  m_background = prototype->m_background;
  m_shadow = prototype->m_shadow;
  m_text = prototype->m_text;
  m_font = prototype->m_font;
  m_fontServer = prototype->m_fontServer;
}

CControlText::~CControlText() {
  m_fontServer = nullptr;
  m_lines.clear();
  m_text = nullptr;
  m_font = nullptr;
}

int CControlText::OnAction(SPoint point, SInterAction action) { return OnActionNormal(point, action); }

// Brings the lines up to date first, since the size is derived from them.
SSize CControlText::GetPrefSize() {
  DoWrap(false);
  return m_prefSize;
}

// Tests the text block, not the whole position rectangle, so empty space beside a short text is no
// hit.
VVelmoraMobileGlyph CControlText::GetGlyphAt(SPoint point) {
  return Contains(m_bound, point) ? VVelmoraMobileGlyph(GlyphFacet()) : VVelmoraMobileGlyph();
}

// Ignores its arguments: DoWrap reads the size from m_position, which must already hold the new
// rectangle.
void CControlText::Resize(const SRect&, const SRect&) { DoWrap(false); }

SRect CControlText::CalcBoundRectInt() {
  const int W = m_position.right - m_position.left, H = m_position.bottom - m_position.top;
  const int w = m_prefSize.width, h = m_prefSize.height;
  int dx = 0, dy = 0;
  // With a width of 100 and a block 41 wide, centring gives 59 / 2 = 29 and right alignment gives
  // 59.
  if (m_halign == kCenter || m_halign == kJustify)
    dx = (W - w) / 2;
  else if (m_halign == kRight)
    dx = W - w;
  if (m_valign == kMiddle)
    dy = (H - h) / 2;
  else if (m_valign == kBottom)
    dy = H - h;
  // A block larger than the glyph starts at its top-left corner and is cut at the other
  // edges, whatever the alignment: its beginning stays in view.
  const int left = m_position.left + std::max(dx, 0), top = m_position.top + std::max(dy, 0);
  return SRect{left, top, left + w, top + h};
}

void CControlText::DoWrap(bool forced) {
  if (!m_text || !m_font || !m_fontServer) return;
  const int W = m_position.right - m_position.left, H = m_position.bottom - m_position.top;
  // Compares sizes, not positions, so a glyph that merely moved keeps its lines. A changed text at
  // the same size therefore needs forced.
  if (!forced && W == m_wrapped.right - m_wrapped.left && H == m_wrapped.bottom - m_wrapped.top) return;
  IVelmoraDDBCanvas* server = m_fontServer.get();
  IVelmoraFont* font = m_font.get();
  // Captures plain pointers, which is enough because the members hold both objects while WrapText
  // runs.
  const TTextMeasure measure = [server, font](std::u16string_view s) {
    VUString text = UFromView(s);
    return server->GetTextWidth(font, text.get());
  };
  const int lineHeight = font->GetHeight();
  m_lines = WrapText(UView(m_text), m_wrap, STextWrapBox{W, H, lineHeight}, measure);
  m_wrapped = m_position;
  int widest = 0;
  for (const STextLine& l : m_lines) widest = std::max(widest, l.width);
  m_prefSize = SSize{widest + 1, lineHeight * int(m_lines.size()) + 1};
  m_bound = CalcBoundRectInt();
}

// Unescapes the raw attribute before translating it. Without the attribute the text already held
// stays.
void CControlText::LoadDefaultValue(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) {
  VUString raw = server->GetParameter(element, u"defaultValue", nullptr);
  if (!raw) return;
  m_text = server->Translate(UFromView(UnescapeSkinText(UView(raw))), true);
}

int CControlText::LoadGlyphPosition(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) {
  const int r = CMobileGlyphPosition::LoadGlyphPosition(element, server);
  // A default text on this element replaces the one already held; the base result is returned
  // either way.
  if (element && server) LoadDefaultValue(element, server);
  return r;
}

int CControlText::LoadGlyphStyle(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) {
  const int base = CMobileGlyphPosition::LoadGlyphStyle(element, server);
  if (base < 0) return base;
  // Font and colour lookups report into this result, while optional attributes are read with a
  // null result pointer. A failure does not stop the loading; it is returned at the end.
  XRESULT result(base);
  VUString font = server->GetParameter(element, u"font", &result);
  VUString color = server->GetParameter(element, u"color", &result);
  VUString background = server->GetParameter(element, u"background", nullptr);
  VUString shadow = server->GetParameter(element, u"shadow", nullptr);
  VUString halign = server->GetParameter(element, u"halign", nullptr);
  VUString valign = server->GetParameter(element, u"valign", nullptr);
  VUString wrap = server->GetParameter(element, u"wrap", nullptr);
  LoadDefaultValue(element, server);
  m_font = server->GetFont(font, &result);
  m_color = SkinColorToPixel(server->GetColor(color, &result));
  m_background = background ? SkinColorToPixel(server->GetColor(background, &result)) : SRGBColor{};
  // Falls back to m_background, which must therefore be set first. Equal colours mean no separate
  // shadow in PrintLines.
  m_shadow = shadow ? SkinColorToPixel(server->GetColor(shadow, &result)) : m_background;
  // For alignment and wrap, a missing or unknown word leaves the member as it was.
  if (Is(halign, u"center"))
    m_halign = kCenter;
  else if (Is(halign, u"justify"))
    m_halign = kJustify;
  else if (Is(halign, u"right"))
    m_halign = kRight;
  if (Is(valign, u"middle"))
    m_valign = kMiddle;
  else if (Is(valign, u"bottom"))
    m_valign = kBottom;
  if (Is(wrap, u"none"))
    m_wrap = eTextWrapNone;
  else if (Is(wrap, u"force"))
    m_wrap = eTextWrapForce;
  else if (Is(wrap, u"forceHeight"))
    m_wrap = eTextWrapForceHeight;
  // Selects the treatment in OnPaint: -1, used when the attribute is absent, means none, 0 takes
  // over the alpha beneath the text, and a positive value makes alpha from brightness.
  m_forcedAlpha = server->GetPercent(element, u"forceAlpha", -1, nullptr);
  m_fontServer = server->GetFontServer();
  // Comes last because it needs the font, the font server, the text and the wrap mode set above.
  DoWrap(true);
  return result;
}

VVelmoraMobileStyle CControlText::CloneStyle() { return VVelmoraMobileStyle(VelmoraNew<CControlText>(this)); }

VSmartTArray<VUString> CControlText::GetPropertiesList() {
  if (!m_propertyName) return VSmartTArray<VUString>(nullptr);
  VSmartTArray<VUString> names;
  if (names) {
    names->Add((m_propertyName + u".text").Object());
    names->Add((m_propertyName + u".color").Object());
  }
  return names;
}

int CControlText::UpdateProperty(IUString* name, IVelmoraObject* value) {
  if (ComparePropertyName(name, u".text")) {
    VUString text = VUString::Query(value);
    // Limits the length before the comparison, so sending the same overlong text again counts as
    // unchanged.
    if (text && text->GetLength() > kMaxPropertyText)
      text = UFromView(CutAtCodePoint(UView(text), size_t(kMaxPropertyText)));
    const bool same = (!text && !m_text) || (text && m_text && UView(text) == UView(m_text));
    if (same) return 0;
    // Called before and after the layout, so that it runs once with the old block's bound and once
    // with the new one.
    UpdateBoundAll(true);
    m_text = text;
    DoWrap(true);
    UpdateBoundAll(true);
    return 0;
  }
  if (ComparePropertyName(name, u".color")) {
    // A value that is not an integer is ignored and leaves the colour alone, unlike the text,
    // which is cleared.
    VVelmoraInt v = VVelmoraInt::Query(value);
    if (!v) return 0;
    const uint32_t c = uint32_t(v->GetValue());
    // Takes the bytes from the lowest up: 0x80FF4020 gives blue 0x20, green 0x40, red 0xFF and
    // alpha 0x80.
    const SRGBColor colour{uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)};
    if (colour == m_color) return 0;
    m_color = colour;
    UpdateBoundAll(true);
    return 0;
  }
  return -1;
}

int CControlText::OnPaint(IVelmoraCanvas* canvas, SPoint origin, const SRect* dirty) {
  if (const int r = CMobileGlyphPosition::OnPaint(canvas, origin, dirty)) return r;
  if (!canvas) return -1;
  const SRect position = Offset(m_position, -origin.x, -origin.y);
  CAutoCrop crop(canvas, origin, dirty);
  // DoWrap returns early on a null text and leaves the old lines in place, so this exit also keeps
  // a cleared text from being painted.
  if (!m_text) {
    if (m_background.a != 0) canvas->FillColor(position, m_background);
    return 0;
  }
  // Painted white when brightness is to become alpha; the real colour is put in by ChangeHue at
  // the end.
  const SRGBColor colour = m_forcedAlpha > 0 ? SRGBColor{255, 255, 255, 255} : m_color;
  // Must run before block is computed, because it may change m_bound.
  DoWrap(false);
  const SRect clip = Offset(dirty ? *dirty : m_bound, -origin.x, -origin.y);
  const SRect block = Offset(m_bound, -origin.x, -origin.y);
  int sampled = 255;
  // Reads the alpha before anything is painted here. A block from 10 to 50 across and 20 to 41
  // down is sampled at column 30, row 30; 255 remains if there is no such row or column.
  if (m_forcedAlpha == 0) {
    const int row = (block.top + block.bottom) / 2, column = (block.left + block.right) / 2;
    const SRGBColor* line = canvas->ScanLine(row);
    if (line && column >= 0 && column < canvas->GetWidth()) sampled = line[column].a;
  }
  CAutoCrop inner(canvas, origin, nullptr);
  // Cuts off the part of an oversized block that lies outside the glyph.
  inner.Narrow(m_position);
  if (m_background.a != 0) canvas->FillColor(position, m_background);
  PrintLines(canvas, origin, block, clip, colour);
  if (m_forcedAlpha > 0) {
    // From 2 pixels above and left of the block to 2 beyond it: the shadow and the blur's reach.
    const SRect area = SRect{block.left - 2, block.top - 2, block.right + 2, block.bottom + 2} * canvas->GetCropRect();
    if (!IsEmpty(area)) {
      // The order matters: brightness has to be turned into alpha while the text is still white,
      // before ChangeHue colours the pixels.
      canvas->AlphaBrightness(area, 0, 255);
      canvas->AlphaBlur(area, 1);
      canvas->AlphaMul(area, 512);
      canvas->AlphaMul(area, m_forcedAlpha);
      const SRGB16Color tint{m_color.b, m_color.g, m_color.r, m_color.a};
      canvas->ChangeHue(area, tint, tint, 128, 255);
    }
  } else if (m_forcedAlpha == 0) {
    const SRect area = block * canvas->GetCropRect();
    // Gives the whole block the alpha sampled before printing.
    if (!IsEmpty(area)) canvas->AlphaSolid(area, sampled);
  }
  return 0;
}

void CControlText::PrintLines(IVelmoraCanvas* canvas, SPoint origin, const SRect& block, const SRect& clip,
                              SRGBColor colour) {
  if (!m_font) return;
  const int lineHeight = m_font->GetHeight();
  const int W = m_position.right - m_position.left;
  const bool ground = m_background.a != 0;
  const bool ownShadow = !(m_shadow == m_background);
  int top = block.top;
  for (const STextLine& line : m_lines) {
    const int y = top;
    // Advanced before the skip below, so lines left out still take up their height.
    top += lineHeight;
    // The extra 2 pixels leave room for the shadow. With height 12 and a clip top of 40, a line at
    // 26 is skipped and one at 27 is printed.
    if (y + lineHeight + 2 <= clip.top || y >= clip.bottom) continue;
    int offset = block.left - (m_position.left - origin.x);
    // Each line is placed by its own width, not the block's: 41 in 100 starts at 50 - 20 = 30 when
    // centred and at 59 when right-aligned. Left and justified lines keep the block's left edge,
    // and a line that is too wide starts at 0.
    if (m_halign == kCenter)
      offset = std::max(W / 2 - line.width / 2, 0);
    else if (m_halign == kRight)
      offset = std::max(W - line.width, 0);
    const SPoint at{m_position.left - origin.x + offset, y};
    const SPoint shadowAt{at.x + 1, at.y + 1};
    VUString text = UFromView(line.text);
    if (ground) {
      if (!ownShadow) {
        canvas->PrintTextGround(at, m_font.get(), text.get(), colour, m_background, nullptr);
      } else {
        // The background is printed along with the shadow, and the text goes on top without one; a
        // background printed with the text would cover the shadow.
        canvas->PrintTextGround(shadowAt, m_font.get(), text.get(), m_shadow, m_background, nullptr);
        canvas->PrintText(at, m_font.get(), text.get(), colour, nullptr);
      }
    } else {
      if (ownShadow) canvas->PrintText(shadowAt, m_font.get(), text.get(), m_shadow, nullptr);
      canvas->PrintText(at, m_font.get(), text.get(), colour, nullptr);
    }
  }
}
