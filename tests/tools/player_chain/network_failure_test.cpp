// A server that cuts a file's body short, or keeps its answer back, while the player's
// whole chain reads the file over HTTP (in process): a body cut short ends the playback
// as a failure with the source's code, never as the end of the file; a close while the
// opening waits for a server ends it at once.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Engine/API/VelmoraSourceResults.h"
#include "tests/support/CodecFixtures.h"
#include "tests/support/HttpScriptPeer.h"
#include "tests/support/TestData.h"
#include "tests/tools/player_chain/PlayerChainKit.h"

namespace velmora::test {
namespace {

// The share of the file before the byte at which the peer cuts the body (about a second
// of the 8-second clips, whose index and cues lie far beyond it).
constexpr double kCutAt = 0.15;

class NetworkFailure : public PlayerChainTest {
 protected:
  void SetUp() override {
    PlayerChainTest::SetUp();
    const std::vector<std::string> clips = {"e2e_stall_avc_aac.mp4", "e2e_stall_avc_aac.mkv", "e2e_avc_aac.mp4"};
    ASSERT_TRUE(PrepareCodecFixtures(clips));
    for (const std::string& name : clips)
      ASSERT_EQ(symlink(CodecFixturePath(name).c_str(), media.file(name).c_str()), 0);
    peer = std::make_unique<HttpScriptPeer>(std::vector<std::string>{"--media", media.path()});
    ASSERT_TRUE(peer->ok());
  }
  bool Said(const std::string& prefix) const {
    for (const std::string& l : lines)
      if (l.rfind(prefix, 0) == 0) return true;
    return false;
  }

  ScratchDir media;
  std::unique_ptr<HttpScriptPeer> peer;
};

// A server that sends the bytes before 15 % of the file and then closes the connection,
// every time it is asked (the source asks for the rest a few times): what arrived plays,
// and the playback ends as a failure with the source's code, not as the end of the file.
// The MP4 with its index at the end reads that first, past the cut.
TEST_F(NetworkFailure, ABodyCutShortEndsThePlaybackAsAFailure) {
  for (const char* name : {"e2e_stall_avc_aac.mp4", "e2e_stall_avc_aac.mkv", "e2e_avc_aac.mp4"}) {
    SCOPED_TRACE(name);
    NewPlayer();
    const std::string url = peer->Url("/media/" + std::string(name) + "?cut=" + std::to_string(kCutAt), "httpt");
    ASSERT_EQ(player->Open(url), CPlayer::kPlayed) << Lines();
    player->Start();
    EXPECT_EQ(player->Run(), CPlayer::kCannotOpen) << Lines();
    EXPECT_TRUE(Said("failed: the server sent too little (code " + std::to_string(kSourceNetworkShortBody) + ")"))
        << Lines();
    EXPECT_GT(ShownFrame(player->VideoView()), 0) << Lines();
  }
}

// The window is closed while the source waits for a server that never answers (its
// answer time-out a minute here, over the streaming scheme and as a download): the open
// ends at once, without a word of a failure, and nothing is left open.
TEST_F(NetworkFailure, ACloseWhileTheServerKeepsTheOpeningWaitingEndsItAtOnce) {
  setenv("VELMORA_HTTP_HEAD_SECONDS", "60", 1);
  for (const char* scheme : {"httpt", "http"}) {
    SCOPED_TRACE(scheme);
    // A fresh loop (the close quits it) and player.
    player.reset();
    loop.reset();
    loop = std::make_unique<CDesktopMainLoop>();
    NewPlayer();
    const int before = peer->Requests();
    std::chrono::steady_clock::time_point quitAt;
    std::thread closer([&] {
      // Once the source's request has reached the server, and a moment more: the source
      // waits for the answer head.
      const auto start = std::chrono::steady_clock::now();
      while (peer->Requests() == before && Since(start) < 30)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      quitAt = std::chrono::steady_clock::now();
      loop->Quit();
    });
    const int status = player->Open(peer->Url("/stallhead", scheme));
    const auto returned = std::chrono::steady_clock::now();
    closer.join();
    EXPECT_EQ(status, CPlayer::kPlayed) << Lines();
    EXPECT_FALSE(player->IsOpen());
    EXPECT_TRUE(Said("ended: the window was closed while opening")) << Lines();
    EXPECT_FALSE(Said("failed:")) << Lines();
    // It waited for the answer's time-out (10 s then, a minute for the download) before
    // the close could take the controller's lock.
    EXPECT_LT(std::chrono::duration<double>(returned - quitAt).count(), 5.0) << Lines();
  }
  unsetenv("VELMORA_HTTP_HEAD_SECONDS");
}

}  // namespace
}  // namespace velmora::test
