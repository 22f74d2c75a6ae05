// A live xttp channel on the player's chain in process (tools/testpeers/xttp_server.py on
// loopback): the status line's data part against the splitter's quality record, with a
// sender whose INFO chunks count twice the bytes it sends (tools/testpeers/tv_media.py).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "Engine/API/IVelmoraMediaXSplitter.h"
#include "Engine/API/VelmoraText.h"
#include "Engine/Velmora2Mobile/Player/VelmoraMobilePlay.h"
#include "tests/support/CommandOutput.h"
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

}  // namespace
}  // namespace velmora::test
