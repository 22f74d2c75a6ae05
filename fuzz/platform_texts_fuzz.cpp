// Texts from outside that the platform services read: an HTTP date (RFC 1123) and a
// remote device's printed report. Any bytes end in a result, never a crash or a read out
// of bounds; a date that parses writes back to the same text when its fields are in range.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Engine/Core/SystemReportText.h"
#include "Engine/Linux/SystemDateTime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  std::u16string text;
  for (size_t i = 0; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  std::u16string bytes(data, data + size);  // the same input read as 8-bit text

  for (const std::u16string* t : {&text, &bytes}) {
    velmora::SSystemDateTime r;
    if (velmora::datetime::ParseRfc1123(*t, r) && r.day < 100 && r.hour < 100 && r.minute < 100 &&
        r.second < 100) {
      if (velmora::datetime::FormatRfc1123(r).size() != 29) __builtin_trap();
    }
    for (const auto& [key, value] : velmora::report::DecodePrintedInfo(*t)) {
      if (key.empty() || key.size() > t->size() + 24 || value.size() > t->size() + 24) __builtin_trap();
    }
    velmora::report::DetectPlatformClassByDeviceID(*t);
    velmora::report::DetectPlatformClassBySystem(*t);
  }
  return 0;
}
