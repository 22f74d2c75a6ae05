// The playback controller over the engine's real chain (the file settings manager is
// still a fake): many create/open/destroy cycles, an MP4 served by nginx on loopback,
// a missing file, a refused port, a close while the peer holds back its reply, and many
// seeks on a playing file.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "tests/Engine/Velmora2Mobile/Player/PlayerTestKit.h"
#include "tests/support/CodecFixtures.h"
#include "tests/support/HttpScriptPeer.h"
#include "tests/support/MachineRequirements.h"
#include "tests/support/NginxServer.h"

// SDL keeps what its audio subsystem's first start allocates until SDL_Quit, which
// nothing in a test process calls.
extern "C" const char* __lsan_default_suppressions() { return "leak:libSDL2\nleak:libfontconfig.so\n"; }

namespace velmora::test {
namespace {

// A loopback port nobody listens on.
int RefusedPort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

class RealChain : public RegistryTest {
 protected:
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", (std::filesystem::temp_directory_path() / ("velmora-play-" + std::to_string(getpid()) + ".raw")).c_str(), 1);
    RegistryTest::SetUp();
    registry->AddFake<FakeFileSettings>(GID_IVelmoraFileSettingsManager);
    receiver = VelmoraNew<RecordingReceiver>();
    sign = MakeEvent(5).Object();
  }
  void TearDown() override {
    RegistryTest::TearDown();
    std::filesystem::remove(getenv("SDL_DISKAUDIOFILE"));
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
  }
  void ReleaseAll() override {
    play.Release();
    receiver.Release();
    sign.Release();
  }
  void Open(const std::string& url) {
    play = VVelmoraMobilePlay(VelmoraCreate);
    ASSERT_TRUE(play);
    ASSERT_EQ(static_cast<CVelmoraMobilePlay*>(play.get())->MissingModule(), 0u);
    play->SetCallback(receiver.get());
    VSmartArray list = UrlList({url});
    ASSERT_EQ(play->OpenURLs(list.get(), nullptr, sign.Object(), nullptr), 0);
  }
  // The code the source stage itself answers for url.
  static int SourceCode(const std::string& url) {
    VVelmoraMediaTransSourceURLManager source(VelmoraCreate);
    VSmartArray list = UrlList({url});
    const int code = source->OpenURLs(list.get(), nullptr);
    VPlayState::Query(source.Object())->SetPlayState(ePlayStateStopped);
    return code;
  }
  int CantOpenCode() {
    for (auto& e : receiver->Events())
      if (e.id == GID_IVelmoraMediaEvent_CantOpenFile)
        if (auto p = VVelmoraMediaEvent_CantOpenFile::Query(e.event.get())) return p->GetParam();
    return 0;
  }
  typedef Var<IVelmoraPlayStateControl, CVIDTemplate<GID_IVelmoraPlayStateControl>> VPlayState;

  VVelmoraMobilePlay play;
  Var<RecordingReceiver> receiver;
  VVelmoraObject sign;
};

TEST_F(RealChain, CreateOpenDestroyCyclesLeaveNothingBehind) {
  const std::string clip = CodecFixturePath("e2e_avc_aac.mp4");
  ASSERT_FALSE(clip.empty());
  const std::string missing = (std::filesystem::temp_directory_path() / "velmora-no-such-file.mp4").string();
  for (int i = 0; i < 1000; ++i) {
    // Mostly a file that is not there; every 50th the clip, destroyed while it opens or
    // plays.
    VVelmoraMobilePlay p(VelmoraCreate);
    ASSERT_TRUE(p);
    if (i % 2) p->SetCallback(receiver.get());
    VSmartArray list = UrlList({i % 50 == 0 ? clip : missing});
    ASSERT_EQ(p->OpenURLs(list.get(), nullptr, sign.Object(), nullptr), 0);
    if (i % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(i % 100 ? 0 : 300));
  }
  // (Destroyed before the worker came to them, the opens were given up silently.)
  EXPECT_EQ(CountOf(*receiver, GID_IVelmoraMediaEvent_FileOpened), 0);
}

TEST_F(RealChain, AnMP4OverNginxOpensWithTheCallersSign) {
  NginxServer nginx;
  VELMORA_REQUIRE_MACHINE(nginx.problem());
  const std::string clip = CodecFixturePath("e2e_avc_aac.mp4");
  ASSERT_FALSE(clip.empty());
  std::filesystem::copy_file(clip, nginx.root() + "/clip.mp4");
  Open("http://127.0.0.1:" + std::to_string(nginx.port()) + "/clip.mp4");
  ASSERT_TRUE(WaitFor([&] { return Got(*receiver, GID_IVelmoraMediaEvent_FileOpened) ||
                                   Got(*receiver, GID_IVelmoraMediaEvent_CantOpenFile); },
                      20000));
  auto events = receiver->Events();
  ASSERT_GE(events.size(), 2u) << "code " << CantOpenCode();
  EXPECT_EQ(events[0].id, unsigned(GID_IVelmoraMediaEvent_SourceCreated));
  EXPECT_EQ(events[1].id, unsigned(GID_IVelmoraMediaEvent_FileOpened));
  for (auto& e : events) EXPECT_EQ(e.sign.get(), sign.get()) << e.id;
  EXPECT_GT(play->GetTimeDuration(), 0);
  play.Release();
  EXPECT_EQ(CountOf(*receiver, GID_IVelmoraMediaEvent_PlaybackFinished), 1);
}

TEST_F(RealChain, NotFoundAndRefusedGiveTheSourceStagesCode) {
  NginxServer nginx;
  VELMORA_REQUIRE_MACHINE(nginx.problem());
  for (const std::string& url : {"http://127.0.0.1:" + std::to_string(nginx.port()) + "/none.mp4",
                                 "http://127.0.0.1:" + std::to_string(RefusedPort()) + "/a.mp4"}) {
    SCOPED_TRACE(url);
    receiver = VelmoraNew<RecordingReceiver>();
    const int expected = SourceCode(url);
    ASSERT_LT(expected, 0);
    Open(url);
    ASSERT_TRUE(WaitFor([&] { return Got(*receiver, GID_IVelmoraMediaEvent_CantOpenFile); }, 20000));
    EXPECT_EQ(CantOpenCode(), expected);
    EXPECT_FALSE(Got(*receiver, GID_IVelmoraMediaEvent_FileOpened));
    for (auto& e : receiver->Events()) EXPECT_EQ(e.sign.get(), sign.get()) << e.id;
    play.Release();
    EXPECT_FALSE(Got(*receiver, GID_IVelmoraMediaEvent_PlaybackFinished));
  }
}

TEST_F(RealChain, ParallelOpensEachEndWithTheirAnswer) {
  // Several controllers open the same file at once, again and again, and wait as the
  // player does: until IsOpening ends. By then the answer must be there, and it is
  // FileOpened.
  const std::string clip = CodecFixturePath("e2e_avc_sar.mp4");
  ASSERT_FALSE(clip.empty());
  constexpr int kThreads = 4, kRounds = 6;
  std::atomic<int> opened{0};
  std::vector<std::string> faults[kThreads];
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        Var<RecordingReceiver> events = VelmoraNew<RecordingReceiver>();
        VVelmoraMobilePlay p(VelmoraCreate);
        auto* impl = static_cast<CVelmoraMobilePlay*>(p.get());
        p->SetCallback(events.get());
        VSmartArray list = UrlList({clip});
        if (p->OpenURLs(list.get(), nullptr, sign.Object(), nullptr) != 0) {
          faults[t].push_back("OpenURLs refused");
          continue;
        }
        WaitFor([&] { return !impl->IsOpening(); }, 20000);
        if (Got(*events, GID_IVelmoraMediaEvent_FileOpened))
          ++opened;
        else
          faults[t].push_back("round " + std::to_string(round) + ": opening ended with " +
                              (Got(*events, GID_IVelmoraMediaEvent_CantOpenFile) ? "CantOpenFile" : "no answer"));
        p->CloseNow();
      }
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t)
    for (const std::string& f : faults[t]) ADD_FAILURE() << "thread " << t << ": " << f;
  EXPECT_EQ(opened, kThreads * kRounds);
}

TEST_F(RealChain, ManySeeksKeepPlayingAndNeverFinishThePlayback) {
  // Back and forth on a 10 s clip: every seek must lead to playback from the new place
  // (the clock moves past it) and none may end the list.
  const std::string clip = CodecFixturePath("e2e_flash_beep.mp4");
  ASSERT_FALSE(clip.empty());
  Open(clip);
  ASSERT_TRUE(WaitFor([&] { return Got(*receiver, GID_IVelmoraMediaEvent_FileOpened); }, 20000));
  constexpr int64_t kSecond = 10000000;
  const int64_t targets[] = {6 * kSecond, 1 * kSecond, 8 * kSecond, 3 * kSecond, 0, 7 * kSecond};
  for (int i = 0; i < 24; ++i) {
    const int64_t target = targets[i % 6];
    SCOPED_TRACE("seek " + std::to_string(i) + " to " + std::to_string(target / 10000) + " ms");
    std::this_thread::sleep_for(std::chrono::milliseconds(50 + 37 * (i % 7)));
    ASSERT_EQ(play->SetTimePosition(target, 0), 0);
    ASSERT_TRUE(WaitFor([&] { return play->GetTimePosition() > target + kSecond / 10; }, 5000))
        << "the clock stands at " << play->GetTimePosition() / 10000 << " ms; state " << int(play->GetPlayState())
        << ", finished " << CountOf(*receiver, GID_IVelmoraMediaEvent_PlaybackFinished) << ", data finished "
        << static_cast<CVelmoraMobilePlay*>(play.get())->IsDataFinished();
    ASSERT_EQ(CountOf(*receiver, GID_IVelmoraMediaEvent_PlaybackFinished), 0);
  }
  EXPECT_EQ(play->GetPlayState(), ePlayStatePlaying);
}

TEST_F(RealChain, TheDiagnosticTextOfAPlayingFile) {
  const std::string clip = CodecFixturePath("e2e_avc_aac.mp4");
  ASSERT_FALSE(clip.empty());
  Open(clip);
  ASSERT_TRUE(WaitFor([&] { return Got(*receiver, GID_IVelmoraMediaEvent_FileOpened); }, 20000));
  ASSERT_TRUE(WaitFor([&] { return play->GetTimePosition() > 3000000; }, 5000));
  // Each section of the chain, in order, for the sound this headless chain plays (no
  // window: the video stream stays unconnected); every line ends with CR LF.
  const std::u16string text(UView(play->DebugStatistics().get()));
  const char16_t* sections[] = {u"===============\r\n", u"Sources:\r\n",        u"e2e_avc_aac.mp4\r\n",
                                u"Buffers:\r\n",         u"Decoders:\r\n",       u"Converter:\r\n",
                                u"Playback Manager:Playing\r\n", u"time (", u"/ 00:00:04 (4023)\r\n",
                                u"\t0.Audio:",           u"Filter Managers:\r\n", u"Renderers: ",
                                u"MediaAudioRendererManager\r\n", u"OSD: \r\n"};
  size_t at = 0;
  for (const char16_t* section : sections) {
    const size_t found = text.find(section, at);
    ASSERT_NE(found, std::u16string::npos) << U16ToUtf8ForPrint(section) << " after " << at << " in\n"
                                           << U16ToUtf8ForPrint(text);
    at = found;
  }
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == u'\n') {
      EXPECT_TRUE(i > 0 && text[i - 1] == u'\r') << "a bare line feed at " << i;
    }
}

// What a window's thread asks of the controller (pointer actions, the playback page's
// properties and statistics, the OSD's volume and play state) while the open waits for a
// server: a file whose answer never comes or stops after its first bytes (the file
// system's download reads it whole in the open), a live stream whose answer never comes.
// The peer holds each for 30 s: every call is answered long before, none waits for the open.
TEST_F(RealChain, TheWindowsCallsDoNotWaitForAnOpenThatWaitsForTheServer) {
  HttpScriptPeer peer;
  ASSERT_TRUE(peer.ok());
  for (const std::string& url : {peer.Url("/stallhead"), peer.Url("/stall"), peer.Url("/stallhead", "xttp")}) {
    SCOPED_TRACE(url);
    receiver = VelmoraNew<RecordingReceiver>();
    const int asked = peer.Requests();
    Open(url);
    // The request is the peer's: the open waits for its answer from here on.
    ASSERT_TRUE(WaitFor([&] { return peer.Requests() > asked; }, 20000));
    std::string slow;
    auto timed = [&](const char* name, const std::function<void()>& call) {
      const auto before = std::chrono::steady_clock::now();
      call();
      const auto took = std::chrono::steady_clock::now() - before;
      if (took > std::chrono::seconds(5))
        slow += std::string(name) + " took " +
                std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()) + " ms\n";
    };
    const SPoint at{320, 200};
    timed("the cursor's probe", [&] { play->OnAction(at, SInterAction(6, 0)); });
    timed("a pointer's move", [&] { play->OnAction(at, SInterAction(1, 0)); });
    timed("a press", [&] { play->OnAction(at, SInterAction(3, 1)); });
    timed("a release", [&] { play->OnAction(at, SInterAction(4, 1)); });
    timed("a navigation key", [&] { play->OnAction(at, SInterAction(7, 0x80)); });
    timed("the play state", [&] { play->GetPlayState(); });
    timed("the duration", [&] { play->GetTimeDuration(); });
    timed("the position", [&] { play->GetTimePosition(); });
    timed("the seek capability", [&] { play->GetTimeSeekCapability(); });
    timed("the volume", [&] { play->SetVolume(play->GetVolume() >= 50 ? 40 : 60); });
    timed("the streaming status", [&] {
      int now = 0, need = 0;
      play->GetStreamingStatus(&now, &need);
    });
    timed("the streaming quality", [&] {
      SMediaStreamingQuality quality{};
      play->GetStreamingQuality(&quality);
    });
    timed("the statistics line", [&] { play->MainStatistics(0xffffffffu); });
    timed("the diagnostic text", [&] { play->DebugStatistics(); });
    timed("the audio streams", [&] { play->GetAudioStreams(); });
    timed("the frame rate", [&] { play->GetFPS(); });
    timed("a repaint", [&] { play->ReDraw(SRect{0, 0, 640, 360}); });
    timed("a pause", [&] { play->SetPlayState(ePlayStatePaused); });
    EXPECT_EQ(slow, "");
    EXPECT_EQ(play->GetPlayState(), ePlayStateOpening) << "the open did not wait for the peer meanwhile";
    play->CloseNow();
    EXPECT_TRUE(WaitFor([&] { return !static_cast<CVelmoraMobilePlay*>(play.get())->IsOpening(); }, 20000));
    play.Release();
  }
}

TEST_F(RealChain, StartCloseDoesNotWaitForAPeerThatHoldsItsReply) {
  auto peer = std::make_unique<HttpScriptPeer>();
  ASSERT_TRUE(peer->ok());
  Open(peer->Url("/stallhead"));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the worker is in the open
  ASSERT_EQ(play->GetPlayState(), ePlayStateOpening);
  // A close that waited for the open would wait for the peer or the header time-out
  // (10 s): half of it bounds that, not the machine's pace.
  const auto before = std::chrono::steady_clock::now();
  play->SetPlayState(ePlayStateStopped);
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
  EXPECT_EQ(play->GetPlayState(), ePlayStateStopped);
  // The source stage's cancel reaches the download still waiting for the head: the open
  // ends at once (the client would wait a minute), and silently (a close was asked for).
  EXPECT_TRUE(WaitFor([&] { return !static_cast<CVelmoraMobilePlay*>(play.get())->IsOpening(); }, 5000));
  peer.reset();
  ASSERT_TRUE(WaitFor([&] { return !static_cast<CVelmoraMobilePlay*>(play.get())->IsOpening(); }, 10000));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(receiver->Events().empty()) << receiver->Events().front().id;
}

}  // namespace
}  // namespace velmora::test
