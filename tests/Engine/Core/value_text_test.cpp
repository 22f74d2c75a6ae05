// Display texts of the value-to-text converter at their unit boundaries.
#include <gtest/gtest.h>

#include <cstdint>

#include "Engine/Core/VelmoraToStringText.h"

namespace velmora {
namespace {

// 64-bit constants keep products such as 5 * GB from overflowing an int.
constexpr int64_t KB = 1024, MB = KB * 1024, GB = MB * 1024, TB = GB * 1024;

TEST(ValueText, SizesAtTheirBoundaries) {
  SValueUnitWords w;
  // The larger unit does not start at its own size: 1 MB still reads 1024.0 KB and 1.5 GB reads
  // 1536.0 MB, while 3 MB and 2.5 GB have changed over. The decimal is cut, not rounded: 3 MB less
  // one byte is 3071.999 KB and prints 3071.9, so a value just below a boundary never shows the
  // boundary's figure.
  struct {
    int64_t size;
    std::u16string text;
  } cases[] = {
      {0, u"0 Bytes"},           {1023, u"1023 Bytes"},      {-5, u"-5 Bytes"},
      {1024, u"1.0 KB"},         {1536, u"1.5 KB"},          {MB, u"1024.0 KB"},
      {3 * MB - 1, u"3071.9 KB"}, {3 * MB, u"3.0 MB"},        {2 * GB - 1, u"2047.9 MB"},
      {3 * GB / 2, u"1536.0 MB"}, {5 * GB / 2, u"2.5 GB"},     {TB, u"1.0 TB"},
      {INT64_MAX, u"8388607.9 TB"},
  };
  for (const auto& c : cases) EXPECT_EQ(ValueSizeText(c.size, w), c.text) << c.size;
}

TEST(ValueText, BitRates) {
  SValueUnitWords w;
  EXPECT_EQ(ValueBitrateText(2 * MB, w), u"2048.0 KBPS");
  EXPECT_EQ(ValueBitrateText(5 * MB, w), u"5.0 MBPS");
  // Rates go over to the G unit earlier than sizes do: one GB is already 1.0 GBPS, though the size
  // table above still gives 1.5 GB in MB.
  EXPECT_EQ(ValueBitrateText(GB, w), u"1.0 GBPS");
  EXPECT_EQ(ValueBitrateText(1023, w), u"1023 BPS");
  w.kbps = u"kbit/s";
  EXPECT_EQ(ValueBitrateText(1536, w), u"1.5 kbit/s");
}

TEST(ValueText, SpeedsAndFixedPoint) {
  // The result is the second number divided by the first, so 15 / 10 = 1.5. A zero divisor, a
  // negative ratio and a ratio above 100 all give the dash; exactly 100 is still printed.
  EXPECT_EQ(ValueSpeedText(0, 5), u"-");
  EXPECT_EQ(ValueSpeedText(10, 15), u"1.5");
  EXPECT_EQ(ValueSpeedText(2, 3), u"1.5");
  EXPECT_EQ(ValueSpeedText(1, 100), u"100.0");
  EXPECT_EQ(ValueSpeedText(1, 101), u"-");
  EXPECT_EQ(ValueSpeedText(1, -1), u"-");
  EXPECT_EQ(ValueSpeedText(1, INT64_MAX), u"-");
  EXPECT_EQ(ValuePointText(384), u"1.5");
  // Rounded, unlike the sizes: 383 / 256 = 1.496 prints as 1.5.
  EXPECT_EQ(ValuePointText(383), u"1.5");
  EXPECT_EQ(ValuePointText(256), u"1.0");
  EXPECT_EQ(ValuePointText(0), u"0.0");
}

TEST(ValueText, ClockTimesAndIntervals) {
  SValueUnitWords w;
  std::u16string s;
  // Below one hour the minutes are padded and the word is "min"; from an hour up the leading hour
  // is not padded.
  ValueClockText(s, 90LL * 10000000, true, true, w);
  EXPECT_EQ(s, u"01:30 min");
  s.clear();
  ValueClockText(s, 3725LL * 10000000, true, true, w);
  EXPECT_EQ(s, u"1:02:05 hours");
  s = u"at ";
  ValueClockText(s, 3725LL * 10000000, false, false, w);
  EXPECT_EQ(s, u"at 1:02");
  const int64_t sec = 10000000;
  EXPECT_EQ(ValueIntervalText(0, u"d "), u"00:00:00");
  // A negative interval shorter than a second gives a dash, while -10 s below keeps its sign.
  EXPECT_EQ(ValueIntervalText(-1, u"d "), u"-");
  EXPECT_EQ(ValueIntervalText(-10000, u"d "), u"-");
  EXPECT_EQ(ValueIntervalText(-10 * sec, u"d "), u"-00:00:10");
  EXPECT_EQ(ValueIntervalText((86400 + 2 * 3600 + 3 * 60 + 4) * sec, u"d "), u"1d 02:03:04");
  // The smallest value has no positive counterpart in 64 bits, so its magnitude cannot be had by
  // plain negation. It is 922337203685 whole seconds, or 10675199 days and 10085 s.
  EXPECT_EQ(ValueIntervalText(INT64_MIN, u"d"), u"-10675199d02:48:05");
}

TEST(ValueText, DatesRectanglesAndData) {
  EXPECT_EQ(ValueDateText(2010, 3, 7), u"2010.03.07");
  EXPECT_EQ(ValueRectangleText(0, 0, 320, 240), u"{0, 0, 320, 240}");
  EXPECT_EQ(ValueRectangleText(-1, 2, -3, 4), u"{-1, 2, -3, 4}");
  const uint8_t data[] = {'a', '\t', 'b', '\n', 'c', 'd', 'e', 'f', 'g', 'h'};
  EXPECT_EQ(ValueDataText(data, 10, 4), "a b [...]");
  // A limit equal to the length cuts nothing, so no mark is added.
  EXPECT_EQ(ValueDataText(data, 10, 10), "a b cdefgh");
  EXPECT_EQ(ValueDataText(nullptr, 0, 4), "");
}

}  // namespace
}  // namespace velmora
