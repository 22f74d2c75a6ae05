// What a file's opening tells on the player's whole chain in process (a window's video
// view on SDL's offscreen driver, sound through SDL's disk driver): the picture's size and
// the duration are known to whoever hears the controller's FileOpened, at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Engine/API/IVelmoraMediaEvents.h"
#include "Engine/LinuxDesktop/DesktopMainLoop.h"
#include "Engine/Velmora2Mobile/Player/VelmoraMobilePlay.h"
#include "tests/support/CodecFixtures.h"
#include "tests/tools/player_chain/PlayerChainKit.h"
#include "tools/velmora_play/Player.h"

namespace velmora::test {
namespace {

// A receiver that tells the main loop of FileOpened and then keeps the posting thread (the
// controller's worker) a moment, as a worker that loses its processor right after the
// post: the main thread asks the controller while the worker has not left its open yet.
class LingeringReceiver
    : public CImplements1<IVelmoraEventReceiver, CVIDTemplate<GID_IVelmoraEventReceiver>, CVelmoraObject> {
 public:
  int SendEvent(IVelmoraEvent* e) override {
    if (!e || e->GetEventID() != GID_IVelmoraMediaEvent_FileOpened) return -1;
    m_opened = true;
    if (CDesktopMainLoop* loop = CDesktopMainLoop::Current()) loop->Post([] {});
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return 0;
  }
  // Whether FileOpened came since the last call.
  bool TakeOpened() { return m_opened.exchange(false); }

 private:
  std::atomic<bool> m_opened{false};
};

// Each file opened again and again on one player's controller (its window wired to the
// chain), the size and duration asked as FileOpened arrives: what "opened" names and what
// the end line and the TV program's on-demand decision read. They were answered only once
// the worker had left its open, a moment after the report: a caller that asked first got
// no size (a 0 x 0 window) and no duration (a video taken for live).
TEST_F(PlayerChainTest, SizeAndDurationAreKnownAtTheFirstReport) {
  struct Row {
    const char* file;
    SSize size;
    int64_t durationMs;  // as ffprobe gives it, within 100 ms
  } rows[] = {
      {"avi_flv1_mp3.avi", {176, 144}, 1045},
      {"mkv_mp4v_aac_remux.mkv", {176, 144}, 1023},
      {"e2e_xvid_mp3.avi", {640, 360}, 4075},
      {"e2e_avc_vorbis.mkv", {640, 360}, 4000},
  };
  constexpr int kRounds = 4;
  std::vector<std::string> names;
  for (const Row& row : rows) names.push_back(row.file);
  ASSERT_TRUE(PrepareCodecFixtures(names));
  ASSERT_EQ(player->Open(CodecFixturePath(rows[0].file)), CPlayer::kPlayed) << Lines();
  CVelmoraMobilePlay* play = player->Controller();
  Var<LingeringReceiver> receiver = VelmoraNew<LingeringReceiver>();
  play->SetCallback(receiver.get());
  int faults = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    const std::string clip = CodecFixturePath(row.file);
    ASSERT_FALSE(clip.empty());
    for (int round = 0; round < kRounds; ++round) {
      VSmartArray list(VelmoraCreate);
      list->Add(UStrFromUtf8(clip.c_str()).Object());
      ASSERT_EQ(play->OpenURLs(list.get(), nullptr, nullptr, nullptr), 0);
      const auto start = std::chrono::steady_clock::now();
      while (!receiver->TakeOpened()) {
        ASSERT_LT(Since(start), 20) << "round " << round << ": no FileOpened";
        loop->RunOnce(100);
      }
      const SSize size = player->AnnouncedPictureSize();
      const int64_t duration = player->Duration();
      if (size != row.size || std::abs(duration / 10000 - row.durationMs) > 100) {
        ++faults;
        ADD_FAILURE() << "round " << round << ": video " << size.width << "x" << size.height << ", duration "
                      << duration / 10000 << " ms";
      }
    }
  }
  EXPECT_EQ(faults, 0) << "of " << kRounds * int(std::size(rows)) << " opens";
}

}  // namespace
}  // namespace velmora::test
