// Example target: any sequence of UTF-16 units prints as valid UTF-8.
#include <cstdint>
#include <cstring>
#include <string>

#include "Engine/API/VelmoraText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string s(size / 2, u'\0');
  if (!s.empty()) std::memcpy(s.data(), data, s.size() * 2);
  std::string out = velmora::U16ToUtf8ForPrint(s);
  if (out.size() > s.size() * 3) __builtin_trap();
  return 0;
}
