// Residual reconstruction: dequantisation folded into the levels plus the transforms
// against the standard's scaling formulas (LevelScale with its factor 16 and the
// per-range rounding) for every QP; the DC shortcut and the column-constant variants
// against the full transform; the macroblock walks over their coded masks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_idct.h"

namespace {

// normAdjust4x4 as the standard tabulates it: v0 at (even, even), v1 at (odd, odd),
// v2 elsewhere.
const int kV[6][3] = {{10, 16, 13}, {11, 18, 14}, {13, 20, 16},
                      {14, 23, 18}, {16, 25, 20}, {18, 29, 23}};
int LevelScale4x4(int m, int i, int j) {
  const int v = (i % 2 == 0 && j % 2 == 0) ? kV[m][0] : (i % 2 && j % 2) ? kV[m][1] : kV[m][2];
  return 16 * v;  // flat weight matrix
}

// The standard's scaling of one AC (or non-DC) coefficient, clause 8.5.12.1.
int StandardScale(int c, int qp, int i, int j) {
  const int ls = LevelScale4x4(qp % 6, i, j);
  if (qp >= 24) return (c * ls) << (qp / 6 - 4);
  return (c * ls + (1 << (3 - qp / 6))) >> (4 - qp / 6);
}

// The standard's core transform (clause 8.5.12.2) on d[i][j] (row i, column j), giving r.
void StandardTransform(const int d[4][4], int r[4][4]) {
  int f[4][4], g[4][4];
  for (int i = 0; i < 4; ++i) {
    const int e0 = d[i][0] + d[i][2], e1 = d[i][0] - d[i][2];
    const int e2 = (d[i][1] >> 1) - d[i][3], e3 = d[i][1] + (d[i][3] >> 1);
    f[i][0] = e0 + e3, f[i][1] = e1 + e2, f[i][2] = e1 - e2, f[i][3] = e0 - e3;
  }
  for (int j = 0; j < 4; ++j) {
    const int g0 = f[0][j] + f[2][j], g1 = f[0][j] - f[2][j];
    const int g2 = (f[1][j] >> 1) - f[3][j], g3 = f[1][j] + (f[3][j] >> 1);
    g[0][j] = g0 + g3, g[1][j] = g1 + g2, g[2][j] = g1 - g2, g[3][j] = g0 - g3;
  }
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r[i][j] = (g[i][j] + 32) >> 6;
}

int Clip(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

TEST(H264Idct, FoldedDequantisationAndTransformEqualTheStandardForEveryQp) {
  std::mt19937 rng(87);
  for (int qp = 0; qp <= 51; ++qp) {
    // Levels small enough that every intermediate stays within 16 bits at this QP.
    const int maxLevel = std::max(1, 2000 / (kV[qp % 6][1] << (qp / 6)));
    std::uniform_int_distribution<int> level(-maxLevel, maxLevel), sample(0, 255), zero(0, 2);
    for (int round = 0; round < 200; ++round) {
      int c[4][4], d[4][4];
      int16_t coef[16];
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
          c[i][j] = zero(rng) ? 0 : level(rng);
          d[i][j] = StandardScale(c[i][j], qp, i, j);
          coef[4 * j + i] = int16_t((c[i][j] * kH264LevelScale[qp % 6][4 * j + i]) << (qp / 6));
        }
      int r[4][4];
      StandardTransform(d, r);
      uint8_t pred[4 * 4], out[4 * 4];
      for (uint8_t& p : pred) p = uint8_t(sample(rng));
      std::memcpy(out, pred, sizeof out);
      h264_ITrans_c(coef, out, 4);
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
          ASSERT_EQ(out[4 * i + j], Clip(pred[4 * i + j] + r[i][j])) << "qp " << qp;
    }
  }
}

TEST(H264Idct, WorkedBlockAndClipping) {
  // One coefficient in row 0, column 1: the horizontal pass gives 64, 32, -32, -64 and
  // every row of the residual is 1, 1, 0, -1.
  int16_t coef[16] = {};
  coef[4 * 1 + 0] = 64;
  uint8_t out[16];
  std::memset(out, 100, sizeof out);
  h264_ITrans_c(coef, out, 4);
  for (int row = 0; row < 4; ++row) {
    EXPECT_EQ(out[4 * row + 0], 101);
    EXPECT_EQ(out[4 * row + 1], 101);
    EXPECT_EQ(out[4 * row + 2], 100);
    EXPECT_EQ(out[4 * row + 3], 99);
  }
  // Far beyond the sample range on both sides.
  int16_t big[16] = {};
  big[0] = 64 * 100;
  uint8_t high[16], low[16];
  std::memset(high, 250, sizeof high);
  std::memset(low, 5, sizeof low);
  h264_ITrans_c(big, high, 4);
  big[0] = -64 * 100;
  h264_ITrans_c(big, low, 4);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(high[i], 255);
    EXPECT_EQ(low[i], 0);
  }
}

TEST(H264Idct, DCShortcutEqualsTheFullTransform) {
  // The rounding edges first: 31 adds nothing, 32 adds one, -32 nothing, -33 subtracts one.
  const struct {
    int dc, add;
  } edges[] = {{31, 0}, {32, 1}, {-32, 0}, {-33, -1}, {95, 1}, {96, 2}};
  for (const auto& e : edges) {
    uint8_t out[16];
    std::memset(out, 128, sizeof out);
    h264_ITransDC_c(e.dc, out, 4);
    for (uint8_t v : out) EXPECT_EQ(v, 128 + e.add) << "dc " << e.dc;
  }
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> sample(0, 255);
  for (int dc = -4096; dc <= 4096; dc += 7) {
    int16_t coef[16] = {};
    coef[0] = int16_t(dc);
    uint8_t full[16], shortcut[16];
    for (uint8_t& p : full) p = uint8_t(sample(rng));
    std::memcpy(shortcut, full, sizeof full);
    h264_ITrans_c(coef, full, 4);
    h264_ITransDC_c(dc, shortcut, 4);
    ASSERT_EQ(0, std::memcmp(full, shortcut, 16)) << "dc " << dc;
  }
}

TEST(H264Idct, ColumnConstantVariantsEqualTheGeneralOnes) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> sample(0, 255), level(-2000, 2000);
  for (int round = 0; round < 2000; ++round) {
    // A prediction whose rows are equal; the variants must not read rows 1..3.
    uint8_t general[4 * 6], variant[4 * 6];
    for (int x = 0; x < 4; ++x) general[x] = uint8_t(round < 2 ? 255 * round : sample(rng));
    for (int x = 0; x < 4; ++x)
      for (int y = 1; y < 4; ++y) general[6 * y + x] = general[x];
    std::memcpy(variant, general, sizeof general);
    for (int y = 1; y < 4; ++y) std::memset(variant + 6 * y, 0x5a, 4);
    int16_t coef[16];
    for (int16_t& c : coef) c = int16_t(level(rng));
    if (round & 1) {
      h264_ITrans_c(coef, general, 6);
      h264_ITrans0_c(coef, variant, 6);
    } else {
      h264_ITransDC_c(coef[0], general, 6);
      h264_ITransDC0_c(coef[0], variant, 6);
    }
    for (int y = 0; y < 4; ++y)
      ASSERT_EQ(0, std::memcmp(general + 6 * y, variant + 6 * y, 4)) << "round " << round;
  }
}

// Intra_16x16 luma DC, clause 8.5.10: c = Hadamard, dcY from LevelScale(qp % 6, 0, 0).
int StandardLumaDC(int f, int qp) {
  const int ls = LevelScale4x4(qp % 6, 0, 0);
  if (qp >= 36) return (f * ls) << (qp / 6 - 6);
  return (f * ls + (1 << (5 - qp / 6))) >> (6 - qp / 6);
}

// Chroma DC (4:2:0), clause 8.5.11.2.
int StandardChromaDC(int f, int qp) { return ((f * LevelScale4x4(qp % 6, 0, 0)) << (qp / 6)) >> 5; }

TEST(H264Idct, DCTransformsEqualTheStandardForEveryQp) {
  // Levels as read; every fourth round a single level as large as a 16-bit result allows
  // (a flat block far from its prediction), whose scaled value alone would not fit 16 bits.
  const int H[4][4] = {{1, 1, 1, 1}, {1, 1, -1, -1}, {1, -1, -1, 1}, {1, -1, 1, -1}};
  std::mt19937 rng(9);
  for (int qp = 0; qp <= 51; ++qp) {
    const int scale = kH264LevelScale[qp % 6][0] << (qp / 6);
    std::uniform_int_distribution<int> level(-std::max(1, 2000 / scale), std::max(1, 2000 / scale));
    std::uniform_int_distribution<int> large(-std::max(1, 65535 / scale), std::max(1, 65535 / scale));
    for (int round = 0; round < 100; ++round) {
      const bool single = round % 4 == 0;
      int c[4][4];
      int16_t dc[16];
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
          c[i][j] = single ? (i == 0 && j == 0 ? large(rng) : 0) : level(rng);
          dc[4 * i + j] = int16_t(c[i][j]);
        }
      std::vector<int16_t> coef(256, 0x1234);
      h264_ITransLumaDC_c(dc, scale, coef.data());
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
          int f = 0;
          for (int a = 0; a < 4; ++a)
            for (int b = 0; b < 4; ++b) f += H[i][a] * c[a][b] * H[b][j];
          ASSERT_EQ(coef[16 * (4 * i + j)], StandardLumaDC(f, qp)) << "qp " << qp << " level " << c[0][0];
          ASSERT_EQ(coef[16 * (4 * i + j) + 1], 0x1234) << "only coefficient 0 is written";
        }
      // Chroma: blocks 0..3 in raster order.
      int16_t chroma[64] = {};
      const int cc[4] = {c[0][0], c[0][1], c[1][0], c[1][1]};
      for (int b = 0; b < 4; ++b) chroma[16 * b] = int16_t(cc[b]);
      h264_ITransChromaDC_c(chroma, scale);
      const int f[4] = {cc[0] + cc[1] + cc[2] + cc[3], cc[0] - cc[1] + cc[2] - cc[3],
                        cc[0] + cc[1] - cc[2] - cc[3], cc[0] - cc[1] - cc[2] + cc[3]};
      for (int b = 0; b < 4; ++b) ASSERT_EQ(chroma[16 * b], StandardChromaDC(f[b], qp)) << "qp " << qp;
    }
  }
}

TEST(H264Idct, MacroblockWalksFollowTheCodedMasks) {
  std::mt19937 rng(21);
  std::uniform_int_distribution<int> sample(0, 255), level(-500, 500), code(0, 3);
  for (int round = 0; round < 300; ++round) {
    std::vector<int16_t> coef(24 * 16);
    for (int16_t& c : coef) c = int16_t(level(rng));
    uint32_t luma = 0;
    for (int b = 0; b < 16; ++b) luma |= unsigned(code(rng)) << (2 * b);
    if (round % 10 == 0) luma = 0x55555555;  // Intra_16x16 with DC only in every block
    uint8_t walked[16 * 16], expected[16 * 16];
    for (uint8_t& p : walked) p = uint8_t(sample(rng));
    std::memcpy(expected, walked, sizeof walked);
    h264_ITransLuma16x16_c(walked, 16, coef.data(), luma, false);
    for (int b = 0; b < 16; ++b) {
      uint8_t* d = expected + (b >> 2) * 64 + (b & 3) * 4;
      const unsigned c = (luma >> (2 * b)) & 3;
      if (c == 3) h264_ITrans_c(&coef[16 * b], d, 16);
      if (c == 1 || c == 2) h264_ITransDC_c(coef[16 * b], d, 16);
    }
    ASSERT_EQ(0, std::memcmp(walked, expected, sizeof walked)) << "luma round " << round;

    unsigned mask = 0;
    for (int b = 0; b < 4; ++b) mask |= unsigned(code(rng)) << (2 * b);
    uint8_t cw[8 * 8], ce[8 * 8];
    for (uint8_t& p : cw) p = uint8_t(sample(rng));
    std::memcpy(ce, cw, sizeof cw);
    h264_ITransChroma8x8_c(cw, 8, &coef[256], mask);
    for (int b = 0; b < 4; ++b) {
      uint8_t* d = ce + (b >> 1) * 32 + (b & 1) * 4;
      const unsigned c = (mask >> (2 * b)) & 3;
      if (c == 3) h264_ITrans_c(&coef[256 + 16 * b], d, 8);
      if (c == 1) h264_ITransDC_c(coef[256 + 16 * b], d, 8);  // code 2 adds nothing
    }
    ASSERT_EQ(0, std::memcmp(cw, ce, sizeof cw)) << "chroma round " << round;
  }
}

TEST(H264Idct, FastSetEqualsPlain) {
  std::mt19937 rng(31);
  std::uniform_int_distribution<int> sample(0, 255), wide(-32768, 32767), narrow(-600, 600);
  for (int round = 0; round < 20000; ++round) {
    int16_t coef[16];
    for (int16_t& c : coef) c = int16_t(round % 3 == 0 ? wide(rng) : narrow(rng));
    uint8_t plain[4 * 7], fast[4 * 7];
    for (uint8_t& p : plain) p = uint8_t(round < 2 ? 255 * round : sample(rng));
    std::memcpy(fast, plain, sizeof plain);
    if (round & 1) {
      kH264IdctPlain.itrans(coef, plain, 7);
      kH264IdctFast.itrans(coef, fast, 7);
    } else {
      kH264IdctPlain.itransDC(coef[0], plain, 7);
      kH264IdctFast.itransDC(coef[0], fast, 7);
    }
    ASSERT_EQ(0, std::memcmp(plain, fast, sizeof plain)) << kH264IdctFast.name << " round " << round;
  }
}

}  // namespace
