// The desktop opener's address filter on arbitrary text (each input byte one character,
// so non-ASCII and control characters come up too). Whatever it accepts must be a plain
// ASCII http(s) address with a host and no user information, free of blanks, quotes and
// shell characters, that the URL manager reads back and writes to the same text, and
// that the filter accepts again unchanged.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Engine/API/IVelmoraURL.h"
#include "Engine/API/VelmoraString.h"
#include "Engine/LinuxDesktop/ShellOpenFilter.h"
#include "fuzz/support/FuzzServices.h"

namespace {

bool Empty(const VUString& s) { return !s || UView(s.get()).empty(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  EnsureFuzzServices();
  std::u16string text;
  for (size_t i = 0; i < size; ++i) text.push_back(char16_t(data[i]));
  const std::string url = velmora::desktop::ShellOpenableURL(text);
  if (url.empty()) return 0;

  if (url.size() > velmora::desktop::kMaxShellOpenURL) __builtin_trap();
  if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) __builtin_trap();
  for (char c : url)
    if (c <= ' ' || c >= 0x7F || std::string("\"'`$;()|<>\\{}^!*").find(c) != std::string::npos) __builtin_trap();

  const std::u16string wide(url.begin(), url.end());
  VURLManager manager(VelmoraCreate);
  if (!manager || manager->LoadFromString(UStr(wide.data(), int(wide.size())).get()) != velmora::kUrlOK) __builtin_trap();
  VVelmoraURL parsed = manager->GetURL();
  VInetURL inet = parsed ? VInetURL::Query(parsed.Object()) : VInetURL();
  if (!inet) __builtin_trap();
  VUString scheme = inet->GetProtocol();
  if (Empty(scheme) || (UView(scheme.get()) != u"http" && UView(scheme.get()) != u"https")) __builtin_trap();
  if (Empty(inet->GetHost())) __builtin_trap();
  if (!Empty(inet->GetUsername()) || !Empty(inet->GetPassword())) __builtin_trap();
  VUString written = inet->SaveToString();
  if (Empty(written) || UView(written.get()) != wide) __builtin_trap();
  if (velmora::desktop::ShellOpenableURL(wide) != url) __builtin_trap();
  return 0;
}
