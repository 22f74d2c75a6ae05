// A server that stops sending in the middle of a file played over the streaming scheme
// (httpt, the seekable HTTP source behind the document cache): the player shows what
// arrived, says that it waits, answers position and duration from any thread at once,
// closes at once, and when the source gives up (its stall time-out, shortened here) ends
// with the source's code. In process, on the player's whole chain.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "Engine/API/VelmoraSourceResults.h"
#include "Engine/LinuxDesktop/NativeVideoView.h"
#include "Engine/Velmora2Mobile/Player/VelmoraMobilePlay.h"
#include "tests/support/CodecFixtures.h"
#include "tests/support/HttpScriptPeer.h"
#include "tests/support/TestData.h"
#include "tests/support/ToolOutputCache.h"
#include "tests/tools/player_chain/PlayerChainKit.h"

namespace velmora::test {
namespace {

// The share of the file before the byte at which the peer stops sending (about a second
// of the 8-second clips, whose index and cues lie far beyond it, so they open at once).
constexpr double kStallAt = 0.15;
// The source's stall time-out for these tests, in seconds (60 s otherwise): long enough
// for the player to play what came and wait, counted from the last byte.
constexpr const char* kStallSeconds = "5";

// The latest presentation time (s) of a packet of the file's first stream of a kind ('v'
// or 'a') whose bytes lie wholly before byte `at`; -1 when none does.
double ArrivedUpTo(const std::string& path, char kind, int64_t at) {
  const std::string out =
      CachedCommandOutput(std::string("ffprobe -v error -select_streams ") + kind +
                              ":0 -show_entries packet=pts_time,size,pos -of csv=p=0 '" + path + "'",
                          {path});
  double latest = -1, time = 0;
  long long size = 0, pos = 0;
  for (size_t line = 0; line < out.size();) {
    size_t end = out.find('\n', line);
    if (end == std::string::npos) end = out.size();
    if (std::sscanf(out.c_str() + line, "%lf,%lld,%lld", &time, &size, &pos) == 3 && pos + size <= at)
      latest = std::max(latest, time);
    line = end + 1;
  }
  return latest;
}

class StalledSource : public PlayerChainTest {
 protected:
  void SetUp() override {
    PlayerChainTest::SetUp();
    ASSERT_TRUE(PrepareCodecFixtures({"e2e_stall_avc_aac.mp4", "e2e_stall_avc_aac.mkv"}));
    for (const char* name : {"e2e_stall_avc_aac.mp4", "e2e_stall_avc_aac.mkv"})
      ASSERT_EQ(symlink(CodecFixturePath(name).c_str(), media.file(name).c_str()), 0);
    peer = std::make_unique<HttpScriptPeer>(std::vector<std::string>{"--media", media.path()});
    ASSERT_TRUE(peer->ok());
    setenv("VELMORA_HTTP_STALL_SECONDS", kStallSeconds, 1);
  }
  void TearDown() override {
    unsetenv("VELMORA_HTTP_STALL_SECONDS");
    PlayerChainTest::TearDown();
  }
  std::string Url(const std::string& name) const {
    return peer->Url("/media/" + name + "?stall=" + std::to_string(kStallAt), "httpt");
  }
  bool Said(const std::string& prefix) const {
    for (const std::string& l : lines)
      if (l.rfind(prefix, 0) == 0) return true;
    return false;
  }
  // Runs the player until it says that it waits for data (false after `seconds`).
  bool RunUntilWaiting(double seconds) {
    const auto start = std::chrono::steady_clock::now();
    player->Run([&] { return !Said("waiting: for data") && Since(start) < seconds; });
    return Said("waiting: for data");
  }

  ScratchDir media;
  std::unique_ptr<HttpScriptPeer> peer;
};

// While the read waits for the server: what arrived was shown, the controller's position
// and duration answer another thread at once, and the player's loop goes on; then the
// source gives up and the player ends with its code, as a failure.
TEST_F(StalledSource, PositionAndDurationAnswerWhileTheReadWaitsAndTheFailureEndsThePlayback) {
  for (const char* name : {"e2e_stall_avc_aac.mp4", "e2e_stall_avc_aac.mkv"}) {
    SCOPED_TRACE(name);
    NewPlayer();
    const std::string path = CodecFixturePath(name);
    const int64_t stall = int64_t(double(ReadFileBytes(path).size()) * kStallAt);
    const double pictures = ArrivedUpTo(path, 'v', stall), sound = ArrivedUpTo(path, 'a', stall);
    ASSERT_GT(pictures, 0.5);
    ASSERT_GT(sound, 0.5);
    ASSERT_EQ(player->Open(Url(name)), CPlayer::kPlayed) << Lines();
    player->Start();
    ASSERT_TRUE(RunUntilWaiting(30)) << Lines();

    // Another thread asks while the reader waits: each answer comes at once.
    CVelmoraMobilePlay* controller = player->Controller();
    std::future<double> asked = std::async(std::launch::async, [controller] {
      double slowest = 0;
      for (int i = 0; i < 20; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const int64_t position = controller->GetTimePosition(), duration = controller->GetTimeDuration();
        slowest = std::max(slowest, Since(start));
        if (position < 0 || duration <= 0) return -1.0;
      }
      return slowest;
    });
    // The player's loop turns meanwhile (its tick is where the window would repaint).
    int ticks = 0;
    const auto start = std::chrono::steady_clock::now();
    const int status = player->Run([&] {
      ++ticks;
      return asked.wait_for(std::chrono::seconds(0)) != std::future_status::ready || Since(start) < 0.5;
    });
    ASSERT_EQ(asked.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the queries waited" << Lines();
    const double slowest = asked.get();
    EXPECT_GE(slowest, 0) << "no position or duration while waiting";
    EXPECT_LT(slowest, 2.0) << "a query waited for the read";  // it would wait for the source's time-out
    EXPECT_EQ(status, CPlayer::kPlayed) << Lines();  // the tick ended it: still waiting
    EXPECT_GT(ticks, 10);
    // The pictures went on with the sound up to what arrived, but the few that the
    // decoder and the presentation hold back until the next ones (0.2 s: B pictures); the
    // picture on the view numbers itself (25 a second; a busy machine may skip late
    // pictures on the way, never the last).
    const double shown = ShownFrame(player->VideoView()) / 25.0;
    EXPECT_GE(shown, std::min(pictures, sound) - 0.2) << pictures << " s of pictures arrived" << Lines();
    EXPECT_LE(shown, pictures) << Lines();

    // The source gives up after its time-out: a failure with its code, no end of the media.
    const int end = player->Run();
    EXPECT_EQ(end, CPlayer::kCannotOpen) << Lines();
    EXPECT_TRUE(Said("failed: the server stopped sending (code " + std::to_string(kSourceNetworkStalled) + ")"))
        << Lines();
    EXPECT_FALSE(Said("stalled:")) << Lines();
  }
}

// A close while the read waits for the server returns at once (the program ends within a
// second; under the sanitizers on a busy machine the chain's stop may take longer, but
// never the source's minute).
TEST_F(StalledSource, ACloseWhileTheReadWaitsReturnsAtOnce) {
  unsetenv("VELMORA_HTTP_STALL_SECONDS");  // the source would wait its whole minute
  ASSERT_EQ(player->Open(Url("e2e_stall_avc_aac.mp4")), CPlayer::kPlayed) << Lines();
  player->Start();
  ASSERT_TRUE(RunUntilWaiting(30)) << Lines();
  const auto start = std::chrono::steady_clock::now();
  player->Close();
  EXPECT_LT(Since(start), 3.0) << Lines();
}

}  // namespace
}  // namespace velmora::test
