/*
 * Checks multiply-and-divide helpers, time conversions, common divisors and integer roots, mostly
 * at the points where an ordinary 32-bit or 64-bit product would overflow. Expected values come
 * from three sources: worked examples, 128-bit arithmetic on random operands, and a data file
 * whose rows name the function to call. Random cases whose exact result does not fit the return
 * type are left out of the 64-bit comparisons, and counters make sure that enough cases remain.
 */
#include "Engine/Common/VelmoraNumeric.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TableRows.h"

namespace {

using i128 = __int128;

int64_t TruncDiv128(i128 n, i128 d) { return int64_t(n / d); }  // C++ division truncates

bool Fits64(i128 v) { return v >= i128(INT64_MIN) && v <= i128(INT64_MAX); }

TEST(NumericMulDiv, EdgeCases) {
  EXPECT_EQ(BaseMulFraction2(5, 1, 2), 3);
  EXPECT_EQ(BaseMulFraction2(-5, 1, 2), -3);
  // Half the divisor is added with the sign of a: (5 * -1 + 1) / 2 = -2, while (-5 * 1 - 1) / 2 =
  // -3.
  EXPECT_EQ(BaseMulFraction2(5, -1, 2), -2);  // rounding follows the sign of a only
  EXPECT_EQ(BaseMulFraction2(1, 7, 2), 4);
  EXPECT_EQ(BaseMulFraction2(-1, 7, 2), -4);
  EXPECT_EQ(BaseMulFraction(INT32_MAX, INT32_MAX, INT32_MAX), INT32_MAX);
  EXPECT_EQ(BaseMulFraction(-7, 3, 2), -10);  // truncates toward zero
  EXPECT_EQ(BaseMulFractionLong(INT32_MAX, INT32_MAX, 1), int64_t(INT32_MAX) * INT32_MAX);
  // A zero divisor (a stream that announces rate 0) gives 0 instead of trapping.
  EXPECT_EQ(BaseMulFraction(5, 5, 0), 0);
  EXPECT_EQ(BaseMulFractionDLong(5, 5, 0), 0);
  EXPECT_EQ(BaseMulAddDivDLong(5, 5, 1, 0), 0);
  EXPECT_EQ(BaseMulDiv64(5, 5, 0), 0);
  // Multiplying and dividing by the same number must return x even at the 64-bit limits, where the
  // product needs more than 64 bits.
  for (int64_t x : {int64_t(0), int64_t(1), int64_t(-1), (int64_t(1) << 40) + 3, -(int64_t(1) << 50) - 11,
                    INT64_MAX, INT64_MIN})
    EXPECT_EQ(BaseMulFractionDLong(x, 10000000, 10000000), x) << x;
}

TEST(NumericMulDiv, U20Div10IsExactOverItsRange) {
  for (int a = 0; a < (1 << 20); ++a) {
    // The preset -1 is no valid remainder, so a call that fails to store one is caught.
    int rem = -1;
    const int q = BaseU20Div10(a, &rem);
    ASSERT_EQ(q, a / 10) << a;
    ASSERT_EQ(rem, a % 10) << a;
  }
  EXPECT_EQ(BaseU20Div10(1234, nullptr), 123);
}

// The 96-bit family against exact 128-bit arithmetic on random operands.
TEST(NumericMulDiv, AgreesWith128BitReference) {
  std::mt19937_64 rng(6);
  // Mixing full-range, shifted, 32-bit and small values reaches both carries between words and
  // results near zero, which uniform 64-bit numbers would almost never give.
  auto any64 = [&] {
    switch (rng() % 4) {
      case 0: return int64_t(rng());
      case 1: return int64_t(rng()) >> (rng() % 63);
      case 2: return int64_t(int32_t(rng()));
      default: return int64_t(rng() % 2000) - 1000;
    }
  };
  auto any32 = [&](bool positive) {
    int32_t v = (rng() % 3 == 0) ? int32_t(rng() % 100000) : int32_t(uint32_t(rng()) >> (rng() % 31));
    // INT32_MIN has no positive counterpart in 32 bits, so it is replaced instead of negated, and
    // 0 becomes 1 to serve as a divisor.
    if (positive && v <= 0) v = v == INT32_MIN ? INT32_MAX : (v == 0 ? 1 : -v);
    return v;
  };
  int checked = 0;
  for (int i = 0; i < 1000000; ++i) {
    const int64_t x = any64();
    const int m = any32(true);
    const int d = any32(true);
    const i128 exact = i128(x) * m / d;
    if (Fits64(exact)) {
      ASSERT_EQ(BaseMulFractionDLong(x, m, d), int64_t(exact)) << x << " " << m << " " << d;
      ++checked;
    }
    const int64_t y = any64();
    // The addend joins the magnitude and the sign returns last: x = -5, m = 1, y = 1, d = 2 gives
    // -(5 + 1) / 2 = -3. Widening before negation keeps INT64_MIN valid.
    const i128 magnitude = x < 0 ? -i128(x) : i128(x);
    const i128 q = (magnitude * m + y) / d;
    const i128 addExact = x < 0 ? -q : q;
    if (Fits64(addExact)) {
      ASSERT_EQ(BaseMulAddDivDLong(x, m, y, d), int64_t(addExact)) << x << " " << m << " " << y;
    }

    // BaseMulDiv64: the operands are first halved together while either is >= 2^31.
    int64_t yy = int64_t(rng() >> (1 + rng() % 63));
    int64_t zz = int64_t(rng() >> (1 + rng() % 63));
    const int64_t y0 = yy, z0 = zz;
    // The reference must lose the same low bits as the function. With yy = 2^40 and zz = 1, ten
    // halvings leave 2^30 and 0, and the expected result is then 0.
    while (yy >= (int64_t(1) << 31) || zz >= (int64_t(1) << 31)) {
      yy >>= 1;
      zz >>= 1;
    }
    if (zz == 0) {
      ASSERT_EQ(BaseMulDiv64(x, y0, z0), 0);
    } else {
      const i128 e = i128(x) * yy / zz;
      if (Fits64(e)) {
        ASSERT_EQ(BaseMulDiv64(x, y0, z0), TruncDiv128(i128(x) * yy, zz));
      }
    }

    const int a = int(int32_t(rng())), b = int(int32_t(rng())), c = any32(rng() % 2 == 0) * ((rng() % 2) ? 1 : -1);
    if (c != 0) {
      ASSERT_EQ(BaseMulFractionLong(a, b, c), int64_t(i128(a) * b / c));
      // This function returns the low 32 bits of the quotient, so an oversized result wraps
      // instead of saturating.
      ASSERT_EQ(BaseMulFraction(a, b, c), int32_t(uint32_t(uint64_t(int64_t(i128(a) * b / c)))));
    }
  }
  EXPECT_GT(checked, 500000);
}

TEST(NumericTime, EdgeCases) {
  EXPECT_EQ(BaseTimeToMS(kVelmoraNoTime), INT32_MIN);
  // Times count 10000 units to the millisecond and the fraction is dropped, so this value stays
  // one below INT32_MAX. Negative times also move toward zero: -15000 gives -1.
  EXPECT_EQ(BaseTimeToMS(INT64_C(21474836469999)), 2147483646);
  EXPECT_EQ(BaseTimeToMS(INT64_C(21474836470000)), 2147483647);
  EXPECT_EQ(BaseTimeToMS(-15000), -1);
  EXPECT_EQ(BaseSampleToTime(1, 25, 1), 400000);
  // 400000 units are 0.04 seconds, and 0.04 * 44100 = 1764 samples.
  EXPECT_EQ(BaseTimeToSample(400000, 44100, 1), 1764);
  EXPECT_EQ(BaseTimeToSample(400000, 44100, 0), 0);
  EXPECT_EQ(BaseSampleToTime(1, 0, 1), 0);
  // The top two bits of the last byte select the frame rate and the rest count frames. 0xC5 means
  // 5 frames at 30 per second, or 1666666 units after 3723 seconds; 0x4A means 10 frames at 25, or
  // 4000000 units.
  EXPECT_EQ((SDVDTime{1, 2, 3, 0xC5}.ToTime()), INT64_C(37231666666));
  EXPECT_EQ((SDVDTime{0, 0, 1, 0x4A}.ToTime()), 14000000);
  EXPECT_EQ((SDVDTime{0, 0, 1, 0x8A}.ToTime()), 10000000);  // rate bits 10: no frame part
}

// Conversions against a table computed independently (tools/numeric_tables.py).
TEST(NumericTime, AgreesWithPythonTable) {
  int rows = 0;
  for (const std::string& line : velmora::test::ReadTableRows("numeric/time_conversions.txt")) {
    std::istringstream s(line);
    std::string name;
    s >> name;
    std::vector<long long> v;
    long long n;
    while (s >> n) v.push_back(n);
    // Rows differ in length and end with the expected value, so two numbers are the least that
    // leave an argument to pass.
    ASSERT_GE(v.size(), 2u) << line;
    const long long expected = v.back();
    long long got = 0;
    if (name == "BaseTimeToMS")
      got = BaseTimeToMS(v[0]);
    else if (name == "BaseTimeToMSLong")
      got = BaseTimeToMSLong(v[0]);
    else if (name == "BaseTimeToSecond")
      got = BaseTimeToSecond(v[0]);
    else if (name == "BaseSampleToTime")
      got = BaseSampleToTime(int(v[0]), int(v[1]), int(v[2]));
    else if (name == "BaseSampleToTimeShort")
      got = BaseSampleToTimeShort(int(v[0]), int(v[1]));
    else if (name == "BaseTimeToSampleShort")
      got = BaseTimeToSampleShort(v[0], int(v[1]));
    else if (name == "BaseTimeToSample")
      got = BaseTimeToSample(v[0], int(v[1]), int(v[2]));
    else if (name == "SDVDTime")
      got = SDVDTime{uint8_t(v[0]), uint8_t(v[1]), uint8_t(v[2]), uint8_t(v[3])}.ToTime();
    else
      FAIL() << "unknown row " << line;
    ASSERT_EQ(got, expected) << line;
    ++rows;
  }
  EXPECT_GT(rows, 1000);
}

TEST(NumericNumbers, GcdAndSqrt) {
  EXPECT_EQ(BaseNod(12, 18), 6);
  // A zero argument gives 0 here, not the other number, so the result cannot be used as a divisor
  // unchecked. The pair {0, 5} below therefore stays as it is.
  EXPECT_EQ(BaseNod(0, 5), 0);
  EXPECT_EQ(BaseNod(7, 13), 1);
  EXPECT_EQ(BaseNod64(INT64_C(1) << 40, INT64_C(3) << 38), INT64_C(1) << 38);
  EXPECT_EQ(BaseNodT<int>(1920, 1080), 120);
  EXPECT_EQ(BaseNod(-4, 6), 2);  // ends for negative arguments
  EXPECT_EQ(BaseNod(INT32_MIN, 6), 2);

  struct { int a, b, ea, eb; } simplify[] = {{0, 5, 0, 5}, {-4, 6, -4, 6}, {1920, 1080, 16, 9}, {7, 7, 1, 1}};
  for (auto c : simplify) {
    int a = c.a, b = c.b;
    BaseNodSymplify(a, b);
    EXPECT_EQ(a, c.ea);
    EXPECT_EQ(b, c.eb);
  }

  // An aspect pair scaled by the ratio of two sizes: exact products in lowest terms; a
  // pair too large for 32 bits halved together; nothing for a part of 0 or less.
  struct {
    int64_t a, b, c, d;
    bool ok;
    int x, y;
  } pairs[] = {
      {1920, 1080, 1, 1, true, 16, 9},
      {3424, 1917, 852 * 480, 480 * 856, true, 16, 9},  // 856 x 480 frame, its 852 x 480 part
      {4, 3, 1, 1, true, 4, 3},
      {640, 480, 480 * 480, 480 * 640, true, 1, 1},
      {INT32_MAX, 1, 4, 1, true, INT32_MAX, 1},  // 4 (2^31 - 1) halved twice
      {0, 9, 1, 1, false, -1, -1},
      {16, 9, 1, -1, false, -1, -1},
  };
  for (auto c : pairs) {
    // The preset -1 shows that a refused pair leaves both outputs untouched.
    int x = -1, y = -1;
    EXPECT_EQ(BaseScalePair(c.a, c.b, c.c, c.d, &x, &y), c.ok) << c.a << ":" << c.b;
    EXPECT_EQ(x, c.x) << c.a << ":" << c.b;
    EXPECT_EQ(y, c.y) << c.a << ":" << c.b;
  }

  // Roots are rounded down and stop at 32766: even 1073676289, the square of 32767, gives 32766.
  // Negative input gives 0.
  struct { int a, r; } roots[] = {{-5, 0}, {0, 0}, {1, 1}, {3, 1}, {35, 5}, {36, 6}, {37, 6}, {48, 6}, {49, 7},
                                  {1073676288, 32766}, {1073676289, 32766}, {2147483647, 32766}};
  for (auto c : roots) EXPECT_EQ(BaseSqrt(c.a), c.r) << c.a;
  // The loop ends below that ceiling. A perfect square and the number just before it are the two
  // places where a root off by one would show.
  for (int64_t m = 1; m < 32767; m += 7) {
    const int sq = int(m * m);
    ASSERT_EQ(BaseSqrt(sq), int(m));
    ASSERT_EQ(BaseSqrt(sq - 1), int(m - 1));
  }
}

}  // namespace
