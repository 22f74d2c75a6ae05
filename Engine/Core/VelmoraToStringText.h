// The display texts of the value-to-text converter, as plain functions: sizes and bit
// rates with 1024-based units and one truncated decimal, speed ratios, 8-bit
// fixed-point values, clock times, intervals with days, dates and rectangles. The unit
// words are passed in (the converter translates them once). Pure; any thread.
#pragma once

#include <cstdint>
#include <string>

namespace velmora {

struct SValueUnitWords {
  std::u16string hours = u"hours", min = u"min";
  std::u16string tb = u"TB", gb = u"GB", mb = u"MB", kb = u"KB", bytes = u"Bytes";
  std::u16string gbps = u"GBPS", mbps = u"MBPS", kbps = u"KBPS", bps = u"BPS";
};

// 1.5 KB, 3071.9 KB, 3.0 MB, 1023 Bytes (negative sizes too are written in bytes).
std::u16string ValueSizeText(int64_t size, const SValueUnitWords& w);
// 2048.0 KBPS, 5.0 MBPS, 100 BPS.
std::u16string ValueBitrateText(int64_t rate, const SValueUnitWords& w);
// value / base with one decimal, rounded; "-" for base 0 or a ratio outside 0..100.0.
std::u16string ValueSpeedText(int64_t base, int64_t value);
// raw / 256 with one decimal (for values that are not negative).
std::u16string ValuePointText(int32_t raw);
// [H:]MM[:SS][ unit] of an engine time (100-ns units); appended to out.
void ValueClockText(std::u16string& out, int64_t t, bool unit, bool seconds, const SValueUnitWords& w);
// [-][days suffix]HH:MM:SS of an engine interval; "-" for -1 and -10000.
std::u16string ValueIntervalText(int64_t t, const std::u16string& daySuffix);
// year.MM.DD
std::u16string ValueDateText(int year, int month, int day);
// Appends v in decimal (a '-' before negative values).
void AppendDecimalText(std::u16string& out, int64_t v);
// {left, top, right, bottom}
std::u16string ValueRectangleText(int32_t left, int32_t top, int32_t right, int32_t bottom);
// The first min(size, limit) bytes with every byte below 32 made a space, and "[...]"
// when bytes were left out (UTF-8 to be decoded by the caller).
std::string ValueDataText(const uint8_t* data, int size, int limit);

}  // namespace velmora
