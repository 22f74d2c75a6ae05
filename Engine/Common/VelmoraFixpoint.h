// Fixed-point numbers and the scale, trigonometry, logarithm, exponential and affine
// functions the skin geometry, zoom factors, speeds and volume curves use.
//
// fixpoint<8>: raw r stands for r / 256 (256 = 1.0 = 100 %); fixpoint<16>: r / 65536,
// also angles in turns (65536 a full turn, 16384 a quarter turn). Conversions from
// floating point and divisions by 256 or 65536 truncate toward zero. The curve
// functions go through the C library's sin, log and exp, so their last raw unit may
// differ between C libraries. Pure functions: no state, no lock, any thread.
#pragma once

#include <compare>
#include <cstdint>

#include "Engine/Common/VelmoraGeometry.h"

template <int Fraction>
struct fixpoint {
  static_assert(Fraction > 0 && Fraction < 31);
  static constexpr int32_t kOne = int32_t(1) << Fraction;

  int32_t raw = 0;

  constexpr fixpoint() = default;
  // From the raw value (not from a whole number: see FromInt).
  constexpr explicit fixpoint(int32_t rawValue) : raw(rawValue) {}
  static constexpr fixpoint FromInt(int32_t v) { return fixpoint(int32_t(uint32_t(v) << Fraction)); }
  // Truncates toward zero.
  static fixpoint FromDouble(double v) { return fixpoint(int32_t(v * kOne)); }
  constexpr double ToDouble() const { return double(raw) / kOne; }
  // The whole part, truncated toward zero.
  constexpr int32_t ToInt() const { return raw / kOne; }

  friend constexpr bool operator==(fixpoint a, fixpoint b) { return a.raw == b.raw; }
  friend constexpr auto operator<=>(fixpoint a, fixpoint b) { return a.raw <=> b.raw; }
};

// Scale by k: each coordinate (k*v + 128) / 256, rounded half away from zero.
SSize BaseMulSize(SSize s, fixpoint<8> k);
SPoint BaseMulPoint(SPoint p, fixpoint<8> k);
// Left and top rounded as BaseMulSize; right and bottom truncated.
SRect BaseMulRect(SRect r, fixpoint<8> k);

// The largest power of two 1 to 256 (raw) not above k; 0 for k <= 0.
fixpoint<8> BaseArrange2(fixpoint<8> k);
// The nearest power of two 1 to 256 (raw), the boundary between p and 2p at 1.5p.
fixpoint<8> BaseArrange2Round(fixpoint<8> k);
// Snaps a zoom to the supported steps (512 and 384 only with large; 256, 192, 128);
// below 128 unchanged. The snapped value is also written back into k.
fixpoint<8> BaseArrangeFix(fixpoint<8>& k, bool large);

fixpoint<16> BaseSin(fixpoint<16> a);  // a in turns
fixpoint<16> BaseCos(fixpoint<16> a);
fixpoint<16> BaseLn(fixpoint<16> x);
fixpoint<16> BaseExp(fixpoint<16> x);
// (11^v - 1) / 10: a volume curve from 0 to (almost) 1.
fixpoint<16> BaseCalulateVolume(fixpoint<16> v);

// Affine map: x' = (x*a + y*c + (t.x << 16)) / 65536, y' = (x*b + y*d + (t.y << 16)) /
// 65536, products and sums in 32 bits (they wrap).
SPoint BaseTranslatePoint(SPoint p, SPoint t, fixpoint<16> a, fixpoint<16> b, fixpoint<16> c, fixpoint<16> d);
// x' = sx (x cos + y sin) + t.x, y' = sy (-x sin + y cos) + t.y, angle in turns.
SPoint BaseTranslatePointAngle(SPoint p, SPoint t, fixpoint<16> angle, fixpoint<16> sx, fixpoint<16> sy);
// The inverse of BaseTranslatePointAngle when sx equals sy. A zero scale gives a zero
// inverse scale.
SPoint BaseTranslatePointAngleBack(SPoint p, SPoint t, fixpoint<16> angle, fixpoint<16> sx, fixpoint<16> sy);

// Fills table[0 .. n-1] (n = whole part of the count) with step positions along the
// distance total, denser at one end: table[i] = trunc(A * (i / N)^E) with
// E = ln(ratio) / ln(0.5), so that the curve passes ratio * A at N / 2. For a count
// below 2.0 only table[0] = 0 is written; from 2.0 to below 3.0 also table[1]. The
// second and fourth arguments are not used.
void FillIntervalExp(int* table, int unused1, fixpoint<16> n, int unused2, fixpoint<16> total, fixpoint<16> ratio);
