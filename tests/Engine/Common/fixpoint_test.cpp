/*
 * Checks fixed-point arithmetic by comparing raw integers, so a value of 1.0 reads 256 with 8
 * fraction bits and 65536 with 16. The tests share no state. Hand-worked tables pin the rounding,
 * a data file supplies reference values for the curves, and seeded random points go through a map
 * and its inverse. The interval test reuses one array between calls and relies on entries that a
 * call leaves alone.
 */
#include "Engine/Common/VelmoraFixpoint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>

#include "tests/support/TableRows.h"

namespace {

using F8 = fixpoint<8>;
using F16 = fixpoint<16>;

TEST(Fixpoint, ScaleRounding) {
  // The edges round differently: on left and top 0.5 becomes 1 and -1.5 becomes -2, while on right
  // and bottom 1.5 becomes 1 and -1.5 becomes -1.
  EXPECT_EQ(BaseMulRect(SRect{1, 1, 3, 3}, F8(128)), (SRect{1, 1, 1, 1}));
  EXPECT_EQ(BaseMulSize(SSize{3, -3}, F8(128)), (SSize{2, -2}));  // half away from zero
  EXPECT_EQ(BaseMulSize(SSize{5, -5}, F8(64)), (SSize{1, -1}));   // 1.25 and -1.25
  EXPECT_EQ(BaseMulPoint(SPoint{100, -7}, F8(512)), (SPoint{200, -14}));
  EXPECT_EQ(BaseMulRect(SRect{-3, -3, -3, -3}, F8(128)), (SRect{-2, -2, -1, -1}));
}

TEST(Fixpoint, ArrangeTables) {
  // Both functions yield powers of two capped at 256, with 0 for zero or negative input. The
  // rounding one goes up from the midpoint: 11 gives 8, but 12, halfway between 8 and 16, gives
  // 16.
  struct { int k, floor2, round2; } cases[] = {
      {-5, 0, 0}, {0, 0, 0},     {1, 1, 1},       {2, 2, 2},       {3, 2, 4},       {5, 4, 4},
      {6, 4, 8},  {11, 8, 8},    {12, 8, 16},     {23, 16, 16},    {24, 16, 32},    {47, 32, 32},
      {48, 32, 64}, {95, 64, 64}, {96, 64, 128},  {191, 128, 128}, {192, 128, 256}, {255, 128, 256},
      {256, 256, 256}, {100000, 256, 256},
  };
  for (auto c : cases) {
    EXPECT_EQ(BaseArrange2(F8(c.k)).raw, c.floor2) << c.k;
    EXPECT_EQ(BaseArrange2Round(F8(c.k)).raw, c.round2) << c.k;
  }
  // Values below 128 pass unchanged. The large flag adds the steps 192, 384 and 512, so 400 gives
  // 384 with it and 256 without.
  struct { int k; bool large; int out; } fix[] = {{400, false, 256}, {400, true, 384}, {100, true, 100},
                                                  {600, true, 512}, {600, false, 256}, {200, true, 192},
                                                  {130, false, 128}, {127, false, 127}};
  for (auto c : fix) {
    // The argument must be a named variable because the function also stores its result there.
    F8 k(c.k);
    EXPECT_EQ(BaseArrangeFix(k, c.large).raw, c.out) << c.k;
    EXPECT_EQ(k.raw, c.out) << "written back";
  }
}

// Curves against Python's math (tools/numeric_tables.py), one raw unit of tolerance.
TEST(Fixpoint, CurvesAgreeWithPython) {
  int rows = 0;
  for (const std::string& line : velmora::test::ReadTableRows("numeric/fixpoint_curves.txt")) {
    std::istringstream s(line);
    std::string name;
    long long arg, expected;
    s >> name >> arg >> expected;
    const F16 a(static_cast<int32_t>(arg));
    F16 got;
    if (name == "BaseSin")
      got = BaseSin(a);
    else if (name == "BaseCos")
      got = BaseCos(a);
    else if (name == "BaseLn")
      got = BaseLn(a);
    else if (name == "BaseExp")
      got = BaseExp(a);
    else if (name == "BaseCalulateVolume")
      got = BaseCalulateVolume(a);
    else
      FAIL() << line;
    ASSERT_LE(std::llabs(got.raw - expected), 1) << line;
    ++rows;
  }
  // A missing or shortened table would otherwise let the loop pass without comparing anything.
  EXPECT_GT(rows, 500);
  EXPECT_EQ(BaseCalulateVolume(F16(0)).raw, 0);
  EXPECT_NEAR(BaseCalulateVolume(F16(65536)).raw, 65536, 16);
  // An angle counts 65536 units to the full turn, so 16384 is a quarter turn and its sine is
  // exactly 1.0.
  EXPECT_EQ(BaseSin(F16(16384)).raw, 65536);
  EXPECT_EQ(BaseExp(F16(0)).raw, 65536);
}

TEST(Fixpoint, AffineMaps) {
  // Identity and a pure translation.
  EXPECT_EQ(BaseTranslatePoint(SPoint{7, -9}, SPoint{3, 4}, F16(65536), F16(0), F16(0), F16(65536)),
            (SPoint{10, -5}));
  // A quarter turn with scale 2: x' = 2y + t.x, y' = -2x + t.y.
  EXPECT_EQ(BaseTranslatePointAngle(SPoint{10, 20}, SPoint{1, 2}, F16(16384), F16(131072), F16(131072)),
            (SPoint{41, -18}));
  // Back is the inverse for equal scales, within the truncations of the fixed point
  // (sine, cosine and inverse scale each lose up to a raw unit; both maps truncate).
  std::mt19937 rng(16);
  // Scales run from 0.5 to 4. At 0.5 the way back doubles a unit lost on the way out, which is why
  // the limit below is 4 rather than 1.
  std::uniform_int_distribution<int> coord(-1000, 1000), angle(0, 65535), scale(32768, 4 * 65536);
  for (int i = 0; i < 2000; ++i) {
    const SPoint p{coord(rng), coord(rng)}, t{coord(rng), coord(rng)};
    const F16 a(angle(rng)), s(scale(rng));
    const SPoint q = BaseTranslatePointAngle(p, t, a, s, s);
    const SPoint back = BaseTranslatePointAngleBack(q, t, a, s, s);
    ASSERT_LE(std::abs(back.x - p.x), 4) << i;
    ASSERT_LE(std::abs(back.y - p.y), 4) << i;
  }
  // A zero scale does not divide by zero.
  (void)BaseTranslatePointAngleBack(SPoint{1, 1}, SPoint{}, F16(0), F16(0), F16(0));
}

TEST(Fixpoint, FillIntervalExp) {
  int table[16];
  // The marker -1 shows which entries a call wrote.
  for (int& v : table) v = -1;
  FillIntervalExp(table, 0, F16(int32_t(1.5 * 65536)), 0, F16(1000 * 65536), F16(32768));
  EXPECT_EQ(table[0], 0);
  EXPECT_EQ(table[1], -1);  // below 2.0 only table[0]

  // The ratio is the share reached at the middle: 0.5 makes the curve linear. The end 2.5 counts
  // as 2 and is exclusive, so table[2] keeps its marker.
  FillIntervalExp(table, 0, F16(int32_t(2.5 * 65536)), 0, F16(1000 * 65536), F16(32768));
  EXPECT_EQ(table[1], 500);  // (1/2)^1 * 1000
  EXPECT_EQ(table[2], -1);

  // Ratio 0.25 at the middle: E = 2, table[i] = 1000 (i/10)^2.
  FillIntervalExp(table, 0, F16(10 * 65536), 0, F16(1000 * 65536), F16(16384));
  for (int i = 1; i < 10; ++i) EXPECT_NEAR(table[i], 10 * i * i, 1) << i;
  EXPECT_EQ(table[5], 250);
  EXPECT_EQ(table[10], -1);
}

}  // namespace
