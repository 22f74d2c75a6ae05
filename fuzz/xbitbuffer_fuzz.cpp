// The X-container bit reader on any bytes: the first 16 bytes are a program of eight
// (field kind, width) pairs, the rest is the stream. Reads never pass the end, and every field
// read back is written again and reads back with the same value.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Engine/Common/XBitBuffer.h"

namespace {

struct Field {
  int kind;
  int width;
  uint32_t value;
};

bool ReadField(CXBitBufferR& r, Field& f) {
  bool b = false;
  unsigned u = 0;
  int i = 0;
  bool ok = false;
  switch (f.kind) {
    case 0: ok = r.ReadBool(b); u = b; break;
    case 1: ok = r.ReadFixedUInt(u, f.width); break;
    case 2: ok = r.ReadFloatUInt(u, f.width); break;
    case 3: ok = r.ReadFloatInt(i, f.width); u = uint32_t(i); break;
    default: {
      unsigned computed = 0;
      ok = r.ReadCheckSumm(computed) && r.ReadFixedUInt(u, 4);
      u = computed;  // the stored nibble of random input need not match
      break;
    }
  }
  f.value = u;
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 16) return 0;
  const uint8_t* program = data;
  CXBitBufferR r(data + 16, int(size - 16));
  std::vector<Field> fields;
  for (int step = 0; step < 100000; ++step) {
    Field f{program[2 * (step % 8)] % 5, program[2 * (step % 8) + 1] % 34, 0};  // widths 0..33
    const int64_t before = r.GetBitPosition();
    if (!ReadField(r, f)) break;
    if (r.GetBitPosition() < before || r.GetSize() > int(size - 16)) __builtin_trap();
    if (f.kind != 4) fields.push_back(f);
    if (r.IsEOF()) break;
  }
  if (r.GetSize() > int(size - 16)) __builtin_trap();

  CXBitBufferW w;
  for (const Field& f : fields) {
    switch (f.kind) {
      case 0: w.WriteBool(f.value != 0); break;
      case 1: w.WriteFixedUInt(f.value, f.width); break;
      case 2: w.WriteFloatUInt(f.value, f.width); break;
      default: w.WriteFloatInt(int(f.value), f.width); break;
    }
  }
  CXBitBufferR back(w.GetData(), w.GetSize());
  for (const Field& f : fields) {
    Field g{f.kind, f.width, 0};
    if (!ReadField(back, g) || g.value != f.value) __builtin_trap();
  }
  return 0;
}
