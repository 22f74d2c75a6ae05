/*
 * Checks integer rectangles, intervals, points and sizes, first with hand-worked examples and then
 * with properties that must hold for random shapes. The property tests need a second, simpler
 * answer: they count single cells, compare one multiple turn with repeated single turns, or test
 * containment through intersection. Rectangles are half-open, so neighbours that share an edge
 * share no cell. Generators have fixed seeds, and many failure messages print the shapes through
 * the stream operators.
 */
#include "Engine/Common/VelmoraGeometry.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <vector>

// Found by argument-dependent lookup, so they sit beside the records (global scope).
static std::ostream& operator<<(std::ostream& o, const SRect& r) {
  return o << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}
static std::ostream& operator<<(std::ostream& o, const SPoint& p) { return o << "(" << p.x << ", " << p.y << ")"; }

namespace {

// Right and bottom are outside, so a rectangle of zero width or height contains no cell.
bool Contains(const SRect& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

SRect RandomRect(std::mt19937& rng, int lo, int hi) {
  std::uniform_int_distribution<int> c(lo, hi), s(0, (hi - lo) / 2);
  const int l = c(rng), t = c(rng);
  return SRect{l, t, l + s(rng), t + s(rng)};
}

TEST(Geometry, IntersectionAndUnion) {
  // Disjoint operands collapse to the left top corner of the first one, here (0, 0); the case with
  // {7, 8, 9, 9} below shows that it is not simply a zeroed rectangle.
  EXPECT_EQ((SRect{0, 0, 10, 10} * SRect{20, 20, 30, 30}), (SRect{0, 0, 0, 0}));
  const SRect thin = SRect{5, 5, 10, 10} * SRect{10, 0, 20, 20};
  EXPECT_EQ(thin, (SRect{10, 5, 10, 10}));  // a zero width stays
  EXPECT_FALSE((SRect{5, 5, 10, 10}.HitTest(SRect{10, 0, 20, 20})));
  EXPECT_TRUE((SRect{5, 5, 10, 10}.HitTest(SRect{9, 9, 20, 20})));
  EXPECT_EQ((SRect{7, 8, 9, 9} * SRect{100, 100, 200, 200}), (SRect{7, 8, 7, 8}));
  EXPECT_EQ((SRect{0, 0, 10, 10} + SRect{20, 20, 20, 20}), (SRect{0, 0, 20, 20}));  // empty takes part
  // The edges move exactly onto the point. With bottom at 30, the cell at y = 30 still lies
  // outside the half-open result.
  EXPECT_EQ((SRect{0, 0, 10, 10}.Expand(SPoint{-5, 30})), (SRect{-5, 0, 10, 30}));

  EXPECT_EQ((SInterval{0, 10} * SInterval{5, 20}), (SInterval{5, 10}));
  // The result is the larger start and the smaller end, so a gap gives a start beyond its end, and
  // callers must test for that.
  EXPECT_EQ((SInterval{0, 10} * SInterval{15, 20}), (SInterval{15, 10}));  // no emptiness test
  EXPECT_FALSE((SInterval{0, 10}.HitTest(SInterval{10, 20})));
  SInterval a1, a2;
  SInterval{0, 100}.Disjunction(SInterval{20, 30}, a1, a2);
  EXPECT_EQ(a1, (SInterval{0, 20}));
  EXPECT_EQ(a2, (SInterval{30, 100}));
  // Both outputs still hold the pieces from the call above, so this also shows that a miss
  // overwrites them with empty intervals.
  SInterval{0, 10}.Disjunction(SInterval{20, 30}, a1, a2);
  EXPECT_EQ(a1, SInterval{});
  EXPECT_EQ(a2, SInterval{});
  EXPECT_EQ((SInterval{100, 200}.GetPosition(1, 4)), 125);

  // Moving from 10 to 3 in 7 steps gives direction -1 and distance 7, and the error term starts at
  // half of 7, truncated to 3.
  const SMoveInterval m(10, 3, 7);
  EXPECT_EQ(m.position, 10);
  EXPECT_EQ(m.step, -1);
  EXPECT_EQ(m.distance, 7);
  EXPECT_EQ(m.error, 3);
  EXPECT_EQ(m.count, 7);
  EXPECT_EQ(SMoveInterval(4, 4, 1).step, 0);

  EXPECT_EQ(InterpolatePoint(SPoint{0, 10}, SPoint{100, -10}, 1, 4), (SPoint{25, 5}));
  // A zero denominator returns the first point instead of dividing.
  EXPECT_EQ(InterpolatePoint(SPoint{3, 4}, SPoint{100, 100}, 1, 0), (SPoint{3, 4}));
}

TEST(Geometry, DisjunctionExamples) {
  // The bands come in the order above, left, right, below; the first and last span the full width.
  // Where b sticks out at the top left, the bands there have zero height or width but keep their
  // coordinates. Without overlap the whole rectangle goes to the first band.
  struct Case {
    SRect b, a1, a2, a3, a4;
  } cases[] = {
      {{20, 30, 50, 60}, {0, 0, 100, 30}, {0, 30, 20, 60}, {50, 30, 100, 60}, {0, 60, 100, 100}},
      {{-10, -10, 50, 50}, {0, 0, 100, 0}, {0, 0, 0, 50}, {50, 0, 100, 50}, {0, 50, 100, 100}},
      {{200, 200, 300, 300}, {0, 0, 100, 100}, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SRect a1, a2, a3, a4;
    SRect{0, 0, 100, 100}.Disjunction(c.b, a1, a2, a3, a4);
    EXPECT_EQ(a1, c.a1) << c.b;
    EXPECT_EQ(a2, c.a2) << c.b;
    EXPECT_EQ(a3, c.a3) << c.b;
    EXPECT_EQ(a4, c.a4) << c.b;
  }
}

// The four bands and the intersection partition the rectangle: every cell lies in
// exactly one of them.
TEST(Geometry, DisjunctionPartitionsTheArea) {
  std::mt19937 rng(115);
  for (int iter = 0; iter < 400; ++iter) {
    const SRect r = RandomRect(rng, -20, 20);
    const SRect b = RandomRect(rng, -30, 30);
    SRect a[4];
    r.Disjunction(b, a[0], a[1], a[2], a[3]);
    const SRect i = b * r;
    const bool overlap = i.Width() > 0 && i.Height() > 0;
    // The grid encloses r, whose edges stay within -20..40. Two overlapping bands would count a
    // cell twice, and a band reaching beyond r would count a cell that should have none.
    for (int y = -40; y < 40; ++y)
      for (int x = -40; x < 40; ++x) {
        int hits = 0;
        for (const SRect& band : a) hits += Contains(band, x, y) ? 1 : 0;
        if (overlap) hits += Contains(i, x, y) ? 1 : 0;
        ASSERT_EQ(hits, Contains(r, x, y) ? 1 : 0) << r << " minus " << b << " at " << x << "," << y;
      }
  }
}

TEST(Geometry, ProjectExamples) {
  // Scaling rounds to nearest: 50 * 7 / 100 = 3.5 gives 4, and 33 * 7 / 100 = 2.31 gives 2.
  const SRect from{0, 0, 100, 100}, to{0, 0, 7, 7};
  EXPECT_EQ(from.Project(SPoint{50, 50}, to), (SPoint{4, 4}));
  EXPECT_EQ(from.Project(SPoint{33, 67}, to), (SPoint{2, 5}));
  EXPECT_EQ(from.Project(SPoint{-1, -1}, to), (SPoint{0, 0}));
  // A source of zero width sends both axes to the target's left top corner, although the height of
  // 100 could still be scaled.
  EXPECT_EQ((SRect{5, 0, 5, 100}.Project(SPoint{50, 50}, SRect{3, 4, 7, 7})), (SPoint{3, 4}));
  EXPECT_EQ(from.ProjectRect(SRect{0, 0, 50, 100}, SRect{10, 10, 30, 20}), (SRect{10, 10, 20, 20}));
  // Superposition: a through b's space into c's space.
  EXPECT_EQ((SRect{0, 0, 1, 1}.Superposition(SRect{0, 0, 50, 50}, SRect{0, 0, 100, 100}, SRect{0, 0, 10, 10})),
            (SRect{0, 0, 5, 5}));
  // Large frames: the product needs more than 32 bits.
  EXPECT_EQ((SRect{0, 0, 100000, 100000}.Project(SPoint{50000, 25000}, SRect{0, 0, 100000, 100000})),
            (SPoint{50000, 25000}));
}

TEST(Geometry, RotateExamples) {
  const SRect r{100, 50, 110, 70};
  // Without a pivot the turn is about the rectangle's own left top corner, here (100, 50). An
  // offset (dx, dy) becomes (-dy, dx), so the height of 20 now reaches left, from 100 to 80.
  EXPECT_EQ(r.Rotate(1), (SRect{80, 50, 100, 60}));
  EXPECT_EQ(r.Rotate(2), (SRect{90, 30, 100, 50}));
  EXPECT_EQ(r.Rotate(3), (SRect{100, 40, 120, 50}));
  EXPECT_EQ(r.Rotate(4), r);
  EXPECT_EQ(r.Rotate(1, SPoint{}), (SRect{-70, 100, -50, 110}));
  // Inside a frame of height 50, x becomes 50 - y and y becomes x. The bottom edge 60 lies below
  // the frame, hence the left edge of -10.
  EXPECT_EQ((SRect{10, 20, 30, 60}.Rotate(1, SRect{0, 0, 100, 50})), (SRect{-10, 10, 30, 30}));
  EXPECT_EQ((SPoint{3, 5}.Rotate(-1)), (SPoint{5, -3}));
  EXPECT_EQ((SSize{4, 9}.Rotate(3)), (SSize{9, 4}));
  EXPECT_EQ((SSize{1920, 1080}.Normalize(0)), (SSize{16, 9}));
  EXPECT_EQ((SSize{1920, 1080}.Normalize(10)), (SSize{2, 1}));
  EXPECT_EQ((SSize{0, 5}.Normalize(0)), (SSize{0, 5}));
}

// The picture aspect of non-square pixels, in lowest terms and in 32 bits.
TEST(Geometry, PictureAspectOfPixels) {
  // The aspect is width * pixelX to height * pixelY: 720 * 16 to 576 * 15 is 11520 to 8640, or
  // 4:3. The large row reduces to 2863311530:2147483647 and then halves once to fit. In the last
  // row halving would turn the side of 1 into 0, so the result is empty.
  const struct {
    int64_t width, height, pixelX, pixelY;
    SSize aspect;
  } rows[] = {
      {720, 576, 16, 15, {4, 3}},          {720, 576, 64, 45, {16, 9}},
      {176, 144, 16, 15, {176, 135}},      {642, 360, 1, 1, {107, 60}},
      {720, 576, 0, 15, {}},               {0, 576, 16, 15, {}},
      {720, -576, 16, 15, {}},
      // Beyond 32 bits: halved to fit, and none when a side would vanish.
      {40000, 30000, 0xFFFFFFFF, 0xFFFFFFFE, {1431655765, 1073741823}},
      {65535, 1, 0xFFFFFFFF, 1, {}},
  };
  for (const auto& r : rows) {
    const SSize got = PictureAspectOf(r.width, r.height, r.pixelX, r.pixelY);
    EXPECT_EQ(got, r.aspect) << r.width << "x" << r.height << " " << r.pixelX << ":" << r.pixelY;
  }
}

// Four quarter turns give the identity, about the origin and inside a frame; turning
// by r equals r single turns.
TEST(Geometry, FourQuarterTurnsAreTheIdentity) {
  std::mt19937 rng(4);
  for (int iter = 0; iter < 1000; ++iter) {
    const SRect r = RandomRect(rng, -1000, 1000);
    SRect o = r;
    for (int k = 1; k <= 4; ++k) {
      o = o.Rotate(1, SPoint{});
      ASSERT_EQ(o, r.Rotate(k, SPoint{})) << r << " k=" << k;
    }
    EXPECT_EQ(o, r);

    // A sub-rectangle of a frame, the frame moved back to the origin after each turn.
    const SRect frame = RandomRect(rng, 0, 1000);
    SRect f{0, 0, frame.Width(), frame.Height()};
    // The fractions keep the part inside the frame even when the frame has a zero side.
    const SRect sub0{f.Width() / 4, f.Height() / 3, f.Width() / 2, f.Height() / 2};
    SRect sub = sub0;
    for (int k = 0; k < 4; ++k) {
      sub = sub.Rotate(1, f);
      // A quarter turn swaps the frame's sides. The next turn measures against this frame, so
      // keeping the old one would shift the part.
      f = SRect{0, 0, f.Height(), f.Width()};
      ASSERT_GE(sub.left, 0);
      ASSERT_LE(sub.right, f.right);
      ASSERT_GE(sub.top, 0);
      ASSERT_LE(sub.bottom, f.bottom);
    }
    EXPECT_EQ(sub, sub0);
  }
}

TEST(Geometry, ComplexCropExamples) {
  const SRect clip{0, 0, 100, 100};
  SRect src{10, 10, 60, 60};
  SPoint dst{80, -20};
  // Both arguments are changed in place. The copy would span x 80..130 and y -20..30, so 30
  // columns go from the right of the source and 20 rows from its top, and the destination moves
  // down to 0.
  clip.ComplexCrop(src, dst);
  EXPECT_EQ(src, (SRect{10, 30, 30, 60}));
  EXPECT_EQ(dst, (SPoint{80, 0}));
  src = SRect{10, 10, 60, 60};
  dst = SPoint{200, 200};
  clip.ComplexCrop(src, dst);
  // A complete miss leaves an empty source and does not touch the destination.
  EXPECT_EQ(src, (SRect{10, 10, 10, 10}));
  EXPECT_EQ(dst, (SPoint{200, 200}));
}

// A cropped blit lands inside the clip, reads inside the original source, and keeps
// the source-to-destination offset.
TEST(Geometry, CropsStayInsideTheClip) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> pos(-300, 300);
  for (int iter = 0; iter < 5000; ++iter) {
    const SRect clip = RandomRect(rng, -200, 200);
    const SRect src0 = RandomRect(rng, -200, 200);
    const SPoint dst0{pos(rng), pos(rng)};
    SRect src = src0;
    SPoint dst = dst0;
    clip.ComplexCrop(src, dst);
    ASSERT_GE(src.Width(), 0);
    ASSERT_GE(src.Height(), 0);
    // An empty result copies nothing, and its destination need not lie in the clip.
    if (src.Width() == 0 || src.Height() == 0) continue;
    const SRect landed{dst.x, dst.y, dst.x + src.Width(), dst.y + src.Height()};
    // Intersecting with a container changes nothing, so equality here means that the landed area
    // lies wholly inside the clip.
    ASSERT_EQ(landed * clip, landed) << clip << " " << src0 << " " << dst0;
    ASSERT_EQ(src * src0, src);
    ASSERT_EQ(src.left - dst.x, src0.left - dst0.x);
    ASSERT_EQ(src.top - dst.y, src0.top - dst0.y);
  }
}

TEST(Geometry, OptimizeInvalidates) {
  // Two rectangles merge when their union's area exceeds the sum of their areas by no more than
  // the slack. For the far corners that is 10000 - 200 = 9800, so a slack of 9800 is just enough.
  struct Case {
    std::vector<SRect> in;
    int slack;
    std::vector<SRect> out;
  } cases[] = {
      // Inside another: dropped.
      {{{10, 10, 20, 20}, {0, 0, 100, 100}}, 0, {{0, 0, 100, 100}}},
      // Touching halves merge exactly (union area = sum of areas).
      {{{0, 0, 50, 100}, {50, 0, 100, 100}}, 0, {{0, 0, 100, 100}}},
      // Far apart: kept, unless the slack covers the gap.
      {{{0, 0, 10, 10}, {90, 90, 100, 100}}, 0, {{0, 0, 10, 10}, {90, 90, 100, 100}}},
      {{{0, 0, 10, 10}, {90, 90, 100, 100}}, 9800, {{0, 0, 100, 100}}},
      // A chain: the second merges into the first, then the third into that.
      {{{0, 0, 10, 10}, {10, 0, 20, 10}, {20, 0, 30, 10}, {500, 500, 501, 501}},
       0,
       {{0, 0, 30, 10}, {500, 500, 501, 501}}},
  };
  for (auto& c : cases) {
    std::vector<SRect> v = c.in;
    // The array is compacted in place and the survivors stand at the front. Entries past the
    // returned count must be dropped before comparing.
    const int n = OptimizeInvalidates(v.data(), int(v.size()), c.slack);
    v.resize(size_t(n));
    EXPECT_EQ(v, c.out) << "first " << c.in[0];
  }
  // Whatever it merges, the result still covers every input cell.
  std::mt19937 rng(9);
  for (int iter = 0; iter < 200; ++iter) {
    std::vector<SRect> in;
    for (int k = 0; k < 6; ++k) in.push_back(RandomRect(rng, 0, 40));
    std::vector<SRect> v = in;
    v.resize(size_t(OptimizeInvalidates(v.data(), int(v.size()), 50)));
    for (const SRect& r : in)
      for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) {
          bool covered = false;
          // Only coverage is required. The merged rectangles may overlap or include cells that no
          // input had.
          for (const SRect& o : v) covered |= Contains(o, x, y);
          ASSERT_TRUE(covered);
        }
  }
}

TEST(Geometry, GuidComparison) {
  SGUID a{0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
  SGUID b = a;
  EXPECT_TRUE(a == b);
  // Equality is reported as 1 and difference as 0, the reverse of memcmp. Changing the last byte
  // below proves that the comparison reaches the end.
  EXPECT_EQ(BaseCompareGUIDs(a, b), 1);
  b.Data4[7] = 9;
  EXPECT_TRUE(a != b);
  EXPECT_EQ(BaseCompareGUIDs(a, b), 0);
}

}  // namespace
