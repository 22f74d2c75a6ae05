// The audio manager's thread "MediaAudioManager": volume ramps over the clock's fade for
// an output that can fade, and underflow reports in +1/-1 pairs, on a settable clock that
// threads may read.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "tests/Engine/Media/Playback/AudioManagerFixture.h"
#include "tests/support/KernelTestSupport.h"

using namespace velmora;
using namespace velmora::test;

namespace {

class AudioManagerThreads : public ClockedServicesTest {
 protected:
  static constexpr int64_t kMs = 10000;
  static constexpr int64_t kT = 10000 * kMs;

  void SetUp() override {
    ClockedServicesTest::SetUp();
    clock = VelmoraNew<CMediaTransPlaybackSync>();
    output = VelmoraNew<FadingAudioOutput>();
    output->segmentTime = [] { return kMediaNoTime; };  // no clock correction here
    stage = VelmoraNew<OutputStage>();
    stage->output = VVelmoraDestMedia(output.get());
    source = VelmoraNew<FakeStream>();
    source->current = PCMType(48000, 16, 2);
    source->supported = {source->current};
    manager = VelmoraNew<CMediaAudioManager>();
    manager->SetMediaGrabber(stage);
    manager->SetSync(clock);
    ASSERT_EQ(manager->RenderStream(source), 0);
    clock->SetMainStream(manager->GetDestMedia().get());
  }
  void TearDown() override {
    manager.Release();
    source.Release();
    stage.Release();
    output.Release();
    clock.Release();
    ClockedServicesTest::TearDown();
  }
  void SetState(EPlayState s) {
    clock->SetPlayState(s);
    if (s == ePlayStateFadeOut || s == ePlayStateFadeIn) clock->StartFading();
    manager->SetPlayState(s);
  }
  int Send(int bytes, int64_t time) {
    std::vector<uint8_t> pcm(static_cast<size_t>(bytes));
    return manager->SendSample(pcm.data(), bytes, time, 0);
  }
  static bool Eventually(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);  // a bound for a hang
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  bool VolumeBecomes(int v) {
    return Eventually([&] { return output->GetVolume() == v; });
  }

  Var<CMediaTransPlaybackSync> clock;
  Var<FadingAudioOutput> output;
  Var<OutputStage> stage;
  Var<FakeStream> source;
  Var<CMediaAudioManager> manager;
};

TEST_F(AudioManagerThreads, PauseAndResumeRampTheVolumeOverTheFade) {
  EXPECT_EQ(CountThreadsNamed("MediaAudioManag"), 0) << "no thread before it is needed";
  ASSERT_EQ(manager->NewSegment(), 0);  // an output that fades: the thread starts
  EXPECT_EQ(output->fadingSegments, std::vector<int64_t>{2500000});
  EXPECT_TRUE(Eventually([] { return CountThreadsNamed("MediaAudioManag") == 1; }));
  SetState(ePlayStatePlaying);
  ASSERT_EQ(manager->SetVolume(40), 0);
  ASSERT_TRUE(VolumeBecomes(40));

  struct Step {
    EPlayState fade;
    int half, end;
  } steps[] = {{ePlayStateFadeOut, 20, 0}, {ePlayStateFadeIn, 20, 40}};
  for (const Step& s : steps) {
    SCOPED_TRACE(int(s.fade));
    SetState(s.fade);
    TestClock::AdvanceMs(125);
    EXPECT_TRUE(VolumeBecomes(s.half));
    TestClock::AdvanceMs(125);
    EXPECT_TRUE(VolumeBecomes(s.end));
    SetState(s.fade == ePlayStateFadeOut ? ePlayStatePaused : ePlayStatePlaying);
  }
  // Every volume set on the way stayed within the user's volume.
  for (int v : output->Volumes()) EXPECT_TRUE(v >= 0 && v <= 100) << v;
  EXPECT_EQ(output->GetVolume(), 40);
  source->dest = nullptr;  // the upstream lets go of the manager
  manager.Release();
  EXPECT_EQ(CountThreadsNamed("MediaAudioManag"), 0);
}

TEST_F(AudioManagerThreads, UnderflowReportsComeInPairs) {
  output->ext = kAudioExtUnderflowA | kAudioExtUnderflowB;
  Var<FakeUnderflowCallback> first(VelmoraNew<FakeUnderflowCallback>());
  Var<FakeUnderflowCallback> second(VelmoraNew<FakeUnderflowCallback>());
  manager->SetBufferUnderflowCallback(first);
  SetState(ePlayStatePlaying);
  auto deltas = [](FakeUnderflowCallback* cb, std::vector<int> expected) {
    return Eventually([&] { return cb->Deltas() == expected; });
  };

  ASSERT_EQ(Send(4000, kT), 0);  // the clock stands at the chunk: less than 0.25 s ahead
  EXPECT_TRUE(deltas(first, {+1}));
  ASSERT_EQ(Send(4000, kT + 1000 * kMs), 0);  // a second of audio ahead
  EXPECT_TRUE(deltas(first, {+1, -1}));
  TestClock::AdvanceMs(800);
  EXPECT_TRUE(deltas(first, {+1, -1, +1}));

  manager->SetBufferUnderflowCallback(second);  // the report moves with the callback
  EXPECT_EQ(first->Deltas(), (std::vector<int>{+1, -1, +1, -1}));
  EXPECT_EQ(second->Deltas(), (std::vector<int>{+1}));
  manager->DenySpeedDangerous(true);
  EXPECT_TRUE(deltas(second, {+1, -1}));
  manager->DenySpeedDangerous(false);
  EXPECT_TRUE(deltas(second, {+1, -1, +1}));
  source->dest = nullptr;
  manager.Release();  // withdraws the outstanding report
  EXPECT_EQ(second->Deltas(), (std::vector<int>{+1, -1, +1, -1}));
}

// The end of the data that comes while the stage buffers (the controller holds the clock
// for a network source) waits until it plays again: the owner, told that the data
// finished, plays on, and the output plays what it holds before its end instead of
// being stopped with it.
TEST_F(AudioManagerThreads, AnEndThatComesWhileBufferingWaitsUntilPlaybackGoesOn) {
  Var<FakeUnderflowCallback> callback(VelmoraNew<FakeUnderflowCallback>());
  manager->SetBufferUnderflowCallback(callback);
  SetState(ePlayStatePlaying);
  ASSERT_EQ(Send(4000, kT), 0);
  SetState(ePlayStateBuffering);
  std::atomic<bool> ended{false};
  std::thread end([&] {
    manager->SendSample(nullptr, 0, 0, kSampleFlush);
    manager->EndOfStream();
    ended = true;
  });
  auto flushes = [&] {
    const std::vector<FakeAudioChunk> chunks = output->Chunks();
    return std::count_if(chunks.begin(), chunks.end(), [](const FakeAudioChunk& c) { return c.flags & kSampleFlush; });
  };
  ASSERT_TRUE(Eventually([&] { return callback->Finished() == std::vector<bool>{true}; }));
  // (Before the change the flush followed at once, and the end stopped the paused output.)
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(flushes(), 0) << "the end went on while the stage buffered";
  EXPECT_FALSE(ended);
  SetState(ePlayStatePlaying);
  EXPECT_TRUE(Eventually([&] { return ended.load(); }));
  end.join();
  EXPECT_EQ(flushes(), 1);
}

}  // namespace
