/*
 * Pins down how float geometry, packed colours and time values turn into the engine's own types,
 * and what the string printers write to standard error.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

#include "Engine/API/VelmoraString.h"
#include "Engine/LinuxDesktop/VelmoraPlatformConversions.h"
#include "tests/support/ServicesFixture.h"

namespace velmora {
namespace {

TEST(PlatformConversions, RectanglesPointsSizesColours) {
  // Origin and size are cut toward zero separately and then added: 0 + 10 = 10, where cutting the
  // sum 11.1 would give 11.
  SRect r = SRectFromFloatRect({{0.5f, 0.5f}, {10.6f, 10.6f}});
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.right, 10);
  EXPECT_EQ(r.bottom, 10);
  r = SRectFromFloatRect({{-1.7f, 2.9f}, {3.9f, 4.2f}});
  EXPECT_EQ(r.left, -1);
  EXPECT_EQ(r.top, 2);
  EXPECT_EQ(r.right, 2);
  EXPECT_EQ(r.bottom, 6);
  const SFloatRect f = FloatRectFromSRect(SRect{10, 20, 110, 70});
  EXPECT_EQ(f.origin.x, 10.0f);
  EXPECT_EQ(f.origin.y, 20.0f);
  EXPECT_EQ(f.size.width, 100.0f);
  EXPECT_EQ(f.size.height, 50.0f);
  EXPECT_EQ(SPointFromFloatPoint({-2.5f, 1e20f}).x, -2);
  // A value beyond the integer range is held at the limit.
  EXPECT_EQ(SPointFromFloatPoint({-2.5f, 1e20f}).y, INT32_MAX);
  EXPECT_EQ(SSizeFromFloatSize({7.99f, 0.1f}).width, 7);
  // The packed colour has alpha in its top byte, then red, green and blue; 0x96 is 150.
  const SFloatColor c = FloatColorFromRGBColor(0xFF96F0F0);
  EXPECT_FLOAT_EQ(c.red, 150 / 255.0f);
  EXPECT_FLOAT_EQ(c.green, 240 / 255.0f);
  EXPECT_FLOAT_EQ(c.blue, 240 / 255.0f);
  EXPECT_FLOAT_EQ(c.alpha, 1.0f);
}

TEST(PlatformConversions, TimeSpec) {
  // 5,000,000 ns are 5,000 sub-second units, so these are microseconds. The epoch fell on a
  // Thursday, hence weekday 4.
  const SSystemDateTime r = SSystemDateTimeFromTimeSpec(timespec{0, 5000000});
  EXPECT_EQ(r.year, 1970);
  EXPECT_EQ(r.month, 1);
  EXPECT_EQ(r.day, 1);
  EXPECT_EQ(r.weekday, 4);
  EXPECT_EQ(r.hour, 0);
  EXPECT_EQ(r.minute, 0);
  EXPECT_EQ(r.second, 0);
  EXPECT_EQ(r.subSecond, 5000);
}

class PlatformPrinters : public test::ServicesTest {};

TEST_F(PlatformPrinters, WriteToStandardError) {
  testing::internal::CaptureStderr();
  PrintUString(nullptr);
  PrintString(nullptr);
  // One UTF-16 unit comes out as two UTF-8 bytes, and no printer adds a line end.
  PrintUString(UStr(u"\u041f").get());
  VString s;
  s.Construct("-ok");
  PrintString(s.get());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "NULLNULL\xD0\x9F-ok");
}

}  // namespace
}  // namespace velmora
