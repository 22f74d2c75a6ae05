// Small text helpers shared by the HTTP message classes: ASCII case folding, HTTP white
// space, line-break checks, the 8-bit wire form of engine text and the time-outs tests
// set from outside. Stateless.
#pragma once

#include <string>
#include <string_view>

#include "Engine/API/IHttp.h"
#include "Engine/API/VelmoraString.h"
#include "Engine/API/VelmoraText.h"

namespace velmora::http {

inline char16_t FoldCase(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 0x20) : c; }

inline bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  return true;
}

inline std::u16string ToLower(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& c : out) c = FoldCase(c);
  return out;
}

// Blanks and tabs removed from both ends.
inline std::u16string_view TrimBlanks(std::u16string_view s) {
  while (!s.empty() && (s.front() == u' ' || s.front() == u'\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == u' ' || s.back() == u'\t')) s.remove_suffix(1);
  return s;
}

// True when the comma-separated list holds the token, compared without regard to case.
inline bool ListHasToken(std::u16string_view list, std::u16string_view token) {
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(u',', start);
    if (comma == std::u16string_view::npos) comma = list.size();
    if (EqualsNoCase(TrimBlanks(list.substr(start, comma - start)), token)) return true;
    start = comma + 1;
  }
  return false;
}

// The 8-bit wire form (UTF-8) of engine text; a lone surrogate is written as U+FFFD.
std::string ToWire(std::u16string_view text);

// Writes a message head in one write: the first line (request or status line, without
// its CR LF), the header's fields and the empty line. -13 when the first line or a field
// holds CR, LF or NUL; -1 when no buffer could be had; else the write's result.
int WriteMessageHead(IVelmoraDestStream* stream, std::u16string_view firstLine, IHttpHeader* header);

// The whole seconds, 1 to 3600, that the environment variable gives; 0 for none (or
// anything else). Tests set time-outs this way.
int SecondsFromEnvironment(const char* variable);

}  // namespace velmora::http
