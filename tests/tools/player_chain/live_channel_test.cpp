// A live xttp channel on the player's chain in process (tools/testpeers/xttp_server.py on
// loopback): the status line's data part against the splitter's quality record, with a
// sender whose INFO chunks count twice the bytes it sends (tools/testpeers/tv_media.py);
// and a stretch of a numbered channel captured to an X file, read back by xgen and played
// back through the X splitter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <sstream>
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
#include "tests/support/ToolOutputCache.h"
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
      // Two seconds, longer (within the clip) until more than 12 pictures were shown: a
      // loaded machine shows fewer a second.
      return (Since(start) < 2 || shown.size() <= 12) && Since(start) < 8;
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

    // Which pictures the file holds, independent of any playback's pace: each captured
    // video sample is byte for byte one of the clip's, found by its MD5 among ffprobe's.
    std::map<std::string, int> clipPackets;  // MD5 -> picture number
    {
      std::istringstream lines(CachedCommandOutput("ffprobe -v error -select_streams v:0 -show_entries "
                                                   "packet=pts_time,flags,data_hash -show_data_hash MD5 "
                                                   "-of compact=p=0:nk=1 '" + clip + "'",
                                                   {clip}));
      double at = 0;
      char md5[40] = {};
      for (std::string line; std::getline(lines, line);)
        if (std::sscanf(line.c_str(), "%lf|%*[^|]|MD5:%32s", &at, md5) == 2) clipPackets[md5] = int(std::lround(at * 25));
    }
    ASSERT_GT(clipPackets.size(), 100u);
    std::istringstream capturedLines(RunCommand(
        "cd '" + SourceTreePath("tools") + "' && /usr/bin/python3 -c 'import sys, hashlib, xgen; "
        "d = open(sys.argv[1], \"rb\").read(); m = xgen.read_file(d, strict=True); "
        "[print(hashlib.md5(d[u[\"payload_offset\"]:u[\"payload_offset\"] + u[\"size\"]]).hexdigest()) "
        "for u in sorted((u for u in m[\"units\"] if u[\"kind\"] == \"packet\" and u[\"stream\"] == 0), "
        "key=lambda u: u[\"time\"])]' '" +
        captured + "'"));
    std::set<int> inFile;
    int first = -1;
    for (std::string md5; std::getline(capturedLines, md5);) {
      auto found = clipPackets.find(md5);
      ASSERT_NE(found, clipPackets.end()) << "a captured sample that is none of the clip's: " << md5;
      // The capture begins with the first sample the decoder takes after it started, key
      // picture or not.
      if (first < 0) first = found->second;
      inFile.insert(found->second);
    }
    ASSERT_GE(first, 0) << "no video in the file";
    EXPECT_EQ(int(inFile.size()), pictures);
    // The pictures already past the decoder when the capture started are shown
    // meanwhile but are not in the file. From the file's first picture on (past the few
    // the decoding order puts out of turn around it), every one shown while capturing
    // (but the last few, still in the chain when it stopped) is.
    constexpr int kReordered = 3;
    int compared = 0;
    for (size_t i = 0; i + 3 < shown.size(); ++i)
      if (shown[i] > first + kReordered) {
        ++compared;
        EXPECT_EQ(inFile.count(shown[i]), 1u)
            << "picture " << shown[i] << " shown while capturing; the file holds "
            << ::testing::PrintToString(inFile) << ", shown " << ::testing::PrintToString(shown);
      }
    EXPECT_GT(compared, 10) << "shown " << ::testing::PrintToString(shown) << ", the file from " << first;

    // Played back through the X splitter, in real time: it shows the file's pictures
    // and no others. (A busy machine drops late pictures here, so which of them it
    // shows is not checked.)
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
    EXPECT_GT(replayed.size(), 10u) << Lines();
    for (int n : replayed)
      EXPECT_EQ(inFile.count(n), 1u) << "picture " << n << " replayed; the file holds "
                                     << ::testing::PrintToString(inFile);
  }
}

}  // namespace
}  // namespace velmora::test
