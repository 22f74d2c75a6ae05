// The pixel kernels of the engine's own H.264 decoder, each fast set ("<what>/ours")
// against its plain per-sample reference ("<what>/plain") in one run: the 4x4 inverse
// transform and its DC shortcut, the intra predictors, and luma and chroma motion
// compensation at every fraction.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_idct.h"
#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_intra_pred.h"
#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_mc.h"

namespace {

constexpr int kStride = 128;

std::vector<uint8_t> RandomPlane() {
  std::vector<uint8_t> p(size_t(kStride) * kStride);
  std::mt19937 rng(5);
  for (auto& v : p) v = uint8_t(rng());
  return p;
}

// 256 coefficient blocks as residual decoding leaves them: a few low frequencies.
std::vector<int16_t> Blocks() {
  std::mt19937 rng(11);
  std::vector<int16_t> b(256 * 16, 0);
  for (int k = 0; k < 256; ++k)
    for (int i = 0; i < 16; ++i)
      if (i < 6 || rng() % 4 == 0) b[size_t(k) * 16 + i] = int16_t(int(rng() % 1024) - 512);
  return b;
}

void Transform(benchmark::State& state, const SH264IdctFunctions* set, bool dcOnly) {
  const std::vector<int16_t> blocks = Blocks();
  std::vector<uint8_t> plane = RandomPlane();
  for (auto _ : state) {
    for (int k = 0; k < 256; ++k) {
      uint8_t* dst = plane.data() + (k >> 4) * 4 * kStride + (k & 15) * 4;
      if (dcOnly)
        set->itransDC(blocks[size_t(k) * 16], dst, kStride);
      else
        set->itrans(&blocks[size_t(k) * 16], dst, kStride);
    }
    benchmark::DoNotOptimize(plane.data());
  }
  state.SetItemsProcessed(state.iterations() * 256);
}

// Every 4x4 mode over 16 blocks, then the 16x16 and chroma modes once each.
void Intra(benchmark::State& state, const SH264IntraFunctions* set) {
  std::vector<uint8_t> plane = RandomPlane();
  const std::vector<uint8_t> source = plane;
  uint8_t out[16 * 16];
  const unsigned all4 = kH264I4Top | kH264I4Left | kH264I4TopRight;
  const unsigned allMb = kH264MbTop | kH264MbLeft;
  for (auto _ : state) {
    for (int mode = 0; mode < 9; ++mode)
      for (int k = 0; k < 16; ++k) {
        const uint8_t* at = source.data() + (8 + 4 * (k >> 2)) * kStride + 8 + 4 * (k & 3);
        set->pred4[mode](out, 16, at - kStride, at - 1, kStride, all4);
      }
    for (unsigned mode = 0; mode < 4; ++mode) {
      const uint8_t* at = source.data() + 40 * kStride + 40;
      set->pred16x16(out, 16, at - kStride, at - 1, kStride, mode | allMb);
      set->predChroma(out, 16, at - kStride, at - 1, kStride, mode | allMb);
    }
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * (9 * 16 + 8));
}

// One block size at all 16 luma fractions (or 64 chroma fractions), 16 positions each.
void LumaMc(benchmark::State& state, const SH264McFunctions* set, int w, int h) {
  const std::vector<uint8_t> plane = RandomPlane();
  uint8_t out[16 * 16];
  for (auto _ : state) {
    for (int f = 0; f < 16; ++f)
      for (int k = 0; k < 16; ++k) {
        const uint8_t* src = plane.data() + (8 + 5 * k) * kStride + 8 + 3 * k;
        set->lumaPredict(out, 16, src, kStride, w, h, f & 3, f >> 2);
      }
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * 256);
}

void ChromaMc(benchmark::State& state, const SH264McFunctions* set, int w, int h) {
  const std::vector<uint8_t> plane = RandomPlane();
  uint8_t out[8 * 8];
  for (auto _ : state) {
    for (int f = 0; f < 64; ++f) {
      const uint8_t* src = plane.data() + (8 + f) * kStride + 8 + f;
      set->chromaPredict(out, 8, src, kStride, w, h, f & 7, f >> 3);
    }
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * 64);
}

void Average(benchmark::State& state, const SH264McFunctions* set) {
  const std::vector<uint8_t> plane = RandomPlane();
  uint8_t out[16 * 16] = {};
  for (auto _ : state) {
    for (int k = 0; k < 64; ++k) set->average(out, 16, plane.data() + k * kStride + k, kStride, 16, 16);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * 64);
}

const bool g_registered = [] {
  benchmark::RegisterBenchmark("ITrans4x4/ours", Transform, &kH264IdctFast, false);
  benchmark::RegisterBenchmark("ITrans4x4/plain", Transform, &kH264IdctPlain, false);
  benchmark::RegisterBenchmark("ITransDC/ours", Transform, &kH264IdctFast, true);
  benchmark::RegisterBenchmark("ITransDC/plain", Transform, &kH264IdctPlain, true);
  benchmark::RegisterBenchmark("IntraPred/ours", Intra, &kH264IntraFast);
  benchmark::RegisterBenchmark("IntraPred/plain", Intra, &kH264IntraPlain);
  const int sizes[][2] = {{16, 16}, {8, 8}, {4, 4}};
  for (const auto& s : sizes) {
    const std::string n = "LumaMC" + std::to_string(s[0]) + "x" + std::to_string(s[1]);
    benchmark::RegisterBenchmark((n + "/ours").c_str(), LumaMc, &kH264McFast, s[0], s[1]);
    benchmark::RegisterBenchmark((n + "/plain").c_str(), LumaMc, &kH264McPlain, s[0], s[1]);
    const std::string c = "ChromaMC" + std::to_string(s[0] / 2) + "x" + std::to_string(s[1] / 2);
    benchmark::RegisterBenchmark((c + "/ours").c_str(), ChromaMc, &kH264McFast, s[0] / 2, s[1] / 2);
    benchmark::RegisterBenchmark((c + "/plain").c_str(), ChromaMc, &kH264McPlain, s[0] / 2, s[1] / 2);
  }
  benchmark::RegisterBenchmark("BiAverage16x16/ours", Average, &kH264McFast);
  benchmark::RegisterBenchmark("BiAverage16x16/plain", Average, &kH264McPlain);
  return true;
}();

}  // namespace
