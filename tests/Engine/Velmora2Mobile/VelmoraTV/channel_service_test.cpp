// The TV model on the playlist of the local test TV service (tools/testpeers/tv_service.py,
// https with a throwaway authority) through the real thumbnail loader: the service address
// reaches the playlist location only through the model's service settings, the ten
// entries arrive with their types, and each live channel's on-air line names the
// programme the fixture table has on air at the service's pinned time (Python's zoneinfo
// the oracle, TZ pinned).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <thread>

#include "Engine/Core/VelmoraStringComparator.h"
#include "Engine/Networking/Tls/TlsContext.h"
#include "Engine/Plugins/ContentLocationXML/ContentLocationTV2.h"
#include "Engine/Velmora2Mobile/Locations/ServiceSettings.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_Channels.h"
#include "tests/Engine/Plugins/ContentLocationXML/XMLCatalogFixture.h"
#include "tests/Engine/Velmora2Mobile/VelmoraTV/ChannelsKit.h"
#include "tests/support/WaitFor.h"

namespace {

using velmora::test::EventQueue;
using velmora::test::kHangBoundMs;
using velmora::test::ManualDateTime;
using velmora::test::PeerProcess;
using velmora::test::RunCommand;
using velmora::test::SourceTreePath;
using velmora::test::Str;
using velmora::test::WaitFor;
using velmora::test::XMLCatalogTest;

// In the zone below this is 13:00 local time, as summer time is in force.
constexpr int64_t kServiceNow = 1780052400000;  // 2026-05-29 11:00 UTC
constexpr const char* kZone = "Europe/Berlin";

// Adds a pinned time zone and clock and a local certificate authority to the catalog fixture.
// Since these are settings of the whole process, each one changed here is also put back, apart
// from the clock, which is simply set anew in SetUp.
class ChannelServiceTest : public XMLCatalogTest {
 public:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    hadTZ = tz != nullptr;
    if (tz) savedTZ = tz;
    // The zone is set before the base fixture starts, so that whatever it creates already sees it;
    // tzset makes the C library read the variable again.
    setenv("TZ", kZone, 1);
    tzset();
    XMLCatalogTest::SetUp();
    ManualDateTime::Now() = kServiceNow;
    // Needs the directory of the base fixture, so it follows its SetUp. The authority made here
    // signs the service's certificate, and without the trust file the https connection would be
    // refused.
    RunCommand("bash '" + SourceTreePath("tools/testpeers/make_test_ca.sh") + "' '" + dir + "/ca' >/dev/null 2>&1");
    velmora::tls::SetTrustFile(dir + "/ca/ca.pem");
  }
  void ReleaseAll() override {
    // The model goes before the queue that it was given as its callback.
    model.Release();
    queue.Release();
    velmora::tv::SetServiceSettings({});
    velmora::tls::SetTrustFile("");
    XMLCatalogTest::ReleaseAll();
  }
  void TearDown() override {
    XMLCatalogTest::TearDown();
    // A variable that was not set is removed again and not left empty, since an empty TZ means UTC
    // and not the system's zone.
    if (hadTZ)
      setenv("TZ", savedTZ.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  // The fixture table's programme on air at the service's time, by channel id.
  std::map<std::string, std::string> OnAir() {
    // Computes the expected titles apart from the C++ code. At 13:00 on 29 May the broadcasting
    // day, which begins at 5, is the 29th; the table starts one day earlier, at 05:00 on the 28th,
    // and is repeated from there over 32 hours until a slot holds the time. A slot includes its
    // start and excludes its end.
    const std::string script =
        "import sys, datetime, xml.etree.ElementTree as ET\n"
        "from zoneinfo import ZoneInfo\n"
        "tz = ZoneInfo(sys.argv[2]); now = int(sys.argv[3])\n"
        "local = datetime.datetime.fromtimestamp(now / 1000, tz)\n"
        "day = local.date() if local.hour >= 5 else local.date() - datetime.timedelta(days=1)\n"
        "day -= datetime.timedelta(days=1)\n"
        "begin = int(datetime.datetime(day.year, day.month, day.day, 5, tzinfo=tz).timestamp() * 1000)\n"
        "for ch in ET.parse(sys.argv[1]).getroot().findall('channel'):\n"
        "    table = [(int(p.get('minutes')), p.get('title')) for p in ch.findall('programme')]\n"
        "    at, k = begin, 0\n"
        "    while True:\n"
        "        minutes, title = table[k % len(table)]\n"
        "        if at <= now < at + minutes * 60000:\n"
        "            print(ch.get('id') + '\\t' + title); break\n"
        "        at += minutes * 60000; k += 1\n";
    {
      // The inner block closes the file, so its text is written out before Python reads it.
      std::ofstream out(dir + "/onair.py");
      out << script;
    }
    const std::string text = RunCommand("/usr/bin/python3 '" + dir + "/onair.py' '" +
                                        SourceTreePath("tools/testpeers/tv_fixtures/guide.xml") + "' " + kZone + " " +
                                        std::to_string(kServiceNow));
    std::map<std::string, std::string> table;
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      // A last line without a line break is still taken.
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(at, end - at);
      const size_t tab = line.find('\t');
      if (tab != std::string::npos) table[line.substr(0, tab)] = line.substr(tab + 1);
      at = end + 1;
    }
    return table;
  }

  Var<CVelmoraTV_Channels> model;
  Var<EventQueue> queue;
  std::string savedTZ;
  bool hadTZ = false;
};

TEST_F(ChannelServiceTest, ThePlaylistFillsTheModelWithTheProgrammesOnAir) {
  const std::map<std::string, std::string> onAir = OnAir();
  // If the script fails, the table is empty and the test stops here; otherwise the loop over the
  // live channels would check nothing and pass.
  ASSERT_EQ(onAir.size(), 7u);
  // Port 0 lets the system choose a free port, which the service reports as "PORT n". The time is
  // the one the test's own clock is set to, so both sides agree on what is on air.
  std::vector<std::string> args = {"--port", "0", "--no-live", "--max-seconds", "120", "--now",
                                   std::to_string(kServiceNow), "--tls-cert", dir + "/ca/server.pem",
                                   "--tls-key", dir + "/ca/server.key"};
  PeerProcess service("tv_service.py", args);
  const std::string line = service.ReadLineAfterProgress();
  ASSERT_EQ(line.rfind("PORT ", 0), 0u) << line;
  velmora::tv::SServiceSettings settings;
  settings.base = u"https://127.0.0.1:" + velmora::test::U(line.substr(5));
  // Has to come before SetSettingsBank below, where the model takes over the service settings.
  velmora::tv::SetServiceSettings(settings);

  queue = VelmoraNew<EventQueue>();
  model = VelmoraNew<CVelmoraTV_Channels>(CVelmoraTV_Channels::kModeTV);
  model->SetCallback(queue);
  model->SetLocation(Var<CContentLocationTV2>(VelmoraNew<CContentLocationTV2>()).get());
  VSmartBank bank(VelmoraCreate);
  Var<IUStringComparator, CVIDTemplate<GID_IUStringComparator>> comparator(VelmoraCreate);
  bank->SetKeyComparator(comparator);
  model->SetSettingsBank(bank);
  EXPECT_FALSE(bank->FindBody(UStr(u"service.base").Object())) << "the service address stays out of the saved bank";

  ASSERT_EQ(model->AsyncUpdateList(false), 0);
  VVelmoraEvent reply;
  // The loader answers from its own thread, so the queue is polled until an event comes or the
  // time limit ends; the assertion after it tells the two apart.
  WaitFor([&] { return bool(reply = queue->Take()); }, kHangBoundMs, 20);
  ASSERT_TRUE(reply) << "no entry list";
  EXPECT_EQ(model->SendEvent(reply), 0);

  VSmartTArray<VVelmoraMobileBrowserItem> items = model->GetChannels(false);
  ASSERT_EQ(items->Count(), 10);
  const char* names[] = {"TV One", "TV Two", "TV Three",      "TV Four", "TV Five",
                         "Clip",   "Archive", "Video library", "TV Wide", "TV Cinema"};
  const int types[] = {kXMLLocationChannel, kXMLLocationChannel, kXMLLocationChannel, kXMLLocationChannel,
                       kXMLLocationChannel, kXMLLocationChannel, kXMLLocationFolder,  kXMLLocationCatalogLink,
                       kXMLLocationChannel, kXMLLocationChannel};
  for (int i = 0; i < 10; ++i) {
    VVelmoraMobileBrowserItem item = items->TGetIndexed(i);
    EXPECT_EQ(Str(item->GetMainText()), names[i]) << i;
    EXPECT_EQ(item->GetLocation()->GetLocationType(), types[i]) << i;
  }
  // Ten entries less the folder at place 6 and the catalog link at place 7.
  EXPECT_EQ(model->GetChannels(true)->Count(), 8) << "the folder and the catalog link are not playable";
  // The live channels: the entries whose ids (their places, 1 up) the guide table lists.
  for (int i = 0; i < 10; ++i) {
    // The entry at place 0 has the id 1. Seven of the ten ids are in the guide, the others have no
    // programme to compare.
    if (!onAir.count(std::to_string(i + 1))) continue;
    VVelmoraMobileBrowserItem item = items->TGetIndexed(i);
    SRGBColor c1, c2, c3;
    item->GetColors(&c1, &c2, &c3);
    // The programme on air may stand in either text line: the second colour belongs to the first
    // text and the third to the second, and the line with the on-air colour is the one to read.
    const bool first = std::bit_cast<uint32_t>(c2) == kChannelColorOnAir;
    ASSERT_TRUE(first || std::bit_cast<uint32_t>(c3) == kChannelColorOnAir) << names[i];
    const std::string text = Str(first ? item->GetText1() : item->GetText2());
    const std::string title = onAir.at(std::to_string(i + 1));
    // Guards the subtraction below, which would wrap around for a text shorter than the title and
    // its leading space.
    ASSERT_GE(text.size(), title.size() + 1) << text;
    EXPECT_EQ(text.substr(text.size() - title.size() - 1), " " + title) << names[i];
    EXPECT_NE(item->GetProgress().raw, kChannelNoProgress) << names[i];
  }
  // The same playlist again changes nothing.
  ASSERT_EQ(model->AsyncUpdateList(false), 0);
  reply = VVelmoraEvent();
  WaitFor([&] { return bool(reply = queue->Take()); }, kHangBoundMs, 20);
  ASSERT_TRUE(reply);
  // The ids are the same ten, so the answer is 1 and the items of the first list stay, as the
  // pointer comparison shows.
  EXPECT_EQ(model->SendEvent(reply), 1);
  EXPECT_EQ(model->GetChannels(false)->TGetIndexed(0).get(), items->TGetIndexed(0).get());
}

}  // namespace
