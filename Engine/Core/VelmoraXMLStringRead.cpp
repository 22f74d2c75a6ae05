#include "Engine/Core/VelmoraXMLStringRead.h"

#include <cstring>

namespace velmora {

namespace {

inline bool IsXMLWhite(char16_t c) {
  return c == 32 || c == 9 || c == 10 || c == 13 || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// ASCII units that continue a plain run of text or value: not 0, not white space,
// not '<' or '&' (quotes are checked by the caller).
constexpr struct SPlainAscii {
  bool plain[128];
  constexpr SPlainAscii() : plain() {
    for (int i = 0; i < 128; ++i)
      plain[i] = !(i == 0 || i == 9 || i == 10 || i == 13 || i == 32 || i == '<' || i == '&');
  }
} kPlainAscii;

// A unit of a plain run: anything but '<', '&', the quote, 0 and white space.
inline bool IsPlainUnit(char16_t u, char16_t quote) {
  if (u < 128) return kPlainAscii.plain[u] && u != quote;
  return u != 0x85 && u != 0x2028 && u != 0x2029;
}

// A word (element or attribute name) ends at these units; white space is already
// folded to 32 in the current unit.
constexpr struct SWordEndAscii {
  bool ends[128];
  constexpr SWordEndAscii() : ends() {
    for (int i = 0; i < 128; ++i)
      ends[i] = i == 0 || i == 9 || i == 10 || i == 13 || i == 32 || i == '"' || i == '\'' || i == '/' ||
                i == '<' || i == '=' || i == '>' || i == '?';
  }
} kWordEndAscii;

inline bool EndsWord(char16_t c) {
  if (c < 128) return kWordEndAscii.ends[c];
  return c == 0x85 || c == 0x2028 || c == 0x2029;
}

struct Reference {
  const char16_t* text;  // after '&', with the semicolon
  int length;
  char16_t unit;
};

// Tried in this order; the writer's table mirrors it.
const Reference kReferences[] = {
    {u"lt;", 3, u'<'},   {u"gt;", 3, u'>'},    {u"quot;", 5, u'"'}, {u"apos;", 5, u'\''},
    {u"amp;", 4, u'&'},  {u"#160;", 5, u' '},  {u"nbsp;", 5, u' '}, {u"#13;", 4, 13},
    {u"#10;", 4, 10},    {u"#9;", 3, 9},
};

}  // namespace

CVelmoraXMLStringRead::CVelmoraXMLStringRead(IXMLUnitSource& source, IXMLBuildSink& sink)
    : source_(source), sink_(sink) {
  window_[0] = u' ';
  window_[kWindow] = 0;
}

// Moves the unread rest to the front when needed and appends decoded text.
void CVelmoraXMLStringRead::ReadChars() {
  int unread = end_ - pos_;
  if (unread < 0) unread = 0;
  if ((block_ && unread < 10) || end_ >= kWindow) {
    if (pos_ > 0 && unread > 0) std::memmove(window_, window_ + pos_, size_t(unread) * sizeof(char16_t));
    end_ = unread;
    pos_ = 0;
  }
  if (end_ >= kWindow) {  // cannot happen with the short look-aheads used here
    eof_ = true;
    return;
  }
  if (block_) {
    int free = kWindow - end_;
    int got = source_.GetUStringRange(window_ + end_, free / 2, free);
    if (got <= 0 || got > free) {
      eof_ = true;
      return;
    }
    end_ += got;
  } else {
    char16_t c = source_.GetUChar();
    if (c == 0) {
      eof_ = true;
      return;
    }
    window_[end_++] = c;
  }
}

bool CVelmoraXMLStringRead::Refill(int units) {
  while (pos_ + units > end_) {
    if (eof_) return false;
    ReadChars();
  }
  return true;
}

bool CVelmoraXMLStringRead::Init() {
  block_ = false;
  eof_ = false;
  ended_ = false;
  window_[0] = u' ';
  pos_ = 0;
  end_ = 1;
  char16_t c;
  do {
    c = source_.GetUChar();
  } while (c != 0 && IsXMLWhite(c));
  if (c == 0) {
    cur_ = 0;
    ended_ = true;
    return false;
  }
  window_[0] = c;
  end_ = 1;
  cur_ = c;
  curWhite_ = false;
  return true;
}

// Advances to the next unit. White space becomes 32 and a run of it reads as one
// space; a comment reads as white space too (so "x<!--c-->y" gives "x y" and a
// comment inside a run of white space adds nothing).
void CVelmoraXMLStringRead::NextChar() {
  if (ended_) return;
  bool white = curWhite_;  // the unit given up
  for (;;) {
    ++pos_;
    if (!Avail(1)) break;
    char16_t c = window_[pos_];
    if (IsXMLWhite(c)) {
      if (white) continue;
      cur_ = 32;
      curWhite_ = true;
      return;
    }
    if (c == u'<' && Avail(4) && window_[pos_ + 1] == u'!' && window_[pos_ + 2] == u'-' &&
        window_[pos_ + 3] == u'-') {
      if (!SkipComment()) break;
      if (white) continue;
      cur_ = 32;
      curWhite_ = true;
      return;
    }
    if (c == 0) break;
    cur_ = c;
    curWhite_ = false;
    return;
  }
  cur_ = 0;
  curWhite_ = false;
  ended_ = true;
}

// The cursor stands on "<!--": moves it onto the '>' of the closing "-->". False
// when the comment is never closed (the input ends there).
bool CVelmoraXMLStringRead::SkipComment() {
  pos_ += 4;
  for (;;) {
    if (!Avail(3)) return false;
    const char16_t* w = window_;
    int limit = end_ - 2;
    int p = pos_;
    while (p < limit && !(w[p] == u'-' && w[p + 1] == u'-' && w[p + 2] == u'>')) ++p;
    if (p < limit) {
      pos_ = p + 2;
      return true;
    }
    pos_ = p;  // keep the last two units: "-->" may straddle a refill
  }
}

void CVelmoraXMLStringRead::SkipWhite() {
  while (cur_ != 0 && curWhite_) NextChar();
}

bool CVelmoraXMLStringRead::CmpStrings(const char16_t* s, int length) {
  if (ended_ || curWhite_ || !Avail(length)) return false;
  return std::memcmp(window_ + pos_, s, size_t(length) * sizeof(char16_t)) == 0;
}

bool CVelmoraXMLStringRead::CmpSkipStrings(const char16_t* s, int length) {
  if (!CmpStrings(s, length)) return false;
  pos_ += length - 1;  // on the last unit of s
  curWhite_ = false;
  NextChar();
  return true;
}

void CVelmoraXMLStringRead::ReadWord(std::u16string& out) {
  out.clear();
  while (!EndsWord(cur_)) {
    // The current unit and every following plain word unit already in the window.
    int start = pos_;
    int p = pos_ + 1;
    while (p < end_ && !EndsWord(window_[p]) && window_[p] != u'<') ++p;
    out.append(window_ + start, size_t(p - start));
    pos_ = p - 1;
    cur_ = window_[pos_];
    NextChar();
  }
}

// The cursor stands on '&'. For "#" decimal digits ";" or "#x" hexadecimal digits ";"
// naming a character other than 0 and the surrogates: its units (1, or 2 beyond the
// Basic Multilingual Plane) into out and the units after '&' up to the semicolon into
// *span. 0 for anything else, which then stays literal text.
int CVelmoraXMLStringRead::NumericReference(char16_t* out, int* span) {
  constexpr int kMaxSpan = 16;  // leading zeros included
  if (!Avail(3) || window_[pos_ + 1] != u'#') return 0;
  int k = 2;
  uint32_t base = 10;
  if (window_[pos_ + 2] == u'x' || window_[pos_ + 2] == u'X') {
    base = 16;
    k = 3;
  }
  uint32_t value = 0;
  int digits = 0;
  for (;; ++k) {
    if (k > kMaxSpan || !Avail(k + 1)) return 0;
    const char16_t d = window_[pos_ + k];  // the window may have moved: read after Avail
    if (d == u';') break;
    uint32_t v;
    if (d >= u'0' && d <= u'9') v = uint32_t(d - u'0');
    else if (base == 16 && d >= u'a' && d <= u'f') v = uint32_t(d - u'a' + 10);
    else if (base == 16 && d >= u'A' && d <= u'F') v = uint32_t(d - u'A' + 10);
    else return 0;
    value = value * base + v;
    if (value > 0x10FFFF) return 0;
    ++digits;
  }
  if (digits == 0 || value == 0 || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *span = k;
  if (value < 0x10000) {
    out[0] = char16_t(value);
    return 1;
  }
  value -= 0x10000;
  out[0] = char16_t(0xD800 | (value >> 10));
  out[1] = char16_t(0xDC00 | (value & 0x3FF));
  return 2;
}

// Reads an attribute value (quote given, the cursor on the opening quote) or a text
// (quote 0). A value must end on its closing quote; a text always succeeds.
bool CVelmoraXMLStringRead::ScanText(char16_t quote, std::u16string& out) {
  out.clear();
  if (quote) NextChar();
  SkipWhite();
  for (;;) {
    char16_t c = cur_;
    if (c == 0 || c == u'<') break;
    if (quote && c == quote) {
      NextChar();
      return true;
    }
    if (c == u'&') {
      bool matched = false;
      for (const Reference& r : kReferences) {
        if (Avail(1 + r.length) &&
            std::memcmp(window_ + pos_ + 1, r.text, size_t(r.length) * sizeof(char16_t)) == 0) {
          out.push_back(r.unit);
          pos_ += r.length;  // on the semicolon
          curWhite_ = false;
          matched = true;
          break;
        }
      }
      if (!matched) {
        char16_t units[2];
        int span = 0;
        int n = NumericReference(units, &span);
        if (n > 0) {
          out.append(units, size_t(n));
          pos_ += span;  // on the semicolon
          curWhite_ = false;
        } else {
          out.push_back(u'&');
        }
      }
      NextChar();
      continue;
    }
    if (curWhite_) {
      out.push_back(u' ');
      NextChar();
      continue;
    }
    // The current unit and every following plain unit already in the window.
    int start = pos_;
    int p = pos_ + 1;
    const char16_t* w = window_;
    while (p < end_) {
      char16_t u = w[p];
      if (IsPlainUnit(u, quote)) {
        ++p;
        continue;
      }
      // A lone space between plain units reads as itself.
      if (u == 32 && p + 1 < end_ && IsPlainUnit(w[p + 1], quote)) {
        p += 2;
        continue;
      }
      break;
    }
    out.append(w + start, size_t(p - start));
    pos_ = p - 1;
    cur_ = w[pos_];
    NextChar();
  }
  return quote == 0;
}

// Reads one start tag into target (or a processing instruction, after which the
// next tag is read into the same target). Negative: failure; kXMLTitleOpen;
// kXMLComplete; any other non-negative value: the tag did not end properly.
int CVelmoraXMLStringRead::ReadTitle(IXMLBuildSink::Handle target, std::u16string* nameOut) {
  for (;;) {
    SkipWhite();
    if (cur_ != u'<') return kXMLFailed;
    NextChar();
    if (cur_ == u'!') {
      while (cur_ != 0 && cur_ != u'>') NextChar();
      if (cur_ == 0) return kXMLFailed;
      NextChar();
      continue;
    }
    bool pi = false;
    if (cur_ == u'?') {
      pi = true;
      NextChar();
      if (curWhite_) return kXMLFailed;
    }
    ReadWord(word_);
    if (word_.empty()) return kXMLFailed;
    int last = 0;
    if (pi) {
      piName_ = word_;
      piParams_.clear();
    } else {
      last = sink_.SetName(target, word_.data(), int(word_.size()));
      if (last < 0) return kXMLFailed;
      if (nameOut) *nameOut = word_;
    }
    for (;;) {
      SkipWhite();
      ReadWord(word_);
      if (word_.empty()) break;
      SkipWhite();
      if (cur_ != u'=') return kXMLFailed;
      NextChar();
      SkipWhite();
      if (cur_ != u'"' && cur_ != u'\'') return kXMLFailed;
      if (!ScanText(cur_, value_)) return kXMLFailed;
      if (pi) {
        bool replaced = false;
        for (auto& p : piParams_) {
          if (p.first == word_) {
            p.second = value_;
            replaced = true;
          }
        }
        if (!replaced) piParams_.emplace_back(word_, value_);
      } else {
        last = sink_.SetParameter(target, word_.data(), int(word_.size()), value_.data(), int(value_.size()));
        if (last < 0) return kXMLFailed;
      }
    }
    SkipWhite();
    if (pi) {
      if (!CmpStrings(u"?>", 2)) return last;
      // The code page is settled before anything after the declaration is decoded.
      ++pos_;
      if (ProcessPI() < 0) return kXMLFailed;
      NextChar();
      continue;
    }
    if (CmpSkipStrings(u"/>", 2)) return kXMLComplete;
    if (cur_ == u'>') {
      NextChar();
      return kXMLTitleOpen;
    }
    return (last == kXMLTitleOpen || last == kXMLComplete) ? 0 : last;
  }
}

int CVelmoraXMLStringRead::ReadTag(IXMLBuildSink::Handle element, int depth) {
  if (depth >= kXMLMaxDepth) return kXMLFailed;
  if (int(names_.size()) <= depth) names_.resize(size_t(depth) + 1);
  int r = ReadTitle(element, &names_[size_t(depth)]);
  if (r != kXMLTitleOpen) return r;
  for (;;) {
    SkipWhite();
    if (cur_ == 0) return kXMLFailed;
    if (cur_ == u'<') {
      if (CmpSkipStrings(u"</", 2)) {
        ReadWord(word_);
        if (word_ != names_[size_t(depth)]) return kXMLFailed;
        SkipWhite();
        if (cur_ != u'>') return kXMLFailed;
        NextChar();
        return kXMLComplete;
      }
      IXMLBuildSink::Handle child = sink_.CreateElement();
      if (!child) return kXMLFailed;
      int cr = ReadTag(child, depth + 1);
      int ar = 0;
      if (cr == kXMLComplete) ar = sink_.AppendElement(element, child);
      sink_.ReleaseElement(child);
      if (cr < 0 || ar < 0) return kXMLFailed;
      continue;
    }
    ScanText(0, value_);
    if (sink_.AppendText(element, value_.data(), int(value_.size())) < 0) return kXMLFailed;
  }
}

int CVelmoraXMLStringRead::ProcessPI() {
  if (piName_ != u"xml") return 0;
  const std::u16string* version = nullptr;
  const std::u16string* encoding = nullptr;
  for (const auto& p : piParams_) {
    if (p.first == u"version") version = &p.second;
    if (p.first == u"encoding") encoding = &p.second;
  }
  if (!version) return kXMLFailed;
  if (encoding) {
    int declared = source_.CodePageFromName(encoding->data(), int(encoding->size()));
    if (declared < 0) return kXMLFailed;
    int known = source_.GetCodePage();
    bool utf16 = (known == 1200 || known == 1201) && (declared == 1200 || declared == 1201);
    if (known >= 0 && !utf16 && known != declared) return kXMLFailed;
    if (known < 0) source_.SetDefaultCodePage(declared);
  }
  int r = 0;
  if (source_.GetCodePage() < 0) r = source_.SetDefaultCodePage(65001);
  if (r >= 0) block_ = true;
  return r;
}

int CVelmoraXMLStringRead::Parse(IXMLBuildSink::Handle root) {
  if (!root || !Init()) return kXMLFailed;
  if (!CmpStrings(u"<?xml", 5)) {
    if (source_.GetCodePage() < 0 && source_.SetDefaultCodePage(65001) < 0) return kXMLFailed;
    block_ = true;
  }
  return ReadTag(root, 0) == kXMLComplete ? 0 : kXMLFailed;
}

}  // namespace velmora
