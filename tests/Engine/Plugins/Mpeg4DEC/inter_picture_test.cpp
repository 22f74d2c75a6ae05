// P- and B-pictures on synthetic streams and at the level of their vectors: difference
// decoding and wrap, candidate prediction (packet, GOB-row and position rules), chroma
// vectors, clamping (a padded reference must look unbounded), direct-mode vectors and
// B distances, skipped co-located macroblocks, predictor resets per row, and the
// MS-MPEG4 skip switch and vector wrap.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cInterPicture.h"
#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cMotionVectors.h"
#include "Mp4cTestBits.h"
#include "Mp4cTestDecoder.h"
#include "tests/support/AvTestKit.h"
#include "tests/support/CodecFixtures.h"

namespace {

using mp4ctest::BitWriter;
using mp4ctest::Picture;
using mp4ctest::PutCode;

// A reader over bits written by w (kept alive in keep).
_mp4c_Info Reader(const BitWriter& w, std::vector<uint8_t>& keep) {
  keep = w.Data();
  keep.resize(keep.size() + 4, 0);
  _mp4c_Info info{};
  info.bs.Init(keep.data(), int(keep.size()));
  return info;
}

TEST(Mp4cMotionVectors, DifferencesWrapIntoTheFcodeRange) {
  struct Row {
    int fcode, predictor, difference, expect;
  };
  const Row rows[] = {
      {1, 31, 1, -32},      {1, 0, 32, -32},     {1, -32, -1, 31},    {1, 10, -32, -22},
      {1, -5, 3, -2},       {3, 127, 1, -128},   {3, -128, -1, 127},  {3, 100, 50, -106},
      {3, 0, -128, -128},   {3, 0, 128, -128},   {7, 2047, 1, -2048}, {7, -2000, -100, 1996},
      {2, 5, 37, 42},       {5, 0, 255, 255},
  };
  for (const Row& r : rows) {
    BitWriter w;
    mp4ctest::PutMvd(w, r.difference, r.fcode);
    mp4ctest::PutMvd(w, -r.difference, r.fcode);
    std::vector<uint8_t> keep;
    _mp4c_Info info = Reader(w, keep);
    int16_t v[2] = {int16_t(r.predictor), int16_t(-r.predictor)};
    ASSERT_EQ(mp4c_DecodeMV(&info, v, r.fcode), kMp4cOk);
    EXPECT_EQ(v[0], r.expect) << r.fcode << " " << r.predictor << " " << r.difference;
    EXPECT_EQ(v[1], mp4c_WrapVector(-r.predictor - r.difference, r.fcode));
    EXPECT_EQ(info.bs.BitPosition(), int64_t(w.Bits()));
    const int range = 16 << r.fcode;
    EXPECT_TRUE(v[0] >= -range && v[0] < range);
  }
  // Eleven zero bits start no motion code.
  BitWriter w;
  w.Put(0, 11).PutBit(1);
  std::vector<uint8_t> keep;
  _mp4c_Info info = Reader(w, keep);
  int x, y;
  EXPECT_EQ(mp4c_DecodeMVD(&info, &x, &y, 1), kMp4cBadPicture);
}

// A 3 x 3 grid of macroblock records, each block's vector (10 mb + block, -(10 mb + block)).
struct Grid {
  _mp4c_Info ctx{};
  mp4c_MbRecord records[9];
  Grid() {
    ctx.storeMbWidth = ctx.mbWidth = 3;
    ctx.storeMbHeight = ctx.mbHeight = 3;
    ctx.mbRecords = records;
    for (int mb = 0; mb < 9; ++mb)
      for (int b = 0; b < 4; ++b) {
        records[mb].mv[b][0] = int16_t(10 * mb + b);
        records[mb].mv[b][1] = int16_t(-(10 * mb + b));
      }
  }
};

int Median(int a, int b, int c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

TEST(Mp4cMotionVectors, CandidatesFollowPacketAndPositionRules) {
  Grid g;
  struct Row {
    const char* name;
    int mb, block, packetStart, expect;  // horizontal component
  };
  const Row rows[] = {
      {"first macroblock: no candidate", 0, 0, 0, 0},
      {"first row: the left vector alone", 1, 0, 0, 1},
      {"first column: 0 stands for the left", 3, 0, 0, Median(0, 2, 12)},
      {"last column: 0 stands for above-right", 5, 0, 0, Median(41, 22, 0)},
      {"inside: median of left, above, above-right", 4, 0, 0, Median(31, 12, 22)},
      {"first of a packet: nothing before it counts", 4, 0, 4, 0},
      {"first row of a packet: the left vector alone", 5, 0, 4, 41},
      {"row under a packet start: above-right alone", 6, 0, 4, 42},
      {"row under a packet start: left and above-right", 7, 0, 4, Median(61, 0, 52)},
      {"Y1: own Y0, above Y3, above-right Y2", 4, 1, 0, Median(40, 13, 22)},
      {"Y2: left Y3, own Y0, own Y1", 4, 2, 0, Median(33, 40, 41)},
      {"Y3: own Y2, Y0, Y1", 4, 3, 0, Median(42, 40, 41)},
      {"Y1 at the last column: above-right outside", 5, 1, 0, Median(50, 23, 0)},
      {"H.263 row after a GOB header: first column", 3, 0, 3, 0},
      {"H.263 row after a GOB header: the left vector alone", 4, 0, 3, 31},
  };
  for (const Row& r : rows) {
    int16_t out[2];
    mp4c_PredictMV(&g.ctx, r.mb, r.block, r.packetStart, out);
    EXPECT_EQ(out[0], r.expect) << r.name;
    EXPECT_EQ(out[1], -r.expect) << r.name;
  }
}

TEST(Mp4cMotionVectors, ChromaVectorsRoundAsTheStandardSays) {
  _mp4c_Info ctx{};
  ctx.width = 176;
  ctx.height = 144;
  struct Row {
    int16_t mv[4][2];
    bool four;
    int cx, cy;
  };
  const Row rows[] = {
      {{{3, -3}}, false, 1, -1},
      {{{2, -2}}, false, 1, -1},
      {{{1, -1}}, false, 1, -1},
      {{{4, -4}}, false, 2, -2},
      {{{1, 1}, {1, 1}, {0, 0}, {0, 0}}, true, 0, 0},    // sum 2
      {{{1, 1}, {1, 1}, {1, 1}, {0, 0}}, true, 1, 1},    // sum 3
      {{{-1, 4}, {-1, 4}, {-1, 4}, {0, 4}}, true, -1, 2},  // -3, 16
      {{{7, 4}, {7, 3}, {0, 4}, {0, 3}}, true, 2, 2},    // 14, 14
      {{{8, 0}, {8, 0}, {8, 0}, {6, 0}}, true, 4, 0},    // 30
  };
  for (const Row& r : rows) {
    SMp4cMotion m;
    mp4c_MotionFor(&ctx, 5, 4, r.mv, r.four, &m);
    EXPECT_EQ(m.chroma[0], r.cx) << r.mv[0][0] << "," << r.mv[0][1];
    EXPECT_EQ(m.chroma[1], r.cy) << r.mv[0][0] << "," << r.mv[0][1];
  }
}

// The reference a padded buffer stands for: the visible picture extended without bound.
struct UnboundedModel {
  const uint8_t* origin;
  int stride, w, h;
  int At(int x, int y) const {
    x = std::clamp(x, 0, w - 1);
    y = std::clamp(y, 0, h - 1);
    return origin[ptrdiff_t(y) * stride + x];
  }
  // The 8 x 8 block at (bx, by) predicted with half-pel vector (vx, vy).
  void Predict(int bx, int by, int vx, int vy, int rounding, uint8_t out[64]) const {
    for (int j = 0; j < 8; ++j)
      for (int i = 0; i < 8; ++i) {
        const int hx = 2 * (bx + i) + vx, hy = 2 * (by + j) + vy;
        const int x = hx >> 1, y = hy >> 1, fx = hx & 1, fy = hy & 1;
        const int a = At(x, y), b = At(x + 1, y), c = At(x, y + 1), d = At(x + 1, y + 1);
        int v;
        if (fx && fy) v = (a + b + c + d + 2 - rounding) >> 2;
        else if (fx) v = (a + b + 1 - rounding) >> 1;
        else if (fy) v = (a + c + 1 - rounding) >> 1;
        else v = a;
        out[8 * j + i] = uint8_t(v);
      }
  }
};

TEST(Mp4cMotionVectors, VectorsOutsideThePictureSeeAnUnboundedReference) {
  std::mt19937 rng(1234);
  for (const auto& [w, h] : {std::pair{176, 144}, std::pair{170, 98}}) {
    _mp4c_Info ctx{};
    ctx.width = w;
    ctx.height = h;
    ASSERT_EQ(mp4c_AllocateStores(&ctx), kMp4cOk);
    std::vector<uint8_t> buffer(mp4c_FrameBufferSize(ctx.storeMbWidth, ctx.storeMbHeight));
    for (uint8_t& p : buffer) p = uint8_t(rng());
    _mp4c_Frame ref;
    mp4c_SetupFrame(&ref, buffer.data(), ctx.storeMbWidth, ctx.storeMbHeight);
    mp4c_PadFrame(&ref, w, h);
    const UnboundedModel luma{ref.lumaOrigin, ref.lumaStride, w, h};
    const UnboundedModel cb{ref.cbOrigin, ref.cbStride, w / 2, h / 2};
    std::uniform_int_distribution<int> vec(-200, 200), far(-3000, 3000), pick(0, 3);
    int checked = 0;
    for (int trial = 0; trial < 3000; ++trial) {
      const int mbx = pick(rng) == 0 ? 0 : pick(rng) == 0 ? ctx.mbWidth - 1 : int(rng() % ctx.mbWidth);
      const int mby = pick(rng) == 0 ? 0 : pick(rng) == 0 ? ctx.mbHeight - 1 : int(rng() % ctx.mbHeight);
      const bool four = trial & 1;
      const int rounding = (trial >> 1) & 1;
      int16_t mv[4][2];
      for (auto& v : mv) {
        v[0] = int16_t(trial % 7 == 0 ? far(rng) : vec(rng));
        v[1] = int16_t(trial % 5 == 0 ? far(rng) : vec(rng));
      }
      if (!four)
        for (int b = 1; b < 4; ++b) std::copy(mv[0], mv[0] + 2, mv[b]);
      SMp4cMotion m;
      mp4c_MotionFor(&ctx, mbx, mby, mv, four, &m);
      const mp4c_CopyFn* copy = ctx.mc->copy8x8 + 4 * rounding;
      uint8_t got[64], want[64];
      for (int b = 0; b < 5; ++b) {
        mp4c_PredictBlock(&ctx, &ref, m, mbx, mby, b, copy, false, got, 8);
        if (b < 4) {
          luma.Predict(16 * mbx + 8 * (b & 1), 16 * mby + 8 * (b >> 1), mv[b][0], mv[b][1], rounding, want);
        } else {
          int cv[2];
          for (int k = 0; k < 2; ++k) {
            if (!four) {
              cv[k] = (mv[0][k] >> 1) | (mv[0][k] & 1);
            } else {
              const int s = mv[0][k] + mv[1][k] + mv[2][k] + mv[3][k], a = std::abs(s);
              static const int kRound[16] = {0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2};
              cv[k] = (s < 0 ? -1 : 1) * (2 * (a >> 4) + kRound[a & 15]);
            }
          }
          cb.Predict(8 * mbx, 8 * mby, cv[0], cv[1], rounding, want);
        }
        ASSERT_EQ(0, std::memcmp(got, want, 64))
            << w << "x" << h << " mb " << mbx << "," << mby << " block " << b << " four " << four << " mv "
            << mv[b & 3][0] << "," << mv[b & 3][1];
        ++checked;
      }
    }
    EXPECT_EQ(checked, 15000);
    // 40 pixels left of the picture reads what 16 pixels left reads.
    int16_t far40[4][2] = {{-80, 0}}, far16[4][2] = {{-32, 0}};
    SMp4cMotion a, b;
    mp4c_MotionFor(&ctx, 0, 2, far40, false, &a);
    mp4c_MotionFor(&ctx, 0, 2, far16, false, &b);
    EXPECT_EQ(a.luma[0][0], b.luma[0][0]);
    EXPECT_EQ(a.chroma[0], b.chroma[0]);
    mp4c_FreeStores(&ctx);
  }
}

TEST(Mp4cMotionVectors, DirectModeVectors) {
  struct Row {
    int mv, mvd, trb, trd, forward, backward;
  };
  const Row rows[] = {
      {5, 0, 1, 2, 2, -2},    // TRB 1, TRD 2, co-located 5
      {-5, 0, 1, 2, -2, 2},
      {0, 3, 1, 2, 3, 3},     // after an I-VOP: zero co-located vectors
      {0, 0, 1, 2, 0, 0},
      {6, 1, 1, 3, 3, -3},    // with a difference: backward = forward - co-located
      {-7, 0, 1, 2, -3, 3},   // divisions truncate toward zero
      {2047, 0, 1000, 1001, 2044, -2},
  };
  for (const Row& r : rows) {
    int f, b;
    mp4c_DirectVectors(r.mv, r.mvd, r.trb, r.trd, &f, &b);
    EXPECT_EQ(f, r.forward) << r.mv << " " << r.mvd;
    EXPECT_EQ(b, r.backward) << r.mv << " " << r.mvd;
  }
}

TEST(Mp4cMotionVectors, BDistancesOutOfOrderBecomeOneAndTwo) {
  struct Row {
    int64_t t, past, future;
    int trb, trd;
  };
  const Row rows[] = {
      {5, 4, 7, 1, 3},     {5, 5, 7, 1, 2},  // TRB 0
      {3, 5, 7, 1, 2},     // TRB negative
      {6, 4, 4, 1, 2},     // TRD 0 becomes 2, and then TRB >= TRD
      {9, 4, 7, 1, 2},     // TRB >= TRD
      {int64_t(1) << 40, 0, (int64_t(1) << 40) + 5, 1, 2},  // beyond 32 bits
  };
  for (const Row& r : rows) {
    _mp4c_Info ctx{};
    ctx.pastTime = r.past;
    ctx.futureTime = r.future;
    mp4c_SetBDistances(&ctx, r.t);
    EXPECT_EQ(ctx.trb, r.trb) << r.t;
    EXPECT_EQ(ctx.trd, r.trd) << r.t;
  }
}

TEST(Mp4cMotionVectors, MsVectorsWrapIntoPlusMinus63) {
  struct Row {
    int predictor, difference, expect;
  };
  const Row rows[] = {{60, 10, 6}, {-60, -20, -16}, {63, 0, 63}, {-63, -1, 0}, {0, -32, -32}, {40, 31, 7}};
  for (const Row& r : rows) {
    BitWriter w;
    PutCode(w, kMp4cMsMv0Codes, kMp4cVlcEscape);
    w.Put(uint32_t(r.difference + 32), 6).Put(uint32_t(-r.difference + 32 > 63 ? 63 : -r.difference + 32), 6);
    std::vector<uint8_t> keep;
    _mp4c_Info info = Reader(w, keep);
    int16_t v[2] = {int16_t(r.predictor), 0};
    ASSERT_EQ(mp4c_msmpeg4_DecodeMV(&info, v), kMp4cOk);
    EXPECT_EQ(v[0], r.expect) << r.predictor << " " << r.difference;
    EXPECT_TRUE(v[1] >= -63 && v[1] <= 63);
    EXPECT_EQ(info.bs.BitPosition(), int64_t(w.Bits()));
  }
}

// ---- Whole pictures ----

constexpr uint32_t kXvid = Mp4cFourCC("XVID");

// A 32 x 32 I-VOP with its VOL (no resync markers), every block a different DC.
std::vector<uint8_t> PatternIntra(int seed) {
  return mp4ctest::Mpeg4DcPicture(32, 32, false, [seed](int mb, int b) { return ((mb * 6 + b + seed) * 5) % 21 - 10; });
}

// A VOP of the 32 x 32 layer above with its macroblocks.
std::vector<uint8_t> Vop(int type, int increment, const std::function<void(BitWriter&)>& macroblocks) {
  BitWriter w;
  mp4ctest::VopSpec vop;
  vop.type = type;
  vop.increment = increment;
  vop.Write(w);
  macroblocks(w);
  w.Stuffing();
  return w.Data();
}

std::vector<Picture> DecodeStream(int kind, uint32_t fourcc, int width, int height,
                                  const std::vector<std::vector<uint8_t>>& samples, std::vector<int>* results) {
  mp4ctest::TestDecoder decoder;
  std::vector<Picture> out;
  if (decoder.Open(kind, fourcc, width, height, samples[0].data(), samples[0].size()) < 0) return out;
  for (const auto& s : samples) results->push_back(decoder.Decode(s.data(), s.size(), &out));
  decoder.Flush(&out);
  return out;
}

TEST(Mp4cInterPicture, SkippedColocatedMacroblocksCopyTheForwardReference) {
  // I, then a P-VOP whose macroblocks are all skipped, then a B-VOP between them that
  // carries no macroblock data at all: every macroblock copies the forward reference.
  std::vector<int> results;
  auto pictures = DecodeStream(kMp4cKindMpeg4, kXvid, 32, 32,
                               {PatternIntra(0), Vop(kMp4cPictureP, 3, [](BitWriter& w) { w.Put(0xF, 4); }),
                                Vop(kMp4cPictureB, 1, [](BitWriter&) {})},
                               &results);
  ASSERT_EQ(results, (std::vector<int>{kMp4cOk, kMp4cOk, kMp4cOk}));
  ASSERT_EQ(pictures.size(), 3u);
  EXPECT_EQ(pictures[1].type, kMp4cPictureB);
  EXPECT_EQ(pictures[1].y, pictures[0].y);
  EXPECT_EQ(pictures[1].u, pictures[0].u);
  EXPECT_EQ(pictures[2].y, pictures[0].y);
}

TEST(Mp4cInterPicture, DirectModeAfterIntraAveragesBothReferences) {
  // After an I-VOP nothing is skipped and the co-located vectors are zero: direct mode
  // without a difference averages the two references, rounding up.
  std::vector<int> results;
  auto pictures = DecodeStream(
      kMp4cKindMpeg4, kXvid, 32, 32,
      {PatternIntra(0), PatternIntra(7), Vop(kMp4cPictureB, 1, [](BitWriter& w) { w.Put(0xF, 4); })}, &results);
  ASSERT_EQ(results, (std::vector<int>{kMp4cOk, kMp4cOk, kMp4cOk}));
  ASSERT_EQ(pictures.size(), 3u);
  const Picture &past = pictures[0], &b = pictures[1], &future = pictures[2];
  ASSERT_NE(past.y, future.y);
  for (size_t i = 0; i < b.y.size(); ++i) ASSERT_EQ(b.y[i], (past.y[i] + future.y[i] + 1) >> 1) << i;
  for (size_t i = 0; i < b.v.size(); ++i) ASSERT_EQ(b.v[i], (past.v[i] + future.v[i] + 1) >> 1) << i;
}

TEST(Mp4cInterPicture, BPredictorsStartAtZeroInEveryRow) {
  // Forward macroblocks: the first moves 2 pixels right, the second repeats the vector
  // through its predictor; the first of the next row sends a zero difference and, its
  // predictor reset, copies the past reference in place.
  auto forward = [](BitWriter& w, int dx) {
    w.Put(1, 2).Put(1, 4);  // modb 01 (no cbpb), mb_type 0001 forward
    mp4ctest::PutMvd(w, dx, 1);
    mp4ctest::PutMvd(w, 0, 1);
  };
  std::vector<int> results;
  auto pictures = DecodeStream(kMp4cKindMpeg4, kXvid, 32, 32,
                               {PatternIntra(0), PatternIntra(7), Vop(kMp4cPictureB, 1, [&](BitWriter& w) {
                                  forward(w, 4);
                                  forward(w, 0);
                                  forward(w, 0);
                                  forward(w, 0);
                                })},
                               &results);
  ASSERT_EQ(results, (std::vector<int>{kMp4cOk, kMp4cOk, kMp4cOk}));
  const Picture &past = pictures[0], &b = pictures[1];
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const int shifted = y < 16 ? std::min(x + 2, 31) : x;
      ASSERT_EQ(b.y[size_t(y) * 32 + x], past.y[size_t(y) * 32 + shifted]) << x << "," << y;
    }
}

// ---- MS-MPEG4 ----

// A 32 x 16 MS-MPEG4 intra picture with a DC per block, and a P-picture of zero-vector
// macroblocks without coefficients (skipSwitch: the skip bit, 0, in front of each).
std::vector<uint8_t> MsPatternIntra() {
  return mp4ctest::MsIntra([](BitWriter& w) {
    for (int mb = 0; mb < 2; ++mb) {
      PutCode(w, kMp4cMsMbIntraCodes, 0);
      w.PutBit(0);
      for (int b = 0; b < 6; ++b) mp4ctest::MsDc(w, b, (mb * 6 + b) % 5 - 2);
    }
  });
}

// (A sample of at least 4 bytes: shorter ones are not pictures.)
std::vector<uint8_t> MsP(bool skipSwitch, bool skipAll, size_t* bits = nullptr) {
  BitWriter w;
  w.Put(1, 2).Put(4, 5).PutBit(skipSwitch).PutBit(0).PutBit(0).PutBit(0);
  for (int mb = 0; mb < 2; ++mb) {
    if (skipSwitch) w.PutBit(skipAll);
    if (skipAll) continue;
    PutCode(w, kMp4cMsMbInterCodes, 64);                 // inter, cbp 0
    PutCode(w, kMp4cMsMv0Codes, 32 | 32 << 6);           // difference (0, 0)
  }
  if (bits) *bits = w.Bits();
  w.Align(0);
  std::vector<uint8_t> data = w.Data();
  data.resize(std::max<size_t>(data.size(), 4), 0);
  return data;
}

TEST(Mp4cInterPicture, MsSkipSwitchDecidesWhetherMacroblocksCarryASkipBit) {
  struct Row {
    bool skipSwitch, skipAll;
  };
  for (const Row r : {Row{false, false}, Row{true, false}, Row{true, true}}) {
    std::vector<int> results;
    mp4ctest::TestDecoder decoder;
    size_t bits = 0;
    const auto intra = MsPatternIntra(), p = MsP(r.skipSwitch, r.skipAll, &bits);
    std::vector<Picture> out;
    ASSERT_EQ(decoder.Open(kMp4cKindMsmpeg4, Mp4cFourCC("DIV3"), 32, 16, intra.data(), intra.size()), kMp4cOk);
    ASSERT_EQ(decoder.Decode(intra.data(), intra.size(), &out), kMp4cOk);
    EXPECT_EQ(decoder.Decode(p.data(), p.size(), &out), kMp4cOk) << r.skipSwitch << r.skipAll;
    EXPECT_EQ(decoder.Context().bs.BitPosition(), int64_t(bits)) << "the picture is read exactly";
    decoder.Flush(&out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].y, out[0].y);
    EXPECT_EQ(out[1].u, out[0].u);
  }
  // Without the switch a leading 0 is no skip bit: the same bits as with the switch
  // on do not decode as a copy.
  mp4ctest::TestDecoder decoder;
  const auto intra = MsPatternIntra();
  auto p = MsP(true, false);
  p[0] &= uint8_t(~0x01);  // the switch bit (after the type, 2 bits, and the quantiser, 5) off
  std::vector<Picture> out;
  ASSERT_EQ(decoder.Open(kMp4cKindMsmpeg4, Mp4cFourCC("DIV3"), 32, 16, intra.data(), intra.size()), kMp4cOk);
  decoder.Decode(intra.data(), intra.size(), &out);
  size_t bits = 0;
  MsP(true, false, &bits);
  const int r = decoder.Decode(p.data(), p.size(), &out);
  decoder.Flush(&out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_TRUE(r != kMp4cOk || decoder.Context().bs.BitPosition() != int64_t(bits) || out[1].y != out[0].y);
}

// ---- Damaged fixtures ----

TEST(Mp4cInterPicture, DamagedPredictedPictureIsConcealedFromTheForwardReference) {
  struct Case {
    const char* fixture;
    int kind;
    uint32_t fourcc;
    bool packets;  // the VOL has resync markers
  };
  const Case cases[] = {
      {"mpeg4_xvid_bf.avi", kMp4cKindMpeg4, kXvid, false},
      {"mpeg4_resync.m4v", kMp4cKindMpeg4, Mp4cFourCC("MP4V"), true},
      {"h263_qcif.h263", kMp4cKindH263, Mp4cFourCC("H263"), false},
      {"flv_qcif.flv", kMp4cKindFlv1, Mp4cFourCC("FLV1"), false},
      {"msmpeg4v3.avi", kMp4cKindMsmpeg4, Mp4cFourCC("DIV3"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    velmora::test::AvVideoTrack track;
    const std::string path = velmora::test::CodecFixturePath(c.fixture);
    ASSERT_FALSE(path.empty());
    ASSERT_TRUE(velmora::test::AvReadVideoTrack(path, &track));
    ASSERT_GE(track.packets.size(), 2u);
    // The first predicted picture with zeros in its middle (followed by 0x7F, so that
    // nothing there poses as a resync marker or a start code).
    std::vector<uint8_t> damaged = track.packets[1].data;
    const size_t at = damaged.size() / 2;
    ASSERT_GT(damaged.size(), at + 5);
    for (size_t i = 0; i < 4; ++i) damaged[at + i] = 0;
    damaged[at + 4] = 0x7F;
    const std::vector<uint8_t>& first = track.packets[0].data;
    mp4ctest::TestDecoder decoder;
    ASSERT_EQ(decoder.Open(c.kind, c.fourcc, track.width, track.height, first.data(), first.size()), kMp4cOk);
    std::vector<Picture> out;
    ASSERT_EQ(decoder.Decode(first.data(), first.size(), &out), kMp4cOk);
    const int r = decoder.Decode(damaged.data(), damaged.size(), &out);
    decoder.Flush(&out);
    ASSERT_EQ(out.size(), 2u);
    if (c.kind == kMp4cKindMpeg4) {
      EXPECT_EQ(r, kMp4cBadPicture);
    } else {
      EXPECT_TRUE(r == kMp4cOk || r == kMp4cBadPicture) << r;
    }
    if (!c.packets && r == kMp4cBadPicture) {
      // Everything from the damage on is a copy of the forward reference.
      const size_t lastRow = size_t(out[0].width) * size_t((out[0].height - 1) & ~15);
      EXPECT_TRUE(std::equal(out[1].y.begin() + ptrdiff_t(lastRow), out[1].y.end(), out[0].y.begin() + ptrdiff_t(lastRow)));
    }
    // The stream goes on.
    for (size_t i = 2; i < track.packets.size(); ++i)
      decoder.Decode(track.packets[i].data.data(), track.packets[i].data.size(), &out);
  }
}

}  // namespace
