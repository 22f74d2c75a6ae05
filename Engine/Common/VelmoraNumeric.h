// Integer arithmetic for time and media computations: multiply-then-divide with wide
// intermediates, conversions between engine time (signed 64-bit count of 100-ns
// units), milliseconds, seconds and sample counts, greatest common divisor, integer
// square root and the DVD time-code record.
//
// Every function here is pure: no state, no lock, callable from any thread. Divisions
// truncate toward zero. A zero divisor never traps: the quotient is 0 (a media stream
// can announce a sample rate of 0). Results that the 32-bit functions cannot hold
// wrap to 32 bits (two's complement) rather than being undefined.
#pragma once

#include <cstdint>
#include <type_traits>

// 100-ns units.
inline constexpr int64_t kVelmoraTimeUnitsPerSecond = 10000000;
inline constexpr int64_t kVelmoraTimeUnitsPerMS = 10000;
// "No time": the value every time field holds while it is unset.
inline constexpr int64_t kVelmoraNoTime = INT64_MIN;

// v limited to the signed 32-bit range (sizes computed in 64 bits from outside values).
constexpr int BaseClamp32(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int(v); }

// ---- multiply and divide ----

// a * b / c with the exact 64-bit product, wrapped to 32 bits.
int BaseMulFraction(int a, int b, int c);
// a * b / c with the exact 64-bit product, as 64 bits.
int64_t BaseMulFractionLong(int a, int b, int c);
// (a * b + h) / c, h = c / 2 with the sign of a: rounds half away from zero when b
// and c are positive (the rounding follows the sign of a only).
int BaseMulFraction2(int a, int b, int c);
// a / 10 for 0 <= a < 2^20 without a division; *rem (when given) gets a - 10 * q.
int BaseU20Div10(int a, int* rem);
// x * m / d exactly, with a 96-bit intermediate (two 32x32 partial products and a
// two-step long division). Meant for m, d > 0; other signs fold into the result's sign.
// The quotient must fit in 64 bits (it wraps otherwise).
int64_t BaseMulFractionDLong(int64_t x, int m, int d);
// x * y / z for y, z >= 0: y and z are halved together while either is 2^31 or more
// (losing precision for large operands), then as BaseMulFractionDLong; 0 when z
// becomes 0.
int64_t BaseMulDiv64(int64_t x, int64_t y, int64_t z);
// (|x| * m + y) / d with the 96-bit method, negated when x is negative.
int64_t BaseMulAddDivDLong(int64_t x, int m, int64_t y, int d);

// ---- time conversions ----

// t / 10,000 clamped to 32 bits (the no-time value gives INT32_MIN).
int BaseTimeToMS(int64_t t);
int64_t BaseTimeToMSLong(int64_t t);
int64_t BaseTimeToSecond(int64_t t);
// One sample of a stream lasts scale / rate seconds.
int64_t BaseSampleToTime(int samples, int rate, int scale);
int64_t BaseSampleToTimeShort(int samples, int rate);
int64_t BaseTimeToSampleShort(int64_t t, int rate);
int64_t BaseTimeToSample(int64_t t, int rate, int scale);

// ---- other numbers ----

// Greatest common divisor for a, b >= 0; 0 when either is 0. Negative arguments are
// taken by magnitude, so the loop always ends.
template <typename T>
T BaseNodT(T a, T b) {
  if (a == 0 || b == 0) return 0;
  using U = std::make_unsigned_t<T>;
  U ua = a < 0 ? U(0) - U(a) : U(a);
  U ub = b < 0 ? U(0) - U(b) : U(b);
  while (ua != 0 && ub != 0) {
    if (ua > ub)
      ua %= ub;
    else
      ub %= ua;
  }
  return T(ua != 0 ? ua : ub);
}
int BaseNod(int a, int b);
int64_t BaseNod64(int64_t a, int64_t b);
// Divides a and b by their greatest common divisor when both are above 0.
void BaseNodSymplify(int& a, int& b);
// The pair (a * c) : (b * d) in lowest terms (exact products), both parts halved together
// while either is above INT32_MAX; false, the pair untouched, when an argument is 0 or
// less. Scales an aspect pair by the ratio of two sizes.
bool BaseScalePair(int64_t a, int64_t b, int64_t c, int64_t d, int* x, int* y);
// floor(sqrt(a)) for 0 <= a < 32767^2; 0 for negative a; 32766 from 32767^2 up.
int BaseSqrt(int a);

// ---- DVD time code ----

// Hours, minutes, seconds in binary; the frames byte carries the rate in its top two
// bits (11: 30 per second, 01: 25 per second, otherwise no frame part) and the frame
// number in its low six bits.
struct SDVDTime {
  uint8_t hours = 0;
  uint8_t minutes = 0;
  uint8_t seconds = 0;
  uint8_t frames = 0;

  int64_t ToTime() const;
};
