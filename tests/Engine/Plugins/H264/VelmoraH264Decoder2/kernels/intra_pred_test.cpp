// Intra prediction: every 4x4 mode against the per-sample tables written in the
// neighbour letters (A..H above, I..L left, M the corner), the 16x16 and chroma modes on
// neighbourhoods whose answer is known in closed form, the availability rules at picture
// edges, and the Intra_4x4 macroblock walk against a block-by-block decode in the
// standard's quadrant order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_idct.h"
#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_intra_pred.h"

namespace {

int F2(int a, int b) { return (a + b + 1) >> 1; }
int F3(int a, int b, int c) { return (a + 2 * b + c + 2) >> 2; }

// A 4x4 neighbourhood in letters.
struct SLetters {
  int A, B, C, D, E, F, G, H, I, J, K, L, M;
};

using Expect4 = std::function<int(const SLetters&, int x, int y)>;

Expect4 Table(std::function<std::vector<int>(const SLetters&)> rows) {
  return [rows](const SLetters& s, int x, int y) { return rows(s)[4 * y + x]; };
}

// The directional modes sample by sample.
const Expect4 kExpected[9] = {
    /*V*/ [](const SLetters& s, int x, int) { return (&s.A)[x]; },
    /*H*/ [](const SLetters& s, int, int y) { return (&s.I)[y]; },
    /*DC*/ [](const SLetters& s, int, int) {
      return (s.A + s.B + s.C + s.D + s.I + s.J + s.K + s.L + 4) >> 3;
    },
    /*DDL*/ Table([](const SLetters& s) -> std::vector<int> {
      const int a = F3(s.A, s.B, s.C), b = F3(s.B, s.C, s.D), c = F3(s.C, s.D, s.E),
                d = F3(s.D, s.E, s.F), e = F3(s.E, s.F, s.G), f = F3(s.F, s.G, s.H),
                g = F3(s.G, s.H, s.H);
      return {a, b, c, d, b, c, d, e, c, d, e, f, d, e, f, g};
    }),
    /*DDR*/ Table([](const SLetters& s) -> std::vector<int> {
      const int a = F3(s.I, s.M, s.A), b = F3(s.M, s.A, s.B), c = F3(s.A, s.B, s.C),
                d = F3(s.B, s.C, s.D), e = F3(s.J, s.I, s.M), f = F3(s.K, s.J, s.I),
                g = F3(s.L, s.K, s.J);
      return {a, b, c, d, e, a, b, c, f, e, a, b, g, f, e, a};
    }),
    /*VR*/ Table([](const SLetters& s) -> std::vector<int> {
      return {F2(s.M, s.A),       F2(s.A, s.B),       F2(s.B, s.C),       F2(s.C, s.D),
              F3(s.I, s.M, s.A),  F3(s.M, s.A, s.B),  F3(s.A, s.B, s.C),  F3(s.B, s.C, s.D),
              F3(s.M, s.I, s.J),  F2(s.M, s.A),       F2(s.A, s.B),       F2(s.B, s.C),
              F3(s.I, s.J, s.K),  F3(s.I, s.M, s.A),  F3(s.M, s.A, s.B),  F3(s.A, s.B, s.C)};
    }),
    /*HD*/ Table([](const SLetters& s) -> std::vector<int> {
      return {F2(s.M, s.I), F3(s.I, s.M, s.A), F3(s.M, s.A, s.B), F3(s.A, s.B, s.C),
              F2(s.I, s.J), F3(s.M, s.I, s.J), F2(s.M, s.I),      F3(s.I, s.M, s.A),
              F2(s.J, s.K), F3(s.I, s.J, s.K), F2(s.I, s.J),      F3(s.M, s.I, s.J),
              F2(s.K, s.L), F3(s.J, s.K, s.L), F2(s.J, s.K),      F3(s.I, s.J, s.K)};
    }),
    /*VL*/ Table([](const SLetters& s) -> std::vector<int> {
      return {F2(s.A, s.B),      F2(s.B, s.C),      F2(s.C, s.D),      F2(s.D, s.E),
              F3(s.A, s.B, s.C), F3(s.B, s.C, s.D), F3(s.C, s.D, s.E), F3(s.D, s.E, s.F),
              F2(s.B, s.C),      F2(s.C, s.D),      F2(s.D, s.E),      F2(s.E, s.F),
              F3(s.B, s.C, s.D), F3(s.C, s.D, s.E), F3(s.D, s.E, s.F), F3(s.E, s.F, s.G)};
    }),
    /*HU*/ Table([](const SLetters& s) -> std::vector<int> {
      return {F2(s.I, s.J), F3(s.I, s.J, s.K), F2(s.J, s.K), F3(s.J, s.K, s.L),
              F2(s.J, s.K), F3(s.J, s.K, s.L), F2(s.K, s.L), F3(s.K, s.L, s.L),
              F2(s.K, s.L), F3(s.K, s.L, s.L), s.L,          s.L,
              s.L,          s.L,             s.L,          s.L};
    }),
};

// A neighbourhood laid out as the predictors read it: corner and top row contiguous,
// the left column in a buffer with its own stride.
struct SHood {
  uint8_t topRow[1 + 32];
  uint8_t leftCol[16 * 7];
  static constexpr int kLeftStride = 7;
  const uint8_t* Top() const { return topRow + 1; }
  const uint8_t* Left() const { return leftCol; }
};

SHood MakeHood(const SLetters& s) {
  SHood h{};
  std::memset(h.topRow, 0xee, sizeof h.topRow);
  std::memset(h.leftCol, 0xee, sizeof h.leftCol);
  h.topRow[0] = uint8_t(s.M);
  const int* top = &s.A;
  for (int i = 0; i < 8; ++i) h.topRow[1 + i] = uint8_t(top[i]);
  const int* left = &s.I;
  for (int i = 0; i < 4; ++i) h.leftCol[i * SHood::kLeftStride] = uint8_t(left[i]);
  return h;
}

TEST(H264IntraPred4x4, EveryModeMatchesTheLetterTablesOnRandomNeighbourhoods) {
  std::mt19937 rng(4);
  std::uniform_int_distribution<int> sample(0, 255);
  const unsigned all = kH264I4Top | kH264I4Left | kH264I4TopRight;
  for (int round = 0; round < 500; ++round) {
    SLetters s;
    for (int* v = &s.A; v <= &s.M; ++v) *v = round == 0 ? 255 : round == 1 ? 0 : sample(rng);
    const SHood hood = MakeHood(s);
    for (int mode = 0; mode < 9; ++mode) {
      uint8_t out[4 * 9];
      std::memset(out, 0x55, sizeof out);
      h264_IPred4_c(mode, out, 9, hood.Top(), hood.Left(), SHood::kLeftStride, all);
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
          ASSERT_EQ(out[y * 9 + x], kExpected[mode](s, x, y))
              << "mode " << mode << " at (" << x << ", " << y << "), round " << round;
      for (int y = 0; y < 4; ++y)
        for (int x = 4; x < 9; ++x) ASSERT_EQ(out[y * 9 + x], 0x55) << "wrote outside the block";
    }
  }
}

TEST(H264IntraPred4x4, MissingAboveRightSamplesRepeatTheFourthTopSample) {
  SLetters s{10, 20, 30, 40, 200, 210, 220, 230, 1, 2, 3, 4, 5};
  SLetters substituted = s;
  substituted.E = substituted.F = substituted.G = substituted.H = s.D;
  const SHood hood = MakeHood(s);
  for (int mode : {int(kH264I4DiagDownLeft), int(kH264I4VerticalLeft)}) {
    uint8_t out[16];
    h264_IPred4_c(mode, out, 4, hood.Top(), hood.Left(), SHood::kLeftStride,
                  kH264I4Top | kH264I4Left);
    for (int i = 0; i < 16; ++i)
      EXPECT_EQ(out[i], kExpected[mode](substituted, i & 3, i >> 2)) << "mode " << mode;
  }
}

TEST(H264IntraPred4x4, DCUsesOnlyTheAvailableEdges) {
  const SLetters s{10, 20, 30, 40, 0, 0, 0, 0, 100, 101, 102, 103, 7};
  const SHood hood = MakeHood(s);
  const struct {
    unsigned avail;
    int expected;
  } cases[] = {
      {kH264I4Top | kH264I4Left, (100 + 406 + 4) >> 3},
      {kH264I4Top, (100 + 2) >> 2},
      {kH264I4Left, (406 + 2) >> 2},
      {0, 128},
  };
  for (const auto& c : cases) {
    uint8_t out[16];
    h264_IPred4_c(kH264I4DC, out, 4, hood.Top(), hood.Left(), SHood::kLeftStride, c.avail);
    for (uint8_t v : out) EXPECT_EQ(v, c.expected) << "avail " << c.avail;
  }
}

// A neighbourhood sampled from the plane base + gx x + gy y (x, y = -1 for the edges).
struct SPlaneHood {
  uint8_t topRow[1 + 16];
  uint8_t leftCol[16 * 5];
  static constexpr int kLeftStride = 5;
};

SPlaneHood MakePlaneHood(int size, int base, int gx, int gy) {
  SPlaneHood h{};
  auto at = [&](int x, int y) { return uint8_t(std::clamp(base + gx * x + gy * y, 0, 255)); };
  h.topRow[0] = at(-1, -1);
  for (int i = 0; i < size; ++i) {
    h.topRow[1 + i] = at(i, -1);
    h.leftCol[i * SPlaneHood::kLeftStride] = at(-1, i);
  }
  return h;
}

TEST(H264IntraPred16x16AndChroma, PlaneModeContinuesALinearNeighbourhood) {
  // The plane predictors reproduce a linear ramp exactly (gradients up to 3 per sample,
  // the neighbourhood itself inside 0..255),
  // clipped to 0..255 where it leaves the range.
  const struct {
    int base, gx, gy;
  } ramps[] = {{100, 2, 3}, {60, -3, 1}, {200, 3, 3}, {50, -3, -1}, {128, 0, 0}};
  for (const auto& r : ramps)
    for (int size : {16, 8}) {
      const SPlaneHood h = MakePlaneHood(size, r.base, r.gx, r.gy);
      uint8_t out[16 * 16];
      if (size == 16)
        h264_IPred16x16_c(out, 16, h.topRow + 1, h.leftCol, SPlaneHood::kLeftStride,
                          3 | kH264MbLeft | kH264MbTop);
      else
        h264_IPredChroma8x8_c(out, 16, h.topRow + 1, h.leftCol, SPlaneHood::kLeftStride,
                              3 | kH264MbLeft | kH264MbTop);
      for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
          ASSERT_EQ(out[y * 16 + x], std::clamp(r.base + r.gx * x + r.gy * y, 0, 255))
              << size << " ramp " << r.base << "," << r.gx << "," << r.gy << " at " << x << "," << y;
    }
}

TEST(H264IntraPred16x16AndChroma, VerticalHorizontalAndDC) {
  uint8_t top[1 + 16], left[16 * 3];
  for (int i = 0; i < 16; ++i) {
    top[1 + i] = uint8_t(10 * i);
    left[3 * i] = uint8_t(200 - i);
  }
  top[0] = 99;
  uint8_t out[16 * 16];
  const unsigned both = kH264MbLeft | kH264MbTop;
  h264_IPred16x16_c(out, 16, top + 1, left, 3, 0 | both);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(out[i], 10 * (i & 15));
  h264_IPred16x16_c(out, 16, top + 1, left, 3, 1 | both);
  for (int i = 0; i < 256; ++i) ASSERT_EQ(out[i], 200 - (i >> 4));
  const int sumTop = 1200, sumLeft = 3200 - 120;
  const struct {
    unsigned avail;
    int dc;
  } dcCases[] = {{both, (sumTop + sumLeft + 16) >> 5},
                 {kH264MbTop, (sumTop + 8) >> 4},
                 {kH264MbLeft, (sumLeft + 8) >> 4},
                 {0, 128}};  // the first macroblock of a picture
  for (const auto& c : dcCases) {
    h264_IPred16x16_c(out, 16, top + 1, left, 3, 2 | c.avail);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(out[i], c.dc) << "avail " << c.avail;
  }
  // Chroma numbers its modes differently: 1 horizontal, 2 vertical.
  h264_IPredChroma8x8_c(out, 8, top + 1, left, 3, 1 | both);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(out[i], 200 - (i >> 3));
  h264_IPredChroma8x8_c(out, 8, top + 1, left, 3, 2 | both);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(out[i], 10 * (i & 7));
}

TEST(H264IntraPredChroma, DCQuartersFollowEdgeAvailabilityOnly) {
  // Top samples 0..3 are all zero: an available edge of zeros still counts as an edge.
  const uint8_t topSamples[8] = {0, 0, 0, 0, 40, 44, 48, 52};
  const uint8_t leftSamples[8] = {90, 91, 92, 93, 20, 21, 22, 23};
  uint8_t top[9] = {7};
  std::memcpy(top + 1, topSamples, 8);
  uint8_t left[8 * 2] = {};
  for (int i = 0; i < 8; ++i) left[2 * i] = leftSamples[i];
  const int T0 = 0, T1 = 184, L0 = 366, L1 = 86;
  const struct {
    unsigned avail;
    int q[4];  // top-left, top-right, bottom-left, bottom-right
  } cases[] = {
      {kH264MbTop | kH264MbLeft,
       {(T0 + L0 + 4) >> 3, (T1 + 2) >> 2, (L1 + 2) >> 2, (T1 + L1 + 4) >> 3}},
      // Only the left edge: the top-right quarter takes left samples 0..3.
      {kH264MbLeft, {(L0 + 2) >> 2, (L0 + 2) >> 2, (L1 + 2) >> 2, (L1 + 2) >> 2}},
      {kH264MbTop, {(T0 + 2) >> 2, (T1 + 2) >> 2, (T0 + 2) >> 2, (T1 + 2) >> 2}},
      {0, {128, 128, 128, 128}},
  };
  for (const auto& c : cases) {
    uint8_t out[64];
    h264_IPredChroma8x8_c(out, 8, top + 1, left, 2, 0 | c.avail);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        ASSERT_EQ(out[8 * y + x], c.q[2 * (y >> 2) + (x >> 2)])
            << "avail " << c.avail << " at " << x << "," << y;
  }
}

// Decoding order index of a 4x4 block: quadrant by quadrant.
int DecodeOrder(int bx, int by) { return 8 * (by >> 1) + 4 * (bx >> 1) + 2 * (by & 1) + (bx & 1); }

bool HasAboveRight(int bx, int by, bool top, bool topRight) {
  if (by == 0) return bx < 3 ? top : topRight;
  if (bx == 3) return false;
  return DecodeOrder(bx + 1, by - 1) < DecodeOrder(bx, by);
}

TEST(H264IntraPred4x4, AvailabilityTableFollowsTheDecodingOrder) {
  for (int index = 0; index < 8; ++index) {
    const bool left = index & 1, top = index & 2, topRight = index & 4;
    for (int by = 0; by < 4; ++by)
      for (int bx = 0; bx < 4; ++bx) {
        const unsigned byte = (kH264I4Availability[index] >> (8 * by)) & 0xff;
        EXPECT_EQ(bool(byte & (1u << bx)), HasAboveRight(bx, by, top, topRight))
            << "table " << index << " block " << bx << "," << by;
        EXPECT_EQ(bool(byte & (16u << bx)), bx > 0 || left) << "table " << index;
      }
  }
}

// A macroblock with its neighbours in a small picture: row 0 above, column 0 left.
struct SI4Picture {
  static constexpr int kStride = 40;
  uint8_t pixels[21 * kStride];
  uint8_t* Mb() { return pixels + kStride + 1; }
};

// The Intra_4x4 walk done block by block in decoding order, with each block's
// neighbours read straight from the picture.
void ReferenceI4x4(SI4Picture& pic, const int16_t* coef, bool left, bool top, bool topRight,
                   const int8_t modes[16], uint32_t coded) {
  uint8_t* mb = pic.Mb();
  const int s = SI4Picture::kStride;
  for (int order = 0; order < 16; ++order) {
    int bx = 0, by = 0;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x)
        if (DecodeOrder(x, y) == order) bx = x, by = y;
    uint8_t* d = mb + 4 * by * s + 4 * bx;
    unsigned avail = 0;
    if (by > 0 || top) avail |= kH264I4Top;
    if (bx > 0 || left) avail |= kH264I4Left;
    if (HasAboveRight(bx, by, top, topRight)) avail |= kH264I4TopRight;
    h264_IPred4_c(modes[4 * by + bx], d, s, d - s, d - 1, s, avail);
    const int block = 4 * by + bx;
    const unsigned code = (coded >> (2 * block)) & 3;
    if (code == 3)
      h264_ITrans_c(coef + 16 * block, d, s);
    else if (code)
      h264_ITransDC_c(coef[16 * block], d, s);
  }
}

TEST(H264IntraPred4x4, MacroblockWalkEqualsDecodingOrder) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> sample(0, 255), mode(0, 8), level(-300, 300), code(0, 3);
  for (int round = 0; round < 400; ++round) {
    const int index = round & 7;
    const bool left = index & 1, top = index & 2, topRight = index & 4;
    SI4Picture ref, walk;
    for (uint8_t& p : ref.pixels) p = uint8_t(sample(rng));
    // Samples beyond an unavailable top-right must not matter: poison them in one copy.
    std::memcpy(walk.pixels, ref.pixels, sizeof ref.pixels);
    if (!topRight)
      for (int i = 0; i < 4; ++i) walk.pixels[1 + 16 + i] = uint8_t(~ref.pixels[1 + 16 + i]);
    int8_t modes[16];
    uint32_t coded = 0;
    std::vector<int16_t> coef(256);
    for (int b = 0; b < 16; ++b) {
      modes[b] = int8_t(mode(rng));
      coded |= unsigned(code(rng)) << (2 * b);
    }
    for (int16_t& c : coef) c = int16_t(level(rng));
    ReferenceI4x4(ref, coef.data(), left, top, topRight, modes, coded);
    // The walk's own inputs: the row above (corner first) and the column on the left.
    uint8_t topRow[1 + 20];
    for (int i = 0; i < 21; ++i) topRow[i] = walk.pixels[i];
    const unsigned mbAvail = (left ? kH264MbLeft : 0) | (top ? kH264MbTop : 0) |
                             (topRight ? kH264MbTopRight : 0);
    h264_LumaI4x4_c(walk.Mb(), SI4Picture::kStride, coef.data(), mbAvail, modes, 4, coded,
                    topRow + 1, walk.Mb() - 1, SI4Picture::kStride);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        ASSERT_EQ(walk.Mb()[y * SI4Picture::kStride + x], ref.Mb()[y * SI4Picture::kStride + x])
            << "round " << round << " at " << x << "," << y;
  }
}

TEST(H264IntraPred4x4, BlockThreeOneNeverReadsAboveRight) {
  // Block (3, 1) in diagonal down-left: its above-right would be block (0, 0) of the
  // macroblock to the right, which is not decoded yet; the walk repeats the fourth sample.
  SI4Picture pic;
  std::memset(pic.pixels, 0, sizeof pic.pixels);
  int8_t modes[16];
  std::memset(modes, kH264I4Vertical, sizeof modes);
  modes[4 + 3] = kH264I4DiagDownLeft;
  uint8_t topRow[1 + 20];
  for (int i = 0; i < 21; ++i) topRow[i] = uint8_t(8 * i);
  // The samples right of the macroblock in row 3 (what an overreach would read).
  for (int y = 0; y < 16; ++y)
    for (int x = 16; x < 20; ++x) pic.Mb()[y * SI4Picture::kStride + x] = 255;
  h264_LumaI4x4_c(pic.Mb(), SI4Picture::kStride, nullptr, kH264MbLeft | kH264MbTop | kH264MbTopRight,
                  modes, 4, 0, topRow + 1, pic.Mb() - 1, SI4Picture::kStride);
  // Row 3 of the macroblock repeats the top row; block (3, 1) is predicted from samples
  // 12..15 of it with sample 15 standing in for the four above-right ones.
  SLetters s{};
  int* t = &s.A;
  for (int i = 0; i < 4; ++i) t[i] = topRow[1 + 12 + i];
  for (int i = 4; i < 8; ++i) t[i] = topRow[1 + 15];
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(pic.Mb()[(4 + y) * SI4Picture::kStride + 12 + x], kExpected[3](s, x, y));
}

TEST(H264IntraPred, FastSetEqualsPlain) {
  std::mt19937 rng(19);
  std::uniform_int_distribution<int> sample(0, 255);
  for (int round = 0; round < 3000; ++round) {
    uint8_t top[1 + 20], left[16 * 3];
    for (uint8_t& v : top) v = uint8_t(round < 2 ? 255 * round : sample(rng));
    for (uint8_t& v : left) v = uint8_t(round < 2 ? 255 * round : sample(rng));
    for (unsigned avail = 0; avail < 8; ++avail) {
      const unsigned a4 = (avail & 1 ? kH264I4Top : 0) | (avail & 2 ? kH264I4Left : 0) |
                          (avail & 4 ? kH264I4TopRight : 0);
      for (int mode = 0; mode < 9; ++mode) {
        uint8_t plain[4 * 5], fast[4 * 5];
        kH264IntraPlain.pred4[mode](plain, 5, top + 1, left, 3, a4);
        kH264IntraFast.pred4[mode](fast, 5, top + 1, left, 3, a4);
        for (int y = 0; y < 4; ++y)
          ASSERT_EQ(0, std::memcmp(plain + 5 * y, fast + 5 * y, 4)) << "4x4 mode " << mode;
      }
      const unsigned amb = (avail & 1 ? kH264MbTop : 0) | (avail & 2 ? kH264MbLeft : 0);
      for (unsigned mode = 0; mode < 4; ++mode) {
        uint8_t plain[16 * 16], fast[16 * 16];
        kH264IntraPlain.pred16x16(plain, 16, top + 1, left, 3, mode | amb);
        kH264IntraFast.pred16x16(fast, 16, top + 1, left, 3, mode | amb);
        ASSERT_EQ(0, std::memcmp(plain, fast, sizeof plain)) << "16x16 mode " << mode;
        kH264IntraPlain.predChroma(plain, 8, top + 1, left, 3, mode | amb);
        kH264IntraFast.predChroma(fast, 8, top + 1, left, 3, mode | amb);
        ASSERT_EQ(0, std::memcmp(plain, fast, 64)) << "chroma mode " << mode;
      }
    }
  }
}

}  // namespace
