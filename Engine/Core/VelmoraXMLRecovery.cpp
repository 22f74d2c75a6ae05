/*
 * Rescues the leading children of a damaged XML file in two stages. A plain text scan over the
 * decoded units finds the root's start tag and then the end of one listed child after another; the
 * real XML reader must then accept each child, wrapped alone in a fresh root. The accepted
 * stretches are joined and parsed once more to build the tree that is returned.
 */
#include "Engine/Core/VelmoraXMLRecovery.h"

#include <string>
#include <vector>

#include "Engine/API/IVelmoraStreams.h"
#include "Engine/API/VelmoraString.h"

namespace velmora::xml {

namespace {

typedef Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> VDataBuffer;

std::u16string Decode(const uint8_t* b, size_t n) {
  std::u16string out;
  if (n >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
    const bool little = b[0] == 0xFF;
    // Stops before an odd last byte, which is half a unit. The bytes 41 00 give U+0041 after FF FE
    // and U+4100 after FE FF.
    for (size_t i = 2; i + 1 < n; i += 2)
      out.push_back(little ? char16_t(b[i] | b[i + 1] << 8) : char16_t(b[i] << 8 | b[i + 1]));
    return out;
  }
  if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) b += 3, n -= 3;
  VUString text = UStrFromUtf8(reinterpret_cast<const char*>(b), int(n));
  if (text) out.assign(text->m_pText, size_t(text->m_iLength));
  return out;
}

bool Blank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

bool StartsWith(std::u16string_view s, size_t at, std::u16string_view word) {
  // A rest shorter than the word compares unequal, but `at` must not lie past the end of s, where
  // compare throws; the caller first checks that a '<' stands just before it.
  return s.compare(at, word.size(), word) == 0;
}

// The end (one past '>') of the tag starting at `at`, quotes respected; npos when cut.
size_t TagEnd(std::u16string_view s, size_t at) {
  char16_t quote = 0;
  for (size_t i = at + 1; i < s.size(); ++i) {
    const char16_t c = s[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == u'"' || c == u'\'') {
      quote = c;
    } else if (c == u'<') {
      // A '<' outside quotes means this tag was cut and another one begins.
      return std::u16string_view::npos;
    } else if (c == u'>') {
      return i + 1;
    }
  }
  return std::u16string_view::npos;
}

// The whole element named `name` starting at `at` (its start tag begins "<name"); npos
// when it is not whole.
size_t ElementEnd(std::u16string_view s, size_t at, std::u16string_view name) {
  const size_t startEnd = TagEnd(s, at);
  if (startEnd == std::u16string_view::npos) return startEnd;
  // startEnd - 2 is the unit before '>': for "<a/>" at 0 the end is 4 and s[2] is the slash.
  if (s[startEnd - 2] == u'/') return startEnd;
  const std::u16string close = u"</" + std::u16string(name);
  for (size_t i = s.find(close, startEnd); i != std::u16string_view::npos; i = s.find(close, i + 1)) {
    size_t j = i + close.size();
    while (j < s.size() && Blank(s[j])) ++j;
    // "</item" also begins "</items>", so only blanks may stand before the '>'; otherwise the
    // search goes on one unit further.
    if (j < s.size() && s[j] == u'>') return j + 1;
  }
  return std::u16string_view::npos;
}

VVelmoraXMLTag Parse(std::u16string_view root, std::u16string_view body) {
  std::u16string text = u"\uFEFF<?xml version=\"1.0\" encoding=\"utf-16\"?><";
  text += root;
  text += u">";
  text += body;
  text += u"</";
  text += root;
  text += u">";
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() * 2);
  for (char16_t c : text) {
    // Low byte first, so the leading U+FEFF becomes FF FE, the little-endian mark that agrees with
    // the declared utf-16.
    bytes.push_back(uint8_t(c));
    bytes.push_back(uint8_t(c >> 8));
  }
  VDataBuffer buffer(VelmoraCreate);
  VVelmoraXMLTag tag(VelmoraCreate);
  if (!buffer || !tag || buffer->InitFromBuffer(bytes.data(), int(bytes.size())) != 0) return nullptr;
  IVelmoraObject* source = buffer.Object()->QueryInterfaceID(GID_IVelmoraSourceStream);
  if (!source || tag->Load(VelmoraFromObject<IVelmoraSourceStream>(source), nullptr) != 0) return nullptr;
  return tag;
}

}  // namespace

VVelmoraXMLTag RecoverWholeElements(const uint8_t* bytes, size_t size, std::u16string_view root,
                                    std::initializer_list<std::u16string_view> children, int* count) {
  // Set before the checks, so every null result leaves the count at 0.
  if (count) *count = 0;
  if (!bytes || size == 0 || size > kRecoverMaxBytes || root.empty()) return nullptr;
  const std::u16string text = Decode(bytes, size);
  const std::u16string_view s(text);
  // "<root" followed by a blank, "/" or ">".
  const std::u16string open = u"<" + std::u16string(root);
  size_t at = s.find(open);
  while (at != std::u16string_view::npos && at + open.size() < s.size() && !Blank(s[at + open.size()]) &&
         s[at + open.size()] != u'>' && s[at + open.size()] != u'/')
    at = s.find(open, at + 1);
  if (at == std::u16string_view::npos) return nullptr;
  at = TagEnd(s, at);
  // A root closed in its own start tag has no children to take.
  if (at == std::u16string_view::npos || s[at - 2] == u'/') return nullptr;
  std::u16string taken;
  int takenCount = 0;
  for (;;) {
    while (at < s.size() && Blank(s[at])) ++at;
    std::u16string_view name;
    for (std::u16string_view candidate : children) {
      // The unit after the name must end it, or "item" would match "<items>". Anything that
      // matches no listed name, the root's end tag included, leaves name empty and ends the walk.
      const size_t after = at + 1 + candidate.size();
      if (at < s.size() && s[at] == u'<' && StartsWith(s, at + 1, candidate) && after < s.size() &&
          (Blank(s[after]) || s[after] == u'/' || s[after] == u'>'))
        name = candidate;
    }
    if (name.empty()) break;
    const size_t end = ElementEnd(s, at, name);
    if (end == std::u16string_view::npos) break;
    const std::u16string_view element = s.substr(at, end - at);
    // Tested alone so that a bad element cannot spoil those before it: if the third of five is
    // refused, the first two are still returned.
    if (!Parse(root, element)) break;
    taken += element;
    ++takenCount;
    at = end;
  }
  if (takenCount == 0) return nullptr;
  VVelmoraXMLTag result = Parse(root, taken);
  if (result && count) *count = takenCount;
  return result;
}

}  // namespace velmora::xml
