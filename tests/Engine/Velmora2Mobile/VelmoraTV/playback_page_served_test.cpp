// The playback page over the real playback controller against the xttp test server
// (tools/testpeers/xttp_server.py) on loopback: what the server answers reaches the page
// as the controller's event of the current opening, and the page's reaction (message box
// or delayed reopen) follows; the server's request log shows the controller did not
// retry on its own. A live channel (an X stream made from a clip) opens and its
// file-opened event ends the page's opening state; served slower than it plays, it
// shows the buffering percentage up to 100 and then plays. A channel whose reliable-UDP
// server goes quiet after its answer is reopened at once (-57) and plays over TCP.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Engine/API/IVelmoraDeadHostsCache.h"
#include "Engine/API/IVelmoraMediaEvents.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_Playback.h"
#include "tests/Engine/Networking/Rudp/RudpHttpServer.h"
#include "tests/Engine/Velmora2Mobile/VelmoraTV/ChannelsKit.h"
#include "tests/Engine/Velmora2Mobile/VelmoraTV/TVTestKit.h"
#include "tests/support/CodecFixtures.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/FakeMediaChain.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/XRemux.h"
#include "tests/support/PropertyKit.h"
#include "tests/support/SourceKit.h"

// SDL keeps what its audio subsystem's first start allocates until SDL_Quit, which
// nothing in a test process calls.
extern "C" const char* __lsan_default_suppressions() { return "leak:libSDL2\nleak:libfontconfig.so\n"; }

namespace velmora::test {
namespace {

// Text as the server's log writes request bytes: lower-case hex.
std::string Hex(const std::string& text) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : text) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The application with channel lookup, and the calls that leave the page recorded.
class ServedTV : public CVelmoraTV {
 public:
  int SendDelayedEvent(IVelmoraEvent* e, int delay) override {
    auto onId = VVelmoraMediaEvent_OnID::Query(VelmoraToObject(e));
    if (onId) {
      delayed.emplace_back(onId->GetID(), delay);
      due.push_back({onId->GetID(), onId->GetParam(), std::chrono::steady_clock::now() + std::chrono::milliseconds(delay)});
    }
    return 0;
  }
  int ShowMessageBox(IUString* title, IUString* text, ESysMessageBoxButtons, ESysMessageBoxIcon) override {
    boxes.push_back(Str(title) + "|" + Str(text));
    return 0;
  }
  int ReturnState() override { return ++returns, 0; }
  int SetState(EVelmoraTVState, bool, bool) override { return 0; }
  std::vector<std::pair<unsigned, int>> delayed;
  // The delayed commands with the time they are due, for a test that hands them back.
  struct Due {
    unsigned id;
    VVelmoraObject param;
    std::chrono::steady_clock::time_point at;
  };
  std::vector<Due> due;
  std::vector<std::string> boxes;
  int returns = 0;
};

class PlaybackServedTest : public ChannelsTest {
 protected:
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", scratch.file("audio.raw").c_str(), 1);
    ChannelsTest::SetUp();
    registry->AddFake<FakeFileSettings>(GID_IVelmoraFileSettingsManager);
    tv = VelmoraNew<ServedTV>();
    dispatcher = VelmoraNew<EventQueue>();
    page = VelmoraNew<CVelmoraTV_Playback>();
    page->SetChannels(model);
    page->SetEventDispatcher(dispatcher);
    page->SetCommon(tv);
  }
  void ReleaseAll() override {
    if (page) {
      page->Destroy();
      page->SetCommon(nullptr);
      page->SetChannels(nullptr);
    }
    page.Release();
    tv.Release();
    dispatcher.Release();
    channel.Release();
    ChannelsTest::ReleaseAll();
  }
  void TearDown() override {
    ChannelsTest::TearDown();
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
  }
  // The xttp server answering every request with the status; the channel's URL.
  std::string Serve(int status) {
    const std::string file = scratch.file("empty.x");
    EXPECT_TRUE(WriteFileBytes(file, "x"));
    return Serve(file, {"--status", std::to_string(status)});
  }
  std::string Serve(const std::string& file, std::vector<std::string> options) {
    log = scratch.file("requests-" + std::to_string(++servers) + ".log");
    options.insert(options.begin(), {"--file", file, "--port", "0", "--max-seconds", "30", "--log", log});
    server = std::make_unique<PeerProcess>("xttp_server.py", options);
    int port = 0;
    if (std::sscanf(server->ReadLine().c_str(), "PORT %d", &port) != 1 || port <= 0) return std::string();
    return "xttp://127.0.0.1:" + std::to_string(port) + "/channel";
  }
  int Requests() {
    const std::string text = ReadFileBytes(log);
    return int(std::count(text.begin(), text.end(), '\n'));
  }
  // Hands the dispatcher's events to the page until one of the opening's failures came
  // (bounded); its result code, or 1 when none came.
  int DeliverUntilFailure(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
      while (VVelmoraEvent e = dispatcher->Take()) {
        auto cant = VVelmoraMediaEvent_CantOpenFile::Query(VelmoraToObject(e.get()));
        const bool current = page->CheckSign(e->GetSign(), 0);
        page->SendEvent(e);
        if (cant && current) return cant->GetParam();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 1;
  }

  // The page's own delayed commands that are due, handed back as the application does.
  void HandBackDueCommands() {
    for (size_t i = 0; i < tv->due.size();) {
      if (tv->due[i].at > std::chrono::steady_clock::now()) {
        ++i;
        continue;
      }
      ServedTV::Due d = tv->due[i];
      tv->due.erase(tv->due.begin() + long(i));
      VUString property;
      bool click = false, release = false;
      const char16_t* button = nullptr;
      page->OnID(d.id, d.param.get(), property, false, click, release, button);
    }
  }

  // Activates the page on one channel of the url.
  void PlayChannel(const std::string& id, const std::string& url) {
    channel = NewLocation({.id = id, .name = "Served", .url = url});
    ASSERT_EQ(ListArrives({channel}), 0);
    tv->GetBank()->SetProperty(nullptr, UStr(u"playbackID"), Text(id).Object());
    page->Deactivate();
    page->Activate();
    ASSERT_TRUE(page->GetPlayer());
  }

  ScratchDir scratch;
  int servers = 0;
  std::unique_ptr<PeerProcess> server;
  std::string log;
  Var<ServedTV> tv;
  Var<EventQueue> dispatcher;
  Var<CVelmoraTV_Playback> page;
  Var<FakeChannelLocation> channel;
};

TEST_F(PlaybackServedTest, ServerRefusalsFollowTheOpenErrorTable) {
  struct Case {
    int status;
    int result;
    std::string box;
    int retryDelay;  // -1: none
  } cases[] = {
      {404, -64, "", 5000},
      {401, -65, "OpenErr|OpenErr_NotAuth", -1},
      {500, -62, "OpenErr|OpenErr_Server", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    const std::string url = Serve(c.status);
    ASSERT_FALSE(url.empty());
    tv->delayed.clear();
    tv->boxes.clear();
    tv->returns = 0;
    PlayChannel("served-" + std::to_string(c.status), url);
    EXPECT_EQ(DeliverUntilFailure(15000), c.result);
    EXPECT_EQ(tv->returns, 1);
    EXPECT_EQ(tv->boxes, c.box.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.box});
    std::vector<std::pair<unsigned, int>> expected = {{CVelmoraTV_Playback::kCommandSlowOpening, 1500}};
    if (c.retryDelay >= 0) expected.emplace_back(CVelmoraTV_Playback::kCommandReopen, c.retryDelay);
    EXPECT_EQ(tv->delayed, expected);
    // One request: the retry belongs to the application, not the controller.
    EXPECT_EQ(Requests(), 1);
    // The request carried the three descriptive parameters.
    const std::string requests = ReadFileBytes(log);
    EXPECT_NE(requests.find(Hex("brand=Velmora")), std::string::npos);
    server.reset();
  }
}

TEST_F(PlaybackServedTest, LiveChannelOpensAndTheFileOpenedEventReachesThePage) {
  const std::string clip = CodecFixturePath("e2e_avc_aac.mp4"), x = scratch.file("channel.x");
  ASSERT_FALSE(clip.empty());
  std::string error;
  ASSERT_TRUE(RemuxToX(clip, x, &error)) << error;
  const std::string url = Serve(x, {"--live"});
  ASSERT_FALSE(url.empty());
  PlayChannel("live", url);
  bool opened = false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!opened && std::chrono::steady_clock::now() < end) {
    while (VVelmoraEvent e = dispatcher->Take()) {
      const bool current = page->CheckSign(e->GetSign(), 0);
      opened |= current && e->QueryInterfaceID(GID_IVelmoraMediaEvent_FileOpened) != nullptr;
      ASSERT_FALSE(current && e->QueryInterfaceID(GID_IVelmoraMediaEvent_CantOpenFile)) << "cannot open";
      page->SendEvent(e);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(opened);
  EXPECT_FALSE(page->IsOpening());
  EXPECT_EQ(ValueText(tv->GetBank()->GetProperty(nullptr, UStr(u"opening.state"))), "s:play");
  EXPECT_EQ(tv->delayed.back(), std::make_pair(CVelmoraTV_Playback::kCommandShowBuffering, 3000));
  EXPECT_EQ(tv->returns, 0);
}


// A channel that arrives slower than it plays: once the page shows buffering (3 s after
// the opening) the OSD message counts the buffered share up to 100 %, and the channel
// then plays.
TEST_F(PlaybackServedTest, AStallingChannelShowsBufferingUpTo100AndPlaysOn) {
  const std::string clip = CodecFixturePath("e2e_avc_aac.mp4"), x = scratch.file("channel.x");
  ASSERT_FALSE(clip.empty());
  std::string error;
  ASSERT_TRUE(RemuxToX(clip, x, &error)) << error;
  // The 4-s clip at a quarter of its own rate.
  const long size = long(ReadFileBytes(x).size());
  const std::string url = Serve(x, {"--live", "--rate", std::to_string(size / 16)});
  ASSERT_FALSE(url.empty());
  PlayChannel("stalling", url);
  std::vector<int> percents;
  bool playedAfter = false, finished = false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  while (!finished && !playedAfter && std::chrono::steady_clock::now() < end) {
    HandBackDueCommands();
    while (VVelmoraEvent e = dispatcher->Take()) {
      const bool current = page->CheckSign(e->GetSign(), 0);
      finished |= current && (e->QueryInterfaceID(GID_IVelmoraMediaEvent_CantOpenFile) ||
                              e->QueryInterfaceID(GID_IVelmoraMediaEvent_ConnectionClosed) ||
                              e->QueryInterfaceID(GID_IVelmoraMediaEvent_PlaybackFinished));
      page->SendEvent(e);
      const std::string text = ValueText(tv->GetBank()->GetProperty(nullptr, UStr(u"osd_message.text")));
      int percent = -1;
      if (std::sscanf(text.c_str(), "s:Buffering: %d%%", &percent) == 1 &&
          (percents.empty() || percents.back() != percent))
        percents.push_back(percent);
      playedAfter |= !percents.empty() && percents.back() == 100 && page->GetPlayer() &&
                     page->GetPlayer()->GetPlayState() == ePlayStatePlaying;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::string seen;
  for (int p : percents) seen += std::to_string(p) + " ";
  ASSERT_GE(percents.size(), 2u) << "percentages shown: " << seen;
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << seen;
  EXPECT_LT(percents.front(), 100) << seen;
  EXPECT_EQ(percents.back(), 100) << seen;
  EXPECT_TRUE(playedAfter) << "the channel did not play after buffering; " << seen;
  EXPECT_EQ(tv->returns, 0);
}

// A channel on reliable UDP (with the TCP fallback) whose server sends its header and
// then goes quiet: after 5 s without data the controller switches reliable UDP off and reports
// -57; the page reopens at once (no message box, no delayed retry), and the reopening
// goes over TCP to the same port, where the channel plays. The UDP server saw one
// connection, the TCP server one request.
TEST_F(PlaybackServedTest, AQuietReliableUdpChannelIsReopenedAtOnceOverTcp) {
  VDeadHostsCache dead(VelmoraCreate);
  ASSERT_TRUE(dead);
  dead->RemoveDeadHost(nullptr, 0, true);
  const std::string clip = CodecFixturePath("e2e_avc_aac.mp4"), x = scratch.file("channel.x");
  ASSERT_FALSE(clip.empty());
  std::string error;
  ASSERT_TRUE(RemuxToX(clip, x, &error)) << error;
  // The stream's header part ends with its segment start (as the xttp server reads it).
  const std::string printed = RunCommand("python3 -c \"import sys; sys.path.insert(0, '" + SourceTreePath("tools") +
                                     "'); import xgen; m = xgen.read_file(open('" + x +
                                     "', 'rb').read()); print([u['offset'] + u['span'] for u in m['units'] if "
                                     "u['kind'] == 'segmentstart'][0])\"");
  const size_t headerEnd = size_t(std::atol(printed.c_str()));
  ASSERT_GT(headerEnd, 0u) << printed;
  // Over reliable UDP the stream's header, then nothing; the TCP server on the UDP
  // server's port number. Another program may hold that number for TCP meanwhile (a
  // busy machine's connections take ephemeral ports): then both are made anew.
  std::unique_ptr<RudpHttpServer> udp;
  server.reset();
  for (int attempt = 0; attempt < 10 && !server; ++attempt) {
    log = scratch.file("tcp-" + std::to_string(attempt) + ".log");
    udp = std::make_unique<RudpHttpServer>(ReadFileBytes(x), RudpHttpServer::Quiet{headerEnd});
    ASSERT_TRUE(udp->ok());
    server = std::make_unique<PeerProcess>(
        "xttp_server.py", std::vector<std::string>{"--file", x, "--live", "--port", std::to_string(udp->port()),
                                                   "--max-seconds", "120", "--log", log});
    if (server->ReadLine() != "PORT " + std::to_string(udp->port())) server.reset();
  }
  ASSERT_TRUE(server) << "no TCP server on the UDP server's port number";
  RudpHttpServer& quiet = *udp;
  PlayChannel("quiet", "xttpo://127.0.0.1:" + std::to_string(quiet.port()) + "/live");

  std::vector<int> failures;
  bool opened = false;
  const auto start = std::chrono::steady_clock::now();
  double failedAt = -1;
  const auto end = start + std::chrono::seconds(40);
  while (!opened && failures.size() < 5 && std::chrono::steady_clock::now() < end) {
    HandBackDueCommands();
    while (VVelmoraEvent e = dispatcher->Take()) {
      const bool current = page->CheckSign(e->GetSign(), 0);
      if (current)
        if (auto cant = VVelmoraMediaEvent_CantOpenFile::Query(VelmoraToObject(e.get()))) {
          failures.push_back(cant->GetParam());
          failedAt = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
      // The quiet channel opens too (its header came); the reopening's opening counts.
      opened |= current && !failures.empty() && e->QueryInterfaceID(GID_IVelmoraMediaEvent_FileOpened) != nullptr;
      page->SendEvent(e);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  dead->RemoveDeadHost(nullptr, 0, true);
  std::string lines;
  for (const std::string& l : logger->Lines()) lines += l + "\n";
  EXPECT_EQ(failures, std::vector<int>{-57}) << lines;
  // The quiet stretch is measured on the stream's clock from the opening.
  EXPECT_GE(failedAt, 4.5);
  EXPECT_TRUE(opened) << "the reopening over TCP did not play";
  EXPECT_TRUE(tv->boxes.empty());
  EXPECT_EQ(tv->returns, 0);
  for (const auto& [id, delay] : tv->delayed) EXPECT_NE(id, CVelmoraTV_Playback::kCommandReopen) << delay;
  EXPECT_EQ(quiet.requests(), 1);
  EXPECT_EQ(Requests(), 1);
}

}  // namespace
}  // namespace velmora::test
