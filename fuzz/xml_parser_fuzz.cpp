// The XML reader on arbitrary bytes: any input ends in 0 or -1, never a crash, a
// hang or a read out of bounds. The first byte picks the decoder's block sizes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "tests/Engine/Core/XMLTestDoubles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1u << 20)) return 0;
  unsigned seed = data[0] & 3;
  std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::shared_ptr<velmora::test::PlainNode> root;
  int r = velmora::test::ParsePlain(bytes, root, seed);
  if (r != 0 && r != -1) __builtin_trap();
  return 0;
}
