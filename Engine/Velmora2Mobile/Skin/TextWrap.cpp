#include "Engine/Velmora2Mobile/Skin/TextWrap.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr std::u16string_view kEllipsis = u"...";

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Unit offsets of the code-point boundaries after each code point (the last is the size).
std::vector<size_t> CodePointEnds(std::u16string_view s) {
  std::vector<size_t> ends;
  ends.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    i += IsHighSurrogate(s[i]) && i + 1 < s.size() && IsLowSurrogate(s[i + 1]) ? 2 : 1;
    ends.push_back(i);
  }
  return ends;
}

// What a character is to a line break. In a word that holds a path separator ("/" or
// "\\") the separators break it, and a "-" or "_" belongs to a name: a break there only
// when the name is too wide for a line. Elsewhere "-" and "_" break after a character
// that is no break (a hyphenated word; not an option's "--").
constexpr uint8_t kNoBreak = 0, kBreak = 1, kInnerBreak = 2;

bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

std::vector<uint8_t> BreakKinds(std::u16string_view p) {
  std::vector<uint8_t> kinds(p.size(), kNoBreak);
  for (size_t start = 0; start < p.size();) {
    if (IsBlankBreak(p[start])) {
      kinds[start++] = kBreak;
      continue;
    }
    size_t end = start;
    bool path = false;
    for (; end < p.size() && !IsBlankBreak(p[end]); ++end)
      if (IsSeparator(p[end])) path = true;
    for (size_t i = start; i < end; ++i) {
      if (IsSeparator(p[i]))
        kinds[i] = kBreak;
      else if ((p[i] == u'-' || p[i] == u'_') && i > start && !IsTextBreak(p[i - 1]))
        kinds[i] = path ? kInnerBreak : kBreak;
    }
    start = end;
  }
  return kinds;
}

class CWrapper {
 public:
  CWrapper(ETextWrapMode mode, const STextWrapBox& box, const TTextMeasure& measure, size_t enough)
      : m_mode(mode), m_box(box), m_measure(measure), m_enough(enough) {}

  // Whether the lines so far decide the result (later ones would be dropped anyway).
  bool Full() const { return m_lines.size() >= m_enough; }

  void AddLine(std::u16string_view text) {
    while (!text.empty() && IsBlankBreak(text.back())) text.remove_suffix(1);
    STextLine line{std::u16string(text), m_measure(text)};
    if (line.width > m_box.width) {
      const int room = m_box.width - Ellipsis();
      const std::vector<size_t> ends = CodePointEnds(text);
      int lo = 1, hi = int(ends.size()), chosen = -1;
      while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        const int w = m_measure(text.substr(0, ends[size_t(mid) - 1]));
        if (w == room) {
          chosen = mid;
          break;
        }
        if (w > room)
          hi = mid - 1;
        else
          lo = mid + 1;
      }
      if (chosen < 0) chosen = hi < 1 ? 1 : hi;
      const size_t keep = ends.empty() ? 0 : ends[size_t(chosen) - 1];
      line.text = std::u16string(text.substr(0, keep)) + std::u16string(kEllipsis);
      line.width = m_measure(line.text);
    }
    m_lines.push_back(std::move(line));
  }

  void AddParagraph(std::u16string_view p) {
    if (m_mode == eTextWrapNone || m_mode == eTextWrapParagraph) return AddLine(p);
    const std::vector<uint8_t> kinds = BreakKinds(p);
    bool hasBreak = false;
    for (uint8_t k : kinds) hasBreak = hasBreak || k != kNoBreak;
    if (!hasBreak || m_measure(p) <= m_box.width) return AddLine(p);
    const size_t n = p.size();
    // The next break at or after from; a name's inner break only when asked for.
    auto nextBreak = [&](size_t from, bool inner) {
      while (from < n && !(kinds[from] == kBreak || (inner && kinds[from] == kInnerBreak))) ++from;
      return from;
    };
    auto fits = [&](size_t s, size_t end) { return m_measure(p.substr(s, end - s)) <= m_box.width; };
    // The longest run from s, up to a break, that fits (at least the first one).
    auto extend = [&](size_t s, size_t end, size_t limit, bool inner) {
      while (end < limit) {
        const size_t longer = std::min(nextBreak(end + 1, inner), limit);
        if (!fits(s, longer)) break;
        end = longer;
      }
      return end;
    };
    // A visible break ("-", "/", "\\", "_") that ends a line stays on it when it fits there,
    // else it starts the next line: a path or a hyphenated word keeps every character.
    // Blanks between lines go.
    auto withVisible = [&](size_t s, size_t end) {
      return end < n && !IsBlankBreak(p[end]) && fits(s, end + 1) ? end + 1 : end;
    };
    size_t s = 0;
    while (s < n && !Full()) {
      size_t end = extend(s, nextBreak(s, false), n, false);
      // A word too wide for a line by itself (a path's name) breaks inside at last.
      if (!fits(s, end)) {
        const size_t inner = nextBreak(s, true);
        if (inner < end) end = extend(s, inner, end, true);
      }
      end = withVisible(s, end);
      if (end == s) end = nextBreak(s + 1, false);  // a visible break too wide alone: with its word
      AddLine(p.substr(s, end - s));
      s = end;
      while (s < n && IsBlankBreak(p[s])) ++s;
    }
  }

  std::vector<STextLine> Take() { return std::move(m_lines); }
  std::vector<STextLine>& Lines() { return m_lines; }

 private:
  int Ellipsis() {
    if (m_ellipsis < 0) m_ellipsis = m_measure(kEllipsis);
    return m_ellipsis;
  }

  ETextWrapMode m_mode;
  STextWrapBox m_box;
  const TTextMeasure& m_measure;
  size_t m_enough;
  int m_ellipsis = -1;
  std::vector<STextLine> m_lines;
};

bool IsBlankLine(const std::u16string& t) {
  size_t i = 0;
  while (i < t.size() && t[i] == u' ') ++i;
  return i == t.size() || t[i] == u'\n';
}

}  // namespace

bool IsTextBreak(char16_t c) {
  switch (c) {
    case u'\t':
    case u'\n':
    case u'\r':
    case u' ':
    case u'-':
    case u'/':
    case u'\\':
    case u'_':
      return true;
    default:
      return false;
  }
}

bool IsBlankBreak(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

std::u16string_view CutAtCodePoint(std::u16string_view text, size_t units) {
  if (text.size() <= units) return text;
  size_t keep = units;
  if (keep > 0 && IsHighSurrogate(text[keep - 1]) && IsLowSurrogate(text[keep])) --keep;
  return text.substr(0, keep);
}

// With a positive line height, the most lines forceHeight keeps: the largest k with
// height >= lineHeight * (k + 1) + 1 (SIZE_MAX otherwise: the count then depends on the lines).
size_t HeightLines(const STextWrapBox& box) {
  if (box.lineHeight <= 0) return SIZE_MAX;
  const int64_t h = box.height, l = box.lineHeight;
  return h >= l + 1 ? size_t((h - 1) / l - 1) : 0;
}

std::vector<STextLine> WrapText(std::u16string_view text, ETextWrapMode mode, const STextWrapBox& box,
                                const TTextMeasure& measure) {
  // forceHeight: once one line more than the height holds is there, the rest is dropped
  // unseen, so wrapping stops.
  const size_t most = mode == eTextWrapForceHeight ? HeightLines(box) : SIZE_MAX;
  CWrapper w(mode, box, measure, most == SIZE_MAX ? SIZE_MAX : most + 1);
  if (mode == eTextWrapNone) {
    w.AddParagraph(text);
  } else {
    size_t start = 0;
    while (start < text.size() && !w.Full()) {
      const size_t lf = text.find(u'\n', start);
      const size_t end = lf == std::u16string_view::npos ? text.size() : lf;
      w.AddParagraph(text.substr(start, end - start));
      if (lf == std::u16string_view::npos) break;
      start = lf + 1;
    }
    // An empty text is one empty paragraph.
    if (text.empty()) w.AddParagraph(text);
  }
  std::vector<STextLine>& lines = w.Lines();
  if (mode == eTextWrapForceHeight) {
    // Lines go from the end while the height cannot hold one line more than there are;
    // the last one kept loses its last three characters to "..." (a line shortened and
    // then dropped would leave no trace, so only the last one is shortened).
    size_t keep = lines.size();
    while (keep > 0 && int64_t(box.height) < int64_t(box.lineHeight) * int64_t(keep + 1) + 1) --keep;
    if (keep < lines.size()) {
      lines.resize(keep);
      if (!lines.empty()) {
        std::u16string& last = lines.back().text;
        const std::vector<size_t> ends = CodePointEnds(last);
        last = last.substr(0, ends.size() > 3 ? ends[ends.size() - 4] : 0) + std::u16string(kEllipsis);
      }
    }
  }
  while (lines.size() > 1 && IsBlankLine(lines.back().text)) lines.pop_back();
  return w.Take();
}

std::u16string UnescapeSkinText(std::u16string_view raw) {
  std::u16string a;
  a.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == u'\\' && i + 1 < raw.size() && raw[i + 1] == u'n') {
      a += u'\n';
      ++i;
    } else {
      a += raw[i];
    }
  }
  std::u16string b;
  b.reserve(a.size());
  for (size_t i = 0; i < a.size(); ++i) {
    b += a[i];
    if (a[i] == u'\\' && i + 1 < a.size() && a[i + 1] == u'\\') ++i;
  }
  return b;
}
