// Motion-vector prediction on synthetic neighbourhoods: the median and its one-match
// rule, the substitutions of C by D and of B and C by A, the 16x8 and 8x16 directional
// rules, blocks whose above-right is decoded later, P_Skip, and the per-list pieces of
// spatial and temporal direct prediction.
#include <gtest/gtest.h>

#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_mvpred.h"

namespace {

uint32_t E(int ref, int x, int y) { return h264_MakeEntry(ref, x, y); }
const uint32_t kNA = kH264RefUnavailable;
const uint32_t kIntra = kH264RefUnused;

// A list's cache with the neighbours of a macroblock; the macroblock's own blocks hold
// a marker that no prediction may return unless it read them.
struct SCache {
  uint32_t e[30];
  SCache() {
    for (uint32_t& v : e) v = E(9, 999, 999);
  }
  uint32_t& At(int row, int col) { return e[h264_CacheIndex(row, col)]; }
  void Neighbours(uint32_t d, uint32_t b0, uint32_t b1, uint32_t b2, uint32_t b3, uint32_t c,
                  uint32_t left) {
    At(-1, -1) = d;
    At(-1, 0) = b0, At(-1, 1) = b1, At(-1, 2) = b2, At(-1, 3) = b3;
    At(-1, 4) = c;
    for (int r = 0; r < 4; ++r) At(r, -1) = left;
  }
  uint32_t Predict(int ref, int x, int y, int w, int h) {
    At(y, x) = E(ref, 0, 0);
    h264_PredictPartitionMotion(e, x, y, w, h);
    return At(y, x);
  }
};

TEST(H264MvPred, MedianAndItsOneMatchRule) {
  const struct {
    const char* what;
    uint32_t a, b, c;
    int ref;
    uint32_t expected;
  } cases[] = {
      {"median per component", E(0, 1, 2), E(0, 5, -3), E(0, 3, 9), 0, E(0, 3, 2)},
      {"only A has the index", E(1, 7, 7), E(0, 5, -3), E(0, 3, 9), 1, E(1, 7, 7)},
      {"only C has the index", E(0, 7, 7), E(0, 5, -3), E(2, -30, 9), 2, E(2, -30, 9)},
      {"two have it: median", E(1, 7, 7), E(1, 5, -3), E(0, 3, 9), 1, E(1, 5, 7)},
      {"none has it: median", E(1, -7, 7), E(1, 5, -3), E(3, 3, 9), 0, E(0, 3, 7)},
      {"intra and missing count as motion 0", kIntra, kNA, E(0, 8, -8), 1, E(1, 0, 0)},
      {"wide components", E(0, -2048, 2047), E(0, 2047, -2048), E(0, 0, 0), 0, E(0, 0, 0)},
  };
  for (const auto& c : cases) {
    const uint32_t nb[3] = {c.a, c.b, c.c};
    EXPECT_EQ(h264_MedianPrediction(c.ref, nb), c.expected) << c.what;
  }
}

TEST(H264MvPred, PartitionNeighbourRules) {
  const uint32_t a = E(0, 10, 10), b = E(1, 20, 20), c = E(0, 30, 30), d = E(0, -40, 40);
  {
    SCache s;  // C missing: D takes its place
    s.Neighbours(d, b, b, b, b, kNA, a);
    EXPECT_EQ(s.Predict(0, 0, 0, 4, 4), E(0, 10, 20)) << "median of A, B, D";
  }
  {
    SCache s;  // B and C missing: A's motion whatever its index
    s.Neighbours(kNA, kNA, kNA, kNA, kNA, kNA, E(3, 5, -5));
    EXPECT_EQ(s.Predict(0, 0, 0, 4, 4), E(0, 5, -5));
  }
  {
    SCache s;  // 16x8: the upper half takes B, the lower half A, when the index matches
    s.Neighbours(d, b, b, b, b, c, a);
    EXPECT_EQ(s.Predict(1, 0, 0, 4, 2), b) << "upper 16x8 from B";
    s.At(2, -1) = E(2, 11, 12);
    EXPECT_EQ(s.Predict(2, 0, 2, 4, 2), E(2, 11, 12)) << "lower 16x8 from A";
  }
  {
    SCache s;  // 8x16: the left half takes A, the right half C
    s.Neighbours(d, b, b, b, b, c, a);
    EXPECT_EQ(s.Predict(0, 0, 0, 2, 4), a) << "left 8x16 from A";
    s.At(0, 1) = E(7, 1, 1);  // the left half as decoded: A of the right half
    EXPECT_EQ(s.Predict(0, 2, 0, 2, 4), c) << "right 8x16 from C";
    EXPECT_EQ(s.Predict(1, 2, 0, 2, 4), b) << "right 8x16, C has another index: median, B alone matches";
  }
  {
    // Block (1, 1) of quadrant 0: its above-right, block (2, 0), is decoded later, so D
    // (block (0, 0)) is used even though the cache holds something there.
    SCache s;
    s.Neighbours(d, b, b, b, b, c, a);
    s.At(0, 0) = E(0, 100, 0);  // D of block (1, 1)
    s.At(0, 1) = E(0, 0, 100);  // B of block (1, 1)
    s.At(1, 0) = E(0, 50, 50);  // A of block (1, 1)
    s.At(0, 2) = E(0, 7777 & 0x7ff, 0);  // not decoded yet
    EXPECT_EQ(s.Predict(0, 1, 1, 1, 1), E(0, 50, 50)) << "median of (50, 50), (0, 100), (100, 0)";
    // Block (3, 2): its above-right is the spare column: D again.
    s.At(1, 2) = E(0, 1, 1), s.At(1, 3) = E(0, 2, 2), s.At(2, 2) = E(0, 3, 3);
    s.At(1, 4) = E(0, 500, 500);
    EXPECT_EQ(s.Predict(0, 3, 2, 1, 1), E(0, 2, 2));
  }
}

TEST(H264MvPred, PSkip) {
  const struct {
    const char* what;
    uint32_t a, b;
    uint32_t expected;
  } cases[] = {
      {"A missing", kNA, E(0, 8, 8), 0},
      {"B missing", E(0, 8, 8), kNA, 0},
      {"A reference 0 without motion", E(0, 0, 0), E(0, 8, 8), 0},
      {"B reference 0 without motion", E(1, 8, 8), E(0, 0, 0), 0},
      {"A intra: median", kIntra, E(0, 8, 8), E(0, 6, 6)},
      {"A reference 1 without motion: median", E(1, 0, 0), E(0, 8, -8), E(0, 6, 0)},
  };
  for (const auto& c : cases) {
    SCache s;
    s.Neighbours(E(0, 4, 4), c.b, c.b, c.b, c.b, E(0, 6, 6), c.a);
    EXPECT_EQ(h264_PSkipMotion(s.e), c.expected) << c.what;
  }
}

TEST(H264MvPred, SpatialDirectPerList) {
  {
    SCache s;  // every neighbour intra: the list is not used
    s.Neighbours(kIntra, kIntra, kIntra, kIntra, kIntra, kIntra, kIntra);
    EXPECT_EQ(h264_SpatialDirectList(s.e), kIntra);
  }
  {
    SCache s;  // the smallest non-negative index wins; the prediction uses it
    s.Neighbours(E(0, 1, 1), E(2, 4, 4), E(2, 4, 4), E(2, 4, 4), E(2, 4, 4), E(1, -6, 2), E(2, 9, 9));
    EXPECT_EQ(h264_SpatialDirectList(s.e), E(1, -6, 2)) << "only C has index 1";
  }
  {
    SCache s;  // C missing: D stands in, with its index
    s.Neighbours(E(0, 3, 3), E(2, 4, 4), E(2, 4, 4), E(2, 4, 4), E(2, 4, 4), kNA, kIntra);
    EXPECT_EQ(h264_SpatialDirectList(s.e), E(0, 3, 3));
  }
}

TEST(H264MvPred, ColZeroAndTemporalDirect) {
  const struct {
    const char* what;
    uint32_t col0, col1;
    bool shortTerm, expected;
  } zero[] = {
      {"list 0 reference 0, small motion", E(0, 1, -1), kIntra, true, true},
      {"motion 2", E(0, 2, 0), kIntra, true, false},
      {"list 0 reference 1", E(1, 0, 0), E(0, 0, 0), true, false},
      {"list 0 unused, list 1 reference 0", kIntra, E(0, -1, 1), true, true},
      {"long-term first picture of list 1", E(0, 0, 0), kIntra, false, false},
  };
  for (const auto& c : zero) EXPECT_EQ(h264_ColZero(c.col0, c.col1, c.shortTerm), c.expected) << c.what;

  const struct {
    int dsf, colX, colY, ref0;
    uint32_t l0, l1;
  } temporal[] = {
      {256, 12, -7, 2, E(2, 12, -7), E(0, 0, 0)},  // long-term or td 0: mvL0 = mvCol, mvL1 = 0
      {128, 3, -3, 0, E(0, 2, -1), E(0, -1, 2)},   // (128 * 3 + 128) >> 8 = 2, (-384 + 128) >> 8 = -1
      {-64, 40, 0, 1, E(1, -10, 0), E(0, -50, 0)},
  };
  for (const auto& c : temporal) {
    uint32_t l0 = 0, l1 = 0;
    h264_TemporalDirect(E(5, c.colX, c.colY), c.dsf, c.ref0, &l0, &l1);
    EXPECT_EQ(l0, c.l0) << "dsf " << c.dsf;
    EXPECT_EQ(l1, c.l1) << "dsf " << c.dsf;
  }
  // Components wrap within their 12 bits.
  EXPECT_EQ(h264_EntryMvX(E(0, 2047 + 1, 0)), -2048);
  EXPECT_EQ(h264_EntryMvY(E(0, 0, -2048 - 1)), 2047);
}

}  // namespace
