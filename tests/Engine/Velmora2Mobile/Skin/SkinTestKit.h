// Helpers for the skin engine's tests: skin XML from text, strings from ASCII, and
// readable colours.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "Engine/API/IVelmoraDIB.h"
#include "Engine/API/IVelmoraMobileStyleServer.h"
#include "Engine/API/IVelmoraStreams.h"
#include "Engine/API/IVelmoraXML.h"
#include "Engine/API/VelmoraString.h"
#include "tests/support/TestText.h"

inline std::ostream& operator<<(std::ostream& o, const SRGB16Color& c) {
  return o << "{b " << c.b << ", g " << c.g << ", r " << c.r << ", a " << c.a << "}";
}

namespace velmora::test {

// A 16-bit string from ASCII text.
inline VUString US(std::string_view ascii) {
  std::u16string s = u16(ascii);
  return CStringOperator::UFromBuffer(s.c_str(), int(s.size()));
}

// The text of a string (empty for null), for comparisons.
inline std::u16string Text(IUString* s) { return s ? std::u16string(s->m_pText, size_t(s->m_iLength)) : u""; }
inline std::u16string Text(const VUString& s) { return Text(s.get()); }

// The root element of an XML document given as UTF-8 text; null when it does not parse.
inline VVelmoraXMLTag ParseSkinXML(const std::string& text) {
  VVelmoraXMLTag root(VelmoraCreate);
  Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> buffer(VelmoraCreate);
  if (!root || !buffer) return nullptr;
  buffer->InitFromBuffer(text.data(), int(text.size()));
  VUString error;
  IVelmoraSourceStream* source =
      VelmoraFromObject<IVelmoraSourceStream>(buffer.get()->QueryInterfaceID(GID_IVelmoraSourceStream));
  if (root->Load(source, &error) < 0) return nullptr;
  return root;
}

// The first child element of a parsed document (the element a test hands a bank).
inline VVelmoraXMLTag FirstElement(const std::string& text) {
  VVelmoraXMLTag root = ParseSkinXML("<skin>" + text + "</skin>");
  if (!root) return nullptr;
  VVelmoraTypedEnumerator<VVelmoraXMLTag> e = root->TEnumerateTags();
  return e && e->Next() ? e->TGetCurrent() : VVelmoraXMLTag();
}

constexpr SRGB16Color RGBA16(int r, int g, int b, int a) {
  return SRGB16Color{int16_t(b), int16_t(g), int16_t(r), int16_t(a)};
}

}  // namespace velmora::test
