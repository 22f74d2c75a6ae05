// The documents of the local test TV service (tools/testpeers/tv_service.py on
// 127.0.0.1), fetched over http and read as the application reads them: the channel
// playlist into entries, a video-on-demand catalog into folders, and a channel's guide
// into TV days that begin where the service began them (05:00 local time).
#include <gtest/gtest.h>

#include <string>

#include "Engine/API/IVelmoraStreams.h"
#include "Engine/API/VelmoraText.h"
#include "Engine/Linux/SystemDateTime.h"
#include "Engine/Plugins/ContentLocationXML/ContentLocationXML.h"
#include "Engine/Velmora2Mobile/Locations/VelmoraTVProgram.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/FakeLocationHelper.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TestRegistry.h"
#include "tests/support/TestXMLCatalog.h"

namespace {

using velmora::test::Fixed;

std::string S(IUString* s) { return s ? velmora::U16ToUtf8ForPrint(UView(s)) : std::string("(null)"); }

constexpr int64_t kNow = 1780052400000;  // 2026-05-29 11:00 UTC, the service's clock and ours

class FixedNowDateTime : public CSystemDateTime {
 public:
  int64_t GetSystemTimeMilliseconds(const SSystemDateTime* record) override {
    return record ? CSystemDateTime::GetSystemTimeMilliseconds(record) : kNow;
  }
};

class ServiceDocumentsTest : public velmora::test::RegistryTest {
 public:
  void BeforeStart(velmora::test::TestRegistry& rows) override {
    clock = VelmoraNew<FixedNowDateTime>();
    rows.SetRow(GID_ISystemDateTime, {Fixed(clock->QueryInterfaceID(GID_ISystemDateTime))});
  }
  void ReleaseAll() override { clock.Release(); }

  static VVelmoraXMLTag Fetch(const std::string& url) {
    const std::string body = velmora::test::RunCommand(
        "timeout 20 /usr/bin/python3 -c 'import sys, urllib.request; "
        "sys.stdout.buffer.write(urllib.request.urlopen(sys.argv[1], timeout=15).read())' '" +
        url + "'");
    return body.empty() ? nullptr : velmora::test::ParseXMLDocument(body);
  }

  Var<FixedNowDateTime> clock;
};

TEST_F(ServiceDocumentsTest, PlaylistCatalogAndGuideOfTheTestService) {
  velmora::test::PeerProcess service(
      "tv_service.py", {"--port", "0", "--no-live", "--max-seconds", "120", "--now", std::to_string(kNow)});
  const std::string line = service.ReadLineAfterProgress();
  ASSERT_EQ(line.rfind("PORT ", 0), 0u) << "tv_service.py did not start: " << line;
  const std::string base = "http://127.0.0.1:" + line.substr(5);

  // The playlist: five live channels with the service's logos and plain-transport
  // previews, a clip, a folder, a link to the catalog and two more live channels.
  VVelmoraXMLTag playlist = Fetch(base + "/tv/playlist.xml");
  ASSERT_TRUE(playlist);
  Var<velmora::test::TestXMLCatalog> root(VelmoraNew<velmora::test::TestXMLCatalog>());
  Var<velmora::test::FakeLocationHelper> helper(VelmoraNew<velmora::test::FakeLocationHelper>());
  VSmartBank macros(VelmoraCreate);
  VSmartArray entries = root->LoadTag(playlist, macros, helper);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->Count(), 10);
  EXPECT_EQ(S(root->GetLocationName()), "Velmora Test TV");
  std::string region;
  EXPECT_TRUE(helper->TextSetting("user-region", &region));
  EXPECT_EQ(region, "test");
  for (int i = 0; i < 10; ++i) {
    VVelmoraContentLocation e = VVelmoraContentLocation::Query(entries->GetIndexed(i).get());
    velmora::test::TestXMLCatalog* c = static_cast<velmora::test::TestXMLCatalog*>(e.get());
    const std::string id = std::to_string(i + 1);
    SCOPED_TRACE(id);
    EXPECT_EQ(S(c->GetLocationID()), "tv2\\" + id);
    EXPECT_EQ(S(c->GetLogoURL()), base + "/logos/" + id + ".png");
    EXPECT_EQ(S(c->GetThumbnailURL()), base + "/thumbs/" + id + ".png");
    EXPECT_EQ(c->GetLocationType(), i == 6 ? kXMLLocationFolder : kXMLLocationChannel);
    if (i >= 5 && i < 8) continue;  // the live channels
    EXPECT_EQ(S(c->GetGuideURL()), base + "/tv/guide.xml?ch=" + id);
    EXPECT_EQ(S(c->GetFullURL()).rfind("xttp", 0), 0u);
    EXPECT_EQ(S(c->GetPreviewURL(false)).rfind("xttpt://", 0), 0u);
    EXPECT_EQ(c->GetReaction(eFieldInfoButton), kReactionEnter);
    VVelmoraMobileTVProgramDay now = c->GetCurrentProgram();
    ASSERT_TRUE(now);
    ASSERT_GE(now->GetNumItems(), 1);
    int64_t start = 0, end = 0;
    now->GetItem(0, &start, &end, nullptr);
    EXPECT_LT(start, kNow + 1800000);
    EXPECT_GT(end, kNow - 1800000);
  }

  // The video-on-demand catalog's root document.
  VVelmoraXMLTag vod = Fetch(base + "/catalog/index?id=vod");
  ASSERT_TRUE(vod);
  Var<velmora::test::TestXMLCatalog> catalog(VelmoraNew<velmora::test::TestXMLCatalog>());
  VSmartBank vodMacros(VelmoraCreate);
  VSmartArray folders = catalog->LoadTag(vod, vodMacros, helper);
  ASSERT_TRUE(folders);
  EXPECT_GE(folders->Count(), 1);

  // Channel 1's guide: three TV days, each opening at 05:00 local time.
  VVelmoraXMLTag guideDoc = Fetch(base + "/tv/guide.xml?ch=1");
  ASSERT_TRUE(guideDoc);
  VVelmoraMobileTVProgram guide(VelmoraCreate);
  ASSERT_EQ(guide->LoadFromXML(guideDoc), 0);
  VSmartTArray<VVelmoraMobileTVProgramDay> days = guide->GetDays();
  ASSERT_EQ(days->Count(), 3);
  const int64_t shift = CVelmoraTVProgram::TVDayShift();
  int64_t previous = -1;
  for (int d = 0; d < 3; ++d) {
    VVelmoraMobileTVProgramDay day = days->TGetIndexed(d);
    ASSERT_GT(day->GetNumItems(), 0);
    EXPECT_EQ(day->GetDate(), day->GetStart() - 18000000);
    // Every programme of a day starts within the same 05:00-to-05:00 span.
    const int64_t number = (day->GetStart() + shift) / 86400000;
    EXPECT_GT(number, previous) << d;
    previous = number;
    for (int i = 0; i < day->GetNumItems(); ++i) {
      int64_t start = 0;
      day->GetItem(i, &start, nullptr, nullptr);
      EXPECT_EQ((start + shift) / 86400000, number) << d << " " << i;
    }
  }
  // The service's table starts the first day at 05:00 with its first programme.
  VVelmoraMobileTVProgramDay first = days->TGetIndexed(0);
  VUString title;
  first->GetItem(0, nullptr, nullptr, &title);
  EXPECT_EQ((first->GetStart() + shift) % 86400000, 0);
  EXPECT_EQ(S(title), "Morning News");
}

}  // namespace
