// Inter prediction samples: the half samples against direct 6-tap convolutions (j over
// the unclipped 36-tap product), every quarter position against the averages the
// standard names for it, linear ramps reproduced exactly, chroma against its bilinear
// formula, the fast set against the plain one over every fraction and block size, edge
// emulation against coordinate clamping, the implicit weights and their weighted average.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_mc.h"

namespace {

const int kTaps[6] = {1, -5, 20, 20, -5, 1};
int Clip(int v) { return std::clamp(v, 0, 255); }

// A random reference plane with room for the filter taps around a 16x16 block at (8, 8).
struct SPlane {
  static constexpr int kStride = 40;
  std::vector<uint8_t> pixels = std::vector<uint8_t>(kStride * kStride);
  const uint8_t* At(int x, int y) const { return pixels.data() + y * kStride + x; }
};

SPlane RandomPlane(std::mt19937& rng, int lo = 0, int hi = 255) {
  SPlane p;
  std::uniform_int_distribution<int> sample(lo, hi);
  for (uint8_t& v : p.pixels) v = uint8_t(sample(rng));
  return p;
}

// Half samples by direct convolution.
int B(const SPlane& p, int x, int y) {
  int s = 0;
  for (int i = 0; i < 6; ++i) s += kTaps[i] * *p.At(x - 2 + i, y);
  return Clip((s + 16) >> 5);
}
int H(const SPlane& p, int x, int y) {
  int s = 0;
  for (int i = 0; i < 6; ++i) s += kTaps[i] * *p.At(x, y - 2 + i);
  return Clip((s + 16) >> 5);
}
int J(const SPlane& p, int x, int y) {
  int s = 0;
  for (int k = 0; k < 6; ++k)
    for (int i = 0; i < 6; ++i) s += kTaps[k] * kTaps[i] * *p.At(x - 2 + i, y - 2 + k);
  return Clip((s + 512) >> 10);
}
int A2(int a, int b) { return (a + b + 1) >> 1; }

// The standard's quarter-sample table: G, a, b, c / d, e, f, g / h, i, j, k / n, p, q, r.
int Expected(const SPlane& p, int x, int y, int fx, int fy) {
  const int G = *p.At(x, y);
  switch (fy * 4 + fx) {
    case 0: return G;
    case 1: return A2(G, B(p, x, y));
    case 2: return B(p, x, y);
    case 3: return A2(*p.At(x + 1, y), B(p, x, y));
    case 4: return A2(G, H(p, x, y));
    case 5: return A2(B(p, x, y), H(p, x, y));
    case 6: return A2(B(p, x, y), J(p, x, y));
    case 7: return A2(B(p, x, y), H(p, x + 1, y));
    case 8: return H(p, x, y);
    case 9: return A2(H(p, x, y), J(p, x, y));
    case 10: return J(p, x, y);
    case 11: return A2(J(p, x, y), H(p, x + 1, y));
    case 12: return A2(*p.At(x, y + 1), H(p, x, y));
    case 13: return A2(H(p, x, y), B(p, x, y + 1));
    case 14: return A2(J(p, x, y), B(p, x, y + 1));
    default: return A2(B(p, x, y + 1), H(p, x + 1, y));
  }
}

const int kSizes[][2] = {{16, 16}, {16, 8}, {8, 16}, {8, 8}, {8, 4}, {4, 8}, {4, 4}};

TEST(H264Mc, LumaEveryFractionMatchesTheStandardsSamples) {
  std::mt19937 rng(86);
  for (int round = 0; round < 12; ++round) {
    // Extreme planes make the unclipped intermediates of j matter.
    const SPlane plane = round == 0 ? RandomPlane(rng, 0, 1) : round == 1 ? RandomPlane(rng, 250, 255)
                                                                          : RandomPlane(rng);
    SPlane extreme;
    if (round == 2)
      for (int i = 0; i < SPlane::kStride * SPlane::kStride; ++i)
        extreme.pixels[i] = ((i % SPlane::kStride) / 2 + (i / SPlane::kStride)) % 2 ? 255 : 0;
    const SPlane& p = round == 2 ? extreme : plane;
    for (const SH264McFunctions* set : {&kH264McPlain, &kH264McFast})
      for (const auto& size : kSizes)
        for (int f = 0; f < 16; ++f) {
          const int fx = f & 3, fy = f >> 2, w = size[0], h = size[1];
          uint8_t out[16 * 20];
          std::memset(out, 0x77, sizeof out);
          set->lumaPredict(out, 20, p.At(8, 8), SPlane::kStride, w, h, fx, fy);
          for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 20; ++x) {
              const int want = (x < w && y < h) ? Expected(p, 8 + x, 8 + y, fx, fy) : 0x77;
              ASSERT_EQ(out[y * 20 + x], want) << set->name << " " << w << "x" << h << " fraction "
                                               << fx << "," << fy << " at " << x << "," << y;
            }
        }
  }
}

TEST(H264Mc, LinearRampsAreReproducedAtEveryQuarterPosition) {
  // v = 4 gx x + 4 gy y: the interpolated value at (x + fx / 4, y + fy / 4) is exact.
  const int grads[][2] = {{1, 0}, {0, 1}, {1, 1}, {-1, 2}, {2, -1}};
  for (const auto& g : grads) {
    SPlane p;
    for (int y = 0; y < SPlane::kStride; ++y)
      for (int x = 0; x < SPlane::kStride; ++x)
        p.pixels[y * SPlane::kStride + x] = uint8_t(128 + 4 * g[0] * (x - 16) + 4 * g[1] * (y - 16));
    for (int f = 0; f < 16; ++f) {
      const int fx = f & 3, fy = f >> 2;
      uint8_t out[8 * 8];
      H264McFunctions().lumaPredict(out, 8, p.At(12, 12), SPlane::kStride, 8, 8, fx, fy);
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
          const int want = 128 + 4 * g[0] * (12 + x - 16) + 4 * g[1] * (12 + y - 16) +
                           g[0] * fx + g[1] * fy;
          ASSERT_EQ(out[y * 8 + x], want) << "gradient " << g[0] << "," << g[1] << " fraction " << fx << "," << fy;
        }
    }
  }
}

TEST(H264Mc, ChromaMatchesTheBilinearFormula) {
  std::mt19937 rng(7);
  const SPlane p = RandomPlane(rng);
  const int sizes[][2] = {{8, 8}, {8, 4}, {4, 8}, {4, 4}, {4, 2}, {2, 4}, {2, 2}};
  for (const SH264McFunctions* set : {&kH264McPlain, &kH264McFast})
    for (const auto& size : sizes)
      for (int fy = 0; fy < 8; ++fy)
        for (int fx = 0; fx < 8; ++fx) {
          uint8_t out[8 * 8];
          set->chromaPredict(out, 8, p.At(5, 5), SPlane::kStride, size[0], size[1], fx, fy);
          for (int y = 0; y < size[1]; ++y)
            for (int x = 0; x < size[0]; ++x) {
              const int a = *p.At(5 + x, 5 + y), b = *p.At(6 + x, 5 + y), c = *p.At(5 + x, 6 + y),
                        d = *p.At(6 + x, 6 + y);
              const int want = ((8 - fx) * (8 - fy) * a + fx * (8 - fy) * b + (8 - fx) * fy * c +
                                fx * fy * d + 32) >> 6;
              ASSERT_EQ(out[y * 8 + x], want) << set->name << " fraction " << fx << "," << fy;
            }
          if (fx == 0 && fy == 0) {  // a copy
            for (int y = 0; y < size[1]; ++y)
              ASSERT_EQ(0, std::memcmp(out + 8 * y, p.At(5, 5 + y), size_t(size[0])));
          }
        }
}

TEST(H264Mc, FastSetEqualsPlainOnRandomBlocksAndAlignments) {
  std::mt19937 rng(13);
  std::uniform_int_distribution<int> offset(3, 13);
  for (int round = 0; round < 60; ++round) {
    const SPlane p = RandomPlane(rng);
    const int x = offset(rng), y = offset(rng);
    for (const auto& size : kSizes)
      for (int f = 0; f < 16; ++f) {
        uint8_t plain[16 * 17], fast[16 * 17];
        h264_LumaPredict_c(plain, 17, p.At(x, y), SPlane::kStride, size[0], size[1], f & 3, f >> 2);
        kH264McFast.lumaPredict(fast, 17, p.At(x, y), SPlane::kStride, size[0], size[1], f & 3, f >> 2);
        for (int r = 0; r < size[1]; ++r)
          ASSERT_EQ(0, std::memcmp(plain + 17 * r, fast + 17 * r, size_t(size[0])))
              << size[0] << "x" << size[1] << " fraction " << (f & 3) << "," << (f >> 2);
        // The second prediction of a bi-predicted block.
        kH264McPlain.average(plain, 17, p.At(x + 1, y + 2), SPlane::kStride, size[0], size[1]);
        kH264McFast.average(fast, 17, p.At(x + 1, y + 2), SPlane::kStride, size[0], size[1]);
        for (int r = 0; r < size[1]; ++r)
          ASSERT_EQ(0, std::memcmp(plain + 17 * r, fast + 17 * r, size_t(size[0]))) << "average";
      }
  }
  uint8_t a[4] = {0, 255, 254, 3}, b[4] = {1, 255, 255, 0};
  h264_Average_c(a, 4, b, 4, 4, 1);
  EXPECT_EQ(a[0], 1);
  EXPECT_EQ(a[1], 255);
  EXPECT_EQ(a[2], 255);
  EXPECT_EQ(a[3], 2);
}

// The implicit weighted average, plain against its formula at the clipping extremes and
// fast against plain for every weight pair the implicit weights can give, every block
// size the luma and chroma calls use, and strides that are not the width.
TEST(H264Mc, WeightedAverageClipsAndTheFastFormEqualsThePlain) {
  const struct {
    uint8_t d, o;
    int w0, w1;
    int want;
  } worked[] = {
      {255, 0, 128, -64, 255},  // (32640 + 32) >> 6 = 510, clipped
      {0, 255, 128, -64, 0},    // -16320 >> 6 below zero, clipped
      {100, 200, 32, 32, 150},
      {100, 201, 32, 32, 151},  // the rounding half goes up
      {10, 20, 48, 16, 13},     // (480 + 320 + 32) >> 6
      {7, 9, 0, 64, 9},
      {250, 3, -64, 128, 0},    // (-16000 + 384 + 32) >> 6 = -244, clipped
  };
  for (const SH264McFunctions* set : {&kH264McPlain, &kH264McFast})
    for (const auto& c : worked) {
      uint8_t d[4] = {c.d, c.d, c.d, c.d};
      const uint8_t o[4] = {c.o, c.o, c.o, c.o};
      set->weightedAverage(d, 4, o, 4, 4, 1, c.w0, c.w1);
      EXPECT_EQ(d[0], c.want) << set->name << " " << int(c.d) << " " << int(c.o) << " " << c.w0 << "," << c.w1;
      EXPECT_EQ(d[3], c.want) << set->name;
    }
  std::mt19937 rng(41);
  const int sizes[][2] = {{16, 16}, {16, 8}, {8, 16}, {8, 8}, {8, 4}, {4, 8}, {4, 4}, {4, 2}, {2, 4}, {2, 2}};
  for (int w1 = -64; w1 <= 128; ++w1)
    for (const auto& size : sizes) {
      const int w = size[0], h = size[1];
      // Destination and other block inside wider rows; the samples past the width must stay.
      uint8_t plain[16 * 20], fast[16 * 20], other[16 * 18];
      for (uint8_t& v : plain) v = uint8_t(rng() % 4 == 0 ? (rng() & 1) * 255 : rng());
      for (uint8_t& v : other) v = uint8_t(rng() % 4 == 0 ? (rng() & 1) * 255 : rng());
      std::memcpy(fast, plain, sizeof plain);
      kH264McPlain.weightedAverage(plain, 20, other, 18, w, h, 64 - w1, w1);
      kH264McFast.weightedAverage(fast, 20, other, 18, w, h, 64 - w1, w1);
      ASSERT_EQ(0, std::memcmp(plain, fast, sizeof plain)) << w << "x" << h << " weights " << 64 - w1 << "," << w1;
    }
}

TEST(H264Mc, EdgeEmulationClampsEveryCoordinate) {
  std::mt19937 rng(17);
  const int width = 24, height = 16, stride = 24;
  std::vector<uint8_t> plane(size_t(stride) * height);
  for (uint8_t& v : plane) v = uint8_t(rng());
  const struct {
    int x, y;
  } positions[] = {{-100, 3}, {-5, -7}, {20, 14}, {3, 40}, {-21, -21}, {10, 5}};
  for (const auto& pos : positions) {
    uint8_t buf[21 * 21];
    h264_EmulateEdge_c(buf, 21, plane.data(), stride, width, height, pos.x - 2, pos.y - 2, 21, 21);
    for (int j = 0; j < 21; ++j)
      for (int i = 0; i < 21; ++i)
        ASSERT_EQ(buf[j * 21 + i], plane[std::clamp(pos.y - 2 + j, 0, height - 1) * stride +
                                         std::clamp(pos.x - 2 + i, 0, width - 1)]);
    // Predicting from the emulated block equals predicting sample by sample with clamped
    // reads (the standard's rule for references outside the picture).
    for (int f = 0; f < 16; ++f) {
      uint8_t out[16 * 16];
      H264McFunctions().lumaPredict(out, 16, buf + 2 * 21 + 2, 21, 16, 16, f & 3, f >> 2);
      SPlane clamped;
      for (int y = 0; y < SPlane::kStride; ++y)
        for (int x = 0; x < SPlane::kStride; ++x)
          clamped.pixels[y * SPlane::kStride + x] =
              plane[std::clamp(pos.y - 8 + y, 0, height - 1) * stride + std::clamp(pos.x - 8 + x, 0, width - 1)];
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
          ASSERT_EQ(out[y * 16 + x], Expected(clamped, 8 + x, 8 + y, f & 3, f >> 2));
    }
  }
}

TEST(H264Mc, ImplicitWeightsAndDistanceScale) {
  const struct {
    int cur, poc0, poc1;
    bool long0, long1;
    int w0, w1;
  } cases[] = {
      {4, 0, 8, false, false, 32, 32},   // midway: the plain average
      {2, 0, 8, false, false, 48, 16},   // a quarter of the way
      {6, 0, 8, false, false, 16, 48},
      {4, 0, 4, false, false, 64 - 64, 64},  // DSF 256: all weight on list 1
      {4, 4, 4, false, false, 32, 32},   // equal POCs
      {2, 0, 8, true, false, 32, 32},    // long-term references
      {2, 0, 8, false, true, 32, 32},
      {40, 0, 8, false, false, 32, 32},  // extrapolated too far: DSF / 4 above 128
      {-20, 0, 8, false, false, 32, 32}, // below -64
      {12, 0, 8, false, false, -32, 96}, // extrapolation inside the limits
  };
  for (const auto& c : cases) {
    int w0 = 0, w1 = 0;
    h264_ImplicitWeights(c.cur, c.poc0, c.long0, c.poc1, c.long1, &w0, &w1);
    EXPECT_EQ(w0, c.w0) << c.cur << " " << c.poc0 << " " << c.poc1;
    EXPECT_EQ(w1, c.w1) << c.cur << " " << c.poc0 << " " << c.poc1;
  }
  // tx = (16384 + |td / 2|) / td with truncating division; clipped to -1024..1023.
  EXPECT_EQ(h264_DistScaleFactor(2, 0, 6), (2 * ((16384 + 3) / 6) + 32) >> 6);
  EXPECT_EQ(h264_DistScaleFactor(2, 0, -6), (2 * ((16384 + 3) / -6) + 32) >> 6);
  EXPECT_EQ(h264_DistScaleFactor(0, 0, 0), 256);
  EXPECT_EQ(h264_DistScaleFactor(300, 0, 1), 1023);
  EXPECT_EQ(h264_DistScaleFactor(-300, 0, 1), -1024);
  // Weighted average: (p0 w0 + p1 w1 + 32) >> 6, clipped.
  uint8_t d[3] = {100, 255, 0};
  const uint8_t o[3] = {200, 255, 10};
  h264_WeightedAverage_c(d, 3, o, 3, 3, 1, -32, 96);
  EXPECT_EQ(d[0], (100 * -32 + 200 * 96 + 32) >> 6);
  EXPECT_EQ(d[1], 255);
  EXPECT_EQ(d[2], (10 * 96 + 32) >> 6);
}

}  // namespace
