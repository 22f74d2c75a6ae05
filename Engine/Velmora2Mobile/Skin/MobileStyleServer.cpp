/*
 * Gives skin loaders typed reads of element attributes and lookups in the colour, bitmap, style,
 * font and define banks. Most readers share one calling pattern: a result that already failed
 * makes them return at once with the default or an empty value, so a caller can chain reads and
 * check once at the end. The first message is kept in m_error, and SetError alone replaces it.
 * Lengths and points are multiplied by the current scale, which has its own lock.
 */
#include "Engine/Velmora2Mobile/Skin/MobileStyleServer.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "Engine/API/IVelmoraMobileGlyph.h"
#include "Engine/Velmora2Mobile/Skin/SkinText.h"
#include "Engine/Velmora2Mobile/Skin/SkinValueSyntax.h"

using namespace velmora::skin;

namespace {

// The view borrows the string's memory, so the string must outlive it. A null string reads as
// empty text.
std::u16string_view View(IUString* s) {
  return s ? std::u16string_view(s->m_pText, size_t(s->m_iLength)) : std::u16string_view();
}

VUString Make(std::u16string_view s) { return CStringOperator::UFromBuffer(s.data(), int(s.size())); }

}  // namespace

CMobileStyleServer::CMobileStyleServer() : m_fontCanvas(VelmoraCreate) {
  // Prepared once here so that GetFontServer can hand it out ready for use; if creation failed,
  // GetFontServer returns null.
  if (m_fontCanvas) m_fontCanvas->Init(4, 4, 1, nullptr, 0);
}

void CMobileStyleServer::SetErrorOnce(const VUString& message) {
  // Empty messages are ignored, so callers can pass on a bank's message without first checking
  // whether the call succeeded.
  if (m_error.Length() == 0 && message.Length() > 0) m_error = message;
}

int CMobileStyleServer::ScaleValue(int v, fixpoint<8> scale) { return ScaleSkinValue(v, scale); }

void CMobileStyleServer::SetScale(fixpoint<8> scale) {
  CAutoLock lock(m_mutex);
  m_scale = scale;
}

fixpoint<8> CMobileStyleServer::GetScale() {
  CAutoLock lock(m_mutex);
  return m_scale;
}

void CMobileStyleServer::SetBanks(IVelmoraMobileSkinColorBank* colours, IVelmoraMobileSkinBitmapBank* bitmaps,
                                  ISmartBank* styles, ISmartBank* fonts, ISmartBank* defines) {
  // The banks are read elsewhere without m_mutex, so they have to be set before other threads use
  // the server. Any of them may be null; the lookups check for that.
  m_colours = colours;
  m_bitmaps = bitmaps;
  m_styles = styles;
  m_fonts = fonts;
  m_defines = defines;
}

VUString CMobileStyleServer::GetParameter(IVelmoraXMLTag* element, const char16_t* name, XRESULT* result) {
  if (Failed(result)) return nullptr;
  VUString value = element && name ? element->GetParameter(name, -1) : VUString();
  // Passing a result makes the attribute required. Without one, a missing attribute is silent and
  // the caller falls back to its default.
  if (!value && result) {
    Fail(result);
    SetErrorOnce(SkinMessage("UndefinedParameter", u"Undefined parameter:", u" ", name, u""));
  }
  return value;
}

int CMobileStyleServer::GetInt(IVelmoraXMLTag* element, const char16_t* name, int defaultValue, XRESULT* result,
                               bool scaled) {
  if (Failed(result)) return defaultValue;
  VUString text = GetParameter(element, name, result);
  if (!text) return defaultValue;
  XRESULT status;
  // Number syntax is checked only when the caller passed a result; otherwise status stays
  // untouched and the converted value is used as it is.
  const int v = CStringOperator::ToI32(text->m_pText, result ? &status : nullptr);
  if (status.m_iStatus < 0) {
    Fail(result);
    return defaultValue;
  }
  // Only a value read from the element is scaled. The default is returned as given, so a caller
  // that wants it scaled must do so itself.
  return scaled ? ScaleValue(v, GetScale()) : v;
}

bool CMobileStyleServer::GetBool(IVelmoraXMLTag* element, const char16_t* name, bool defaultValue,
                                 XRESULT* result) {
  if (Failed(result)) return defaultValue;
  VUString text = GetParameter(element, name, result);
  if (!text) return defaultValue;
  return ResolveCondition(text.get(), defaultValue);
}

bool CMobileStyleServer::ResolveCondition(IUString* text, bool defaultValue) {
  if (!text) return defaultValue;
  return ResolveSkinCondition(View(text), [this](std::u16string_view name) {
    // Only the presence of the define counts, not its value. The temporary key lives until
    // FindBody has returned.
    return m_defines && bool(m_defines->FindBody(VelmoraToObject(Make(name).get())));
  });
}

int CMobileStyleServer::GetPercent(IVelmoraXMLTag* element, const char16_t* name, int defaultValue,
                                   XRESULT* result) {
  if (Failed(result)) return defaultValue;
  VUString text = GetParameter(element, name, result);
  if (!text) return defaultValue;
  if (!m_colours) {
    Fail(result);
    return defaultValue;
  }
  // A bad percentage leaves its message but does not fail the read.
  VUString message;
  // On a syntax error the colour bank answers 0, so the caller gets 0 here and not defaultValue.
  const int v = m_colours->GetPercent(text.get(), &message);
  SetErrorOnce(message);
  return v;
}

SSize CMobileStyleServer::GetSize(IUString* text, XRESULT* result) {
  SSize size;
  if (!text || !ParseSkinSize(View(text), &size)) {
    // Unlike the other readers, this one parses even when result has already failed; the check
    // keeps an earlier failure code from being overwritten by -1.
    if (result && result->m_iStatus >= 0) result->m_iStatus = -1;
    SetErrorOnce(SkinMessage("SizeSyntaxError", u"Size Syntax Error", u" <", text, u">"));
    return SSize{};
  }
  const fixpoint<8> scale = GetScale();
  return SSize{ScaleValue(size.width, scale), ScaleValue(size.height, scale)};
}

SAnchorPoint CMobileStyleServer::GetPointGrid(IUString* text, XRESULT* result, int mode) {
  if (Failed(result)) return SAnchorPoint{};
  SAnchorPoint p;
  if (!text || !ParseAnchorPoint(View(text), &p)) {
    Fail(result);
    SetErrorOnce(SkinMessage("CantParsePosition", u"Can't parse position", u" <", text, u">"));
    return SAnchorPoint{};
  }
  const fixpoint<8> scale = GetScale();
  // A raw scale of 256 is 1.0 and needs no work. Rounded mode first passes the scale through
  // BaseArrange2Round; only x and y are scaled, and the rest of the anchor point stays as parsed.
  if (mode != eStyleScaleNone && scale.raw != 256) {
    const fixpoint<8> s = mode == eStyleScaleRounded ? BaseArrange2Round(scale) : scale;
    p.x = ScaleValue(p.x, s);
    p.y = ScaleValue(p.y, s);
  }
  return p;
}

SRGB16Color CMobileStyleServer::GetColor(IUString* text, XRESULT* result) {
  if (Failed(result)) return SRGB16Color{};
  if (!m_colours) {
    Fail(result);
    return SRGB16Color{};
  }
  VUString message;
  const SRGB16Color c = m_colours->GetColor(text, &message);
  SetErrorOnce(message);
  // In contrast to GetPercent, any message from the bank fails the read, though the bank's colour
  // is still returned.
  if (message.Length() > 0) Fail(result);
  return c;
}

VVelmoraDIB CMobileStyleServer::GetBitmap(IUString* name, XRESULT* result, int mode) {
  if (Failed(result)) return nullptr;
  if (!m_bitmaps) {
    Fail(result);
    return nullptr;
  }
  VUString message;
  VVelmoraDIB dib = m_bitmaps->GetBitmap(name, &message, mode);
  SetErrorOnce(message);
  // The message decides failure, not the pointer: a null bitmap without a message leaves result
  // untouched.
  if (message.Length() > 0) Fail(result);
  return dib;
}

VVelmoraMobileStyle CMobileStyleServer::GetStyle(IUString* name, XRESULT* result, bool clone) {
  if (Failed(result)) return nullptr;
  VVelmoraObject found = m_styles && name ? m_styles->FindBody(VelmoraToObject(name)) : VVelmoraObject();
  if (!found) {
    Fail(result);
    SetErrorOnce(SkinMessage("CantFindStyle", u"Can't find style", u": ", name, u""));
    return nullptr;
  }
  VVelmoraMobileStyle style = VVelmoraMobileStyle::Query(found.get());
  // A record that is not a style is reported just like a missing one.
  if (!style) {
    Fail(result);
    SetErrorOnce(SkinMessage("CantFindStyle", u"Can't find style", u": ", name, u""));
    return nullptr;
  }
  // Must come before the count below. With found still held, a style nobody uses would count 3
  // (bank, found, style) and be cloned for its first user.
  found.Release();
  // The first user takes the prototype itself; once somebody besides the bank holds it
  // (the bank and our own reference make 2), later users get a copy.
  if (clone && style->GetRC() && style->GetRC()->m_iRC.load() > 2) return style->CloneStyle();
  return style;
}

VVelmoraFont CMobileStyleServer::GetFont(IUString* name, XRESULT* result) {
  if (Failed(result)) return nullptr;
  VVelmoraObject found = m_fonts && name ? m_fonts->FindBody(VelmoraToObject(name)) : VVelmoraObject();
  VVelmoraFont font = VVelmoraFont::Query(found.get());
  // This one check covers both a missing record and a record that is not a font.
  if (!font) {
    Fail(result);
    SetErrorOnce(SkinMessage("CantFindFont", u"Can't find font", u": ", name, u""));
  }
  return font;
}

IVelmoraDDBCanvas* CMobileStyleServer::GetFontServer() {
  return m_fontCanvas ? static_cast<IVelmoraDDBCanvas*>(m_fontCanvas.get()) : nullptr;
}

int CMobileStyleServer::SetError(IUString* message, XRESULT* result) {
  if (Failed(result)) return result->m_iStatus;
  // Overwrites any earlier message, but only while result has not failed; after a failure the
  // first message and status stand.
  m_error = message;
  Fail(result);
  return -1;
}

VSmartTArray<VVelmoraMobileStyle> CMobileStyleServer::GetChilds() { return VSmartTArray<VVelmoraMobileStyle>(m_childs); }

VUString CMobileStyleServer::Translate(IUString* text, bool both) {
  if (!text) return nullptr;
  // Expansion works on a private copy, so the caller's string is not changed.
  std::u16string t(View(text));
  const bool complete = ExpandSkinDefines(t, both, [this](std::u16string_view name, std::u16string* value) {
    if (!m_defines) return false;
    VVelmoraObject body = m_defines->FindBody(VelmoraToObject(Make(name).get()));
    IUString* s = body ? VelmoraFromObject<IUString>(body.get()) : nullptr;
    // A define whose body is not a string is treated as undefined.
    if (!s) return false;
    value->assign(s->m_pText, size_t(s->m_iLength));
    return true;
  });
  // Hitting the limit only records an error; the text as far as it was expanded is still returned.
  if (!complete) {
    SetErrorOnce(SkinMessage("DefineExpansionLimit", u"Define expansion limit reached", u" <", text, u">"));
  }
  return Make(t);
}
