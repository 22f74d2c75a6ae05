// Both translation-table formats on arbitrary 16-bit text: a table either loads with
// entries made of the input's units or fails whole; never a crash or an overrun.
#include <cstdint>
#include <cstring>
#include <string>

#include "Engine/Plugins/Internationalizer/TranslationTableText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string text(size / 2, u'\0');
  if (!text.empty()) std::memcpy(text.data(), data, text.size() * 2);
  velmora::TranslationPairs pairs;
  for (bool stringTable : {false, true}) {
    bool ok = stringTable ? velmora::ParseStringTable(text.data(), int(text.size()), pairs)
                          : velmora::ParseTextTable(text.data(), int(text.size()), pairs);
    if (!ok && !pairs.empty()) __builtin_trap();
    size_t units = 0;
    for (const auto& p : pairs) units += p.first.size() + p.second.size();
    if (units > text.size()) __builtin_trap();
  }
  return 0;
}
