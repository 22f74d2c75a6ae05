// UTF-8 decoding of any bytes: stays inside its buffers; a complete decode encodes back
// to the very same bytes; what it decodes is valid UTF-16 (no lone surrogates).
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Common/Utf8Codec.h"

using namespace velmora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  std::vector<char> in(data, data + size);  // exact size: any overread is caught
  std::vector<char16_t> out(size + 1);
  bool complete = false;
  const int n = Utf8ToUtf16(in.data(), int(size), out.data(), &complete);
  if (n < 0 || size_t(n) > size) __builtin_trap();
  const int64_t bytes = Utf16ToUtf8Size(out.data(), n);
  if (bytes < 0) __builtin_trap();  // a lone surrogate came out of the decoder
  std::vector<char> back(size_t(bytes) + 1);
  if (Utf16ToUtf8(out.data(), n, back.data()) != bytes) __builtin_trap();
  // The decoded prefix is exactly the first `bytes` input bytes.
  if (size_t(bytes) > size) __builtin_trap();
  if (bytes > 0 && std::memcmp(back.data(), in.data(), size_t(bytes)) != 0) __builtin_trap();
  if (complete && size_t(bytes) != size) __builtin_trap();
  return 0;
}
