// The playlist location against the local test TV service (tools/testpeers/tv_service.py)
// over https with the throwaway authority of make_test_ca.sh: the ten entries with
// their kinds, names and stream URLs, the programme on air at the service's pinned time,
// and a service that answers in plain http to an https configuration, which gets no
// request through; without a configured service the service hears nothing. Downloads
// against a service that misbehaves: stalled logos, a playlist of 215 MiB, a playlist
// redirected to plain http, and a stored playlist of a service that has moved. The
// timings the tests bound are printed, not judged. A playlist whose server the client
// refuses (the certificates of make_test_ca.sh, plain http on the https port) says why in
// the log and to the application, asks each address once per load, and is asked for
// again only as the back-off allows (a minute on the test's clock, the refused handshakes
// counted by the service). Redirects of the service's documents against the scripted
// server: each hop passes the host rule of the first address.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "Engine/API/IVelmoraMediaEvents.h"
#include "Engine/Networking/Tls/TlsContext.h"
#include "Engine/Plugins/ContentLocationXML/ContentLocationTV2.h"
#include "tests/Engine/Plugins/ContentLocationXML/XMLCatalogFixture.h"
#include "tests/support/HttpScriptPeer.h"
#include "tests/support/WaitFor.h"

namespace {

using velmora::test::kHangBoundMs;
using velmora::test::ManualDateTime;
using velmora::test::PeerProcess;
using velmora::test::RunCommand;
using velmora::test::S;
using velmora::test::SourceTreePath;
using velmora::test::WaitFor;
using velmora::test::XMLCatalogTest;

constexpr int64_t kServiceNow = 1780052400000;  // 2026-05-29 11:00 UTC, the service's clock and ours
// The entries of the service's playlist (tv_fixtures/playlist.xml).
constexpr size_t kEntries = 10;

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
  int Start(std::unique_ptr<PeerProcess>& service, bool tls, const std::vector<std::string>& more = {}) {
    return StartWith(service, tls ? "server.pem" : "plain", more);
  }
  // The same with another of the authority's certificates ("plain": http).
  int StartWith(std::unique_ptr<PeerProcess>& service, const std::string& certificate,
                const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = {"--port", "0", "--no-live", "--max-seconds", "120", "--now",
                                     std::to_string(kServiceNow)};
    if (certificate != "plain")
      args.insert(args.end(), {"--tls-cert", dir + "/ca/" + certificate, "--tls-key", dir + "/ca/server.key"});
    args.insert(args.end(), more.begin(), more.end());
    service = std::make_unique<PeerProcess>("tv_service.py", args);
    const std::string line = service->ReadLineAfterProgress();
    return line.rfind("PORT ", 0) == 0 ? std::atoi(line.c_str() + 5) : 0;
  }
  // Starts the https service and configures it; its base URL, or empty.
  std::string StartConfigured(std::unique_ptr<PeerProcess>& service, const std::vector<std::string>& more = {}) {
    const int port = Start(service, true, more);
    if (port <= 0) return {};
    base = "https://127.0.0.1:" + std::to_string(port);
    helper->PutDataSetting("service.base", UStrFromUtf8(base.c_str()).Object());
    return base;
  }
  std::string Curl(const std::string& path) {
    return RunCommand("curl -s --max-time 10 --cacert '" + dir + "/ca/ca.pem' '" + base + path + "'");
  }
  // A number of the service's stats: paths[key], or the first element of the list key.
  int Stat(const std::string& key) {
    const std::string stats = Curl("/_stats");
    const std::string out = RunCommand(
        "/usr/bin/python3 -c 'import sys, json; d = json.loads(sys.argv[1]); k = sys.argv[2]; "
        "v = d[k][0] if k in d and d[k] else d[\"paths\"].get(k, 0); print(v)' '" +
        stats + "' '" + key + "'");
    return std::atoi(out.c_str());
  }
  // Waits (real time, a hang's bound) until Stat(key) reaches at least n; the last value.
  int WaitForStat(const std::string& key, int n) {
    int v = 0;
    WaitFor([&] { return (v = Stat(key)) >= n; }, kHangBoundMs, 100);
    return v;
  }
  static int64_t MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  }
  std::string base;
  void UseService(int port) {
    helper->PutDataSetting("service.base",
                           UStrFromUtf8(("https://127.0.0.1:" + std::to_string(port)).c_str()).Object());
  }
  // A counter of the service's own (the question itself counts as a connection); its
  // certificate is not checked for this.
  static int Counter(int port, bool tls, const std::string& name) {
    const std::string json = RunCommand(std::string("curl -sk --max-time 10 ") + (tls ? "https" : "http") +
                                        "://127.0.0.1:" + std::to_string(port) + "/_stats");
    const std::string needle = "\"" + name + "\": ";
    const size_t at = json.find(needle);
    return at == std::string::npos ? 0 : std::atoi(json.c_str() + at + needle.size());
  }
  // The log's last line on the next attempt ("" when none).
  std::string LastRetry() {
    const std::vector<std::string> lines = LogLines("Playlist: next try in ");
    return lines.empty() ? std::string() : lines.back();
  }
  // The playlist's reports through the helper: "870 <why>" or "871".
  std::vector<std::string> Reports() {
    std::vector<std::string> out;
    for (const VVelmoraEvent& e : helper->Events()) {
      VVelmoraMediaEvent_OnID command = VVelmoraMediaEvent_OnID::Query(e.get());
      if (!command || (command->GetID() != kLocationEventListFailed && command->GetID() != kLocationEventListRestored))
        continue;
      VUString why = VUString::Query(command->GetParam().get());
      out.push_back(std::to_string(command->GetID()) + (why ? " " + S(why) : std::string()));
    }
    return out;
  }
};

TEST_F(TVServiceLocationTest, ARefusedServerIsToldWithItsReasonOncePerLoad) {
  const struct {
    const char* certificate;
    const char* why;
  } rows[] = {
      {"expired.pem", "The server's certificate has expired"},
      {"notyet.pem", "The server's certificate is not valid yet"},
      {"otherhost.pem", "The server's certificate is for another host"},
      {"selfsigned.pem", "The server's certificate is not from a trusted authority"},
      {"plain", "The server does not speak TLS"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.certificate);
    std::unique_ptr<PeerProcess> service;
    const int port = StartWith(service, row.certificate);
    ASSERT_GT(port, 0);
    helper = VelmoraNew<velmora::test::FakeLocationHelper>();
    UseService(port);
    logger->ClearLines();
    Var<CContentLocationTV2> tv2(VelmoraNew<CContentLocationTV2>());
    EXPECT_TRUE(List(false, tv2.get()).empty());
    EXPECT_EQ(LogLines("Playlist: Not downloaded: "),
              std::vector<std::string>{std::string("Playlist: Not downloaded: ") + row.why});
    EXPECT_EQ(LogLines("Playlist: Download Failed").size(), 1u);
    EXPECT_EQ(Reports(), std::vector<std::string>{std::string("870 ") + row.why});
    // The service configured once is four addresses alike: one connection, and the question.
    EXPECT_EQ(Counter(port, std::string(row.certificate) != "plain", "connections"), 2);
  }
}

// Attempts at a refused server in the background over a minute of the system clock:
// the notificator asks for the list again 2, 4, 8, 16 s ... after each failure; a list
// that loads starts the waits again.
TEST_F(TVServiceLocationTest, ARefusedServerIsAskedAgainLessAndLessOften) {
  std::unique_ptr<PeerProcess> refused, good;
  const int bad = StartWith(refused, "expired.pem");
  const int fine = StartWith(good, "server.pem");
  ASSERT_GT(bad, 0);
  ASSERT_GT(fine, 0);
  UseService(bad);
  Var<CContentLocationTV2> tv2(VelmoraNew<CContentLocationTV2>());
  EXPECT_TRUE(List(false, tv2.get()).empty());
  VFolderNotificator notificator = tv2->GetNotificator();
  std::vector<int> attempts = {0};
  for (int second = 1; second <= 60; ++second) {
    Advance(1000);
    VSmartArray changes = notificator ? notificator->CheckChanges() : VSmartArray(nullptr);
    if (!changes || changes->Count() > 0) continue;
    attempts.push_back(second);
    EXPECT_TRUE(List(false, tv2.get()).empty());
    notificator = tv2->GetNotificator();
  }
  EXPECT_EQ(attempts, (std::vector<int>{0, 2, 6, 14, 30}));
  EXPECT_EQ(Counter(bad, true, "handshakes_refused"), 5) << "one handshake an attempt";
  EXPECT_EQ(LastRetry(), "Playlist: next try in 32 s");

  // The service is good again: the list loads (told once), and the next failure waits 2 s.
  UseService(fine);
  EXPECT_EQ(List(false, tv2.get()).size(), kEntries);
  EXPECT_EQ(List(false, tv2.get()).size(), kEntries);
  notificator = tv2->GetNotificator();
  EXPECT_FALSE(notificator->CheckChanges()) << "a fresh list asks for nothing";
  std::vector<std::string> reports = Reports();
  ASSERT_GE(reports.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(reports.begin() + 5, reports.end()), std::vector<std::string>{"871"});
  UseService(bad);
  EXPECT_TRUE(List(false, tv2.get()).empty());
  EXPECT_EQ(LastRetry(), "Playlist: next try in 2 s");
}

TEST_F(TVServiceLocationTest, PlaylistOverHttps) {
  std::unique_ptr<PeerProcess> service;
  const int port = Start(service, true);
  ASSERT_GT(port, 0);
  const std::string base = "https://127.0.0.1:" + std::to_string(port);
  helper->PutDataSetting("service.base", UStrFromUtf8(base.c_str()).Object());
  Var<CContentLocationTV2> tv2(VelmoraNew<CContentLocationTV2>());
  const std::vector<VVelmoraContentLocation> list = List(false, tv2.get());
  ASSERT_EQ(list.size(), kEntries);
  struct Expected {
    const char* name;
    int type;
  };
  const Expected expected[] = {{"TV One", kXMLLocationChannel},   {"TV Two", kXMLLocationChannel},
                               {"TV Three", kXMLLocationChannel}, {"TV Four", kXMLLocationChannel},
                               {"TV Five", kXMLLocationChannel},  {"Clip", kXMLLocationChannel},
                               {"Archive", kXMLLocationFolder},   {"Video library", kXMLLocationCatalogLink},
                               {"TV Wide", kXMLLocationChannel},  {"TV Cinema", kXMLLocationChannel}};
  for (size_t i = 0; i < kEntries; ++i) {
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
  EXPECT_EQ(stats.find("/tv/playlist.xml"), std::string::npos) << stats;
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
      "/usr/bin/python3 -c 'import sys, json; print(sorted(p for p in json.loads(sys.argv[1])[\"paths\"] if p not in "
      "(\"/_stats\", \"connections\")))' '" +
      stats + "'");
  EXPECT_EQ(paths, "[]\n") << stats;
  EXPECT_TRUE(LogLines("HTTP-Download").empty());
}

}  // namespace

namespace {

// Two logos that answer 20 bytes of 5000 and then hold their connections: the playlist
// and a guide still arrive while both are stalled (with the file system's client held by
// two abandoned transfers they waited until those timed out), the logos give up after
// their own short limit, their connections are closed as they do, and the entry's
// guide follows its logo at once.
TEST_F(TVServiceLocationTest, StalledLogosHoldNeitherThePlaylistNorTheGuide) {
  std::unique_ptr<PeerProcess> service;
  ASSERT_FALSE(StartConfigured(service).empty());
  Var<CContentLocationTV2> tv2(VelmoraNew<CContentLocationTV2>());
  const std::vector<VVelmoraContentLocation> list = List(false, tv2.get());
  ASSERT_EQ(list.size(), kEntries);
  Curl("/_control?logo=stalled");
  const auto start = std::chrono::steady_clock::now();
  std::atomic<int> logosDone{0};
  std::atomic<int64_t> logoMs[2] = {{0}, {0}};
  std::vector<std::thread> logos;
  for (int i = 0; i < 2; ++i)
    logos.emplace_back([&, i] {
      list[i]->Preload(1, nullptr, helper);
      logoMs[i] = MsSince(start);
      ++logosDone;
    });
  EXPECT_EQ(WaitForStat("/logos/1.png", 1) + WaitForStat("/logos/2.png", 1), 2);

  const auto playlistStart = std::chrono::steady_clock::now();
  const std::vector<VVelmoraContentLocation> again = List(false, tv2.get());
  const int64_t playlistMs = MsSince(playlistStart);
  const auto guideStart = std::chrono::steady_clock::now();
  list[2]->Preload(2, nullptr, helper);
  const int64_t guideMs = MsSince(guideStart);
  EXPECT_EQ(logosDone.load(), 0) << "the playlist and the guide came while both logos were stalled";
  EXPECT_EQ(again.size(), kEntries);
  EXPECT_TRUE(list[2]->GetProgram());
  EXPECT_EQ(Stat("/tv/playlist.xml"), 2);

  for (std::thread& t : logos) t.join();
  EXPECT_FALSE(list[0]->GetLogo(helper));
  // Each abandoned transfer's connection is closed, long before the service's 60 s.
  EXPECT_EQ(WaitForStat("logo_client_gone", 2), 2);
  const int held = Stat("logo_held_ms");
  const auto nextStart = std::chrono::steady_clock::now();
  list[0]->Preload(2, nullptr, helper);
  const int64_t nextGuideMs = MsSince(nextStart);
  EXPECT_TRUE(list[0]->GetProgram());
  std::printf("[ timing ] stalled logos: playlist %lld ms and guide %lld ms while stalled; logos gave up at %lld and "
              "%lld ms (picture limit %d ms), the service held the first for %d ms; the entry's own guide then took "
              "%lld ms\n",
              (long long)playlistMs, (long long)guideMs, (long long)logoMs[0].load(), (long long)logoMs[1].load(),
              kXMLPictureTimeLimitMs, held, (long long)nextGuideMs);
}

// A playlist of 215 MiB over https is cut at the document cap: refused at its announced
// length, or while it arrives when it comes chunked (the service sends little more than
// the cap); the same address is not asked again until the list's next scheduled refresh.
TEST_F(TVServiceLocationTest, AHugePlaylistIsCutAtTheCapAndNotAskedForAgainBeforeTheRefresh) {
  for (const std::string mode : {"huge", "huge_chunked"}) {
    SCOPED_TRACE(mode);
    std::unique_ptr<PeerProcess> service;
    ASSERT_FALSE(StartConfigured(service).empty());
    Curl("/_control?playlist=" + mode);
    logger->ClearLines();
    Var<CContentLocationTV2> tv2(VelmoraNew<CContentLocationTV2>());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(List(false, tv2.get()).empty());
    const int64_t ms = MsSince(start);
    const int sent = WaitForStat("playlist_bytes", 1);
    EXPECT_GT(sent, 0);
    EXPECT_LT(sent, 4 * kXMLDocumentCap) << "the body was taken far past the cap";
    EXPECT_EQ(LogLines("HTTP-Download: too large: ").size(), 1u);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("[ timing ] 215 MiB playlist (%s): refused after %lld ms, %d bytes sent by the service (cap %d), "
                "peak RSS of the test so far %ld MiB\n",
                mode.c_str(), (long long)ms, sent, kXMLDocumentCap, usage.ru_maxrss / 1024);

    // At once and half a minute later: not asked.
    EXPECT_TRUE(List(false, tv2.get()).empty());
    Advance(30000);
    EXPECT_TRUE(List(false, tv2.get()).empty());
    EXPECT_EQ(Stat("/tv/playlist.xml"), 1);
    EXPECT_FALSE(LogLines("HTTP-Download: too large before, not asked again yet: ").empty());
    // At the next refresh (the update interval, 60 s by default) it is.
    Advance(31000);
    EXPECT_TRUE(List(false, tv2.get()).empty());
    EXPECT_EQ(Stat("/tv/playlist.xml"), 2);
  }
}

// The service's documents never follow a redirect from https to plain http: the playlist
// redirected to the same host and port over http is not asked for there.
TEST_F(TVServiceLocationTest, APlaylistRedirectedToPlainHttpIsNotFollowed) {
  std::unique_ptr<PeerProcess> service;
  ASSERT_FALSE(StartConfigured(service, {"--plain-too", "--log", dir + "/service.log"}).empty());
  Curl("/_control?playlist=redirect_plain");
  Var<CContentLocationTV2> tv2(VelmoraNew<CContentLocationTV2>());
  EXPECT_TRUE(List(false, tv2.get()).empty());
  EXPECT_GE(Stat("/tv/playlist.xml"), 1);
  // The plain side of the service answers: the refusal is the client's.
  EXPECT_NE(RunCommand("curl -s --max-time 10 'http" + base.substr(5) + "/_stats'").find("paths"), std::string::npos);
  const std::string log = RunCommand("cat '" + dir + "/service.log'");
  EXPECT_NE(log.find("/tv/playlist.xml 302"), std::string::npos) << log;
  for (const char* plain : {" http GET /tv/playlist.xml", " http POST /tv/playlist.xml"})
    EXPECT_EQ(log.find(plain), std::string::npos) << log;
}

// Every hop of a download for the service's documents passes the rule its first address
// passed, over https (the file system's client) and over http (the seekable source). The
// rule's input is the service's address: for a service on a public address a hop to
// loopback is refused; for a service on loopback the same hop is of the service's own
// kind, as a hop between two public hosts is, and is followed. No https download goes
// on over plain http, pictures included.
TEST_F(TVServiceLocationTest, RedirectHopsOfTheServicesDocumentsPassTheHostRule) {
  velmora::test::HttpScriptPeer tls({"--tls-cert", dir + "/ca/server.pem", "--tls-key", dir + "/ca/server.key"});
  velmora::test::HttpScriptPeer plain;
  ASSERT_TRUE(tls.ok() && plain.ok());
  const std::string publicService = "https://203.0.113.7/tv/playlist.xml";
  const std::string loopbackService = tls.Url("/tv/playlist.xml", "https");
  const std::string file = "/echo";  // the request as the body
  const std::string httpsHop = tls.Url("/redirect?code=302&to=https://127.0.0.1:OTHER" + file, "https");
  const std::string plainHop = plain.Url("/redirect?code=302&to=http://127.0.0.1:OTHER" + file);
  const std::string downgrade = tls.Url("/redirect?code=302&to=" + plain.Url(file), "https");
  struct Row {
    const char* what;
    std::string url, service;
    int cap;
    bool fetched;
  } rows[] = {
      {"https: a hop to loopback for a public service", httpsHop, publicService, kXMLDocumentCap, false},
      {"https: the same hop for a service on loopback", httpsHop, loopbackService, kXMLDocumentCap, true},
      {"https: a picture's hop to plain http", downgrade, loopbackService, kXMLPictureCap, false},
      {"https: a document's hop to plain http", downgrade, loopbackService, kXMLDocumentCap, false},
      {"http: a hop to loopback for a public service", plainHop, publicService, kXMLPictureCap, false},
      {"http: the same hop for a service on loopback", plainHop, loopbackService, kXMLPictureCap, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> data =
        root->DownloadNamed(UStrFromUtf8(row.url.c_str()), row.cap, UStrFromUtf8(row.service.c_str()));
    const std::string body =
        data ? std::string(static_cast<const char*>(data->GetPointer()), size_t(data->GetSize())) : "(none)";
    EXPECT_EQ(body.rfind("GET /echo HTTP/1.1\r\n", 0) == 0, row.fetched) << body;
  }
  // Every refused hop is in the log, named without its query: those of the host rule and
  // the two off https.
  const std::string refused = "HTTP-Download: redirect refused: ";
  EXPECT_EQ(LogLines(refused + "https://127.0.0.1:" + std::to_string(tls.other()) + "/echo").size(), 1u);
  EXPECT_EQ(LogLines(refused + "http://127.0.0.1:" + std::to_string(plain.other()) + "/echo").size(), 1u);
  EXPECT_EQ(LogLines(refused + plain.Url(file)).size(), 2u);
}

// A playlist stored from a service at one address is not used once the configured service
// has moved: the new service is asked at once and every address comes from it.
TEST_F(TVServiceLocationTest, AStoredPlaylistOfAServiceThatMovedIsNotUsed) {
  std::unique_ptr<PeerProcess> first;
  const std::string firstBase = StartConfigured(first);
  ASSERT_FALSE(firstBase.empty());
  Var<CContentLocationTV2> tv2(VelmoraNew<CContentLocationTV2>());
  ASSERT_EQ(List(false, tv2.get()).size(), kEntries);
  // The same service again: the stored playlist serves.
  Var<CContentLocationTV2> again(VelmoraNew<CContentLocationTV2>());
  ASSERT_EQ(List(true, again.get()).size(), kEntries);
  EXPECT_EQ(Stat("/tv/playlist.xml"), 1);
  first.reset();

  std::unique_ptr<PeerProcess> second;
  ASSERT_FALSE(StartConfigured(second).empty());
  ASSERT_NE(base, firstBase);
  logger->ClearLines();
  Var<CContentLocationTV2> moved(VelmoraNew<CContentLocationTV2>());
  const std::vector<VVelmoraContentLocation> list = List(true, moved.get());
  ASSERT_EQ(list.size(), kEntries);
  EXPECT_EQ(Stat("/tv/playlist.xml"), 1);
  EXPECT_EQ(LogLines("Playlist: Stored for another service, not used").size(), 1u);
  EXPECT_EQ(S(list[5]->GetFullURL()), base + "/media/clip.mp4");
  auto* channel = dynamic_cast<CContentLocationXML*>(list[0].get());
  ASSERT_NE(channel, nullptr);
  EXPECT_EQ(S(channel->GetGuideURL()).rfind(base + "/", 0), 0u) << S(channel->GetGuideURL());
  for (const std::string& line : logger->Lines()) EXPECT_EQ(line.find(firstBase), std::string::npos) << line;
}

}  // namespace
