// Deblocking edge filters: worked lines through every branch of the normal and strong
// filters, the alpha/beta/tc0 conditions at their boundaries, segments of strength 0
// left alone, the same result across vertical and horizontal edges, the threshold
// indexing with the slice offsets, and the plane margins.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_deblock_filter.h"

namespace {

using Line = std::array<int, 8>;  // p3 p2 p1 p0 | q0 q1 q2 q3

// The normal filters take the whole threshold struct, since tc0 may differ per segment, while the
// strong ones need only alpha and beta. Luma edges are 16 lines long and chroma edges 8, which
// Filter() relies on for its checks.
enum EFilter { kLumaNormal, kChromaNormal, kLumaStrong, kChromaStrong };

// Runs one filter over 16 identical lines across a vertical edge and returns line 0.
Line Filter(EFilter f, const Line& in, int alpha, int beta, int tc0) {
  uint8_t rows[16][8];
  for (auto& r : rows)
    for (int i = 0; i < 8; ++i) r[i] = uint8_t(in[i]);
  SH264EdgeThresholds t;
  t.alpha = alpha;
  t.beta = beta;
  for (int& c : t.tc0) c = tc0;
  // Column 4 is q0, so a step of 1 walks across the edge (p0 is at q0[-1]) and a step of 8, the
  // row length, moves to the next line.
  uint8_t* q0 = &rows[0][4];
  switch (f) {
    case kLumaNormal: h264_FilterLumaNormal_c(q0, 1, 8, t); break;
    case kChromaNormal: h264_FilterChromaNormal_c(q0, 1, 8, t); break;
    case kLumaStrong: h264_FilterLumaStrong_c(q0, 1, 8, alpha, beta); break;
    case kChromaStrong: h264_FilterChromaStrong_c(q0, 1, 8, alpha, beta); break;
  }
  // A chroma edge covers only rows 0 to 7. The rows after it must keep their input, which catches
  // a filter that runs on for 16 lines.
  const int lines = (f == kLumaNormal || f == kLumaStrong) ? 16 : 8;
  for (int l = 1; l < lines; ++l) EXPECT_EQ(0, std::memcmp(rows[l], rows[0], 8)) << "line " << l;
  for (int l = lines; l < 16; ++l)
    for (int i = 0; i < 8; ++i) EXPECT_EQ(rows[l][i], in[i]) << "line beyond the edge " << l;
  Line out;
  for (int i = 0; i < 8; ++i) out[i] = rows[0][i];
  return out;
}

TEST(H264DeblockFilter, WorkedLinesThroughEachBranch) {
  // First case traced: delta = ((74 - 64) * 4 + (62 - 76) + 4) >> 3 = 30 >> 3 = 3, within tC = 4,
  // so p0 becomes 67 and q0 71. The p1 correction is (60 + 69 - 2 * 62) >> 1 = 2, giving 64; for
  // q1 it is -4, clipped to -2, giving 74. In the strong luma cases the long filter needs a step
  // below (40 >> 2) + 2 = 12: 4 passes, while 16 falls back to changing p0 and q0 only.
  const struct {
    const char* what;
    EFilter filter;
    Line in;
    int alpha, beta, tc0;
    Line out;
  } cases[] = {
      // tC = tc0 + 2 (both sides smooth), delta 3, p1 and q1 corrected within +-tc0.
      {"luma normal", kLumaNormal, {60, 60, 62, 64, 74, 76, 76, 76}, 40, 10, 2,
       {60, 60, 64, 67, 71, 74, 76, 76}},
      // A rough p side: tC = tc0 + 1, p1 stays.
      {"luma normal, rough p side", kLumaNormal, {60, 40, 62, 64, 74, 76, 76, 76}, 40, 10, 2,
       {60, 40, 62, 67, 71, 74, 76, 76}},
      // tc0 0 with rough sides: delta clipped to 0 leaves the line as it is.
      {"luma normal, tC 0", kLumaNormal, {60, 0, 62, 64, 74, 76, 99, 76}, 40, 10, 0,
       {60, 0, 62, 64, 74, 76, 99, 76}},
      {"chroma normal", kChromaNormal, {60, 60, 62, 64, 74, 76, 76, 76}, 40, 10, 2,
       {60, 60, 62, 67, 71, 76, 76, 76}},
      {"luma strong, both sides smooth", kLumaStrong, {60, 60, 62, 64, 68, 70, 70, 70}, 40, 10, 0,
       {60, 62, 64, 65, 67, 68, 69, 70}},
      {"luma strong, step too large", kLumaStrong, {60, 60, 62, 64, 80, 82, 82, 82}, 40, 10, 0,
       {60, 60, 62, 68, 77, 82, 82, 82}},
      {"chroma strong", kChromaStrong, {60, 60, 62, 64, 80, 82, 82, 82}, 40, 10, 0,
       {60, 60, 62, 68, 77, 82, 82, 82}},
      // A negative delta (-10 >> 3) rounds towards minus infinity.
      {"luma normal, falling edge", kLumaNormal, {255, 255, 255, 255, 250, 249, 249, 249}, 40, 10, 13,
       {255, 255, 254, 253, 252, 251, 249, 249}},
  };
  for (const auto& c : cases) EXPECT_EQ(Filter(c.filter, c.in, c.alpha, c.beta, c.tc0), c.out) << c.what;
}

TEST(H264DeblockFilter, ConditionsAtTheirBoundaries) {
  // |p0 - q0| < alpha, |p1 - p0| < beta, |q1 - q0| < beta: one less filters, equal does not.
  const int alpha = 20, beta = 6;
  for (EFilter f : {kLumaNormal, kChromaNormal, kLumaStrong, kChromaStrong}) {
    // The cases come in pairs, one pair per condition: steps of 19 and 20 against alpha, then p1
    // and then q1 5 and 6 away from their neighbour against beta. In the last four the step across
    // the edge is 10, well below alpha, so beta alone decides.
    const struct {
      Line in;
      bool filtered;
    } cases[] = {
        {{100, 100, 100, 100, 119, 119, 119, 119}, true},
        {{100, 100, 100, 100, 120, 120, 120, 120}, false},
        {{100, 100, 95, 100, 110, 110, 110, 110}, true},
        {{100, 100, 94, 100, 110, 110, 110, 110}, false},
        {{100, 100, 100, 100, 110, 115, 110, 110}, true},
        {{100, 100, 100, 100, 110, 116, 110, 110}, false},
    };
    for (const auto& c : cases) {
      // With tc0 1 the clipping range is above 0 for chroma as well as luma, so a line that passes
      // the conditions does change and comparing it with the input shows whether it was filtered.
      const Line out = Filter(f, c.in, alpha, beta, 1);
      EXPECT_EQ(out != c.in, c.filtered) << "filter " << f << " line " << c.in[2] << "," << c.in[4] << "," << c.in[5];
    }
  }
}

TEST(H264DeblockFilter, StrengthZeroSegmentsAreLeftAlone) {
  std::mt19937 rng(1);
  std::uniform_int_distribution<int> noise(-3, 3);
  uint8_t rows[16][8], before[16][8];
  // The noise leaves a step of 4 to 16 across the edge, below alpha 40, and at most 6 between
  // neighbours on one side, below beta 10. Each line therefore passes the conditions, and only its
  // segment's tc0 can exclude it.
  for (auto& r : rows)
    for (int i = 0; i < 8; ++i) r[i] = uint8_t((i < 4 ? 100 : 110) + noise(rng));
  std::memcpy(before, rows, sizeof rows);
  SH264EdgeThresholds t;
  t.alpha = 40;
  t.beta = 10;
  t.tc0[0] = 1, t.tc0[1] = -1, t.tc0[2] = 2, t.tc0[3] = -1;
  h264_FilterLumaNormal_c(&rows[0][4], 1, 8, t);
  for (int l = 0; l < 16; ++l) {
    const bool changed = std::memcmp(rows[l], before[l], 8) != 0;
    EXPECT_EQ(changed, t.tc0[l >> 2] >= 0) << "luma line " << l;
  }
  // The chroma run has to start from the unfiltered samples again, because its result is compared
  // with the same copy.
  std::memcpy(rows, before, sizeof rows);
  h264_FilterChromaNormal_c(&rows[0][4], 1, 8, t);
  for (int l = 0; l < 8; ++l) {
    const bool changed = std::memcmp(rows[l], before[l], 8) != 0;
    EXPECT_EQ(changed, t.tc0[l >> 1] >= 0) << "chroma line " << l;
  }
}

TEST(H264DeblockFilter, HorizontalEdgesFilterLikeTransposedVerticalOnes) {
  std::mt19937 rng(2);
  std::uniform_int_distribution<int> noise(-6, 6), tc(-1, 6);
  for (int round = 0; round < 400; ++round) {
    const int stride = 24;
    std::vector<uint8_t> vertical(16 * stride), horizontal(16 * stride);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 8; ++x) {
        const uint8_t v = uint8_t((x < 4 ? 90 : 100 + round % 20) + noise(rng));
        // The sample at line y, position x goes to y * 24 + x in one buffer and x * 24 + y in the
        // other. Swapping the step and line arguments then makes both calls visit the same samples
        // in the same order, with q0 at index 4 and at index 96.
        vertical[y * stride + x] = v;
        horizontal[x * stride + y] = v;
      }
    SH264EdgeThresholds t;
    t.alpha = 15 + round % 30;
    t.beta = 3 + round % 8;
    for (int& c : t.tc0) c = tc(rng);
    switch (round & 3) {
      case 0:
        h264_FilterLumaNormal_c(&vertical[4], 1, stride, t);
        h264_FilterLumaNormal_c(&horizontal[4 * stride], stride, 1, t);
        break;
      case 1:
        h264_FilterChromaNormal_c(&vertical[4], 1, stride, t);
        h264_FilterChromaNormal_c(&horizontal[4 * stride], stride, 1, t);
        break;
      case 2:
        h264_FilterLumaStrong_c(&vertical[4], 1, stride, t.alpha, t.beta);
        h264_FilterLumaStrong_c(&horizontal[4 * stride], stride, 1, t.alpha, t.beta);
        break;
      default:
        h264_FilterChromaStrong_c(&vertical[4], 1, stride, t.alpha, t.beta);
        h264_FilterChromaStrong_c(&horizontal[4 * stride], stride, 1, t.alpha, t.beta);
        break;
    }
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 8; ++x)
        ASSERT_EQ(vertical[y * stride + x], horizontal[x * stride + y]) << "round " << round;
  }
}

TEST(H264DeblockFilter, ThresholdsIndexTheTablesWithTheSliceOffsets) {
  const int bS[4] = {0, 1, 2, 3};
  const struct {
    int qp, offsetA, offsetB, alpha, beta;
    int tc0[4];
  } cases[] = {
      {34, 0, 0, 40, 10, {-1, 2, 2, 4}},
      {28, 6, 0, 40, 7, {-1, 2, 2, 4}},      // offsetA moves alpha and tc0 only
      {34, 0, -6, 40, 7, {-1, 2, 2, 4}},     // offsetB moves beta only
      {51, 12, 12, 255, 18, {-1, 13, 17, 25}},  // clipped to 51
      {10, -12, -12, 0, 0, {-1, 0, 0, 0}},   // clipped to 0: nothing passes alpha
      {15, 0, 0, 0, 0, {-1, 0, 0, 0}},
      {16, 0, 0, 4, 2, {-1, 0, 0, 0}},       // the first QP that can filter
  };
  for (const auto& c : cases) {
    // The QP plus offsetA, clipped to 0..51, indexes alpha and tc0; the QP plus offsetB indexes
    // beta. For QP 28 with offsetA 6 the first index is 34, giving the alpha and tc0 of the first
    // case, while beta is still read at 28. Strength 0 has no table column and yields -1.
    const SH264EdgeThresholds t = h264_EdgeThresholds(c.qp, c.offsetA, c.offsetB, bS);
    EXPECT_EQ(t.alpha, c.alpha) << "qp " << c.qp;
    EXPECT_EQ(t.beta, c.beta) << "qp " << c.qp;
    for (int k = 0; k < 4; ++k) EXPECT_EQ(t.tc0[k], c.tc0[k]) << "qp " << c.qp << " segment " << k;
  }
  // The tables grow with the index, as the standard's do.
  for (int i = 1; i < 52; ++i) {
    // Equal neighbours are allowed, since the tables begin with a run of zeros and repeat values
    // further on.
    EXPECT_GE(kH264Alpha[i], kH264Alpha[i - 1]);
    EXPECT_GE(kH264Beta[i], kH264Beta[i - 1]);
    for (int b = 0; b < 3; ++b) EXPECT_GE(kH264Tc0[i][b], kH264Tc0[i - 1][b]);
  }
}

TEST(H264DeblockFilter, MarginsReplicateTheEdgeSamples) {
  const int width = 5, height = 3, margin = 4, stride = width + 2 * margin;
  // The filler 0xee is far above the largest sample, 24, so a margin byte that was never written
  // cannot pass for a replicated one.
  std::vector<uint8_t> plane(size_t(stride) * (height + 2 * margin), 0xee);
  uint8_t* origin = plane.data() + margin * stride + margin;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) origin[y * stride + x] = uint8_t(10 * y + x);
  // The side margins are made for picture rows only, so the corners are left to the top and bottom
  // pass, which comes second and can find the side margins filled.
  h264_ExtendLeftRight(origin, stride, width, 0, height, margin);
  h264_ExtendTopBottom(origin, stride, width, height, margin);
  for (int y = -margin; y < height + margin; ++y)
    for (int x = -margin; x < width + margin; ++x) {
      // Clamping names the nearest picture sample: x = -3, y = 4 maps to column 0 of row 2, so 20
      // is expected there.
      const int cy = std::clamp(y, 0, height - 1), cx = std::clamp(x, 0, width - 1);
      ASSERT_EQ(origin[y * stride + x], 10 * cy + cx) << x << "," << y;
    }
  // Only the requested rows get side margins.
  std::vector<uint8_t> rows(size_t(stride) * 4, 0xee);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < width; ++x) rows[size_t(y) * stride + margin + x] = uint8_t(y + 1);
  // The arguments 1 and 2 are a first row and a row count, not an end row: rows 1 and 2 get
  // margins, while rows 0 and 3 keep 0xee.
  h264_ExtendLeftRight(rows.data() + margin, stride, width, 1, 2, margin);
  for (int y = 0; y < 4; ++y) {
    const int expected = (y == 1 || y == 2) ? y + 1 : 0xee;
    EXPECT_EQ(rows[size_t(y) * stride], expected) << "row " << y;
    EXPECT_EQ(rows[size_t(y) * stride + stride - 1], expected) << "row " << y;
  }
}

TEST(H264DeblockFilter, FastSetEqualsPlain) {
  std::mt19937 rng(88);
  std::uniform_int_distribution<int> sample(0, 255), noise(-8, 8), tc(-1, 25), alpha(0, 255), beta(0, 18);
  const int stride = 40;
  for (int round = 0; round < 6000; ++round) {
    std::vector<uint8_t> plain(size_t(stride) * 24);
    const int base = sample(rng), jump = noise(rng) * (round % 5);
    // The jump is added everywhere but in the top left 8 by 8 corner, so the first four lines of
    // the tested edge cross it and the later ones see noise only. Every seventh round uses fully
    // random samples instead. Clamping matters because base, jump and noise together can leave the
    // byte range.
    for (int y = 0; y < 24; ++y)
      for (int x = 0; x < stride; ++x)
        plain[size_t(y) * stride + x] = uint8_t(std::clamp((round % 7 == 0) ? sample(rng) : base + (x >= 8 || y >= 8 ? jump : 0) + noise(rng), 0, 255));
    std::vector<uint8_t> fast = plain;
    SH264EdgeThresholds t;
    // An alpha of 0 lets no line pass, so these rounds check that both sets leave the buffer
    // alone.
    t.alpha = round % 11 == 0 ? 0 : alpha(rng);
    t.beta = beta(rng);
    for (int& c : t.tc0) c = tc(rng);
    // Bit 0 of the round picks the direction and the next two bits the filter, so eight rounds
    // cover each pairing once. Round 5, for example, runs the strong luma filter on a vertical
    // edge.
    const bool vertical = round & 1;
    // q0 of a vertical edge at column 8 (lines are rows), or of a horizontal edge at row 8.
    const int at = vertical ? 4 * stride + 8 : 8 * stride + 4;
    const int step = vertical ? 1 : stride, line = vertical ? stride : 1;
    const SH264DeblockFunctions* sets[2] = {&kH264DeblockPlain, &kH264DeblockFast};
    std::vector<uint8_t>* bufs[2] = {&plain, &fast};
    for (int i = 0; i < 2; ++i) {
      uint8_t* q0 = bufs[i]->data() + at;
      switch ((round >> 1) & 3) {
        case 0: sets[i]->lumaNormal(q0, step, line, t); break;
        case 1: sets[i]->chromaNormal(q0, step, line, t); break;
        case 2: sets[i]->lumaStrong(q0, step, line, t.alpha, t.beta); break;
        default: sets[i]->chromaStrong(q0, step, line, t.alpha, t.beta); break;
      }
    }
    // Whole buffers are compared, so a write by one set outside the edge's own samples fails the
    // test too.
    ASSERT_EQ(plain, fast) << kH264DeblockFast.name << " round " << round << " filter " << ((round >> 1) & 3)
                           << (vertical ? " vertical" : " horizontal");
  }
}

}  // namespace
