// The MPEG-4 decoder core's block routines: the motion-compensation routines the decoders
// use (SSE2 where built, else packed: "<routine>/ours") against their plain per-pixel references ("<routine>/reference"),
// and the integer IDCT against libavcodec's own IDCT (AVDCT, the one a user of
// libavcodec would get) on dense and on sparse blocks.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

extern "C" {
#include <libavcodec/avdct.h>
#include <libavutil/mem.h>
}

#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cIdct.h"
#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cMotionComp.h"

namespace {

// Times 8x8 block routines on fixed-seed input, so both sides of a pair work on identical data. A
// static initialiser registers each routine under two names. The motion-compensation runs differ
// in the function table they are handed, the IDCT runs in the function they call. Input is built
// outside the timed loops, and the items reported are blocks, not iterations.
constexpr int kStride = 96;

// Source blocks start at row and column 79 at most, so an 8x8 read with one extra row and column
// for half-pel interpolation ends at 87, inside the 96x96 plane.
struct SPlane {
  SPlane() : pixels(size_t(kStride) * 96) {
    std::mt19937 rng(5);
    for (auto& p : pixels) p = uint8_t(rng());
  }
  std::vector<uint8_t> pixels;
};

// The position here is the index into copy8x8, so the order must follow that table or results
// carry the wrong label.
const char* const kCopyNames[8] = {"Copy8x8",    "Copy8x8H",   "Copy8x8V",   "Copy8x8HV",
                                   "Copy8x8_R",  "Copy8x8H_R", "Copy8x8V_R", "Copy8x8HV_R"};
const char* const kAddNames[4] = {"Add8x8", "Add8x8H", "Add8x8V", "Add8x8HV"};

// 64 blocks at scattered, mostly unaligned positions per iteration.
void Copy(benchmark::State& state, const SMp4cMcFunctions* set, int index) {
  SPlane plane;
  uint8_t out[64];
  for (auto _ : state) {
    for (int i = 0; i < 64; ++i) {
      // For i = 10 the row is 70 and the column 130 % 80 = 50, which puts src 70 * 96 + 50 = 6770
      // bytes into the plane.
      const uint8_t* src = plane.pixels.data() + (i * 7 % 80) * kStride + (i * 13 % 80);
      set->copy8x8[index](src, out, kStride, 8);
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetItemsProcessed(state.iterations() * 64);
}

void Add(benchmark::State& state, const SMp4cMcFunctions* set, int index) {
  SPlane plane;
  // Zeroed once, not between calls: each add starts from what the previous one left.
  uint8_t tmp[64] = {};
  for (auto _ : state) {
    for (int i = 0; i < 64; ++i) {
      const uint8_t* src = plane.pixels.data() + (i * 7 % 80) * kStride + (i * 13 % 80);
      set->add8x8[index](src, tmp, kStride);
      benchmark::DoNotOptimize(tmp);
    }
  }
  state.SetItemsProcessed(state.iterations() * 64);
}

// 256 blocks of coefficients: dense (random everywhere) or sparse (a DC and a few low
// frequencies, as most coded blocks are).
std::vector<int16_t> Blocks(bool dense) {
  // Coefficients lie in -256..255. A sparse block draws its DC and, with even odds each, positions
  // 1, 8 and 9; the rest stay zero.
  std::mt19937 rng(11);
  std::vector<int16_t> b(256 * 64, 0);
  for (int k = 0; k < 256; ++k)
    for (int i = 0; i < 64; ++i)
      if (dense || i == 0 || ((i == 1 || i == 8 || i == 9) && rng() % 2))
        b[size_t(k) * 64 + i] = int16_t(int(rng() % 512) - 256);
  return b;
}

void IdctOurs(benchmark::State& state, bool dense) {
  const std::vector<int16_t> blocks = Blocks(dense);
  alignas(16) int16_t work[64];
  uint8_t out[64];
  for (auto _ : state) {
    for (size_t k = 0; k < 256; ++k) {
      // A fresh copy for each call keeps blocks unchanged across iterations; IdctLibavcodec pays
      // for the same copy.
      std::memcpy(work, blocks.data() + k * 64, sizeof(work));
      mp4c_IdctPut8x8(work, out, 8, nullptr);
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetItemsProcessed(state.iterations() * 256);
}

void IdctLibavcodec(benchmark::State& state, bool dense) {
  const std::vector<int16_t> blocks = Blocks(dense);
  AVDCT* dct = avcodec_dct_alloc();
  avcodec_dct_init(dct);
  alignas(16) int16_t work[64];
  uint8_t out[64];
  for (auto _ : state) {
    for (size_t k = 0; k < 256; ++k) {
      std::memcpy(work, blocks.data() + k * 64, sizeof(work));
      dct->idct(work);
      // idct works in place and leaves 16-bit values, so the clamp to bytes is timed with it: -5
      // becomes 0, 300 becomes 255.
      for (int i = 0; i < 64; ++i) out[i] = uint8_t(work[i] < 0 ? 0 : work[i] > 255 ? 255 : work[i]);
      benchmark::DoNotOptimize(out);
    }
  }
  av_free(dct);
  state.SetItemsProcessed(state.iterations() * 256);
}

// Runs during static initialisation, so the 28 benchmarks exist before main starts.
const bool g_registered = [] {
  for (int i = 0; i < 8; ++i) {
    benchmark::RegisterBenchmark((std::string(kCopyNames[i]) + "/ours").c_str(), Copy, &Mp4cMcFunctions(), i);
    benchmark::RegisterBenchmark((std::string(kCopyNames[i]) + "/reference").c_str(), Copy, &kMp4cMcPlain, i);
  }
  for (int i = 0; i < 4; ++i) {
    benchmark::RegisterBenchmark((std::string(kAddNames[i]) + "/ours").c_str(), Add, &Mp4cMcFunctions(), i);
    benchmark::RegisterBenchmark((std::string(kAddNames[i]) + "/reference").c_str(), Add, &kMp4cMcPlain, i);
  }
  benchmark::RegisterBenchmark("IdctDense/ours", IdctOurs, true);
  benchmark::RegisterBenchmark("IdctDense/reference", IdctLibavcodec, true);
  benchmark::RegisterBenchmark("IdctSparse/ours", IdctOurs, false);
  benchmark::RegisterBenchmark("IdctSparse/reference", IdctLibavcodec, false);
  return true;
}();

}  // namespace
