// Number reading on any 16-bit text: never reads outside the units, stops inside them,
// and agrees with strtoull whenever the text is plain digits.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Common/BaseNumberText.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Bytes widened to units, so that ASCII texts are easy to reach; an exact-size copy.
  std::vector<char16_t> units(size);
  for (size_t i = 0; i < size; ++i) units[i] = char16_t(data[i] == 0xFF ? 0x0660 : data[i]);
  const int n = int(size);
  const char16_t* t = units.empty() ? u"" : units.data();
  int status = 0, end = -1;
  const uint64_t u = BaseStringToX64(t, n, size ? data[0] % 17 : 0, &status, &end);
  if (end < 0 || end > n) __builtin_trap();
  BaseStringToI64(t, n, &status, &end);
  if (end < 0 || end > n) __builtin_trap();
  BaseStringToI32(t, n, &status, nullptr);
  BaseStringToU32(t, n, nullptr, &end);
  const uint64_t v = BaseStringToU64(t, n, &status, &end);
  (void)u;
  bool digits = n > 0 && n < 40 && data[0] != '0';
  for (int i = 0; i < n && digits; ++i) digits = data[i] >= '0' && data[i] <= '9';
  if (digits) {
    std::string s(reinterpret_cast<const char*>(data), size);
    errno = 0;
    const unsigned long long ref = std::strtoull(s.c_str(), nullptr, 10);
    const bool overflow = errno == ERANGE;
    if ((status == 0) == overflow) __builtin_trap();
    if (!overflow && v != ref) __builtin_trap();
  }
  // Writers: every value in every base fits the scratch size and reads back.
  char16_t buf[kNumberScratchUnits];
  uint64_t x = 0;
  std::memcpy(&x, data, size < 8 ? size : 8);
  for (int base = 2; base <= 16; ++base) {
    const int len = BaseU64ToString(x, buf, kNumberScratchUnits, base, -1, 0);
    if (len <= 0) __builtin_trap();
    int st = -1;
    if (BaseStringToX64(buf, len, unsigned(base), &st, nullptr) != x || st != 0) __builtin_trap();
  }
  return 0;
}
