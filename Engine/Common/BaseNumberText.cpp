/*
 * Parses and prints integers in 16-bit text, working only in the caller's buffers and on the
 * stack. The readers all end in ReadUnsigned, which accumulates 64 bits; the signed and 32-bit
 * ones add sign and range checks around it. The writers reduce a value to a magnitude and a sign
 * flag for FormatNumber, which collects the digits lowest first and then lays them out in reading
 * order.
 */
#include "Engine/Common/BaseNumberText.h"

#include <limits>

#include "Engine/Common/BaseStr.h"

namespace velmora {

namespace {

// Knows digits up to base 16 whatever base is in use; ReadUnsigned rejects those not below its
// base.
inline int DigitValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

inline bool EndsNumber(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n'; }

// A failed read can still carry a value: "12z" leaves value 12, end 2 and ok false.
struct ReadResult {
  uint64_t value = 0;
  bool ok = false;
  bool anyDigit = false;
  int end = 0;
};

// Reads an unsigned number from index `pos` of text[0, count).
ReadResult ReadUnsigned(const char16_t* text, int count, int pos, unsigned base) {
  ReadResult r;
  while (pos < count && text[pos] == u' ') ++pos;
  // Prefixes are detected only for base 0. With base 16 given, "0x1F" stops at the x and fails
  // with value 0.
  if (base == 0) {
    if (pos + 1 < count && text[pos] == u'0' && (text[pos + 1] == u'x' || text[pos + 1] == u'X')) {
      base = 16;
      // A bare "0x" also comes here and fails below for want of a digit.
      pos += 2;
    } else if (pos + 1 < count && text[pos] == u'0' && text[pos + 1] >= u'0' && text[pos + 1] <= u'7') {
      // "017" reads as 15, while "0" and "09" do not match and stay decimal.
      base = 8;
      pos += 1;
    } else {
      base = 10;
    }
  }
  // The overflow test divides the limit so that it cannot wrap itself. For 18446744073709551616
  // the last step compares 1844674407370955161 with (kMax - 6) / 10 = 1844674407370955160 and
  // stops.
  const uint64_t kMax = std::numeric_limits<uint64_t>::max();
  for (;;) {
    if (pos >= count) {
      r.ok = true;
      break;
    }
    char16_t c = text[pos];
    int d = DigitValue(c);
    if (d < 0 || unsigned(d) >= base) {
      r.ok = EndsNumber(c);
      break;
    }
    // Overflow of value * base + d: out of range, stop with failure and value 0.
    if (r.value > (kMax - unsigned(d)) / base) {
      r.ok = false;
      r.value = 0;
      r.end = pos;
      return r;
    }
    r.value = r.value * base + unsigned(d);
    r.anyDigit = true;
    ++pos;
  }
  // Empty or all-space text reaches the end with ok set, so it is turned into a failure here.
  if (!r.anyDigit) {
    r.ok = false;
    r.value = 0;
  }
  r.end = pos;
  return r;
}

// Null text gets length 0 whatever the count, so the readers fail on it without touching the
// pointer.
inline int ResolveCount(const char16_t* text, int count) {
  if (!text) return 0;
  return count < 0 ? BaseStrLenU(text) : count;
}

inline void Put(int* p, int v) {
  if (p) *p = v;
}

}  // namespace

uint64_t BaseStringToX64(const char16_t* text, int count, unsigned base, int* status, int* end) {
  count = ResolveCount(text, count);
  ReadResult r = ReadUnsigned(text, count, 0, base);
  Put(status, r.ok ? kNumberOK : kNumberFailed);
  Put(end, r.end);
  return r.value;
}

uint64_t BaseStringToU64(const char16_t* text, int count, int* status, int* end) {
  return BaseStringToX64(text, count, 0, status, end);
}

int64_t BaseStringToI64(const char16_t* text, int count, int* status, int* end) {
  count = ResolveCount(text, count);
  int pos = 0;
  while (pos < count && text[pos] == u' ') ++pos;
  bool negative = false;
  if (pos < count && text[pos] == u'-') {
    negative = true;
    ++pos;
  }
  // Spaces are skipped again and the prefix is detected after the sign, so "- 5" reads as -5 and
  // "-0x10" as -16.
  ReadResult r = ReadUnsigned(text, count, pos, 0);
  Put(end, r.end);
  // The negative side reaches one further: 2^63 is accepted only after a "-".
  const uint64_t limit = negative ? (uint64_t(1) << 63) : (uint64_t(1) << 63) - 1;
  if (r.value > limit) {
    Put(status, kNumberFailed);
    return 0;
  }
  Put(status, r.ok ? kNumberOK : kNumberFailed);
  // Two's complement negation in unsigned arithmetic, so that -2^63 needs no overflow.
  uint64_t bits = negative ? (~r.value + 1) : r.value;
  return static_cast<int64_t>(bits);
}

int32_t BaseStringToI32(const char16_t* text, int count, int* status, int* end) {
  int st = kNumberOK;
  int64_t v = BaseStringToI64(text, count, &st, end);
  // 4294967295 gives status -1 and 0 here, but -1 as the value when no status is requested.
  if (status) {
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
      *status = kNumberFailed;
      return 0;
    }
    *status = st;
  }
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

// A "-" is no digit to this reader, so "-1" fails with value 0 and end 0.
uint32_t BaseStringToU32(const char16_t* text, int count, int* status, int* end) {
  int st = kNumberOK;
  uint64_t v = BaseStringToU64(text, count, &st, end);
  if (status) {
    if (v > std::numeric_limits<uint32_t>::max()) {
      *status = kNumberFailed;
      return 0;
    }
    *status = st;
  }
  return static_cast<uint32_t>(v);
}

uint64_t BaseDiv(const uint64_t& value, unsigned divisor, unsigned& remainder) {
  if (divisor == 0) {
    remainder = 0;
    return 0;
  }
  // For a power of two the mask is the remainder and the shift the quotient: 47 by 16 gives 15 and
  // 2. Zero must be ruled out before this, as __builtin_ctz is undefined for it.
  if ((divisor & (divisor - 1)) == 0) {
    remainder = unsigned(value & (divisor - 1));
    return value >> unsigned(__builtin_ctz(divisor));
  }
  remainder = unsigned(value % divisor);
  return value / divisor;
}

namespace {

// Lays out sign, fill and digits as the writers promise.
int FormatNumber(uint64_t magnitude, bool negative, char16_t* buffer, int count, int base, int width,
                 unsigned flags) {
  if (!buffer || count < 1 || base < 2 || base > 16) return -1;
  const char16_t* digitSet = (flags & kNumLowerCase) ? u"0123456789abcdef" : u"0123456789ABCDEF";
  char16_t digits[66];
  int nd = 0;
  if (base == 10) {  // constant divisor: the compiler multiplies instead of dividing
    // The test comes after the step so that 0 still yields one digit.
    do {
      digits[nd++] = digitSet[magnitude % 10];
      magnitude /= 10;
    } while (magnitude != 0);
  } else {
    do {
      unsigned rem = 0;
      magnitude = BaseDiv(magnitude, unsigned(base), rem);
      digits[nd++] = digitSet[rem];
    } while (magnitude != 0);
  }

  char16_t sign = 0;
  if (negative) sign = u'-';
  else if (flags & kNumPlusSign) sign = u'+';
  else if (flags & kNumSpaceSign) sign = u' ';
  const int signLen = sign ? 1 : 0;
  // The extra 1 is the terminator. Nothing has been written yet, so a failed call leaves the
  // buffer unchanged.
  if (nd + signLen + 1 > count) return -1;
  // Too large a width is cut, not refused: 42 in width 10 with 6 units is padded to 5. A width of
  // -1 makes pad negative, which means no padding.
  if (width > count - 1) width = count - 1;
  const int pad = width - nd - signLen;

  int pos = 0;
  if (sign) buffer[pos++] = sign;
  if (pad > 0 && !(flags & kNumLeftJustify)) {
    const char16_t fill = (flags & kNumZeroPad) ? u'0' : u' ';
    for (int i = 0; i < pad; ++i) buffer[pos++] = fill;
  }
  while (nd > 0) buffer[pos++] = digits[--nd];
  // Padding on the right ignores kNumZeroPad, since trailing zeros would change the number read.
  if (pad > 0 && (flags & kNumLeftJustify))
    for (int i = 0; i < pad; ++i) buffer[pos++] = u' ';
  buffer[pos] = 0;
  return pos;
}

// Negates in unsigned arithmetic because the magnitude of -2^63 does not fit int64_t.
inline uint64_t Magnitude(int64_t v) {
  uint64_t bits = static_cast<uint64_t>(v);
  return v < 0 ? (~bits + 1) : bits;
}

}  // namespace

int BaseU32ToString(uint32_t value, char16_t* buffer, int count, int base, int width, unsigned flags) {
  return FormatNumber(value, false, buffer, count, base, width, flags);
}

int BaseU64ToString(uint64_t value, char16_t* buffer, int count, int base, int width, unsigned flags) {
  return FormatNumber(value, false, buffer, count, base, width, flags);
}

// Negative values print as sign and magnitude in every base: -255 in base 16 is "-FF", not a two's
// complement pattern.
int BaseI32ToString(int32_t value, char16_t* buffer, int count, int base, int width, unsigned flags) {
  return FormatNumber(Magnitude(value), value < 0, buffer, count, base, width, flags);
}

int BaseI64ToString(int64_t value, char16_t* buffer, int count, int base, int width, unsigned flags) {
  return FormatNumber(Magnitude(value), value < 0, buffer, count, base, width, flags);
}

}  // namespace velmora
