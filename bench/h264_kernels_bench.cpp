// The pixel kernels of the engine's own H.264 decoder, each fast set ("<what>/ours")
// against its plain per-sample reference ("<what>/plain") in one run: the 4x4 inverse
// transform and its DC shortcut, the intra predictors, and luma and chroma motion
// compensation at every fraction, and the deblocking of a whole 1280x720 picture.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_deblock_filter.h"
#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_deblock_mb.h"
#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_idct.h"
#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_intra_pred.h"
#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_mc.h"

namespace {

constexpr int kStride = 128;

// The fixed seed gives the fast and the plain set the same samples. The plane is 128 by 128, and
// the offsets used below keep blocks and their neighbours inside it.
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
  // Coefficients 0 to 5 are always drawn and each later one with a chance of one in four; the rest
  // stay 0. Drawn values run from -512 to 511.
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
      // Lays the 256 blocks out as a 16 by 16 grid covering 64 by 64 samples. For k = 37 the block
      // row is 2 and the column 5, so dst is at y = 8, x = 20.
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
  // All neighbours are declared available, so no mode is run with a missing edge.
  const unsigned all4 = kH264I4Top | kH264I4Left | kH264I4TopRight;
  const unsigned allMb = kH264MbTop | kH264MbLeft;
  for (auto _ : state) {
    for (int mode = 0; mode < 9; ++mode)
      for (int k = 0; k < 16; ++k) {
        // The blocks form a 4 by 4 grid starting at (8, 8); k = 6 is row 1, column 2, so y = 12
        // and x = 16. The margin leaves real samples above and to the left for the two edge
        // pointers.
        const uint8_t* at = source.data() + (8 + 4 * (k >> 2)) * kStride + 8 + 4 * (k & 3);
        set->pred4[mode](out, 16, at - kStride, at - 1, kStride, all4);
      }
    for (unsigned mode = 0; mode < 4; ++mode) {
      const uint8_t* at = source.data() + 40 * kStride + 40;
      // The mode number travels in the same argument as the availability flags.
      set->pred16x16(out, 16, at - kStride, at - 1, kStride, mode | allMb);
      set->predChroma(out, 16, at - kStride, at - 1, kStride, mode | allMb);
    }
    benchmark::DoNotOptimize(out);
  }
  // 9 modes over 16 blocks make 144 predictions, and 4 modes of two kinds add 8.
  state.SetItemsProcessed(state.iterations() * (9 * 16 + 8));
}

// One block size at all 16 luma fractions (or 64 chroma fractions), 16 positions each.
void LumaMc(benchmark::State& state, const SH264McFunctions* set, int w, int h) {
  const std::vector<uint8_t> plane = RandomPlane();
  uint8_t out[16 * 16];
  for (auto _ : state) {
    for (int f = 0; f < 16; ++f)
      for (int k = 0; k < 16; ++k) {
        // The start moves 5 rows and 3 columns per step, which varies the column alignment. At k =
        // 15 it is row 83, so a 16-row block with the 3 further rows of the six-tap filter ends at
        // row 101, inside the plane.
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
      // f yields both eighth-sample fractions, for example 3 and 1 for f = 11, and also moves the
      // block along the diagonal. At f = 63 an 8x8 block starts at row 71, and the extra row for
      // interpolation is row 79.
      const uint8_t* src = plane.data() + (8 + f) * kStride + 8 + f;
      set->chromaPredict(out, 8, src, kStride, w, h, f & 7, f >> 3);
    }
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * 64);
}

void Average(benchmark::State& state, const SH264McFunctions* set) {
  const std::vector<uint8_t> plane = RandomPlane();
  // average is given only one source, so out is the other operand as well as the result and needs
  // defined values before the first call.
  uint8_t out[16 * 16] = {};
  for (auto _ : state) {
    for (int k = 0; k < 64; ++k) set->average(out, 16, plane.data() + k * kStride + k, kStride, 16, 16);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * 64);
}

// Every macroblock of a 1280x720 picture of smooth content with block steps: a quarter
// intra, the rest inter with some coded blocks and motion, QP 28.
void DeblockPicture(benchmark::State& state, const SH264DeblockFunctions* set) {
  // 80 by 45 macroblocks are 1280 by 720 samples. The extra 64 luma and 32 chroma samples make a
  // border of 32 and 16 on each side.
  constexpr int kW = 80, kH = 45, kStrideY = 16 * kW + 64, kStrideC = 8 * kW + 32;
  std::mt19937 rng(3);
  std::vector<uint8_t> y(size_t(kStrideY) * (16 * kH + 64)), cb(size_t(kStrideC) * (8 * kH + 32)), cr = cb;
  // The level rises by 3 every 4 samples and falls back after 7 groups, with noise of 0 to 3 on
  // top, so values lie in 100 to 121. A row holds 336 groups, a multiple of 7, so the steps line
  // up from row to row.
  for (size_t i = 0; i < y.size(); ++i) y[i] = uint8_t(100 + (i / 4) % 7 * 3 + rng() % 4);
  // Both chroma planes get the same values, which is why cb0 alone can restore them.
  for (size_t i = 0; i < cb.size(); ++i) cb[i] = cr[i] = uint8_t(120 + (i / 4) % 5 * 2 + rng() % 3);
  const std::vector<uint8_t> y0 = y, cb0 = cb;
  std::vector<SH264DeblockMb> mbs(kW * kH);
  std::vector<std::array<uint8_t, 48>> nz(mbs.size());
  std::vector<std::array<uint32_t, 30>> mv(mbs.size());
  uint8_t chromaQp[52];
  // Identity up to 29, then one step for every two: 30 gives 29 and 51 gives 40. The QP of 28 used
  // below maps to itself.
  for (int i = 0; i < 52; ++i) chromaQp[i] = uint8_t(i < 30 ? i : 29 + (i - 29) / 2);
  for (size_t i = 0; i < mbs.size(); ++i) {
    SH264DeblockMb& m = mbs[i];
    const int mx = int(i) % kW, my = int(i) / kW;
    m.mbClass = rng() % 4 == 0 ? kH264DbIntra : kH264DbInter;
    m.qp = m.leftQp = m.topQp = 28;
    // Neighbours count as inter whatever class was drawn for them; only the left column and the
    // top row of the picture have none.
    m.leftClass = mx ? kH264DbInter : kH264DbNone;
    m.topClass = my ? kH264DbInter : kH264DbNone;
    for (auto& c : nz[i]) c = uint8_t(rng() % 3 == 0);
    for (auto& e : mv[i]) e = uint32_t(rng() % 2) | (uint32_t(rng() % 8) << 8);
    // mbs keeps raw pointers into nz, mv and chromaQp, so these must not be resized or go out of
    // scope while the macroblocks are in use.
    m.nz = nz[i].data();
    m.mv[0] = mv[i].data();
    m.chromaQp = chromaQp;
  }
  // h264_DeblockMacroblock takes no function set as an argument, so the one under test has to be
  // installed before the loop.
  H264SetDeblockFunctions(set);
  for (auto _ : state) {
    state.PauseTiming();
    // Filtering works in place. Without this untimed restore, later passes would measure a picture
    // that is already smoothed.
    y = y0, cb = cb0, cr = cb0;
    state.ResumeTiming();
    // Raster order means the left and upper neighbours have been filtered before a macroblock
    // reads across their shared edges, as H.264 requires.
    for (size_t i = 0; i < mbs.size(); ++i) {
      const int mx = int(i) % kW, my = int(i) / kW;
      h264_DeblockMacroblock(y.data() + (32 + 16 * my) * kStrideY + 32 + 16 * mx,
                             cb.data() + (16 + 8 * my) * kStrideC + 16 + 8 * mx,
                             cr.data() + (16 + 8 * my) * kStrideC + 16 + 8 * mx, kStrideY, kStrideC, mbs[i]);
    }
    benchmark::DoNotOptimize(y.data());
  }
  H264SetDeblockFunctions(nullptr);
  state.SetItemsProcessed(state.iterations());
}

// Registration happens while this constant is initialised, before main runs the benchmarks.
const bool g_registered = [] {
  benchmark::RegisterBenchmark("DeblockPicture720p/ours", DeblockPicture, &kH264DeblockFast);
  benchmark::RegisterBenchmark("DeblockPicture720p/plain", DeblockPicture, &kH264DeblockPlain);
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
    // Chroma blocks are half the luma size each way, so 16x16 pairs with 8x8 and 4x4 with 2x2.
    const std::string c = "ChromaMC" + std::to_string(s[0] / 2) + "x" + std::to_string(s[1] / 2);
    benchmark::RegisterBenchmark((c + "/ours").c_str(), ChromaMc, &kH264McFast, s[0] / 2, s[1] / 2);
    benchmark::RegisterBenchmark((c + "/plain").c_str(), ChromaMc, &kH264McPlain, s[0] / 2, s[1] / 2);
  }
  benchmark::RegisterBenchmark("BiAverage16x16/ours", Average, &kH264McFast);
  benchmark::RegisterBenchmark("BiAverage16x16/plain", Average, &kH264McPlain);
  return true;
}();

}  // namespace
