// The test stream list's reader: any text gives either a list of 1 to 1,000 entries, each
// an address (a scheme or an absolute path) without spaces or control characters and a
// name without control characters, or no entries and a reason.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Engine/Plugins/ContentLocation/ContentLocationTVList.h"

namespace {
bool HasControl(const std::string& s, bool spaceToo) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7F || (spaceToo && c == ' ')) return true;
  return false;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::pair<std::string, std::string>> entries;
  std::string why;
  if (CContentLocationTVList::ParseList(text, &entries, &why)) {
    if (entries.empty() || entries.size() > CContentLocationTVList::kMaxEntries) __builtin_trap();
    for (const auto& [url, name] : entries) {
      if (url.empty() || HasControl(url, true) || name.empty() || HasControl(name, false)) __builtin_trap();
      if (url.find("://") == std::string::npos && url[0] != '/') __builtin_trap();
    }
  } else if (!entries.empty() || why.empty()) {
    __builtin_trap();
  }
  return 0;
}
