// The programme guide: packed day records (sizes, 8-alignment, titles read back), the
// rules of a day (nothing before Compress, nothing added after, index checks, a day
// without SetDate), the guide document's filters and TV-day grouping, and a zone matrix
// in which child processes (one per zone, TZ set in their environment) group a day of
// programmes while Python's zoneinfo computes the 05:00 boundaries independently.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraStreams.h"
#include "Engine/API/VelmoraText.h"
#include "Engine/Linux/SystemDateTime.h"
#include "Engine/Velmora2Mobile/Locations/VelmoraTVProgram.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/TestRegistry.h"

namespace {

using velmora::test::Fixed;

std::string S(IUString* s) { return s ? velmora::U16ToUtf8ForPrint(UView(s)) : std::string("(null)"); }

typedef Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> VDataBuffer;

VVelmoraXMLTag Parse(const std::string& xml) {
  VDataBuffer buffer(VelmoraCreate);
  VVelmoraXMLTag root(VelmoraCreate);
  if (!buffer || !root || buffer->InitFromBuffer(xml.data(), int(xml.size())) != 0) return nullptr;
  IVelmoraObject* s = buffer.Object()->QueryInterfaceID(GID_IVelmoraSourceStream);
  if (root->Load(VelmoraFromObject<IVelmoraSourceStream>(s), nullptr) != 0) return nullptr;
  return root;
}

std::string Item(int64_t start, int64_t finish, const std::string& title) {
  return "<tvprogram start=\"" + std::to_string(start) + "\" finish=\"" + std::to_string(finish) + "\" title=\"" +
         title + "\"/>";
}

// The date-and-time service with "now" fixed; local time as the process's zone says.
class FixedNowDateTime : public CSystemDateTime {
 public:
  int64_t now = 0;
  int64_t GetSystemTimeMilliseconds(const SSystemDateTime* record) override {
    return record ? CSystemDateTime::GetSystemTimeMilliseconds(record) : now;
  }
};

class TVProgramTest : public velmora::test::RegistryTest {
 protected:
  void BeforeStart(velmora::test::TestRegistry& rows) override {
    clock = VelmoraNew<FixedNowDateTime>();
    rows.SetRow(GID_ISystemDateTime, {Fixed(clock.get()->QueryInterfaceID(GID_ISystemDateTime))});
  }
  void ReleaseAll() override { clock.Release(); }

  // Titles of the items of every day: "title title|title".
  static std::string Days(IVelmoraMobileTVProgram* guide) {
    std::string out;
    VSmartTArray<VVelmoraMobileTVProgramDay> days = guide->GetDays();
    for (int d = 0; days && d < days->Count(); ++d) {
      if (d) out += "|";
      VVelmoraMobileTVProgramDay day = days->TGetIndexed(d);
      for (int i = 0; i < day->GetNumItems(); ++i) {
        VUString title;
        day->GetItem(i, nullptr, nullptr, &title);
        out += (i ? " " : "") + S(title);
      }
    }
    return out;
  }

  Var<FixedNowDateTime> clock;
};

TEST_F(TVProgramTest, DayPacksPaddedRecordsAndReadsThemBack) {
  Var<CVelmoraTVProgramDay> day(VelmoraNew<CVelmoraTVProgramDay>());
  EXPECT_EQ(day->AddItem(1000, 2000, UStr(u"A")), 0);
  EXPECT_EQ(day->AddItem(3000, 4000, UStr(u"Hello")), 0);
  EXPECT_EQ(day->AddItem(5000, 6000, nullptr), 0);                         // no title: packed empty
  EXPECT_EQ(day->AddItem(7000, 8000, UStr(u"\U0001F4FA tv", 5)), 0);       // a surrogate pair survives
  EXPECT_EQ(day->GetNumItems(), 0);  // nothing readable before Compress
  EXPECT_EQ(day->GetPoolSize(), 0);
  EXPECT_EQ(day->Compress(), 0);
  ASSERT_EQ(day->GetNumItems(), 4);
  // 24 + 32 + 24 + (2*5+25)/8*8 = 32
  EXPECT_EQ(day->GetRecordOffset(0), 0);
  EXPECT_EQ(day->GetRecordOffset(1), 24);
  EXPECT_EQ(day->GetRecordOffset(2), 56);
  EXPECT_EQ(day->GetRecordOffset(3), 80);
  EXPECT_EQ(day->GetPoolSize(), 112);

  struct Expected {
    int64_t start, end;
    std::u16string title;
  };
  const Expected expected[] = {{1000, 2000, u"A"}, {3000, 4000, u"Hello"}, {5000, 6000, u""},
                               {7000, 8000, u"\U0001F4FA tv"}};
  for (int i = 0; i < 4; ++i) {
    int64_t start = -1, end = -1;
    VUString title;
    ASSERT_EQ(day->GetItem(i, &start, &end, &title), 0);
    EXPECT_EQ(start, expected[i].start);
    EXPECT_EQ(end, expected[i].end);
    ASSERT_TRUE(title);
    EXPECT_EQ(std::u16string(UView(title.get())), expected[i].title) << i;
    EXPECT_EQ(day->GetItem(i, nullptr, nullptr, nullptr), 0);
  }

  // Outside the items nothing is written.
  int64_t start = 123;
  VUString title = UStr(u"kept");
  EXPECT_EQ(day->GetItem(4, &start, nullptr, &title), kTVProgramBadIndex);
  EXPECT_EQ(day->GetItem(-1, &start, nullptr, &title), kTVProgramBadIndex);
  EXPECT_EQ(start, 123);
  EXPECT_EQ(S(title), "kept");

  // A packed day is read-only.
  EXPECT_EQ(day->AddItem(9000, 9500, UStr(u"late")), kTVProgramFailed);
  EXPECT_EQ(day->Compress(), 0);
  EXPECT_EQ(day->GetNumItems(), 4);
  // Made without SetDate: date and start 0.
  EXPECT_EQ(day->GetDate(), 0);
  EXPECT_EQ(day->GetStart(), 0);
}

TEST_F(TVProgramTest, GuideSkipsIncompleteAndImpossibleItems) {
  clock->now = 1780000000000;  // 2026-05-28, UTC here (TZ unset in the parent: none is forced)
  Var<CVelmoraTVProgram> guide(VelmoraNew<CVelmoraTVProgram>());
  const int64_t base = 1780000000000;
  std::string xml = "<tv>";
  xml += Item(base, base + 60000, "ok");
  xml += "<tvprogram start=\"" + std::to_string(base) + "\" finish=\"" + std::to_string(base + 1) + "\"/>";  // no title
  xml += "<tvprogram start=\"" + std::to_string(base) + "\" title=\"x\"/>";                                  // no finish
  xml += "<tvprogram finish=\"" + std::to_string(base) + "\" title=\"x\"/>";                                 // no start
  xml += Item(0, 1000, "zero");
  xml += Item(-5, 1000, "negative");
  xml += Item(base + 10, base + 5, "backwards");
  xml += "<tvprogram start=\"abc\" finish=\"9\" title=\"text\"/>";
  xml += Item(base + 100, base + 100, "instant");
  xml += "<other start=\"1\" finish=\"2\" title=\"y\"/>";
  xml += "</tv>";
  VVelmoraXMLTag root = Parse(xml);
  ASSERT_TRUE(root);
  ASSERT_EQ(guide->LoadFromXML(root), 0);
  EXPECT_EQ(Days(guide), "ok instant");

  // A null root answers -1 and keeps the list; the list object itself is refilled.
  VSmartTArray<VVelmoraMobileTVProgramDay> held = guide->GetDays();
  EXPECT_EQ(guide->LoadFromXML(nullptr), kTVProgramFailed);
  EXPECT_EQ(Days(guide), "ok instant");
  ASSERT_EQ(guide->LoadFromXML(Parse("<tv/>")), 0);
  EXPECT_EQ(held->Count(), 0);
  EXPECT_EQ(held.get(), guide->GetDays().get());
}

TEST_F(TVProgramTest, GroupsIntoTVDaysFromFiveInTheMorning) {
  // The parent runs in UTC (its zone is whatever the environment says; the zone
  // matrix below covers others), so here the boundary is 05:00 UTC.
  const char* tz = std::getenv("TZ");
  if (tz && *tz && std::string(tz) != "UTC" && std::string(tz) != "Etc/UTC") GTEST_SKIP() << "TZ=" << tz;
  const int64_t day0 = 1780012800000;  // 2026-05-29 00:00 UTC
  const int64_t h = 3600000;
  clock->now = day0 + 12 * h;
  Var<CVelmoraTVProgram> guide(VelmoraNew<CVelmoraTVProgram>());
  std::string xml = "<tv>";
  xml += Item(day0 + 4 * h + 59 * 60000, day0 + 5 * h, "a");  // 04:59: the TV day before
  xml += Item(day0 + 5 * h, day0 + 6 * h, "b");               // 05:00: a new TV day
  xml += Item(day0 + 3 * h, day0 + 4 * h, "c");               // out of order, earlier: joins the day being filled
  xml += Item(day0 + 29 * h, day0 + 30 * h, "d");             // next day 05:00
  xml += "</tv>";
  ASSERT_EQ(guide->LoadFromXML(Parse(xml)), 0);
  EXPECT_EQ(Days(guide), "a|b c|d");
  VSmartTArray<VVelmoraMobileTVProgramDay> days = guide->GetDays();
  ASSERT_EQ(days->Count(), 3);
  VVelmoraMobileTVProgramDay second = days->TGetIndexed(1);
  EXPECT_EQ(second->GetStart(), day0 + 5 * h);
  EXPECT_EQ(second->GetDate(), day0);  // the first programme's start moved back 5 hours
}

// ---- zone matrix ----

// In a child: the guide of VELMORA_TVDAY_ITEMS (start values) at VELMORA_TVDAY_NOW,
// printed as "DAY <index> <start>" per item.
TEST_F(TVProgramTest, ZoneChild) {
  const char* items = std::getenv("VELMORA_TVDAY_ITEMS");
  const char* now = std::getenv("VELMORA_TVDAY_NOW");
  if (!items || !now) GTEST_SKIP() << "run by the zone matrix only";
  clock->now = std::stoll(now);
  std::istringstream in(items);
  std::string xml = "<tv>";
  for (int64_t start; in >> start;) xml += Item(start, start + 60000, std::to_string(start));
  xml += "</tv>";
  Var<CVelmoraTVProgram> guide(VelmoraNew<CVelmoraTVProgram>());
  ASSERT_EQ(guide->LoadFromXML(Parse(xml)), 0);
  VSmartTArray<VVelmoraMobileTVProgramDay> days = guide->GetDays();
  for (int d = 0; d < days->Count(); ++d) {
    VVelmoraMobileTVProgramDay day = days->TGetIndexed(d);
    for (int i = 0; i < day->GetNumItems(); ++i) {
      int64_t start = 0;
      day->GetItem(i, &start, nullptr, nullptr);
      std::printf("DAY %d %lld\n", d, static_cast<long long>(start));
    }
  }
}

struct ZoneCase {
  const char* zone;
  int64_t now;        // ms
  int64_t firstItem;  // ms; items every 15 minutes for 50 hours
};

// Python's zoneinfo: the offset of now in the zone, then each item's TV day number and
// the index of its day among the distinct days in order ("DAY <index> <start>"). Also
// "TRUE <start> <index>" lines with the day by each item's own local offset.
std::string PythonOracle(const ZoneCase& c, const std::string& items) {
  const std::string script =
      "import sys, datetime, zoneinfo\n"
      "z = zoneinfo.ZoneInfo(sys.argv[1]); now = int(sys.argv[2])\n"
      "utc = datetime.timezone.utc\n"
      "off = lambda ms: int(datetime.datetime.fromtimestamp(ms // 1000, utc).astimezone(z).utcoffset().total_seconds()) * 1000\n"
      "items = [int(x) for x in sys.argv[3].split()]\n"
      "shift = off(now) - 18000000\n"
      "days = {}\n"
      "for s in items:\n"
      "    n = (s + shift) // 86400000\n"
      "    days.setdefault(n, len(days))\n"
      "    print('DAY', days[n], s)\n"
      "true = {}\n"
      "for s in items:\n"
      "    n = (s + off(s) - 18000000) // 86400000\n"
      "    true.setdefault(n, len(true))\n"
      "    print('TRUE', s, true[n])\n";
  return velmora::test::RunCommand("/usr/bin/python3 -c \"" + script + "\" '" + c.zone + "' " +
                                   std::to_string(c.now) + " '" + items + "'");
}

TEST(TVProgramZones, DayBoundariesAgreeWithZoneinfo) {
  const ZoneCase cases[] = {
      {"Etc/GMT-3", 1780000000000, 1779926400000},        // UTC+3, no DST
      {"America/Bogota", 1780000000000, 1779926400000},   // UTC-5, no DST
      // Europe/Berlin on 2026-03-29, the day summer time starts (02:00 -> 03:00 local),
      // with now after the change (offset +2 h) and before it (+1 h).
      {"Europe/Berlin", 1774785600000, 1774656000000},
      {"Europe/Berlin", 1774735200000, 1774656000000},
      {"America/New_York", 1793552400000, 1793491200000},  // 2026-11-01, the day summer time ends
  };
  for (const ZoneCase& c : cases) {
    std::string items;
    for (int i = 0; i < 200; ++i) items += std::to_string(c.firstItem + int64_t(i) * 900000) + " ";
    const std::string expected = PythonOracle(c, items);
    ASSERT_NE(expected.find("DAY"), std::string::npos) << "python3 zoneinfo failed for " << c.zone;
    std::string child = velmora::test::RunCommand(
        "TZ='" + std::string(c.zone) + "' VELMORA_TVDAY_NOW=" + std::to_string(c.now) + " VELMORA_TVDAY_ITEMS='" +
        items + "' /proc/" + std::to_string(getpid()) +
        "/exe --gtest_filter=TVProgramTest.ZoneChild --gtest_brief=1 2>/dev/null");
    std::string got, want;
    std::istringstream a(child), b(expected);
    for (std::string line; std::getline(a, line);)
      if (line.rfind("DAY ", 0) == 0) got += line + "\n";
    for (std::string line; std::getline(b, line);) {
      if (line.rfind("DAY ", 0) == 0) want += line + "\n";
    }
    EXPECT_EQ(got, want) << c.zone << " now=" << c.now;
    EXPECT_EQ(std::count(got.begin(), got.end(), '\n'), 200) << c.zone;
  }
}

// In a child: the guide of the given starts at now in zone; its "DAY" lines.
std::string ChildDays(const char* zone, int64_t now, const std::string& items) {
  return velmora::test::RunCommand("TZ='" + std::string(zone) + "' VELMORA_TVDAY_NOW=" + std::to_string(now) +
                                   " VELMORA_TVDAY_ITEMS='" + items + "' /proc/" + std::to_string(getpid()) +
                                   "/exe --gtest_filter=TVProgramTest.ZoneChild --gtest_brief=1 2>/dev/null");
}

TEST(TVProgramZones, AtUTCPlusThreeTheDayTurnsAtTwoUTC) {
  const int64_t twoUTC = 1780020000000;  // 2026-05-29 02:00 UTC, 05:00 at UTC+3
  const std::string days =
      ChildDays("Etc/GMT-3", twoUTC + 36000000, std::to_string(twoUTC - 60000) + " " + std::to_string(twoUTC));
  EXPECT_NE(days.find("DAY 0 " + std::to_string(twoUTC - 60000)), std::string::npos) << days;
  EXPECT_NE(days.find("DAY 1 " + std::to_string(twoUTC)), std::string::npos) << days;
}

// The grouping takes the offset of now for every programme: across a DST change the
// programmes between 05:00 by their own offset and 05:00 by the offset of now land in
// the other day.
TEST(TVProgramZones, AcrossADSTChangeTheOffsetOfNowDecides) {
  // Berlin, now on 2026-03-28 in winter time (+1 h); summer time (+2 h) starts at 01:00
  // UTC on the 29th. 03:00 UTC is 05:00 local summer time, but only 04:00 by the offset
  // of now: it stays in the TV day before, and the new day begins at 04:00 UTC.
  const int64_t threeUTC = 1774753200000;  // 2026-03-29 03:00 UTC
  const ZoneCase c{"Europe/Berlin", 1774735200000, threeUTC};
  const std::string items =
      std::to_string(threeUTC - 1) + " " + std::to_string(threeUTC) + " " + std::to_string(threeUTC + 3600000);
  const std::string child = velmora::test::RunCommand(
      "TZ='Europe/Berlin' VELMORA_TVDAY_NOW=" + std::to_string(c.now) + " VELMORA_TVDAY_ITEMS='" + items +
      "' /proc/" + std::to_string(getpid()) + "/exe --gtest_filter=TVProgramTest.ZoneChild --gtest_brief=1 2>/dev/null");
  EXPECT_NE(child.find("DAY 0 " + std::to_string(threeUTC - 1)), std::string::npos) << child;
  EXPECT_NE(child.find("DAY 0 " + std::to_string(threeUTC)), std::string::npos) << child;
  EXPECT_NE(child.find("DAY 1 " + std::to_string(threeUTC + 3600000)), std::string::npos) << child;
  // By its own offset the 03:00 UTC programme opens the new day.
  const std::string oracle = PythonOracle(c, items);
  EXPECT_NE(oracle.find("TRUE " + std::to_string(threeUTC) + " 1"), std::string::npos) << oracle;
}

}  // namespace
