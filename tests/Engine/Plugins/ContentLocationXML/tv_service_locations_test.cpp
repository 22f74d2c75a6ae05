// The playlist location against the local test TV service (tools/testpeers/tv_service.py)
// over https with the throwaway authority of make_test_ca.sh: the eight entries with
// their kinds, names and stream URLs, the programme on air at the service's pinned time,
// and a service that answers in plain http to an https configuration, which gets no
// request through; without a configured service the service hears nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Networking/Tls/TlsContext.h"
#include "Engine/Plugins/ContentLocationXML/ContentLocationTV2.h"
#include "tests/Engine/Plugins/ContentLocationXML/XMLCatalogFixture.h"

namespace {

using velmora::test::ManualDateTime;
using velmora::test::PeerProcess;
using velmora::test::RunCommand;
using velmora::test::S;
using velmora::test::SourceTreePath;
using velmora::test::XMLCatalogTest;

constexpr int64_t kServiceNow = 1780052400000;  // 2026-05-29 11:00 UTC, the service's clock and ours

class TVServiceLocationTest : public XMLCatalogTest {
 public:
  void SetUp() override {
    XMLCatalogTest::SetUp();
    ManualDateTime::Now() = kServiceNow;
    RunCommand("bash '" + SourceTreePath("tools/testpeers/make_test_ca.sh") + "' '" + dir + "/ca' >/dev/null 2>&1");
    velmora::tls::SetTrustFile(dir + "/ca/ca.pem");
  }
  void ReleaseAll() override {
    velmora::tls::SetTrustFile("");
    XMLCatalogTest::ReleaseAll();
  }
  // Starts the service (https with the certificate, or plain http); its port, or 0.
  int Start(std::unique_ptr<PeerProcess>& service, bool tls) {
    std::vector<std::string> args = {"--port", "0", "--no-live", "--max-seconds", "120", "--now",
                                     std::to_string(kServiceNow)};
    if (tls) args.insert(args.end(), {"--tls-cert", dir + "/ca/server.pem", "--tls-key", dir + "/ca/server.key"});
    service = std::make_unique<PeerProcess>("tv_service.py", args);
    const std::string line = service->ReadLine(60000);
    return line.rfind("PORT ", 0) == 0 ? std::atoi(line.c_str() + 5) : 0;
  }
};

TEST_F(TVServiceLocationTest, PlaylistOverHttps) {
  std::unique_ptr<PeerProcess> service;
  const int port = Start(service, true);
  ASSERT_GT(port, 0);
  const std::string base = "https://127.0.0.1:" + std::to_string(port);
  helper->PutDataSetting("service.base", UStrFromUtf8(base.c_str()).Object());
  Var<CContentLocationTV2> tv2(VelmoraNew<CContentLocationTV2>());
  const std::vector<VVelmoraContentLocation> list = List(false, tv2.get());
  ASSERT_EQ(list.size(), 8u);
  struct Expected {
    const char* name;
    int type;
  };
  const Expected expected[] = {{"TV One", kXMLLocationChannel},   {"TV Two", kXMLLocationChannel},
                               {"TV Three", kXMLLocationChannel}, {"TV Four", kXMLLocationChannel},
                               {"TV Five", kXMLLocationChannel},  {"Clip", kXMLLocationChannel},
                               {"Archive", kXMLLocationFolder},   {"Video library", kXMLLocationCatalogLink}};
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(S(list[i]->GetLocationName()), expected[i].name) << i;
    EXPECT_EQ(list[i]->GetLocationType(), expected[i].type) << i;
  }
  EXPECT_EQ(S(list[0]->GetFullURL()).rfind("xttpt://", 0), 0u) << S(list[0]->GetFullURL());
  EXPECT_EQ(S(list[5]->GetFullURL()), base + "/media/clip.mp4");
  EXPECT_EQ(S(list[7]->GetFullURL()), "vod");
  // The first channel has a programme on air at the service's time.
  VVelmoraMobileTVProgramDay day = list[0]->GetCurrentProgram();
  ASSERT_TRUE(day);
  bool onAir = false;
  for (int i = 0; i < day->GetNumItems(); ++i) {
    int64_t start = 0, end = 0;
    day->GetItem(i, &start, &end, nullptr);
    onAir = onAir || (start <= kServiceNow && kServiceNow < end);
  }
  EXPECT_TRUE(onAir);
  EXPECT_TRUE(LogLines("HTTP-Download: " + base + "/tv/playlist.xml").size() == 1u);
}

TEST_F(TVServiceLocationTest, APlainServiceGetsNoRequestFromAnHttpsConfiguration) {
  std::unique_ptr<PeerProcess> service;
  const int port = Start(service, false);
  ASSERT_GT(port, 0);
  helper->PutDataSetting("service.base", UStrFromUtf8(("https://127.0.0.1:" + std::to_string(port)).c_str()).Object());
  Var<CContentLocationTV2> tv2(VelmoraNew<CContentLocationTV2>());
  EXPECT_TRUE(List(false, tv2.get()).empty());
  const std::string stats = RunCommand("curl -s --max-time 10 http://127.0.0.1:" + std::to_string(port) + "/_stats");
  EXPECT_EQ(stats.find("playlist"), std::string::npos) << stats;
}

}  // namespace

namespace {

TEST_F(TVServiceLocationTest, WithoutAConfiguredServiceTheServiceHearsNothing) {
  std::unique_ptr<PeerProcess> service;
  const int port = Start(service, false);
  ASSERT_GT(port, 0);
  Var<CContentLocationTV2> tv2(VelmoraNew<CContentLocationTV2>());
  Var<CContentLocationTV3> tv3(VelmoraNew<CContentLocationTV3>());
  EXPECT_TRUE(List(false, tv2.get()).empty());
  EXPECT_TRUE(List(true, tv2.get()).empty());
  EXPECT_TRUE(List(false, tv3.get()).empty());
  // The service's own counters: no path but the question itself.
  const std::string stats = RunCommand("curl -s --max-time 10 http://127.0.0.1:" + std::to_string(port) + "/_stats");
  const std::string paths = RunCommand(
      "/usr/bin/python3 -c 'import sys, json; print(sorted(p for p in json.loads(sys.argv[1])[\"paths\"] if p != \"/_stats\"))' '" +
      stats + "'");
  EXPECT_EQ(paths, "[]\n") << stats;
  EXPECT_TRUE(LogLines("HTTP-Download").empty());
}

}  // namespace
