// A live xttp channel on the player's chain in process (tools/testpeers/xttp_server.py on
// loopback): the status line's data part against the splitter's quality record, with a
// sender whose INFO chunks count twice the bytes it sends (tools/testpeers/tv_media.py);
// and a stretch of a numbered channel captured to an X file, read back by xgen and played
// back through the X splitter.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "Engine/API/IVelmoraFileSystem.h"
#include "Engine/API/IVelmoraMediaXSplitter.h"
#include "Engine/API/VelmoraText.h"
#include "Engine/Velmora2Mobile/Player/VelmoraMobilePlay.h"
#include "Engine/LinuxDesktop/NativeVideoView.h"
#include "tests/support/CodecFixtures.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/PlaybackOracle.h"
#include "tests/support/XRemux.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TestData.h"
#include "tests/tools/player_chain/PlayerChainKit.h"

namespace velmora::test {
namespace {

class LiveChannel : public PlayerChainTest {
 protected:
  // Serves a channel made by the service's media script with the given arguments; its URL.
  std::string Serve(const std::string& arguments) {
    const std::string x = dir.file("channel.x");
    if (RunCommand("/usr/bin/python3 '" + SourceTreePath("tools/testpeers/tv_media.py") + "' channel " + arguments +
                   " '" + x + "' && echo ok") != "ok\n")
      return std::string();
    return ServeFile(x);
  }
  std::string ServeFile(const std::string& x) {
    server = std::make_unique<PeerProcess>(
        "xttp_server.py", std::vector<std::string>{"--file", x, "--port", "0", "--max-seconds", "120", "--live"});
    int port = 0;
    if (std::sscanf(server->ReadLine().c_str(), "PORT %d", &port) != 1 || port <= 0) return std::string();
    return "xttp://127.0.0.1:" + std::to_string(port) + "/channel";
  }

  ScratchDir dir;
  std::unique_ptr<PeerProcess> server;
};

TEST_F(LiveChannel, TheDataPartFollowsTheSendersAndTheReceivedCounts) {
  const std::string url = Serve("Info 1 --seconds 10 --info 50");
  ASSERT_FALSE(url.empty());
  ASSERT_EQ(player->Open(url), CPlayer::kPlayed) << Lines();
  player->Start();
  auto start = std::chrono::steady_clock::now();
  player->Run([&] { return player->MediaTime() < 3 * kSecond && Since(start) < 20; });
  ASSERT_GE(player->MediaTime(), 3 * kSecond) << Lines();
  CVelmoraMobilePlay* play = player->Controller();
  // The record between two INFO chunks; the line read while it stood still.
  std::string line, expected;
  SMediaStreamingQuality q{};
  for (int i = 0; i < 20 && (expected.empty() || line != expected); ++i) {
    SMediaStreamingQuality before{}, after{};
    const int answer = play->GetStreamingQuality(&before);
    line = U16ToUtf8ForPrint(UView(play->MainStatistics(2).get()));
    play->GetStreamingQuality(&after);
    if (answer != 0 || std::memcmp(&before, &after, sizeof before) != 0 || before.senderAGrowth <= 0) {
      loop->RunOnce(50);
      continue;
    }
    q = before;
    char text[32];
    std::snprintf(text, sizeof text, "%d%% data ",
                  int((q.bytesGrowth * 100 + q.senderAGrowth / 2) / q.senderAGrowth));
    expected = text;
  }
  ASSERT_FALSE(expected.empty()) << "no quality record from the channel";
  EXPECT_EQ(line, expected);
  // The sender counted twice what it sent.
  EXPECT_NEAR(double(q.bytesGrowth) / double(q.senderAGrowth), 0.5, 0.05);
  // With bit rate and frame rate: three parts at most.
  const std::string all = U16ToUtf8ForPrint(UView(play->MainStatistics(15).get()));
  std::printf("status line: \"%s\"\n", all.c_str());
  EXPECT_NE(all.find("% data "), std::string::npos) << all;
  int parts = 0;
  for (const char* unit : {" kbps ", " fps ", "% data "}) parts += all.find(unit) != std::string::npos;
  EXPECT_GE(parts, 2) << all;
}

TEST_F(LiveChannel, ACapturedStretchHoldsEveryPictureShownMeanwhile) {
  const std::string clip = CodecFixturePath("e2e_seek_avc_aac.mp4");
  ASSERT_FALSE(clip.empty());
  std::string error;
  ASSERT_TRUE(RemuxToX(clip, dir.file("numbered.x"), &error)) << error;
  const std::string url = ServeFile(dir.file("numbered.x"));
  ASSERT_FALSE(url.empty());
  ASSERT_EQ(player->Open(url), CPlayer::kPlayed) << Lines();
  player->Start();
  auto start = std::chrono::steady_clock::now();
  player->Run([&] { return player->MediaTime() < kSecond && Since(start) < 20; });
  CVelmoraMobilePlay* play = player->Controller();
  VFileSystem fs(VelmoraCreate);
  ASSERT_TRUE(fs);
  const std::string captured = dir.file("captured.x");
  {
    Var<IVelmoraDestStream, CVIDTemplate<GID_IVelmoraDestStream>> out =
        fs->CreateDestStream(UStrFromUtf8(captured.c_str()), 3);
    ASSERT_TRUE(out);
    ASSERT_EQ(play->StartCapturing(out.get(), nullptr, false), 0);
    // The pictures shown while capturing.
    std::vector<int> shown;
    int seen = player->VideoView()->presentations();
    start = std::chrono::steady_clock::now();
    player->Run([&] {
      CNativeVideoView* view = player->VideoView();
      if (view->presentations() != seen) {
        seen = view->presentations();
        shown.push_back(ShownFrame(view));
      }
      return Since(start) < 2;
    });
    EXPECT_EQ(play->StopCapturing(), 0);
    player.reset();
    ASSERT_GT(shown.size(), 10u);
    // xgen's reading of the file: the video pictures' times (stream 0), every 40 ms from
    // the first on, none missing.
    const std::string times = RunCommand(
        "cd '" + SourceTreePath("tools") + "' && /usr/bin/python3 -c 'import sys, xgen; "
        "m = xgen.read_file(open(sys.argv[1], \"rb\").read(), strict=True); "
        "t = sorted(u[\"time\"] for u in m[\"units\"] if u[\"kind\"] == \"packet\" and u[\"stream\"] == 0); "
        "print(len(t), t[-1] - t[0] == 400000 * (len(t) - 1) if t else False)' '" +
        captured + "'");
    int pictures = 0;
    char contiguous[8] = {};
    ASSERT_EQ(std::sscanf(times.c_str(), "%d %7s", &pictures, contiguous), 2) << times;
    EXPECT_STREQ(contiguous, "True") << times;
    EXPECT_GE(pictures, int(shown.size()) - 2) << times;

    // Played back through the X splitter: every picture shown while capturing is there
    // (but those at the stretch's two edges, which the chain held or had shown already).
    NewPlayer();
    ASSERT_EQ(player->Open(captured), CPlayer::kPlayed) << Lines();
    player->Start();
    std::set<int> replayed;
    seen = player->VideoView()->presentations();
    player->Run([&] {
      CNativeVideoView* view = player->VideoView();
      if (view->presentations() != seen) {
        seen = view->presentations();
        replayed.insert(ShownFrame(view));
      }
      return true;
    });
    // The capture begins at the first key picture it meets, which the H.264 module does
    // not show after its reset; from the picture after it on, every one shown while
    // capturing (but the last few, still in the chain when it stopped) is in the file.
    int key = -1;
    for (int k : KeyPictures(clip))
      if (key < 0 && k >= shown.front()) key = k;
    ASSERT_GE(key, 0);
    int compared = 0;
    for (size_t i = 0; i + 3 < shown.size(); ++i)
      if (shown[i] > key) {
        ++compared;
        EXPECT_EQ(replayed.count(shown[i]), 1u) << "picture " << shown[i] << " of " << ::testing::PrintToString(replayed);
      }
    EXPECT_GT(compared, 10);
  }
}

}  // namespace
}  // namespace velmora::test
