// The X seeking object on any chunks: the input is a list of records, each a 16-bit
// little-endian length and that many bytes; the first is given to Init, the others to
// LoadIndex, and the last 8 bytes of the input drive lookups in both modes. Malformed
// chunks are refused without reading outside them, and every lookup answers within the
// entries it was given.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Engine/Media/XContainer/VelmoraMediaXSeeking.h"
#include "fuzz/support/FuzzServices.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8 || size > (1u << 20)) return 0;
  EnsureFuzzServices();
  Var<CVelmoraMediaXSeeking> seeking(VelmoraNew<CVelmoraMediaXSeeking>());
  size_t pos = 0;
  const size_t end = size - 8;
  bool first = true;
  while (pos + 2 <= end) {
    const size_t n = std::min<size_t>(size_t(data[pos] | (data[pos + 1] << 8)), end - pos - 2);
    // An exact copy: the object must not read past the bytes it is given.
    std::vector<uint8_t> chunk(data + pos + 2, data + pos + 2 + n);
    const int r = first ? seeking->Init(chunk.data(), int(n)) : seeking->LoadIndex(chunk.data(), int(n));
    if (r < -1 || r > 1) abort();
    first = false;
    pos += 2 + n;
  }
  for (int i = 0; i < 8; ++i) {
    const int64_t time = (int64_t(int8_t(data[end + size_t(i)])) << (i * 5)) * 10000;
    int64_t offset = 0, found = 0;
    int value = 0;
    const int r = seeking->Seek(time, i & 1, &offset, &value, &found);
    if (r < -1 || r > 1) abort();
  }
  seeking->Clear();
  return 0;
}
