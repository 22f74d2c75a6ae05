/*
 * Turns numbers into UTF-16 text and back. Integer conversions fill a stack buffer or read the
 * text through the shared base-number routines, while time and 16.16 fixed-point values are put
 * together here digit by digit. Parsing comes in two forms: one returns a status and hands out the
 * value and the unread rest, the other returns the value and is mostly a wrapper round the first.
 * The module also keeps one remembered instance, which an object leaves in its destructor.
 */
#include "Engine/Core/StringNumber.h"

#include "Engine/Common/BaseNumberText.h"
#include "Engine/Core/VelmoraRememberedModule.h"

using namespace velmora;

namespace {
TRememberedModule<CStringNumber> g_rememberedNumber;
}  // namespace

CStringNumber::~CStringNumber() { g_rememberedNumber.Forget(this); }

IStringNumber* VelmoraRememberedStringNumber() { return g_rememberedNumber.Get(); }

void VelmoraRememberStringNumber(IStringNumber* number) {
  // A number object of another class makes the cast give null, so null is what gets passed on.
  g_rememberedNumber.Remember(dynamic_cast<CStringNumber*>(number));
}

namespace {

// A negative length from a conversion gives an empty text.
VUString Text(const char16_t* units, int n) { return CStringOperator::UFromBuffer(units, n < 0 ? 0 : n); }

// The rest of the text from `end`.
void SetRest(IUString* text, int end, VUString* rest) {
  if (rest) *rest = CStringOperator::USubstr(text->m_pText, text->m_iLength, end, -1);
}

// Appends the decimal digits of v at out[pos]; returns the new position.
int PutDecimal(char16_t* out, int pos, uint64_t v, int minDigits) {
  // A 64-bit value has at most 20 digits, so 24 units suffice as long as minDigits is no larger
  // than 24. Digits are collected lowest first and written out reversed: 5 with two digits becomes
  // "05", and 0 still yields one digit.
  char16_t digits[24];
  int n = 0;
  do {
    digits[n++] = char16_t(u'0' + v % 10);
    v /= 10;
  } while (v);
  while (n < minDigits) digits[n++] = u'0';
  while (n) out[pos++] = digits[--n];
  return pos;
}

}  // namespace

VUString CStringNumber::FromI32(int v) {
  char16_t b[kNumberScratchUnits];
  return Text(b, BaseI32ToString(v, b, kNumberScratchUnits, 10, -1, 0));
}
VUString CStringNumber::FromU32(unsigned v) {
  char16_t b[kNumberScratchUnits];
  return Text(b, BaseU32ToString(v, b, kNumberScratchUnits, 10, -1, 0));
}
VUString CStringNumber::FromI64(long long v) {
  char16_t b[kNumberScratchUnits];
  return Text(b, BaseI64ToString(v, b, kNumberScratchUnits, 10, -1, 0));
}
VUString CStringNumber::FromU64(unsigned long long v) {
  char16_t b[kNumberScratchUnits];
  return Text(b, BaseU64ToString(v, b, kNumberScratchUnits, 10, -1, 0));
}
VUString CStringNumber::FromX32(unsigned v, unsigned base) {
  char16_t b[kNumberScratchUnits];
  return Text(b, BaseU32ToString(v, b, kNumberScratchUnits, int(base > 16 ? 0 : base), -1, 0));
}
VUString CStringNumber::FromX64(unsigned long long v, unsigned base) {
  char16_t b[kNumberScratchUnits];
  return Text(b, BaseU64ToString(v, b, kNumberScratchUnits, int(base > 16 ? 0 : base), -1, 0));
}

VUString CStringNumber::FromTime(long long t) {
  char16_t b[64];
  int pos = 0;
  uint64_t mag = static_cast<uint64_t>(t);
  if (t < 0) {
    b[pos++] = u'-';
    // Negating as unsigned also works for the lowest 64-bit value, whose positive counterpart does
    // not fit in a signed one.
    mag = ~mag + 1;
  }
  // Time counts in units of 100 ns, and parts of a second are dropped. 36610000000 gives 3661000
  // ms and so "1:01:01"; below one hour the hours are left out, and 61000 ms gives "01:01".
  const uint64_t ms = mag / 10000;
  const uint64_t hours = ms / 3600000;
  const uint64_t r = ms - hours * 3600000;
  const uint64_t minutes = r / 60000;
  const uint64_t seconds = (r % 60000) / 1000;
  if (ms >= 3600000) {
    pos = PutDecimal(b, pos, hours, 1);
    b[pos++] = u':';
  }
  pos = PutDecimal(b, pos, minutes, 2);
  b[pos++] = u':';
  pos = PutDecimal(b, pos, seconds, 2);
  return Text(b, pos);
}

// Positive decimals give that many rounded digits, 0 drops the fraction without rounding, and a
// negative count writes the fraction exactly, or no point at all if it is zero.
VUString CStringNumber::FromFP16(fixpoint<16> value, int decimals) {
  char16_t b[kNumberScratchUnits + 8];
  int pos = 0;
  uint32_t mag = uint32_t(value.raw);
  if (value.raw < 0) {
    b[pos++] = u'-';
    mag = ~mag + 1;
  }
  uint64_t ip = mag >> 16;
  uint32_t frac = mag & 0xFFFF;
  // Together with the rounding digit this needs at most 65 of the 72 places in digits.
  if (decimals > 64) decimals = 64;
  if (decimals > 0) {
    // One digit more than asked, for rounding half up.
    char16_t digits[72];
    for (int i = 0; i <= decimals; ++i) {
      frac *= 10;
      digits[i] = char16_t(frac >> 16);
      frac &= 0xFFFF;
    }
    // The carry runs leftwards through the nines and may reach the integer part: raw 65535 with
    // two decimals gives digits 9, 9, 9 and ends as "1.00".
    if (digits[decimals] >= 5) {
      int i = decimals - 1;
      for (; i >= 0; --i) {
        if (++digits[i] < 10) break;
        digits[i] = 0;
      }
      if (i < 0) ++ip;
    }
    pos = PutDecimal(b, pos, ip, 1);
    b[pos++] = u'.';
    for (int i = 0; i < decimals; ++i) b[pos++] = char16_t(u'0' + digits[i]);
  } else {
    pos = PutDecimal(b, pos, ip, 1);
    if (decimals < 0 && frac) {
      b[pos++] = u'.';
      // Ends after at most 16 digits, since each multiplication by ten takes one factor of two out
      // of the denominator. A fraction of 0x4000 gives 2, then 5, and is used up.
      while (frac) {
        frac *= 10;
        b[pos++] = char16_t(u'0' + (frac >> 16));
        frac &= 0xFFFF;
      }
    }
  }
  return Text(b, pos);
}

// A null text fails without touching value or rest. Otherwise both are written even when the
// status reports a failure, so callers must look at the status first. The three integer parsers
// below work the same way.
int CStringNumber::ToI32(IUString* text, int* value, VUString* rest) {
  if (!text) return kStrNumFailed;
  int status = 0, end = 0;
  const int32_t v = BaseStringToI32(text->m_pText, text->m_iLength, &status, &end);
  if (value) *value = v;
  SetRest(text, end, rest);
  return status;
}
int CStringNumber::ToU32(IUString* text, unsigned* value, VUString* rest) {
  if (!text) return kStrNumFailed;
  int status = 0, end = 0;
  const uint32_t v = BaseStringToU32(text->m_pText, text->m_iLength, &status, &end);
  if (value) *value = v;
  SetRest(text, end, rest);
  return status;
}
int CStringNumber::ToI64(IUString* text, long long* value, VUString* rest) {
  if (!text) return kStrNumFailed;
  int status = 0, end = 0;
  const int64_t v = BaseStringToI64(text->m_pText, text->m_iLength, &status, &end);
  if (value) *value = v;
  SetRest(text, end, rest);
  return status;
}
int CStringNumber::ToU64(IUString* text, unsigned long long* value, VUString* rest) {
  if (!text) return kStrNumFailed;
  int status = 0, end = 0;
  const uint64_t v = BaseStringToU64(text->m_pText, text->m_iLength, &status, &end);
  if (value) *value = v;
  SetRest(text, end, rest);
  return status;
}
int CStringNumber::ToTime(IUString*, long long*, VUString*) { return kStrNumNotSupported; }

// A null text yields 0 here, because v keeps its starting value when the call fails.
int CStringNumber::ToI32(IUString* text, XRESULT* status) {
  int v = 0;
  const int st = ToI32(text, &v, nullptr);
  if (status) status->m_iStatus = st;
  return v;
}
unsigned CStringNumber::ToU32(IUString* text, XRESULT* status) {
  unsigned v = 0;
  const int st = ToU32(text, &v, nullptr);
  if (status) status->m_iStatus = st;
  return v;
}
long long CStringNumber::ToI64(IUString* text, XRESULT* status) {
  long long v = 0;
  const int st = ToI64(text, &v, nullptr);
  if (status) status->m_iStatus = st;
  return v;
}
unsigned long long CStringNumber::ToU64(IUString* text, XRESULT* status) {
  unsigned long long v = 0;
  const int st = ToU64(text, &v, nullptr);
  if (status) status->m_iStatus = st;
  return v;
}

unsigned long long CStringNumber::ToX64(IUString* text, int base, XRESULT* status) {
  if (!text) {
    if (status) status->m_iStatus = kStrNumFailed;
    return 0;
  }
  int st = 0;
  const uint64_t v = BaseStringToX64(text->m_pText, text->m_iLength, unsigned(base < 0 ? 0 : base), &st, nullptr);
  if (status) status->m_iStatus = st;
  return v;
}

fixpoint<16> CStringNumber::ToFP16(IUString* text, XRESULT* status) {
  auto result = [status](int st, uint32_t raw) {
    if (status) status->m_iStatus = st;
    return fixpoint<16>(int32_t(raw));
  };
  if (!text) return result(kStrNumFailed, 0);
  const char16_t* t = text->m_pText;
  const int len = text->m_iLength;
  int dot = -1;
  for (int i = 0; i < len; ++i)
    if (t[i] == u'.') {
      dot = i;
      break;
    }
  // Without a point, or with one in first place, the whole text is parsed as an integer.
  if (dot <= 0) {
    int st = 0;
    const int32_t v = BaseStringToI32(t, len, &st, nullptr);
    return result(st, uint32_t(v) << 16);
  }
  int st = 0;
  const int32_t ip = BaseStringToI32(t, dot, &st, nullptr);
  if (st != 0) return result(st, 0);
  const int n = len - dot - 1;
  const uint64_t f = BaseStringToX64(t + dot + 1, n, 10, &st, nullptr);
  // The limit also keeps f * 65536 well inside 64 bits.
  if (st != 0 || f > 0x7FFFFFFF) return result(kStrNumFailed, 0);
  uint64_t fraction = 0;
  // 10 to the 18th still fits in 64 bits. With more digits, f is so small against the power of ten
  // that the fraction would come out as 0 anyway.
  if (n <= 18) {
    uint64_t p10 = 1;
    for (int i = 0; i < n; ++i) p10 *= 10;
    // For "1.25", f is 25 and n is 2, giving 16384 and a raw value of 81920. Smaller remainders
    // are cut off.
    fraction = (f * 65536u) / p10;
  }
  int s = 0;
  while (s < len && t[s] == u' ') ++s;
  // The sign is read from the text because the integer part of "-0.5" is 0 and has lost it. The
  // fraction must move away from zero: "-1.5" becomes -65536 - 32768 = -98304.
  const bool negative = s < len && t[s] == u'-';
  uint32_t raw = uint32_t(ip) << 16;
  raw = negative ? raw - uint32_t(fraction) : raw + uint32_t(fraction);
  return result(kStrNumOK, raw);
}

long long CStringNumber::ToTime(IUString*, XRESULT* status) {
  if (status) status->m_iStatus = kStrNumNotSupported;
  return 0;
}

VUString CStringNumber::FromFloat(double) { return VUString(); }
int CStringNumber::ToFloat(IUString*, double*, VUString*) { return kStrNumNotSupported; }
