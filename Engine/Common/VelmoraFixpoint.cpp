/*
 * Fixed-point helpers: scaling and snapping with 8 fraction bits, and sine, logarithm, volume and
 * point transforms with 16. The functions that need real mathematics go through double and come
 * back by TruncToInt32, which saturates. The integer sums and products instead wrap through
 * unsigned types, because signed overflow would be undefined. Angles count 65536 to a full turn.
 */
#include "Engine/Common/VelmoraFixpoint.h"

#include <cmath>

#include "Engine/Common/VelmoraNumeric.h"

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;

// Wrapping 32-bit arithmetic.
int32_t Wrap(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }
int32_t Mul32(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }
int32_t Add32(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
int32_t Shl16(int32_t a) { return int32_t(uint32_t(a) << 16); }

// A double truncated toward zero into 32 bits; NaN and out-of-range values saturate.
int32_t TruncToInt32(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return int32_t(v);
}

// Rounded half away from zero (k*v in 64 bits; the result wraps to 32).
int32_t ScaleRound(int32_t v, int32_t k) {
  const int64_t n = int64_t(k) * v;
  // Division truncates toward zero, so the half has to be added away from zero on either side:
  // with k = 128, 3 gives 512 / 256 = 2 and -3 gives -512 / 256 = -2.
  return Wrap(n >= 0 ? (n + 128) / 256 : (n - 128) / 256);
}

int32_t ScaleTrunc(int32_t v, int32_t k) { return Wrap(int64_t(k) * v / 256); }

// Bits 16 to 47 of the 64-bit product: a fixed-point multiply.
int32_t FixMul(int64_t u, int64_t v) { return Wrap((u * v) >> 16); }

}  // namespace

SSize BaseMulSize(SSize s, fixpoint<8> k) { return SSize{ScaleRound(s.width, k.raw), ScaleRound(s.height, k.raw)}; }

SPoint BaseMulPoint(SPoint p, fixpoint<8> k) { return SPoint{ScaleRound(p.x, k.raw), ScaleRound(p.y, k.raw)}; }

SRect BaseMulRect(SRect r, fixpoint<8> k) {
  // The near edges round and the far edges truncate, so a narrow rectangle can become empty: at k
  // = 128 the edges 3 and 5 both become 2.
  return SRect{ScaleRound(r.left, k.raw), ScaleRound(r.top, k.raw), ScaleTrunc(r.right, k.raw),
               ScaleTrunc(r.bottom, k.raw)};
}

fixpoint<8> BaseArrange2(fixpoint<8> k) {
  if (k.raw <= 0) return fixpoint<8>(0);
  // Finds the largest power of two not above k, at most 256: 200 gives 128, and 300 gives 256.
  int32_t p = 256;
  while (p > k.raw) p >>= 1;
  return fixpoint<8>(p);
}

fixpoint<8> BaseArrange2Round(fixpoint<8> k) {
  if (k.raw <= 0) return fixpoint<8>(0);
  int32_t p = 1;
  // Move up to 2p once k reaches the midpoint 1.5p (p + p/2; for p = 1 that is 2).
  while (p < 256 && k.raw >= p + (p + 1) / 2) p <<= 1;
  return fixpoint<8>(p);
}

fixpoint<8> BaseArrangeFix(fixpoint<8>& k, bool large) {
  // Snaps down to the nearest listed step; values below 128 stay as they are. 400 becomes 384 with
  // large set and 256 without. The caller's k is changed as well as returned.
  int32_t v = k.raw;
  if (large && v >= 512)
    v = 512;
  else if (large && v >= 384)
    v = 384;
  else if (v >= 256)
    v = 256;
  else if (v >= 192)
    v = 192;
  else if (v >= 128)
    v = 128;
  k.raw = v;
  return k;
}

fixpoint<16> BaseSin(fixpoint<16> a) { return fixpoint<16>(TruncToInt32(std::sin(a.raw * kTwoPi / 65536.0) * 65536.0)); }

// Cosine is sine a quarter turn ahead. Wrapping in the addition does no harm, since 2^32 is a
// whole number of turns.
fixpoint<16> BaseCos(fixpoint<16> a) { return BaseSin(fixpoint<16>(Add32(a.raw, 16384))); }

// Zero gives minus infinity, which saturates to INT32_MIN; a negative x gives NaN, which becomes
// 0.
fixpoint<16> BaseLn(fixpoint<16> x) { return fixpoint<16>(TruncToInt32(std::log(x.raw / 65536.0) * 65536.0)); }

fixpoint<16> BaseExp(fixpoint<16> x) { return fixpoint<16>(TruncToInt32(std::exp(x.raw / 65536.0) * 65536.0)); }

fixpoint<16> BaseCalulateVolume(fixpoint<16> v) {
  const int e = BaseMulFraction(v.raw, 157148, 65536);  // v * ln 11
  const int p = TruncToInt32(std::exp(e / 65536.0) * 65536.0);
  // 6553 is about a tenth of 65536, so the curve is (11^v - 1) / 10: 0 stays 0, 0.5 gives about
  // 0.23 and 1.0 about 1.0.
  return fixpoint<16>(Wrap(int64_t(BaseMulFraction(p, 6553, 65536)) - 6553));
}

SPoint BaseTranslatePoint(SPoint p, SPoint t, fixpoint<16> a, fixpoint<16> b, fixpoint<16> c, fixpoint<16> d) {
  // An integer coordinate times a 16-bit-fraction factor has the scale of the shifted translation,
  // so they add directly. Translation and result must fit -32768 to 32767, or the upper bits are
  // lost.
  const int32_t x = Add32(Add32(Mul32(p.x, a.raw), Mul32(p.y, c.raw)), Shl16(t.x));
  const int32_t y = Add32(Add32(Mul32(p.x, b.raw), Mul32(p.y, d.raw)), Shl16(t.y));
  return SPoint{x / 65536, y / 65536};
}

SPoint BaseTranslatePointAngle(SPoint p, SPoint t, fixpoint<16> angle, fixpoint<16> sx, fixpoint<16> sy) {
  const int32_t s = TruncToInt32(std::sin(angle.raw * kTwoPi / 65536.0) * 65536.0);
  const int32_t c = TruncToInt32(std::sin(Add32(angle.raw, 16384) * kTwoPi / 65536.0) * 65536.0);
  const int32_t x = Add32(Add32(Mul32(p.y, FixMul(sx.raw, s)), Shl16(t.x)), Mul32(p.x, FixMul(sx.raw, c)));
  // The minus sign fixes the direction of rotation: at a quarter turn with unit scales and no
  // translation, (10, 0) goes to (0, -10).
  const int32_t y = Add32(Add32(Mul32(p.y, FixMul(sy.raw, c)), Shl16(t.y)), Mul32(p.x, FixMul(sy.raw, -int64_t(s))));
  return SPoint{x / 65536, y / 65536};
}

SPoint BaseTranslatePointAngleBack(SPoint p, SPoint t, fixpoint<16> angle, fixpoint<16> sx, fixpoint<16> sy) {
  const auto inverse = [](int32_t scale) {
    // The reciprocal with 16 fraction bits: 131072 (2.0) gives 32768 (0.5). A zero scale gives 0
    // instead of dividing by zero.
    return scale == 0 ? 0 : Wrap((int64_t(1) << 32) / scale);
  };
  // The translation is taken off before rotating and scaling, so the call below passes a zero one.
  const SPoint moved{int32_t(uint32_t(p.x) - uint32_t(t.x)), int32_t(uint32_t(p.y) - uint32_t(t.y))};
  return BaseTranslatePointAngle(moved, SPoint{}, fixpoint<16>(int32_t(uint32_t(0) - uint32_t(angle.raw))),
                                 fixpoint<16>(inverse(sx.raw)), fixpoint<16>(inverse(sy.raw)));
}

void FillIntervalExp(int* table, int, fixpoint<16> n, int, fixpoint<16> total, fixpoint<16> ratio) {
  const int count = n.raw / 65536;
  // Written even when n is below 2, so the table needs at least one element.
  table[0] = 0;
  if (n.raw < 2 * 65536) return;
  const int a = total.raw / 65536;
  // This exponent makes the curve pass through ratio x total at the middle of the interval. With n
  // = 4, total = 100 and ratio = 0.25 it is 2, and entries 1 and 3 become 6 and 56. The end value
  // itself is not stored, as the last index is count - 1.
  const double e = std::log(ratio.raw / 65536.0) / std::log(0.5);
  const int last = n.raw >= 3 * 65536 ? count - 1 : 1;
  for (int i = 1; i <= last; ++i)
    table[i] = TruncToInt32(a * std::exp(e * std::log(double(i) / count)));
}
