/*
 * Splits decoded 16-bit text into pairs with one forward scan per format. Both parsers skip
 * blanks, mark the bounds of the two parts and pass them through Unescape. Reaching the end
 * between entries is the only success; each malformed entry leaves the loop and clears the pairs
 * gathered so far.
 */
#include "Engine/Plugins/Internationalizer/TranslationTableText.h"

namespace velmora {

namespace {

inline bool IsBlank(char16_t c) { return c < 33; }
inline bool IsLineEnd(char16_t c) { return c == 10 || c == 13; }

// Replaces the escape sequences; withQuote adds \" (string tables).
std::u16string Unescape(const char16_t* s, int length, bool withQuote) {
  std::u16string out;
  out.reserve(size_t(length));
  for (int i = 0; i < length; ++i) {
    char16_t c = s[i];
    // An unknown escape, or a backslash in last place, stays as written. Two backslashes followed
    // by n give one backslash and a line feed, because the second backslash starts an escape of
    // its own.
    if (c == u'\\' && i + 1 < length) {
      char16_t n = s[i + 1];
      char16_t r = 0;
      if (n == u'n') r = 10;
      else if (n == u'r') r = 13;
      else if (n == u't') r = 9;
      else if (n == u'"' && withQuote) r = u'"';
      if (r) {
        out.push_back(r);
        ++i;
        continue;
      }
    }
    out.push_back(c);
  }
  return out;
}

}  // namespace

bool ParseTextTable(const char16_t* text, int length, TranslationPairs& out) {
  out.clear();
  // Null text or a negative length counts as empty, which succeeds with no pairs.
  if (!text || length < 0) length = 0;
  int i = 0;
  for (;;) {
    while (i < length && IsBlank(text[i])) ++i;
    if (i >= length) return true;
    int keyStart = i;
    while (i < length && !IsBlank(text[i])) ++i;
    int keyEnd = i;
    if (i < length && IsLineEnd(text[i])) break;
    while (i < length && IsBlank(text[i])) ++i;
    // A key with nothing behind it, or with anything but a quote next, fails the file.
    if (i >= length || text[i] != u'"') break;
    int textStart = ++i;
    while (i < length && text[i] != u'"') ++i;
    if (i >= length) break;  // an unterminated text fails the file
    // Steps past the closing quote, so the next key may follow directly.
    int textEnd = i++;
    out.emplace_back(Unescape(text + keyStart, keyEnd - keyStart, false),
                     Unescape(text + textStart, textEnd - textStart, false));
  }
  out.clear();
  return false;
}

bool ParseStringTable(const char16_t* text, int length, TranslationPairs& out) {
  out.clear();
  if (!text || length < 0) length = 0;
  int i = 0;
  for (;;) {
    while (i < length && IsBlank(text[i])) ++i;
    if (i >= length) return true;
    int sourceStart = i;
    while (i < length && text[i] != u'|' && !IsLineEnd(text[i])) ++i;
    if (i >= length || text[i] != u'|') break;
    int sourceEnd = i;
    while (sourceEnd > sourceStart && IsBlank(text[sourceEnd - 1])) --sourceEnd;
    // An empty source fails the file, while an empty translation is accepted.
    if (sourceEnd == sourceStart) break;
    int translationStart = ++i;
    while (i < length && !IsLineEnd(text[i])) ++i;
    int translationEnd = i;
    while (translationEnd > translationStart && IsBlank(text[translationEnd - 1])) --translationEnd;
    out.emplace_back(Unescape(text + sourceStart, sourceEnd - sourceStart, true),
                     Unescape(text + translationStart, translationEnd - translationStart, true));
  }
  out.clear();
  return false;
}

}  // namespace velmora
