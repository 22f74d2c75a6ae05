// Seeking on the player's whole chain (source, buffering, decoding, playback, a window's
// video view on SDL's offscreen driver, sound through SDL's disk driver), in process.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "Engine/LinuxDesktop/DesktopMainLoop.h"
#include "Engine/LinuxDesktop/NativeVideoView.h"
#include "Engine/Velmora2Mobile/Player/VelmoraMobilePlay.h"
#include "tests/support/CodecFixtures.h"
#include "tests/support/ProcessServices.h"
#include "tests/support/TestData.h"
#include "tools/velmora_play/Player.h"
#include "tests/tools/player_chain/PlayerChainKit.h"

// SDL keeps what its audio and video subsystems' first starts allocate until SDL_Quit.
extern "C" const char* __lsan_default_suppressions() { return "leak:libSDL2\nleak:libEGL\nleak:swrast_dri\nleak:libfontconfig.so\n"; }

namespace velmora::test {
namespace {

class PlayerSeek : public PlayerChainTest {
 protected:
  bool Said(const std::string& prefix) const {
    for (const std::string& l : lines)
      if (l.rfind(prefix, 0) == 0) return true;
    return false;
  }
};

TEST_F(PlayerSeek, SeeksAroundTheEndOfTheDataPlayOnFromTheTarget) {
  // Each seek comes at a different moment around the end of the clip: before and after
  // the reader read its last sample, while the old data's end goes down the chain, and
  // after the player saw the end (the chain still open).
  const std::string clip = CodecFixturePath("e2e_flash_beep.mp4");
  ASSERT_FALSE(clip.empty());
  ASSERT_EQ(player->Open(clip), CPlayer::kPlayed) << Lines();
  player->Start();
  const int64_t target = 8 * kSecond;
  ASSERT_GE(player->Seek(target), 0);
  // Media times (ms) to seek at; kAtTheEnd: once the player saw the end and a moment
  // later, with the chain still open.
  constexpr int kAtTheEnd = -1;
  for (int atMs : {9700, 9850, 9950, 9980, 10000, kAtTheEnd, kAtTheEnd}) {
    SCOPED_TRACE("a seek at " + std::to_string(atMs) + " ms");
    auto start = std::chrono::steady_clock::now();
    bool running = true;
    player->Run([&] {
      return (running = (atMs == kAtTheEnd || player->MediaTime() < int64_t(atMs) * 10000) && Since(start) < 20);
    });
    // (A seek meant for the last moments may come after the player saw the end: as good.)
    ASSERT_TRUE(running || atMs != kAtTheEnd) << Lines();
    if (atMs == kAtTheEnd) {  // the source's end (when it sends one) arrives meanwhile
      const auto ended = std::chrono::steady_clock::now();
      while (Since(ended) < 0.3) loop->RunOnce(10);
    }
    const size_t said = lines.size();
    const int before = player->VideoView()->presentations();
    ASSERT_GE(player->Seek(target), 0);
    start = std::chrono::steady_clock::now();
    player->Run([&] { return (running = player->MediaTime() < target + kSecond / 2 && Since(start) < 10); });
    EXPECT_FALSE(running) << "the player ended after the seek" << Lines();
    EXPECT_GE(player->MediaTime(), target + kSecond / 2) << Lines();
    for (size_t i = said; i < lines.size(); ++i) EXPECT_NE(lines[i].rfind("seek: the chain ended", 0), 0u) << Lines();
    EXPECT_GT(player->VideoView()->presentations(), before + 5) << Lines();
  }
}

}  // namespace
}  // namespace velmora::test

namespace velmora::test {
namespace {

// Between two key pictures of a Matroska file (4.8 s and 6.4 s): the player moves to the
// one before and shows pictures from there, not only from the next key picture on. Of the
// 25 pictures up to 6 s, a machine so busy that the player drops three in four still shows
// six (the pictures rendered into the view: its presentations to the window merge when the
// main thread is slow). A seek that showed nothing before the next key picture rendered
// one at most there.
TEST_F(PlayerSeek, ASeekBetweenKeyPicturesShowsPicturesAtOnce) {
  const std::string clip = CodecFixturePath("e2e_seek_avc_vorbis.mkv");
  ASSERT_FALSE(clip.empty());
  ASSERT_EQ(player->Open(clip), CPlayer::kPlayed) << Lines();
  player->Start();
  auto start = std::chrono::steady_clock::now();
  player->Run([&] { return player->MediaTime() < kSecond / 2 && Since(start) < 20; });
  ASSERT_GE(player->Seek(5 * kSecond), 0);
  const int before = player->VideoView()->renders();
  start = std::chrono::steady_clock::now();
  player->Run([&] { return player->MediaTime() < 6 * kSecond && Since(start) < 20; });
  ASSERT_GE(player->MediaTime(), 6 * kSecond) << Lines();
  EXPECT_GE(player->VideoView()->renders(), before + 5) << Lines();
}

}  // namespace
}  // namespace velmora::test
