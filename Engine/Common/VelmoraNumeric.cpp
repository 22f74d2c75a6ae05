/*
 * Multiplies before dividing to keep precision, with 64-bit products where they suffice and a
 * 96-bit hi:lo pair where they do not. The 96-bit functions strip the signs, work on unsigned
 * magnitudes and put the sign back last, so their division truncates toward zero like the built-in
 * one. The time and sample conversions mostly pass their arguments to these functions. Nothing is
 * kept between calls, so they need no order.
 */
#include "Engine/Common/VelmoraNumeric.h"

namespace {

constexpr uint64_t kLow32 = 0xFFFFFFFFu;

// Negating in unsigned arithmetic lets INT64_MIN yield 2^63 instead of overflowing.
uint64_t Magnitude(int64_t v) { return v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v); }
int64_t ApplySign(uint64_t magnitude, bool negative) {
  return int64_t(negative ? uint64_t(0) - magnitude : magnitude);
}

// A 96-bit unsigned number as hi * 2^32 + lo, lo < 2^32.
struct U96 {
  uint64_t hi = 0;
  uint64_t lo = 0;
};

// v * m for v < 2^64, m < 2^32: the two 32x32 partial products.
U96 Mul64By32(uint64_t v, uint64_t m) {
  const uint64_t hiProduct = (v >> 32) * m;
  const uint64_t loProduct = (v & kLow32) * m;
  // Cannot overflow: (2^32 - 1)^2 plus a carry below 2^32 stays under 2^64.
  return U96{hiProduct + (loProduct >> 32), loProduct & kLow32};
}

// Two-step long division of a 96-bit number by d < 2^32 (d > 0): the quotient of the
// high part, then of its remainder joined with the low word. Wraps when the quotient
// exceeds 64 bits.
uint64_t DivU96(U96 n, uint64_t d) {
  const uint64_t q1 = n.hi / d;
  const uint64_t r1 = n.hi % d;
  // r1 is below d, so r1 << 32 fits in 64 bits and q2 stays below 2^32.
  const uint64_t q2 = ((r1 << 32) | n.lo) / d;
  return (q1 << 32) + q2;
}

U96 AddU96(U96 a, uint64_t b) {
  const uint64_t lo = a.lo + (b & kLow32);
  return U96{a.hi + (b >> 32) + (lo >> 32), lo & kLow32};
}

bool LessU96(U96 a, U96 b) { return a.hi != b.hi ? a.hi < b.hi : a.lo < b.lo; }

U96 SubU96(U96 a, U96 b) {  // a >= b
  uint64_t lo = a.lo - b.lo;
  uint64_t borrow = 0;
  // The low words wrapped, so one unit of hi, worth 2^32, is borrowed: {1, 0} - {0, 1} gives {0,
  // 0xFFFFFFFF}.
  if (a.lo < b.lo) {
    lo += uint64_t(1) << 32;
    borrow = 1;
  }
  return U96{a.hi - b.hi - borrow, lo};
}

U96 FromU64(uint64_t v) { return U96{v >> 32, v & kLow32}; }

}  // namespace

int BaseMulFraction(int a, int b, int c) { return int(int32_t(uint32_t(uint64_t(BaseMulFractionLong(a, b, c))))); }

int64_t BaseMulFractionLong(int a, int b, int c) {
  if (c == 0) return 0;
  // |a * b| <= 2^62, so neither the product nor the quotient can overflow.
  return int64_t(a) * int64_t(b) / int64_t(c);
}

int BaseMulFraction2(int a, int b, int c) {
  if (c == 0) return 0;
  const int64_t sign = a > 0 ? 1 : (a < 0 ? -1 : 0);
  // Pushes the product away from zero before the truncation: 5 * 1 / 2 becomes (5 + 1) / 2 = 3,
  // and -5 gives -3.
  const int64_t h = int64_t(c / 2) * sign;
  return int(int32_t(uint32_t(uint64_t((int64_t(a) * int64_t(b) + h) / int64_t(c)))));
}

int BaseU20Div10(int a, int* rem) {
  // Exact on 0 <= a < 2^20; computed in 64 bits so that other inputs cannot overflow.
  const int64_t v = a;
  // 819 / 8192 falls just short of 1/10 and the 205 term makes up the gap: for 10, 8190 + 2 =
  // 8192, which shifts down to 1.
  const int q = int((v * 819 + ((v * 205) >> 10)) >> 13);
  if (rem) *rem = int(v - 10 * int64_t(q));
  return q;
}

int64_t BaseMulFractionDLong(int64_t x, int m, int d) {
  if (d == 0) return 0;
  const bool negative = ((x < 0) != (m < 0)) != (d < 0);
  const U96 product = Mul64By32(Magnitude(x), Magnitude(m));
  return ApplySign(DivU96(product, Magnitude(d)), negative);
}

int64_t BaseMulDiv64(int64_t x, int64_t y, int64_t z) {
  // The loop must end with both values below 2^31, because they are narrowed to int afterwards.
  while (y >= (int64_t(1) << 31) || z >= (int64_t(1) << 31)) {
    y >>= 1;
    z >>= 1;
  }
  if (z == 0) return 0;
  return BaseMulFractionDLong(x, int(y), int(z));
}

int64_t BaseMulAddDivDLong(int64_t x, int m, int64_t y, int d) {
  if (d == 0) return 0;
  // |x| * m with m's sign kept apart: value = sign(m) * P + y.
  const U96 p = Mul64By32(Magnitude(x), Magnitude(m));
  const U96 ym = FromU64(Magnitude(y));
  const bool pNegative = m < 0;
  const bool yNegative = y < 0;
  U96 sum;
  bool sumNegative;
  // Equal signs add; otherwise the smaller magnitude is taken from the larger, whose sign wins.
  // For x = 10, m = -3, y = 5, d = 7: 30 - 5 = 25, negative, so the result is -3.
  if (pNegative == yNegative) {
    sum = AddU96(p, Magnitude(y));
    sumNegative = pNegative;
  } else if (LessU96(p, ym)) {
    sum = SubU96(ym, p);
    sumNegative = yNegative;
  } else {
    sum = SubU96(p, ym);
    sumNegative = pNegative;
  }
  const bool negative = (sumNegative != (d < 0)) != (x < 0);
  return ApplySign(DivU96(sum, Magnitude(d)), negative);
}

int BaseTimeToMS(int64_t t) {
  // The limits are INT32_MAX * 10,000, so the quotient below fits an int.
  if (t < -INT64_C(21474836470000)) return INT32_MIN;
  if (t >= INT64_C(21474836470000)) return INT32_MAX;
  return int(t / kVelmoraTimeUnitsPerMS);
}

int64_t BaseTimeToMSLong(int64_t t) { return t / kVelmoraTimeUnitsPerMS; }

int64_t BaseTimeToSecond(int64_t t) { return t / kVelmoraTimeUnitsPerSecond; }

int64_t BaseSampleToTime(int samples, int rate, int scale) {
  // The 64-bit product of samples and scale cannot overflow. 30 samples at rate 30000, scale 1001
  // give 30030 * 10^7 / 30000 = 10,010,000 units.
  return BaseMulFractionDLong(int64_t(samples) * int64_t(scale), int(kVelmoraTimeUnitsPerSecond), rate);
}

int64_t BaseSampleToTimeShort(int samples, int rate) {
  return BaseMulFractionLong(samples, int(kVelmoraTimeUnitsPerSecond), rate);
}

int64_t BaseTimeToSampleShort(int64_t t, int rate) {
  return BaseMulFractionDLong(t, rate, int(kVelmoraTimeUnitsPerSecond));
}

int64_t BaseTimeToSample(int64_t t, int rate, int scale) {
  if (scale == 0) return 0;
  const int64_t samples = BaseTimeToSampleShort(t, rate);
  if (scale == -1) return int64_t(uint64_t(0) - uint64_t(samples));  // INT64_MIN / -1 would trap
  return samples / scale;
}

int BaseNod(int a, int b) { return BaseNodT<int>(a, b); }

int64_t BaseNod64(int64_t a, int64_t b) { return BaseNodT<long long>(a, b); }

void BaseNodSymplify(int& a, int& b) {
  if (a <= 0 || b <= 0) return;
  const int g = BaseNod(a, b);
  if (g > 0) {
    a /= g;
    b /= g;
  }
}

bool BaseScalePair(int64_t a, int64_t b, int64_t c, int64_t d, int* x, int* y) {
  if (a <= 0 || b <= 0 || c <= 0 || d <= 0 || !x || !y) return false;
  using U = unsigned __int128;
  // Each factor is below 2^63, so the products fit in 128 bits.
  U p = U(a) * U(c), q = U(b) * U(d);
  U m = p, n = q;
  while (n != 0) {
    const U r = m % n;
    m = n;
    n = r;
  }
  p /= m;
  q /= m;
  while (p > U(INT32_MAX) || q > U(INT32_MAX)) {
    // Rounding up keeps a small part from reaching 0, since 1 stays 1.
    p = (p + 1) / 2;
    q = (q + 1) / 2;
  }
  *x = int(p);
  *y = int(q);
  return true;
}

int BaseSqrt(int a) {
  static constexpr int kSquares[] = {1, 4, 9, 16, 25, 36};
  if (a < 0) return 0;
  if (a <= 36) {
    int n = 0;
    for (int s : kSquares) n += s <= a ? 1 : 0;
    return n;
  }
  // Largest m in [0, min(a + 1, 32767)) with m * m <= a.
  int64_t lo = 0;
  int64_t hi = int64_t(a) + 1 < 32767 ? int64_t(a) + 1 : 32767;  // exclusive
  // lo * lo <= a holds throughout, and hi is either too large or the limit. For 50 the range
  // narrows to lo = 7, hi = 8.
  while (hi - lo > 1) {
    const int64_t mid = (lo + hi) / 2;
    if (mid * mid <= a)
      lo = mid;
    else
      hi = mid;
  }
  return int(lo);
}

int64_t SDVDTime::ToTime() const {
  const int64_t whole = (int64_t(hours) * 3600 + int64_t(minutes) * 60 + int64_t(seconds)) *
                        kVelmoraTimeUnitsPerSecond;
  const int frame = frames & 0x3F;
  // 0xCF is rate 3, frame 15: 15 * 1,000,000 / 3 = half a second. 0x4A is rate 1, frame 10: 0.4
  // seconds.
  switch (frames >> 6) {
    case 3:
      return whole + BaseMulFraction(frame, 1000000, 3);
    case 1:
      return whole + int64_t(frame) * 400000;
    default:
      return whole;
  }
}
