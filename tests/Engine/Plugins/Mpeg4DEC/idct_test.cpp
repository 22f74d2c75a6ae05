// The integer IDCT: the IEEE 1180 accuracy procedure (random blocks through a
// double-precision forward DCT, compared with the double-precision inverse) for the
// full transform and the 4-column one, and the worked values of its shortcuts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cIdct.h"

namespace {

// The IEEE 1180 random generator: a value in [-low, high].
class Ieee1180Random {
 public:
  long Next(long low, long high) {
    m_x = m_x * 1103515245 + 12345;
    long i = long(m_x & 0x7FFFFFFE);
    double x = double(i) / double(0x7FFFFFFF);
    x *= double(low + high + 1);
    return long(x) - low;
  }

 private:
  uint32_t m_x = 1;  // the generator works modulo 2^32
};

double g_cos[8][8];  // c(u) cos((2x + 1) u pi / 16) / 2

void InitCos() {
  for (int u = 0; u < 8; ++u)
    for (int x = 0; x < 8; ++x)
      g_cos[u][x] = (u ? 1.0 : std::sqrt(0.5)) * std::cos((2 * x + 1) * u * M_PI / 16) / 2;
}

void ForwardDct(const double in[64], double out[64]) {
  double t[64];
  for (int y = 0; y < 8; ++y)
    for (int u = 0; u < 8; ++u) {
      double s = 0;
      for (int x = 0; x < 8; ++x) s += g_cos[u][x] * in[y * 8 + x];
      t[y * 8 + u] = s;
    }
  for (int v = 0; v < 8; ++v)
    for (int u = 0; u < 8; ++u) {
      double s = 0;
      for (int y = 0; y < 8; ++y) s += g_cos[v][y] * t[y * 8 + u];
      out[v * 8 + u] = s;
    }
}

void InverseDct(const double in[64], double out[64]) {
  double t[64];
  for (int v = 0; v < 8; ++v)
    for (int x = 0; x < 8; ++x) {
      double s = 0;
      for (int u = 0; u < 8; ++u) s += g_cos[u][x] * in[v * 8 + u];
      t[v * 8 + x] = s;
    }
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      double s = 0;
      for (int v = 0; v < 8; ++v) s += g_cos[v][y] * t[v * 8 + x];
      out[y * 8 + x] = s;
    }
}

long Clip(long v, long low, long high) { return v < low ? low : v > high ? high : v; }

struct Ieee1180Case {
  long low, high;
  int sign;     // 1, or -1 for the sign-reversed run
  int columns;  // 8, or 4 (coefficient columns 4 to 7 cleared)
};

class Mp4cIdctIeee1180 : public ::testing::TestWithParam<Ieee1180Case> {};

TEST_P(Mp4cIdctIeee1180, MeetsTheAccuracyLimits) {
  const Ieee1180Case c = GetParam();
  InitCos();
  Ieee1180Random rng;
  const int kBlocks = 10000;
  long peak = 0;
  double sumErr[64] = {}, sumSq[64] = {};
  for (int b = 0; b < kBlocks; ++b) {
    double pixels[64], coef[64], ref[64];
    for (int i = 0; i < 64; ++i) pixels[i] = double(c.sign * rng.Next(c.low, c.high));
    ForwardDct(pixels, coef);
    int16_t block[64];
    double rounded[64];
    for (int i = 0; i < 64; ++i) {
      long q = Clip(std::lround(coef[i]), -2048, 2047);
      if (c.columns == 4 && i % 8 >= 4) q = 0;
      block[i] = int16_t(q);
      rounded[i] = double(q);
    }
    InverseDct(rounded, ref);
    mp4c_IdctTransform(block, c.columns);
    for (int i = 0; i < 64; ++i) {
      long r = Clip(std::lround(ref[i]), -256, 255);
      long e = Clip(block[i], -256, 255) - r;
      peak = std::max(peak, std::labs(e));
      sumErr[i] += double(e);
      sumSq[i] += double(e * e);
    }
  }
  double totalErr = 0, totalSq = 0, worstMean = 0, worstSq = 0;
  for (int i = 0; i < 64; ++i) {
    totalErr += sumErr[i];
    totalSq += sumSq[i];
    worstMean = std::max(worstMean, std::fabs(sumErr[i] / kBlocks));
    worstSq = std::max(worstSq, sumSq[i] / kBlocks);
  }
  EXPECT_LE(peak, 1);
  EXPECT_LE(worstSq, 0.06);
  EXPECT_LE(totalSq / (64.0 * kBlocks), 0.02);
  EXPECT_LE(worstMean, 0.015);
  EXPECT_LE(std::fabs(totalErr) / (64.0 * kBlocks), 0.0015);
}

INSTANTIATE_TEST_SUITE_P(Ranges, Mp4cIdctIeee1180,
                         ::testing::Values(Ieee1180Case{256, 255, 1, 8}, Ieee1180Case{256, 255, -1, 8},
                                           Ieee1180Case{5, 5, 1, 8}, Ieee1180Case{5, 5, -1, 8},
                                           Ieee1180Case{300, 300, 1, 8}, Ieee1180Case{300, 300, -1, 8},
                                           Ieee1180Case{256, 255, 1, 4}, Ieee1180Case{300, 300, -1, 4}),
                         [](const auto& info) {
                           return std::to_string(info.param.low) + "_" + std::to_string(info.param.high) +
                                  (info.param.sign < 0 ? "_negated" : "") +
                                  (info.param.columns == 4 ? "_4columns" : "");
                         });

TEST(Mp4cIdct, ZeroInZeroOut) {
  int16_t block[64] = {};
  mp4c_IdctTransform(block, 8);
  for (int v : block) EXPECT_EQ(v, 0);
}

TEST(Mp4cIdct, FourColumnTransformEqualsTheFullOneWhenTheRightHalfIsZero) {
  uint32_t x = 99;
  for (int b = 0; b < 2000; ++b) {
    int16_t full[64] = {}, half[64];
    for (int i = 0; i < 64; ++i) {
      x = x * 1664525 + 1013904223;
      if (i % 8 < 4 && (x >> 28) < 6) full[i] = int16_t(int((x >> 8) % 4096) - 2048);
    }
    std::memcpy(half, full, sizeof(full));
    uint8_t a[64], p[64], h[64];
    for (int i = 0; i < 64; ++i) p[i] = uint8_t(x >> (i % 24));
    int16_t full2[64], half2[64];
    std::memcpy(full2, full, sizeof(full));
    std::memcpy(half2, full, sizeof(full));
    mp4c_IdctTransform(full, 8);
    mp4c_IdctTransform(half, 4);
    ASSERT_EQ(0, std::memcmp(full, half, sizeof(full))) << "block " << b;
    mp4c_IdctPut8x8(full2, a, 8, p);
    mp4c_IdctPut4x8(half2, h, 8, p);
    ASSERT_EQ(0, std::memcmp(a, h, 64)) << "block " << b;
  }
}

TEST(Mp4cIdct, ShortcutValuesAndSaturation) {
  // Only a DC of 1024: column pass 8192, row pass (8192 + 32) >> 6 = 128 everywhere.
  int16_t block[64] = {1024};
  uint8_t out[8 * 10];
  mp4c_IdctPut8x8(block, out, 10, nullptr);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(out[y * 10 + x], 128);

  // A column with only x0 = 0 and x1: row i is (128 + x1 w[i]) >> 8 after the column
  // pass (941 for x1 = 100 in row 1), then ((v + 32) >> 6) along each constant row.
  static const int w[8] = {2841, 2408, 1609, 565, -565, -1609, -2408, -2841};
  for (int x1 : {100, 2047, -2048}) {
    int16_t b[64] = {};
    b[8] = int16_t(x1);
    mp4c_IdctTransform(b, 8);
    for (int i = 0; i < 8; ++i) {
      int column = (128 + x1 * w[i]) >> 8;
      if (x1 == 100 && i == 1) {
        EXPECT_EQ(column, 941);
      }
      for (int x = 0; x < 8; ++x) EXPECT_EQ(b[i * 8 + x], (column + 32) >> 6) << x1 << " row " << i;
    }
  }

  // A row with only x0 = -40 adds (-40 + 32) >> 6 = -1 to each prediction pixel,
  // saturating at 0; large residuals saturate at 255.
  int16_t dark[64] = {-5};  // the column pass makes x0 = 8 x -5 = -40 in every row
  uint8_t prediction[64];
  for (int i = 0; i < 64; ++i) prediction[i] = uint8_t(i % 2 ? 0 : 10);
  mp4c_IdctPut8x8(dark, out, 10, prediction);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(out[y * 10 + x], x % 2 ? 0 : 9);
  int16_t bright[64] = {2047};
  for (auto& p : prediction) p = 250;
  mp4c_IdctPut4x8(bright, out, 10, prediction);
  EXPECT_EQ(out[0], 255);
}

}  // namespace
