#include "Engine/Velmora2Mobile/Skin/SkinValueSyntax.h"

#include <cstdint>

#include "Engine/API/VelmoraString.h"

namespace velmora::skin {

namespace {

// The engine's decimal reader over a part of a text; `ok` false when it does not read.
int ReadInt(std::u16string_view s, bool* ok) {
  std::u16string copy(s);
  XRESULT st;
  const int v = CStringOperator::ToI32(copy.c_str(), ok ? &st : nullptr);
  if (ok) *ok = st.m_iStatus >= 0;
  return v;
}

bool VerticalFraction(char16_t c, int* f) {
  switch (c) {
    case u'T': *f = 0; return true;
    case u'M': *f = 128; return true;
    case u'B': *f = 256; return true;
    case u'X': *f = -1; return true;
    default: return false;
  }
}

bool HorizontalFraction(char16_t c, int* f) {
  switch (c) {
    case u'L': *f = 0; return true;
    case u'C': *f = 128; return true;
    case u'R': *f = 256; return true;
    case u'X': *f = -1; return true;
    default: return false;
  }
}

char16_t Upper(char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - u'a' + u'A') : c; }

int PercentOf256(int v) { return int(int64_t(v) * 256 / 100); }

constexpr size_t npos = std::u16string_view::npos;

// One pass over delimiter d; false when a bound stopped it.
bool ExpandPass(std::u16string& text, char16_t d, const DefineLookup& lookup, int& replacements) {
  for (;;) {
    const size_t first = text.find(d);
    if (first == npos) return true;
    const size_t second = text.find(d, first + 1);
    if (second == npos) return true;
    std::u16string_view name = std::u16string_view(text).substr(first + 1, second - first - 1);
    int index = -1;
    const size_t open = name.find(u'[');
    if (open != npos) {
      const size_t close = name.find(u']', open + 1);
      if (close != npos) {
        index = ReadInt(name.substr(open + 1, close - open - 1), nullptr);
        name = name.substr(0, open);
      }
    }
    std::u16string value;
    if (!lookup || !lookup(name, &value)) return true;
    std::u16string_view v = value;
    if (index >= 0) {
      size_t start = 0;
      for (int i = 0; i < index; ++i) {
        const size_t comma = v.find(u',', start);
        if (comma == npos) break;
        start = comma + 1;
      }
      const size_t end = v.find(u',', start);
      v = v.substr(start, end == npos ? npos : end - start);
    }
    const size_t grown = text.size() - (second - first + 1) + v.size();
    if (replacements >= kMaxReplacements || grown > size_t(kMaxTranslatedUnits)) return false;
    text.replace(first, second - first + 1, v);
    ++replacements;
  }
}

}  // namespace

int ScaleSkinValue(int v, fixpoint<8> scale) {
  const int64_t p = int64_t(v) * scale.raw;
  return int((p >= 0 ? p + 128 : p - 128) / 256);
}

bool ParseAnchorPoint(std::u16string_view t, SAnchorPoint* point) {
  const size_t open = t.find(u'(');
  if (open == npos) return false;
  const size_t close = t.find(u')', open + 1);
  if (close == npos) return false;
  if (open != 2) return false;  // the anchor is exactly two letters
  const char16_t a = Upper(t[0]), b = Upper(t[1]);
  int fy = 0, fx = 0;
  if (!VerticalFraction(a, &fy) || !HorizontalFraction(b, &fx)) return false;
  if (a == u'X' && b == u'X') {
    size_t k = close + 1;
    while (k < t.size() && t[k] == u' ') ++k;
    if (k >= t.size() || t[k] != u'(') return false;
    const size_t comma = t.find(u',', k + 1);
    if (comma == npos) return false;
    const size_t end = t.find(u')', comma + 1);
    if (end == npos) return false;
    fx = PercentOf256(ReadInt(t.substr(k + 1, comma - k - 1), nullptr));
    fy = PercentOf256(ReadInt(t.substr(comma + 1, end - comma - 1), nullptr));
  }
  // The offset group: exactly two non-empty parts, leading spaces skipped.
  const std::u16string_view group = t.substr(open + 1, close - open - 1);
  int values[2] = {0, 0};
  int parts = 0;
  size_t pos = 0;
  while (pos <= group.size()) {
    size_t end = group.find(u',', pos);
    if (end == npos) end = group.size();
    size_t s = pos;
    while (s < end && group[s] == u' ') ++s;
    if (s < end) {
      if (parts == 2) return false;
      bool ok = false;
      values[parts++] = ReadInt(group.substr(s, end - s), &ok);
      if (!ok) return false;
    }
    pos = end + 1;
  }
  if (parts != 2) return false;
  *point = SAnchorPoint{values[0], values[1], fx, fy};
  return true;
}

bool ParseSkinSize(std::u16string_view text, SSize* size) {
  const size_t comma = text.find(u',');
  if (comma == npos) return false;
  *size = SSize{ReadInt(text.substr(0, comma), nullptr), ReadInt(text.substr(comma + 1), nullptr)};
  return true;
}

bool ResolveSkinCondition(std::u16string_view t, const std::function<bool(std::u16string_view)>& isDefined) {
  bool negate = false;
  if (!t.empty() && t[0] == u'!') {
    negate = true;
    t.remove_prefix(1);
  }
  bool value;
  if (t == u"true") {
    value = true;
  } else if (t == u"false") {
    value = false;
  } else {
    value = isDefined && isDefined(t);
  }
  return negate ? !value : value;
}

bool ExpandSkinDefines(std::u16string& text, bool both, const DefineLookup& lookup) {
  int replacements = 0;
  if (both && !ExpandPass(text, u'$', lookup, replacements)) return false;
  return ExpandPass(text, u'%', lookup, replacements);
}

}  // namespace velmora::skin
