// The playback stage's event thread: stages made and destroyed with fades pending leave
// no "EventManager" thread behind, and the fade's end on that thread races cleanly with
// play-state commands from the caller's thread.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Engine/Media/Playback/VelmoraMediaTransPlayback.h"
#include "tests/support/FakePlaybackManagers.h"
#include "tests/support/KernelTestSupport.h"
#include "tests/support/PCMKit.h"
#include "tests/support/TestRegistry.h"

using namespace velmora;
using namespace velmora::test;

namespace {

class PlaybackStageThreads : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    rows = RegisterFakePlaybackManagers(*registry, [](FakeAudioManager& a) { a.audioExt = kAudioExtFades; });
    audioType = PCMType(48000, 16, 2);
  }
  void ReleaseAll() override {
    audioType.Release();
    rows = {};
  }
  Var<CVelmoraMediaTransPlayback> PausedStage() {
    Var<CVelmoraMediaTransPlayback> stage(VelmoraNew<CVelmoraMediaTransPlayback>());
    Var<FakeStream> stream(VelmoraNew<FakeStream>());
    stream->current = audioType;
    EXPECT_EQ(stage->AddStream(stream), 0);
    EXPECT_EQ(stage->SetPlayState(ePlayStatePlaying), 0);
    EXPECT_EQ(stage->SetPlayState(ePlayStatePaused), 0);  // a fade: its end is pending
    return stage;
  }

  // A thread that let its last reference go on itself ends a moment later: wait for it
  // (a minute at most: a bound for a hang, not a pace).
  static int EventThreadsLeft() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    int n;
    while ((n = CountThreadsNamed("EventManager")) != 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return n;
  }

  FakePlaybackManagerRows rows;
  VVelmoraMediaType audioType;
};

TEST_F(PlaybackStageThreads, HundredStartsAndStopsLeaveNoEventThread) {
  for (int i = 0; i < 100; ++i) {
    Var<CVelmoraMediaTransPlayback> stage = PausedStage();
    if (i % 2) stage->SetPlayState(ePlayStateStopped);
    rows.audio->Drop();
  }
  EXPECT_EQ(EventThreadsLeft(), 0);
}

TEST_F(PlaybackStageThreads, FadeEndRacesWithCommands) {
  Var<CVelmoraMediaTransPlayback> stage = PausedStage();
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
  int n = 0;
  while (std::chrono::steady_clock::now() < until) {
    stage->GetPlayState();
    stage->SetVolume(n++ % 101);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The fade's end comes on the event thread, however late a busy machine runs it.
  for (const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
       stage->GetSync()->GetPlayState() != ePlayStatePaused && std::chrono::steady_clock::now() < limit;)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(stage->GetSync()->GetPlayState(), ePlayStatePaused) << "the fade ended on the event thread";
  stage.Release();
  EXPECT_EQ(EventThreadsLeft(), 0);
}

}  // namespace
