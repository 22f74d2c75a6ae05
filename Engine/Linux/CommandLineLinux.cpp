#include "Engine/Linux/CommandLineLinux.h"

namespace velmora::cmdline {

namespace {
bool IsSeparator(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n'; }
}  // namespace

std::vector<std::u16string> Split(std::u16string_view text) {
  std::vector<std::u16string> out;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    while (i < n && IsSeparator(text[i])) ++i;
    if (i >= n) break;
    size_t begin, end;
    if (text[i] == u'"') {
      begin = i + 1;
      end = text.find(u'"', begin);
      if (end == std::u16string_view::npos) end = n;
      i = end < n ? end + 1 : n;
    } else {
      begin = i;
      while (i < n && !IsSeparator(text[i])) ++i;
      end = i;
    }
    if (end > begin) out.emplace_back(text.substr(begin, end - begin));
  }
  return out;
}

std::u16string Join(const std::vector<std::u16string>& arguments) {
  std::u16string out;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (i) out += u' ';
    out += u'"';
    out += arguments[i];
    out += u'"';
  }
  return out;
}

}  // namespace velmora::cmdline
