// The integer IDCT: the IEEE 1180 accuracy procedure (random blocks through a
// double-precision forward DCT, compared with the double-precision inverse) for the
// full transform and the 4-column one, the worked values of its shortcuts, and the fast
// set against the plain one, bit for bit, on random blocks and on every block the
// decoder transforms in the codec fixtures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cIdct.h"
#include "Mp4cTestDecoder.h"
#include "tests/support/AvTestKit.h"
#include "tests/support/CodecFixtures.h"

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

// The fast set against the plain one: results (pixels written, transformed blocks) and
// what each leaves in the block must be equal, whatever the coefficients.
struct SFastSet {
  static const SMp4cIdctFunctions* Get() { return Mp4cIdctAvx2(); }
};

// One block through both sets: every entry point, with and without prediction, written
// into a stride wider than the block so a stray store shows. The first difference, or
// an empty string.
std::string CompareSets(const SMp4cIdctFunctions& fast, const int16_t coefficients[64], const uint8_t prediction[64]) {
  for (int entry = 0; entry < 5; ++entry) {
    int16_t a[64], b[64];
    std::memcpy(a, coefficients, sizeof a);
    std::memcpy(b, coefficients, sizeof b);
    uint8_t outA[8 * 12], outB[8 * 12];
    std::memset(outA, 0x5A, sizeof outA);
    std::memset(outB, 0x5A, sizeof outB);
    const uint8_t* p = entry % 2 ? prediction : nullptr;
    switch (entry) {
      case 0:
      case 1:
        kMp4cIdctPlain.put8x8(a, outA, 12, p);
        fast.put8x8(b, outB, 12, p);
        break;
      case 2:
      case 3:
        kMp4cIdctPlain.put4x8(a, outA, 12, p);
        fast.put4x8(b, outB, 12, p);
        break;
      default:
        kMp4cIdctPlain.transform(a, 8);
        fast.transform(b, 8);
        break;
    }
    if (std::memcmp(outA, outB, sizeof outA) != 0) return "pixels of entry " + std::to_string(entry);
    if (std::memcmp(a, b, sizeof a) != 0) return "block of entry " + std::to_string(entry);
  }
  int16_t a[64], b[64];
  std::memcpy(a, coefficients, sizeof a);
  std::memcpy(b, coefficients, sizeof b);
  kMp4cIdctPlain.transform(a, 4);
  fast.transform(b, 4);
  return std::memcmp(a, b, sizeof a) ? "block of the 4-column transform" : "";
}

TEST(Mp4cIdctFast, EqualsThePlainSetOnRandomBlocks) {
  const SMp4cIdctFunctions* fast = SFastSet::Get();
  if (!fast) GTEST_SKIP() << "the processor has no fast set";
  std::mt19937 rng(1180);
  // Dense and sparse blocks at the ranges that matter: small residuals, the saturated
  // range of the decoders, the fast set's limit and beyond it, and columns holding only
  // their first two inputs (the plain transform's shortcut).
  struct Shape {
    int range, count;
    bool firstTwoRows;
  };
  const Shape shapes[] = {{5, 64, false},   {300, 64, false},  {2048, 10, false}, {2048, 64, false},
                          {4096, 64, false}, {4097, 3, false}, {32768, 64, false}, {2048, 16, true},
                          {32768, 16, true}};
  for (const Shape& shape : shapes)
    for (int b = 0; b < 4000; ++b) {
      int16_t block[64] = {};
      for (int k = 0; k < shape.count; ++k) {
        const int v = int(rng() % uint32_t(2 * shape.range + 1)) - shape.range;
        block[shape.firstTwoRows ? rng() % 16 : rng() % 64] = int16_t(std::clamp(v, -32768, 32767));
      }
      if (b % 7 == 0) block[rng() % 64] = int16_t(b % 2 ? 32767 : -32768);
      uint8_t prediction[64];
      for (uint8_t& p : prediction) p = uint8_t(rng());
      const std::string difference = CompareSets(*fast, block, prediction);
      ASSERT_EQ(difference, "") << "range " << shape.range << " count " << shape.count << " block " << b;
    }
}

// Checks every block the decoder hands the IDCT: the plain set writes the picture (what
// the decoder keeps), the fast set the same block beside it.
int g_blocks = 0;
int g_differences = 0;
void CheckedPut(bool half, int16_t block[64], uint8_t* dst, int stride, const uint8_t* prediction) {
  int16_t copy[64];
  std::memcpy(copy, block, sizeof copy);
  uint8_t fast[64];
  const SMp4cIdctFunctions& f = *SFastSet::Get();
  (half ? f.put4x8 : f.put8x8)(copy, fast, 8, prediction);
  (half ? kMp4cIdctPlain.put4x8 : kMp4cIdctPlain.put8x8)(block, dst, stride, prediction);
  ++g_blocks;
  for (int y = 0; y < 8; ++y)
    if (std::memcmp(fast + 8 * y, dst + y * stride, 8) != 0) {
      ++g_differences;
      break;
    }
}
const SMp4cIdctFunctions kChecked = {
    [](int16_t block[64], int columns) { kMp4cIdctPlain.transform(block, columns); },
    [](int16_t block[64], uint8_t* dst, int stride, const uint8_t* p) { CheckedPut(false, block, dst, stride, p); },
    [](int16_t block[64], uint8_t* dst, int stride, const uint8_t* p) { CheckedPut(true, block, dst, stride, p); },
    "checked"};

TEST(Mp4cIdctFast, EqualsThePlainSetOnEveryFixtureBlock) {
  if (!SFastSet::Get()) GTEST_SKIP() << "the processor has no fast set";
  struct Clip {
    const char* fixture;
    int kind;
    char fourcc[5];
  };
  const Clip clips[] = {
      {"mpeg4_intra_q2.avi", kMp4cKindMpeg4, "XVID"},
      {"mpeg4_intra_mpegquant.avi", kMp4cKindMpeg4, "XVID"},
      {"mpeg4_intra_resync.m4v", kMp4cKindMpeg4, "MP4V"},
      {"h263_qcif_q1.h263", kMp4cKindH263, "H263"},
      {"flv_qcif_q1.flv", kMp4cKindFlv1, "FLV1"},
      {"msmpeg4v3_q2.avi", kMp4cKindMsmpeg4, "DIV3"},
      {"mpeg4_xvid.avi", kMp4cKindMpeg4, "XVID"},
      {"mpeg4_xvid_bf.avi", kMp4cKindMpeg4, "XVID"},
      {"mpeg4_dx50_bf.avi", kMp4cKindMpeg4, "DX50"},
      {"mpeg4_xvid_mv4.avi", kMp4cKindMpeg4, "XVID"},
      {"mpeg4_xvid_mpegquant.avi", kMp4cKindMpeg4, "XVID"},
      {"mpeg4_xvid_matrix.avi", kMp4cKindMpeg4, "XVID"},
      {"mpeg4_xvid_odd.avi", kMp4cKindMpeg4, "XVID"},
      {"mpeg4_mp4v_bf.m4v", kMp4cKindMpeg4, "MP4V"},
      {"mpeg4_resync.m4v", kMp4cKindMpeg4, "MP4V"},
      {"mpeg4_resync_fcode.m4v", kMp4cKindMpeg4, "MP4V"},
      {"mpeg4_dquant.avi", kMp4cKindMpeg4, "XVID"},
      {"mpeg4_scroll.avi", kMp4cKindMpeg4, "XVID"},
      {"h263_sqcif.h263", kMp4cKindH263, "H263"},
      {"h263_qcif.h263", kMp4cKindH263, "H263"},
      {"h263_cif_gob.h263", kMp4cKindH263, "H263"},
      {"flv_200x150.flv", kMp4cKindFlv1, "FLV1"},
      {"flv_400x300.flv", kMp4cKindFlv1, "FLV1"},
      {"flv_qcif.flv", kMp4cKindFlv1, "FLV1"},
      {"msmpeg4v3.avi", kMp4cKindMsmpeg4, "DIV3"},
      {"msmpeg4v3_cif.avi", kMp4cKindMsmpeg4, "DIV3"},
      {"msmpeg4v3_mandel.avi", kMp4cKindMsmpeg4, "DIV3"},
  };
  std::vector<std::string> names;
  for (const Clip& c : clips) names.push_back(c.fixture);
  ASSERT_TRUE(velmora::test::PrepareCodecFixtures(names));
  Mp4cSetIdctFunctions(&kChecked);
  for (const Clip& c : clips) {
    velmora::test::AvVideoTrack track;
    ASSERT_TRUE(velmora::test::AvReadVideoTrack(velmora::test::CodecFixturePath(c.fixture), &track)) << c.fixture;
    g_blocks = g_differences = 0;
    mp4ctest::TestDecoder decoder;
    const std::vector<uint8_t>& first = track.extradata.empty() ? track.packets[0].data : track.extradata;
    ASSERT_EQ(decoder.Open(c.kind, Mp4cFourCC(c.fourcc), track.width, track.height, first.data(), first.size()),
              kMp4cOk)
        << c.fixture;
    std::vector<mp4ctest::Picture> pictures;
    for (const auto& packet : track.packets) decoder.Decode(packet.data.data(), packet.data.size(), &pictures);
    decoder.Flush(&pictures);
    EXPECT_GT(g_blocks, 0) << c.fixture;
    EXPECT_EQ(g_differences, 0) << c.fixture << ": of " << g_blocks << " blocks";
  }
  Mp4cSetIdctFunctions(nullptr);
}

}  // namespace
