// Block copy and fill against glibc memmove and memset, with aligned and misaligned
// addresses: the fast versions (".../ours") and the plain reference versions
// ("Plain.../ours") each against the same glibc call.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Engine/Linux/BlockOps.h"

namespace {

CBlockOps g_ops;

// The 128 spare bytes cover up to 63 lost to rounding the address up plus an offset of at most 7,
// so len bytes from either pointer stay inside.
struct SBuffers {
  explicit SBuffers(size_t n) : src(n + 128), dst(n + 128) {
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i);
  }
  std::vector<uint8_t> src, dst;
};

// range(0): length; range(1): 0 aligned (both 64-aligned), 1 misaligned (dst +1, src +7).
uint8_t* Dst(SBuffers& b, int misaligned) {
  // Rounds up to a multiple of 64: an address ending in 0x10 moves on to 0x40, one already aligned
  // stays.
  uint8_t* p = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(b.dst.data()) + 63) & ~uintptr_t(63));
  return p + (misaligned ? 1 : 0);
}
uint8_t* Src(SBuffers& b, int misaligned) {
  uint8_t* p = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(b.src.data()) + 63) & ~uintptr_t(63));
  // An offset other than the destination's 1 keeps the two 6 bytes apart modulo 64, so aligning
  // one pointer never aligns the other.
  return p + (misaligned ? 7 : 0);
}

// kVersion is a compile-time constant: 0 is the fast version, 1 the plain one, 2 glibc.
template <int kVersion>
void BM_Copy(benchmark::State& state) {
  const int len = int(state.range(0));
  SBuffers b{size_t(len)};
  uint8_t* d = Dst(b, int(state.range(1)));
  uint8_t* s = Src(b, int(state.range(1)));
  for (auto _ : state) {
    if (kVersion == 0) g_ops.CopyDataG(d, s, len);
    if (kVersion == 1) g_ops.CopyDataRef(d, s, len);
    if (kVersion == 2) std::memmove(d, s, size_t(len));
    // Makes the compiler assume the written bytes are read, so it can't drop the copy as dead.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * len);
}

template <int kVersion>
void BM_Fill(benchmark::State& state) {
  const int len = int(state.range(0));
  SBuffers b{size_t(len)};
  uint8_t* d = Dst(b, int(state.range(1)));
  for (auto _ : state) {
    if (kVersion == 0) g_ops.FillDataG(d, len, 0x44332211u);
    if (kVersion == 1) g_ops.FillDataRef(d, len, 0x44332211u);
    // memset repeats a single byte, so only the length matches the 32-bit fills above, not the
    // contents.
    if (kVersion == 2) std::memset(d, 0x11, size_t(len));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * len);
}

// Five lengths by two alignments give ten runs per benchmark.
#define CASES ->ArgsProduct({{16, 100, 1000, 65536, 4 << 20}, {0, 1}})
BENCHMARK(BM_Copy<0>)->Name("Copy/ours") CASES;
BENCHMARK(BM_Copy<1>)->Name("PlainCopy/ours") CASES;
BENCHMARK(BM_Copy<2>)->Name("Copy/reference") CASES;
// Registers the same glibc copy again so that the plain version has a reference under its own
// prefix.
BENCHMARK(BM_Copy<2>)->Name("PlainCopy/reference") CASES;
BENCHMARK(BM_Fill<0>)->Name("Fill/ours") CASES;
BENCHMARK(BM_Fill<1>)->Name("PlainFill/ours") CASES;
BENCHMARK(BM_Fill<2>)->Name("Fill/reference") CASES;
BENCHMARK(BM_Fill<2>)->Name("PlainFill/reference") CASES;

}  // namespace
