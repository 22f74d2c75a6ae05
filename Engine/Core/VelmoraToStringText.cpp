/*
 * Builds display texts from plain integers and bytes, without any engine service. Sizes and bit
 * rates pick a unit by threshold and share one helper for the truncated decimal, and the numeric
 * texts all end in one decimal writer. Results are returned as new strings, except for the clock
 * text and the decimal writer, which append to the caller's string.
 */
#include "Engine/Core/VelmoraToStringText.h"

namespace velmora {

namespace {

constexpr int64_t kKB = 1024, kMB = kKB * 1024, kGB = kMB * 1024, kTB = kGB * 1024;

void AppendDecimal(std::u16string& out, int64_t v) { AppendDecimalText(out, v); }

void AppendTwoDigits(std::u16string& out, int64_t v) {
  if (v < 10) out.push_back(u'0');
  AppendDecimal(out, v);
}

// n "." d " " word, with n whole units and d the truncated tenth of the remainder.
std::u16string InUnit(int64_t value, int64_t unit, const std::u16string& word) {
  std::u16string out;
  AppendDecimal(out, value / unit);
  // Scaling the remainder to 0..1023 first keeps the tenth within 0..9. For 1536 bytes in KB the
  // whole part is 1 and the remainder 512, and 512 * 10 / 1024 = 5 gives "1.5".
  int64_t below = (value % unit) / (unit / 1024);  // the remainder in the next smaller unit
  out.push_back(u'.');
  AppendDecimal(out, below * 10 / 1024);
  out.push_back(u' ');
  out += word;
  return out;
}

std::u16string Plain(int64_t value, const std::u16string& word) {
  std::u16string out;
  AppendDecimal(out, value);
  out.push_back(u' ');
  out += word;
  return out;
}

}  // namespace

void AppendDecimalText(std::u16string& out, int64_t v) {
  char16_t buf[24];
  int n = 0;
  // Negating as unsigned also covers the smallest int64_t, whose magnitude does not fit the signed
  // type. The loop runs at least once, so zero is written as "0".
  uint64_t u = v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
  do {
    buf[n++] = char16_t(u'0' + u % 10);
    u /= 10;
  } while (u);
  if (v < 0) out.push_back(u'-');
  while (n) out.push_back(buf[--n]);
}

std::u16string ValueSizeText(int64_t size, const SValueUnitWords& w) {
  if (size >= kTB) return InUnit(size, kTB, w.tb);
  // GB starts at 2 and MB at 3, so values just below stay in the smaller unit with more digits: 2
  // GB less one byte reads "2047.9 MB". Negative sizes fail each test and end in bytes.
  if (size >= 2 * kGB) return InUnit(size, kGB, w.gb);
  if (size >= 3 * kMB) return InUnit(size, kMB, w.mb);
  if (size >= kKB) return InUnit(size, kKB, w.kb);
  return Plain(size, w.bytes);
}

std::u16string ValueBitrateText(int64_t rate, const SValueUnitWords& w) {
  if (rate >= kGB) return InUnit(rate, kGB, w.gbps);
  if (rate >= 5 * kMB) return InUnit(rate, kMB, w.mbps);
  if (rate >= kKB) return InUnit(rate, kKB, w.kbps);
  return Plain(rate, w.bps);
}

std::u16string ValueSpeedText(int64_t base, int64_t value) {
  if (base == 0) return u"-";
  // Exact in 128 bits, so no input overflows; the result is then checked as unsigned.
  __int128 q = (__int128(value) * 10 + base / 2) / base;
  if (q < 0 || q > 1000) return u"-";
  std::u16string out;
  AppendDecimal(out, int64_t(q / 10));
  out.push_back(u'.');
  AppendDecimal(out, int64_t(q % 10));
  return out;
}

std::u16string ValuePointText(int32_t raw) {
  int64_t r = raw;
  // Both lines add the same 12/256, a little under half a tenth, so the carry into the whole part
  // agrees with the tenth. Raw 250 gives 262 / 256 = 1 and 2620 / 256 - 10 = 0, hence "1.0".
  int64_t whole = (r + 12) / 256;
  int64_t tenth = (10 * r + 120) / 256 - 10 * whole;
  std::u16string out;
  AppendDecimal(out, whole);
  out.push_back(u'.');
  AppendDecimal(out, tenth);
  return out;
}

void ValueClockText(std::u16string& out, int64_t t, bool unit, bool seconds, const SValueUnitWords& w) {
  int64_t ms = t / 10000;
  int64_t hours = ms / 3600000;
  int64_t r = ms - hours * 3600000;
  // Hours appear from one full hour on, and the unit word below follows the same test. For 3725 s,
  // r is 125000 ms and the text is "1:02:05".
  if (ms >= 3600000) {
    AppendDecimal(out, hours);
    out.push_back(u':');
  }
  AppendDecimal(out, r / 600000);
  AppendDecimal(out, (r / 60000) % 10);
  if (seconds) {
    out.push_back(u':');
    AppendTwoDigits(out, (r / 1000) % 60);
  }
  if (unit) {
    out.push_back(u' ');
    out += ms >= 3600000 ? w.hours : w.min;
  }
}

std::u16string ValueIntervalText(int64_t t, const std::u16string& daySuffix) {
  if (t == -1 || t == -10000) return u"-";
  // The magnitude is taken as unsigned so the smallest int64_t works too. An interval of 93784 s
  // splits into 1 day and 7384 s, which prints as 02:03:04 after the day suffix.
  uint64_t a = t < 0 ? uint64_t(0) - uint64_t(t) : uint64_t(t);
  int64_t s = int64_t((a / 10000000) % 86400);
  int64_t days = int64_t(a / 864000000000ULL);
  std::u16string out;
  if (t < 0) out.push_back(u'-');
  if (days > 0) {
    AppendDecimal(out, days);
    out += daySuffix;
  }
  AppendTwoDigits(out, s / 3600);
  out.push_back(u':');
  AppendTwoDigits(out, (s / 60) % 60);
  out.push_back(u':');
  AppendTwoDigits(out, s % 60);
  return out;
}

std::u16string ValueDateText(int year, int month, int day) {
  std::u16string out;
  AppendDecimal(out, year);
  out.push_back(u'.');
  AppendTwoDigits(out, month);
  out.push_back(u'.');
  AppendTwoDigits(out, day);
  return out;
}

std::u16string ValueRectangleText(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  std::u16string out = u"{";
  AppendDecimal(out, left);
  out += u", ";
  AppendDecimal(out, top);
  out += u", ";
  AppendDecimal(out, right);
  out += u", ";
  AppendDecimal(out, bottom);
  out += u"}";
  return out;
}

std::string ValueDataText(const uint8_t* data, int size, int limit) {
  if (!data || size < 0) size = 0;
  int n = size < limit ? size : (limit > 0 ? limit : 0);
  std::string out(reinterpret_cast<const char*>(data ? data : reinterpret_cast<const uint8_t*>("")), size_t(n));
  for (char& c : out)
    if (uint8_t(c) <= 31) c = ' ';
  if (size > n) out += "[...]";
  return out;
}

}  // namespace velmora
