/*
 * Reads the build date text back through the parser, then tries the parser on fixed texts, one
 * complete and one without seconds.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "Engine/Core/VelmoraVersionInfo.h"

namespace velmora {
namespace {

TEST(VelmoraVersionInfo, BuildDateTextNamesThisBuild) {
  const std::string text = version::BuildDateText();
  // The form is dd.mm.yyyy hh:mm:ss, 19 characters; the separator checks below index into it.
  ASSERT_EQ(text.size(), 19u) << text;
  SSystemDateTime r;
  ASSERT_TRUE(version::ParseBuildDate(text, &r));
  EXPECT_GE(r.year, 2024);
  EXPECT_GE(r.month, 1);
  EXPECT_LE(r.month, 12);
  EXPECT_GE(r.day, 1);
  EXPECT_LE(r.day, 31);
  EXPECT_EQ(text[2], '.');
  EXPECT_EQ(text[5], '.');
  EXPECT_EQ(text[10], ' ');
  // Not in the future (local clock of this build machine).
  time_t now = time(nullptr);
  tm t{};
  // The C struct counts years from 1900 and months from zero.
  t.tm_year = r.year - 1900;
  t.tm_mon = r.month - 1;
  t.tm_mday = r.day;
  t.tm_hour = r.hour;
  t.tm_min = r.minute;
  t.tm_sec = r.second;
  // Lets mktime work out whether daylight saving applies on that date.
  t.tm_isdst = -1;
  EXPECT_LE(mktime(&t), now);
}

TEST(VelmoraVersionInfo, ParsesDateTexts) {
  SSystemDateTime r;
  ASSERT_TRUE(version::ParseBuildDate("07.03.2010 08:05:09", &r));
  EXPECT_EQ(r.year, 2010);
  EXPECT_EQ(r.month, 3);
  EXPECT_EQ(r.day, 7);
  EXPECT_EQ(r.hour, 8);
  EXPECT_EQ(r.minute, 5);
  EXPECT_EQ(r.second, 9);
  // 7 March 2010 was a Sunday, so weekdays count from Sunday as 0.
  EXPECT_EQ(r.weekday, 0);
  EXPECT_FALSE(version::ParseBuildDate("07.03.2010 08:05", &r));
  EXPECT_EQ(version::DecimalValue(version::kBuild), 379);
  EXPECT_EQ(version::DecimalValue(version::kA), 3);
}

}  // namespace
}  // namespace velmora
