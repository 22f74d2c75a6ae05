// Date and time against Python's email.utils and zoneinfo.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>

#include "Engine/API/VelmoraText.h"
#include "Engine/Linux/SystemDateTime.h"
#include "tests/support/PeerProcess.h"

namespace velmora {
namespace {

using namespace datetime;
using test::PeerProcess;

// Sets TZ for one test and restores it; tests run this before any other thread exists.
class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) {
    const char* old = getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneScope() {
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

SSystemDateTime Record(int y, int mo, int d, int wd, int h, int mi, int s) {
  SSystemDateTime r;
  r.year = y;
  r.month = mo;
  r.day = d;
  r.weekday = wd;
  r.hour = h;
  r.minute = mi;
  r.second = s;
  return r;
}

// The record's fields read as UTC by the C library (the oracle for the splits above).
int64_t UtcSeconds(const SSystemDateTime& r) {
  tm t{};
  t.tm_year = r.year - 1900;
  t.tm_mon = r.month - 1;
  t.tm_mday = r.day;
  t.tm_hour = r.hour;
  t.tm_min = r.minute;
  t.tm_sec = r.second;
  return static_cast<int64_t>(timegm(&t));
}

void ExpectSame(const SSystemDateTime& a, const SSystemDateTime& b, const std::string& what) {
  EXPECT_EQ(a.year, b.year) << what;
  EXPECT_EQ(a.month, b.month) << what;
  EXPECT_EQ(a.day, b.day) << what;
  EXPECT_EQ(a.weekday, b.weekday) << what;
  EXPECT_EQ(a.hour, b.hour) << what;
  EXPECT_EQ(a.minute, b.minute) << what;
  EXPECT_EQ(a.second, b.second) << what;
  EXPECT_EQ(a.subSecond, b.subSecond) << what;
}

TEST(SystemDateTime, Rfc1123MatchesPythonAndParsesBack) {
  PeerProcess oracle("date_oracle.py", {"rfc1123", "20260101", "10000"});
  int rows = 0;
  for (std::string line = oracle.ReadLine(); !line.empty(); line = oracle.ReadLine()) {
    const size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos);
    const int64_t seconds = std::stoll(line.substr(0, tab));
    const std::u16string expected = AsciiToU16(line.substr(tab + 1));
    SSystemDateTime r;
    MillisecondsToRecord(seconds * 1000, &r);
    ASSERT_EQ(FormatRfc1123(r), expected) << seconds;
    SSystemDateTime back;
    back.subSecond = 77;
    ASSERT_TRUE(ParseRfc1123(expected, back)) << line;
    ExpectSame(back, r, line);
    ASSERT_EQ(UtcSeconds(back), seconds);
    ++rows;
  }
  EXPECT_EQ(rows, 10000);
  EXPECT_EQ(oracle.Wait(), 0);
}

TEST(SystemDateTime, Rfc1123Examples) {
  const SSystemDateTime r = Record(2010, 3, 7, 0, 8, 5, 9);
  EXPECT_EQ(FormatRfc1123(r), u"Sun, 07 Mar 2010 08:05:09 GMT");
  SSystemDateTime parsed;
  ASSERT_TRUE(ParseRfc1123(u"Sun, 07 Mar 2010 08:05:09 GMT", parsed));
  ExpectSame(parsed, r, "example");
  // The separators between the parts are not compared.
  EXPECT_TRUE(ParseRfc1123(u"Sun_ 07-Mar-2010T08:05:09 GMT", parsed));

  const char16_t* bad[] = {
      u"Sun, 07 Mar 2010 08:05:09 GM",    // 28 characters
      u"Sun, 07 Mar 2010 08:05:09 GMT ",  // 30
      u"Sun, 07 Mar 2010 08:05:09 UTC",   // tail
      u"Sux, 07 Mar 2010 08:05:09 GMT",   // weekday
      u"Sun, 07 Mrz 2010 08:05:09 GMT",   // month
      u"sun, 07 Mar 2010 08:05:09 GMT",   // names are case-exact
      u"Sun, 0x Mar 2010 08:05:09 GMT",   // day
      u"Sun, 07 Mar 20x0 08:05:09 GMT",   // year
      u"Sun, 07 Mar 2010 08.05.09 GMT",   // time
      u"",
  };
  for (const char16_t* text : bad) {
    SSystemDateTime out;
    EXPECT_FALSE(ParseRfc1123(text, out)) << U16ToUtf8ForPrint(text);
  }
  // Out-of-contract fields never read past the name tables.
  EXPECT_EQ(FormatRfc1123(Record(2010, 13, 7, 9, 8, 5, 9)), u"???, 07 ??? 2010 08:05:09 GMT");
}

TEST(SystemDateTime, MillisecondConversions) {
  ZoneScope zone("America/New_York");
  EXPECT_EQ(LocalRecordToMilliseconds(Record(2038, 1, 1, 0, 0, 0, 0)), kFarFuture);
  // 2010-03-07 08:05:09 New York (EST, UTC-5) = 13:05:09 UTC.
  SSystemDateTime local = Record(2010, 3, 7, 6 /* ignored */, 8, 5, 9);
  local.subSecond = 250;
  EXPECT_EQ(LocalRecordToMilliseconds(local), 1267967109000LL + 250);

  SSystemDateTime r;
  MillisecondsToRecord(1267967109123LL, &r);
  SSystemDateTime expected = Record(2010, 3, 7, 0, 13, 5, 9);
  expected.subSecond = 123000;
  ExpectSame(r, expected, "ms to record");
  MillisecondsToRecord(-1, &r);
  expected = Record(1969, 12, 31, 3, 23, 59, 59);
  expected.subSecond = 999000;
  ExpectSame(r, expected, "before 1970");

  const int64_t before = NowMilliseconds();
  SSystemDateTime now;
  ASSERT_TRUE(Now(&now, false));
  const int64_t after = NowMilliseconds();
  const int64_t nowMs = UtcSeconds(now) * 1000;
  EXPECT_GE(nowMs, before / 1000 * 1000);
  EXPECT_LE(nowMs, after);
  EXPECT_EQ(now.subSecond, 0);
}

TEST(SystemDateTime, RecordsFarOutsideTheCalendarGetTheErrorCodeNeverAnOverflow) {
  // Fields at the ends of their range, in a zone west and one east of UTC: no conversion
  // overflows (UBSan would stop the test), the failures say so, and a failed conversion
  // leaves the record as it was.
  constexpr int32_t kMin = INT32_MIN, kMax = INT32_MAX;
  auto convertFails = [](const SSystemDateTime& r, bool toLocal) {
    SSystemDateTime converted = r;
    if (ConvertTime(converted, toLocal)) return false;
    ExpectSame(converted, r, "a failed conversion");
    return true;
  };
  for (const char* zone : {"America/New_York", "Asia/Tokyo"}) {
    ZoneScope scope(zone);
    const bool east = zone[0] == 'A' && zone[1] == 's';
    // No C calendar record holds these.
    for (const SSystemDateTime& r : {Record(kMin, 1, 1, 0, 0, 0, 0), Record(2000, kMin, 1, 0, 0, 0, 0),
                                     Record(kMin, kMin, kMin, kMin, kMin, kMin, kMin),
                                     Record(kMax, kMax, kMax, kMax, kMax, kMax, kMax)}) {
      const std::string what = std::string(zone) + " " + std::to_string(r.year) + "-" + std::to_string(r.month);
      EXPECT_EQ(LocalRecordToMilliseconds(r), r.year > 2037 ? kFarFuture : kNoTime) << what;
      EXPECT_TRUE(convertFails(r, true)) << what;
      EXPECT_TRUE(convertFails(r, false)) << what;
      ClockText(r, std::u16string_view(), false);  // no overflow; the text does not matter
    }
    // A time exists, but no millisecond count holds it.
    EXPECT_EQ(LocalRecordToMilliseconds(Record(-300000000, 1, 1, 0, 0, 0, 0)), kNoTime) << zone;
    SSystemDateTime smallest;
    MillisecondsToRecord(INT64_MIN, &smallest);
    EXPECT_LT(smallest.year, -290000000);
    // Read as local time east of UTC it lies before the smallest count; west of it, just
    // after.
    const int64_t back = LocalRecordToMilliseconds(smallest);
    EXPECT_EQ(back == kNoTime, east) << zone << " " << back;
    if (!east) {
      EXPECT_LT(back, INT64_MIN / 1000 * 999) << zone;
    }
    SSystemDateTime largest;
    MillisecondsToRecord(INT64_MAX, &largest);
    EXPECT_EQ(LocalRecordToMilliseconds(largest), kFarFuture) << zone;
    // The last second of the last year a record holds: moving east of UTC passes the
    // end of the year, moving west does not.
    const SSystemDateTime last = Record(kMax, 12, 31, 0, 23, 59, 59);
    EXPECT_EQ(convertFails(last, true), east) << zone;
    EXPECT_EQ(convertFails(last, false), !east) << zone;
  }
  // Far, but representable; and the second before 1970, whose C answer is -1, is a time.
  ZoneScope utc("UTC");
  SSystemDateTime far = Record(-200000000, 6, 1, 0, 12, 0, 0);
  EXPECT_EQ(LocalRecordToMilliseconds(far), UtcSeconds(far) * 1000);
  EXPECT_EQ(LocalRecordToMilliseconds(Record(1969, 12, 31, 0, 23, 59, 59)), -1000);
  SSystemDateTime edge = Record(1969, 12, 31, 0, 23, 59, 59);
  EXPECT_TRUE(ConvertTime(edge, true));
  EXPECT_EQ(edge.second, 59);
}

// Conversions right at daylight-saving changes, compared with Python's zoneinfo.
TEST(SystemDateTime, ConvertTimeAcrossDaylightSavingEdges) {
  PeerProcess oracle("date_oracle.py", {"zones"});
  int rows = 0;
  for (std::string line = oracle.ReadLine(); !line.empty(); line = oracle.ReadLine()) {
    std::istringstream in(line);
    std::string zoneName;
    int64_t seconds;
    int y, mo, d, wd, h, mi, s, unambiguous;
    std::getline(in, zoneName, '\t');
    in >> seconds >> y >> mo >> d >> wd >> h >> mi >> s >> unambiguous;
    ZoneScope zone(zoneName.c_str());
    SSystemDateTime r;
    MillisecondsToRecord(seconds * 1000, &r);
    r.subSecond = 0;
    const SSystemDateTime utc = r;
    ASSERT_TRUE(ConvertTime(r, true));
    ExpectSame(r, Record(y, mo, d, wd, h, mi, s), line);
    if (unambiguous) {
      ASSERT_TRUE(ConvertTime(r, false));
      ExpectSame(r, utc, "back: " + line);
      EXPECT_EQ(LocalRecordToMilliseconds(Record(y, mo, d, wd, h, mi, s)), seconds * 1000) << line;
    }
    ++rows;
  }
  EXPECT_EQ(rows, 50);
}

TEST(SystemDateTime, ClockText) {
  const SSystemDateTime r = Record(2010, 3, 7, 0, 14, 5, 9);
  EXPECT_EQ(ClockText(r, u"HH:MM:SS", true), u"14:05");
  EXPECT_EQ(ClockText(r, u"24", true), u"14:05");
  EXPECT_EQ(ClockText(r, u"", false), u"14:05");
  EXPECT_EQ(ClockText(r, u"12", true), u"02:05");
}

}  // namespace
}  // namespace velmora
