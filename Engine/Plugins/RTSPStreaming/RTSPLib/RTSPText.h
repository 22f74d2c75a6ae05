// Small text helpers of the RTSP client: header names, numbers, control characters.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace rtsptext {

inline bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char a = s[i], b = prefix[i];
    if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = char(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// True for CR, LF and every other control character (and DEL): such text never goes
// into a request or an SDP text.
inline bool HasControlCharacters(std::string_view s) {
  for (char c : s) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return true;
  }
  return false;
}
inline bool HasControlCharacters(const char* s) { return s && HasControlCharacters(std::string_view(s)); }

// The value after "Name:" (blanks and tabs skipped) when the line has that header name.
inline bool HeaderValue(std::string_view line, std::string_view name, std::string_view& value) {
  if (!StartsWithNoCase(line, name)) return false;
  line.remove_prefix(name.size());
  if (line.empty() || line.front() != ':') return false;
  line.remove_prefix(1);
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  value = line;
  return true;
}

// A leading decimal number (with an optional sign); false when there is none or it
// does not fit in 32 bits.
inline bool LeadingNumber(std::string_view s, long& out) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  const size_t start = i;
  int64_t v = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    v = v * 10 + (s[i] - '0');
    if (v > 0x7FFFFFFF) return false;
    ++i;
  }
  if (i == start) return false;
  out = long(negative ? -v : v);
  return true;
}

}  // namespace rtsptext
