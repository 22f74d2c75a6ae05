/*
 * Resolves colour and percentage texts for the skin and derives new named colours from "color"
 * elements. LoadColor clears the error text, has Compute read the attributes through GetColor and
 * GetPercent, and stores the result with AddColor, so a later element can use an earlier colour by
 * name. Percentages are integers where 256 stands for %100. The helpers report failure only
 * through m_error, which keeps the first message, and LoadColor turns that into its return value.
 */
#include "Engine/Velmora2Mobile/Skin/MobileSkinColorBank.h"

#include <cstdint>

#include "Engine/Core/VelmoraStringComparator.h"
#include "Engine/Velmora2Mobile/Skin/SkinText.h"

namespace {

struct SNamedColour {
  const char16_t* name;
  uint32_t argb;
};

constexpr SNamedColour kNamedColours[] = {
    {u"(transparent)", 0x00000000u}, {u"(black)", 0xFF000000u}, {u"(blue)", 0xFF0000FFu},
    {u"(red)", 0xFFFF0000u},         {u"(magenta)", 0xFFFF00FFu}, {u"(green)", 0xFF00FF00u},
    {u"(cyan)", 0xFF00FFFFu},        {u"(yellow)", 0xFFFFFF00u}, {u"(white)", 0xFFFFFFFFu},
    {u"(gray)", 0xFF808080u},
};

// Alpha comes separately because v may carry none: "#FF8000" parses to 0x00FF8000, whose top byte
// would make the colour fully transparent.
SRGB16Color FromARGB(uint32_t v, int16_t alpha) {
  SRGB16Color c;
  c.b = int16_t(v & 0xFF);
  c.g = int16_t((v >> 8) & 0xFF);
  c.r = int16_t((v >> 16) & 0xFF);
  c.a = alpha;
  return c;
}

constexpr SRGB16Color kOpaqueBlack{0, 0, 0, 255};

// Signed 16-bit storage of an intermediate component (modulo 2^16).
int16_t Narrow(int64_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(v))); }

// floor(sqrt(a)) for a >= 0, exact over the whole 64-bit range used here.
int64_t FloorSqrt(int64_t a) {
  // Finds the root one binary digit at a time, with bit stepping down through powers of four. For
  // a = 10, bit starts at 4: n becomes 6 and r 4; at bit 1, n becomes 1 and r 3, which is the
  // result.
  if (a <= 0) return 0;
  uint64_t r = 0;
  uint64_t bit = uint64_t(1) << 62;
  uint64_t n = uint64_t(a);
  while (bit > n) bit >>= 2;
  while (bit) {
    if (n >= r + bit) {
      n -= r + bit;
      r = (r >> 1) + bit;
    } else {
      r >>= 1;
    }
    bit >>= 2;
  }
  return int64_t(r);
}

// The weights add up to 256, so a grey keeps its own value: 255, 255, 255 gives 255.
int Luma(int r, int g, int b) { return (77 * r + 150 * g + 29 * b) >> 8; }

}  // namespace

CMobileSkinColorBank::CMobileSkinColorBank() : m_colours(VelmoraCreate) {
  if (m_colours) {
    Var<IUStringComparator, CVIDTemplate<GID_IUStringComparator>> comparator(VelmoraCreate);
    m_colours->SetKeyComparator(comparator.get());
  }
}

void CMobileSkinColorBank::SetErrorOnce(const VUString& message) {
  if (m_error.Length() == 0) m_error = message;
}

// The first character picks the syntax. A "(" text that is not in the table still falls through to
// the bank lookup, while a "#" text counts as found whatever its digits are and never reaches the
// bank.
SRGB16Color CMobileSkinColorBank::GetColor(IUString* text, VUString* error) {
  SRGB16Color result;
  bool found = false;
  if (text && text->m_iLength > 0) {
    const char16_t* t = text->m_pText;
    if (t[0] == u'(') {
      for (const SNamedColour& n : kNamedColours) {
        if (CStringOperator::UCompareBuffer(t, text->m_iLength, n.name, -1) == 0) {
          result = FromARGB(n.argb, int16_t(n.argb >> 24));
          found = true;
          break;
        }
      }
    } else if (t[0] == u'#') {
      VUString hex = VUString(CWrapUString(u"0x") + CWrapUString(t + 1, text->m_iLength - 1));
      const uint32_t v = CStringOperator::ToU32(hex.Text());
      // The length includes the "#": "#FF8000" has 7 units and becomes opaque, "#80FF8000" has 9
      // and takes alpha 0x80 from the top byte.
      result = FromARGB(v, text->m_iLength >= 8 ? int16_t(v >> 24) : int16_t(255));
      found = true;
    }
  }
  if (!found && text && m_colours) {
    VVelmoraObject body = m_colours->FindBody(VelmoraToObject(text));
    if (body) {
      result = static_cast<CColorBody*>(body.get())->m_colour;
      found = true;
    }
  }
  if (!found) {
    result = SRGB16Color{};
    SetErrorOnce(SkinMessage("ColorNotDefined", u"Color isn't defined", u"< ", text, u">"));
  }
  if (error) *error = m_error;
  return result;
}

int CMobileSkinColorBank::GetPercent(IUString* text, VUString* error) {
  int value = 0;
  if (text && text->m_iLength > 0 && text->m_pText[0] == u'%') {
    const int64_t n = CStringOperator::ToI32(text->m_pText + 1);
    // The division truncates: "%50" gives 128, "%33" gives 84. Values above %100 or below zero are
    // passed on unclamped.
    value = int(n * 256 / 100);
  } else {
    SetErrorOnce(SkinMessage("PercentSyntaxError", u"Percent Syntax Error", u" <", text, u">"));
  }
  if (error) *error = m_error;
  return value;
}

int CMobileSkinColorBank::AddColor(IUString* name, SRGB16Color colour) {
  if (!m_colours || !name) return -1;
  // A name is never overwritten; a duplicate leaves the first colour in place and records an
  // error.
  if (m_colours->FindBody(VelmoraToObject(name))) {
    SetErrorOnce(SkinMessage("ColorAlreadyDefined", u"Color is already defined", u"< ", name, u">"));
    return -1;
  }
  CColorBody* body = VelmoraNew<CColorBody>(colour);
  if (!body) return -1;
  VVelmoraObject hold(VelmoraToObject(body));
  return m_colours->AddRecord(VelmoraToObject(name), hold.get());
}

int CMobileSkinColorBank::RemoveColor(IUString* name) {
  if (!m_colours || !name) return -1;
  return m_colours->DeleteRecord(VelmoraToObject(name));
}

int CMobileSkinColorBank::Clean() { return m_colours ? m_colours->Clean() : -1; }

int CMobileSkinColorBank::CreateMark() { return m_colours ? m_colours->CreateMark() : -1; }

int CMobileSkinColorBank::BackToMark(int mark) { return m_colours ? m_colours->BackToMark(mark) : -1; }

VVelmoraEnumerator CMobileSkinColorBank::GetColors() {
  return m_colours ? m_colours->EnumerateKeys(false) : VVelmoraEnumerator();
}

int16_t CMobileSkinColorBank::CalculateColorComponent(int c, int luma, int saturation, int contrast, int plus,
                                                      int brightness, int minus) {
  // Saturation moves the component away from or towards luma, contrast multiplies the result, and
  // brightness is an offset around 256. With all three at 256 and no plus or minus, inner is 256 *
  // c, scaled is c and the 256s cancel, so c comes back unchanged. Saturation 0 gives the luma
  // itself; brightness %150 (384) adds 128.
  const int64_t inner = int64_t(saturation) * (int64_t(c) - luma) + int64_t(256) * luma;
  const int64_t scaled = (int64_t(contrast) * inner) >> 16;
  return Narrow(scaled + plus + brightness - minus - 256);
}

SRGB16Color CMobileSkinColorBank::ColorAttribute(IVelmoraXMLTag* element, const char16_t* name,
                                                 SRGB16Color fallback, bool* present) {
  VUString text = element->GetParameter(name, -1);
  if (present) *present = bool(text);
  // No error pointer is passed: a bad value leaves its message in m_error, where LoadColor finds
  // it after Compute.
  return text ? GetColor(text.get(), nullptr) : fallback;
}

int CMobileSkinColorBank::PercentAttribute(IVelmoraXMLTag* element, const char16_t* name, int fallback,
                                           bool* present) {
  VUString text = element->GetParameter(name, -1);
  if (present) *present = bool(text);
  return text ? GetPercent(text.get(), nullptr) : fallback;
}

SRGB16Color CMobileSkinColorBank::Compute(IVelmoraXMLTag* element) {
  const SRGB16Color base = ColorAttribute(element, u"base", kOpaqueBlack, nullptr);
  // Falling back to base makes merge harmless when base2 is absent, since mixing a colour with
  // itself changes nothing.
  const SRGB16Color base2 = ColorAttribute(element, u"base2", base, nullptr);
  const int merge = PercentAttribute(element, u"merge", 0, nullptr);
  const int saturation = PercentAttribute(element, u"saturation", 256, nullptr);
  const int contrast = PercentAttribute(element, u"contrast", 256, nullptr);
  const int brightness = PercentAttribute(element, u"brightness", 256, nullptr);
  const SRGB16Color plus = ColorAttribute(element, u"plus", kOpaqueBlack, nullptr);
  const SRGB16Color minus = ColorAttribute(element, u"minus", kOpaqueBlack, nullptr);
  bool hasSetBrightness = false, hasSetSaturation = false, hasAlpha = false;
  const int setBrightness = PercentAttribute(element, u"setBrightness", 0, &hasSetBrightness);
  const int setSaturation = PercentAttribute(element, u"setSaturation", 0, &hasSetSaturation);
  const int alpha = PercentAttribute(element, u"alpha", -1, &hasAlpha);

  // Mix of base and base2 by the merge weight.
  const int64_t w = merge <= 0 ? 0 : (int64_t(merge) * 256 > 65536 ? 65536 : int64_t(merge) * 256);
  // w is a 16.16 weight held within 0..65536. A merge of %50 is 128, so w is 32768 and components
  // 100 and 200 mix to 150.
  auto mix = [w](int16_t a, int16_t b) { return Narrow((int64_t(b) * w + int64_t(a) * (65536 - w)) >> 16); };
  int16_t b = mix(base.b, base2.b);
  int16_t g = mix(base.g, base2.g);
  int16_t r = mix(base.r, base2.r);
  const int16_t mixedAlpha = mix(base.a, base2.a);

  if (hasSetBrightness) {
    const int l = Luma(r, g, b);
    // Scales the colour so that its luma lands near setBrightness. For r 100, g 50, b 0 the luma
    // is 59; with %50 (128) they become 216, 108, 0, whose luma is 128. The floor of 1 avoids
    // dividing by zero for black, which stays black.
    const int64_t d = l >= 1 ? l : 1;
    b = Narrow(int64_t(b) * setBrightness / d);
    g = Narrow(int64_t(g) * setBrightness / d);
    r = Narrow(int64_t(r) * setBrightness / d);
  }

  // The grey test looks at base, not at the mixed colour, so a grey base skips this step even when
  // base2 brought in a hue.
  if (hasSetSaturation && (base.r != base.g || base.r != base.b)) {
    const int64_t u = (158 * int64_t(r) - 132 * int64_t(g) - 26 * int64_t(b)) >> 8;
    const int64_t v = (111 * int64_t(b) - 73 * int64_t(g) - 37 * int64_t(r)) >> 8;
    const int64_t y = 77 * int64_t(r) + 150 * int64_t(g) + 29 * int64_t(b);
    const int64_t n = FloorSqrt(u * u + v * v);
    if (n == 0) {
      r = g = b = Narrow(y >> 8);
    } else {
      // Rescales the chroma vector (u, v) to length setSaturation, keeping its direction and the
      // luma. Pure red has u 157, v -37 and n 161; with %50 (128) this gives u2 124 and v2 -29,
      // and then r 325, g 51, b 29. Components may leave 0..255 here and are not clamped.
      const int64_t u2 = u * setSaturation / n;
      const int64_t v2 = v * setSaturation / n;
      const int64_t yh = y & ~int64_t(0xFF);
      r = Narrow((516 * u2 + yh) >> 8);
      b = Narrow((409 * v2 + yh) >> 8);
      g = Narrow((yh - 208 * v2 - 100 * u2) >> 8);
    }
  }

  // Luma is taken again because the steps above changed the components, and the adjust step pivots
  // on the current one.
  const int l = Luma(r, g, b);
  SRGB16Color out;
  out.b = CalculateColorComponent(b, l, saturation, contrast, plus.b, brightness, minus.b);
  out.g = CalculateColorComponent(g, l, saturation, contrast, plus.g, brightness, minus.g);
  out.r = CalculateColorComponent(r, l, saturation, contrast, plus.r, brightness, minus.r);
  // Replaces the mixed alpha instead of scaling it: "%50" stores 128. A negative percentage keeps
  // the mixed alpha.
  out.a = (hasAlpha && alpha >= 0) ? Narrow(alpha) : mixedAlpha;
  return out;
}

int CMobileSkinColorBank::LoadColor(IVelmoraXMLTag* element, VUString* error) {
  // Drops any message left by earlier direct calls, which would otherwise make this load fail.
  m_error = nullptr;
  bool usable = false;
  if (element) {
    VUString tag = element->GetName();
    usable = tag && CStringOperator::UCompareBuffer(tag->m_pText, tag->m_iLength, u"color", -1) == 0;
  }
  if (usable) {
    VUString name = element->GetParameter(u"name", -1);
    if (!name) {
      SetErrorOnce(SkinTranslate("UndefinedParameter", u"Undefined parameter:") + u" name");
    } else {
      // Compute runs before AddColor is entered, so attribute errors win over a duplicate-name
      // error. The colour is stored even when an attribute was bad, although the load then returns
      // -1.
      AddColor(name.get(), Compute(element));
    }
  }
  const bool failed = m_error.Length() > 0 || !usable;
  if (failed && error) {
    *error = m_error.Length() > 0 ? m_error : SkinTranslate("ColorsLoadingFailure", u"Colors loading failed");
  }
  // Cleared again on the way out, so that later GetColor and GetPercent calls do not report this
  // load's error.
  m_error = nullptr;
  return failed ? -1 : 0;
}
