// The media clock on the FakeClock: the transition table, when media time runs, the first
// media time of a segment and the fade time.
#include <gtest/gtest.h>

#include <optional>

#include "Engine/Media/Playback/MediaTransPlaybackSync.h"
#include "tests/support/FakeClock.h"
#include "tests/support/ServicesFixture.h"

using namespace velmora;
using velmora::test::FakeClockTest;
using velmora::test::ScopedServices;

namespace {

// Times are in units of 100 ns, so a millisecond is 10000 of them.
constexpr int64_t kMs = 10000;
constexpr int64_t kSecond = 1000 * kMs;

// The clock is created inside running services and on top of the fake time, so TearDown goes
// backwards: first the clock, then the services, then the fake time.
class MediaClockTest : public FakeClockTest {
 protected:
  void SetUp() override {
    FakeClockTest::SetUp();
    services.emplace();
    clock = VelmoraNew<CMediaTransPlaybackSync>();
  }
  void TearDown() override {
    clock.Release();
    services.reset();
    FakeClockTest::TearDown();
  }
  void Advance(int64_t t) { Now() += t; }
  // Puts the clock into state s by a path the table allows.
  void Reach(EPlayState s) {
    // The stop comes first because it is accepted from every state, the final one included, which
    // refuses nearly everything else. It also clears what the previous case left in the clock.
    ASSERT_EQ(clock->SetPlayState(ePlayStateStopped), 0);
    if (s == ePlayStateStopped) return;
    if (s == ePlayStateFinal) {
      ASSERT_EQ(clock->SetPlayState(ePlayStatePlaying), 0);
    }
    ASSERT_EQ(clock->SetPlayState(s), 0);
  }

  std::optional<ScopedServices> services;
  Var<CMediaTransPlaybackSync> clock;
};

TEST_F(MediaClockTest, StoppedClockAnswersZeroAndRefusesATime) {
  EXPECT_EQ(clock->GetPlayState(), ePlayStateStopped);
  EXPECT_EQ(clock->GetMediaTime(), 0);
  EXPECT_EQ(clock->GetRealTime(), 0);
  EXPECT_EQ(clock->SetMediaTime(5 * kSecond), kMediaFailed);
  // The result 1 does not mean that the time was taken: a stopped clock ignores it and answers the
  // same as a running one.
  EXPECT_EQ(clock->SetFirstMediaTime(5 * kSecond), 1);
  ASSERT_EQ(clock->SetPlayState(ePlayStatePlaying), 0);
  EXPECT_EQ(clock->GetMediaTime(), 0);  // the refused times left nothing behind
  EXPECT_EQ(clock->GetRealTime(), Now());
}

// Every (from, to) pair of the states the clock can hold, with the result and the state
// afterwards.
TEST_F(MediaClockTest, TransitionTable) {
  const EPlayState held[] = {ePlayStateStopped, ePlayStatePaused,  ePlayStatePlaying, ePlayStateHeld,
                             ePlayStateBuffering, ePlayStateFinal, ePlayStateFadeOut, ePlayStateFadeIn};
  for (EPlayState from : held) {
    // The range goes beyond the known states on both sides, so that invalid numbers are tried too.
    for (int to = -1; to <= 12; ++to) {
      SCOPED_TRACE(testing::Message() << "from " << int(from) << " to " << to);
      Reach(from);
      const EPlayState target = EPlayState(to);
      bool accepted;
      // Stopped (0) and final (5) can be entered from everywhere, even from themselves. 6, 7, 8
      // and numbers outside 0 to 10 are refused everywhere. The remaining states are open unless
      // the clock is in the final state.
      if (to == 0 || to == 5)
        accepted = true;
      else if (to == 6 || to == 7 || to == 8 || to < 0 || to > 10)
        accepted = false;
      else
        accepted = from != ePlayStateFinal;
      EXPECT_EQ(clock->SetPlayState(target), accepted ? 0 : -1);
      // A refused change must leave the old state in place.
      EXPECT_EQ(clock->GetPlayState(), accepted ? target : from);
    }
  }
}

TEST_F(MediaClockTest, MediaTimeRunsOnlyWhilePlayingAfterTheFirstTime) {
  ASSERT_EQ(clock->SetPlayState(ePlayStatePlaying), 0);
  Advance(3 * kSecond);
  EXPECT_EQ(clock->GetMediaTime(), 0) << "no time was set: the clock stands";

  const int64_t T = 42 * kSecond;
  ASSERT_EQ(clock->SetMediaTime(T), 0);
  Advance(kSecond);
  ASSERT_EQ(clock->SetPlayState(ePlayStatePaused), 0);
  // These ten seconds must not count. Only the second before the pause and the one after it do,
  // which makes T + 2 s.
  Advance(10 * kSecond);
  EXPECT_EQ(clock->GetMediaTime(), T + kSecond);
  ASSERT_EQ(clock->SetPlayState(ePlayStatePlaying), 0);
  Advance(kSecond);
  EXPECT_EQ(clock->GetMediaTime(), T + 2 * kSecond);

  // Held and buffering stand like a pause; the fading states run like playing.
  for (EPlayState s : {ePlayStateHeld, ePlayStateBuffering}) {
    ASSERT_EQ(clock->SetPlayState(s), 0);
    Advance(kSecond);
  }
  EXPECT_EQ(clock->GetMediaTime(), T + 2 * kSecond);
  for (EPlayState s : {ePlayStateFadeIn, ePlayStateFadeOut}) {
    ASSERT_EQ(clock->SetPlayState(s), 0);
    Advance(kSecond);
  }
  // The two standing states added nothing and the two fading states one second each: T + 2 s
  // becomes T + 4 s.
  EXPECT_EQ(clock->GetMediaTime(), T + 4 * kSecond);
}

TEST_F(MediaClockTest, FinalStateFreezesUntilStop) {
  ASSERT_EQ(clock->SetPlayState(ePlayStatePlaying), 0);
  ASSERT_EQ(clock->SetMediaTime(kSecond), 0);
  Advance(kSecond);
  ASSERT_EQ(clock->SetPlayState(ePlayStateFinal), 0);
  Advance(5 * kSecond);
  // The last update was SetMediaTime at one second. The second played after it is not added,
  // because entering the final state does not bring the time up to date.
  EXPECT_EQ(clock->GetMediaTime(), kSecond) << "5 takes no update on entry: the last updated value";
  EXPECT_EQ(clock->SetPlayState(ePlayStatePlaying), -1);
  EXPECT_EQ(clock->GetPlayState(), ePlayStateFinal);
  EXPECT_EQ(clock->SetPlayState(ePlayStateClosing), -1);
  ASSERT_EQ(clock->SetPlayState(ePlayStateStopped), 0);
  ASSERT_EQ(clock->SetPlayState(ePlayStatePlaying), 0);
  EXPECT_EQ(clock->GetMediaTime(), 0) << "a start from 0 begins at media time 0";
}

TEST_F(MediaClockTest, NewSegmentHoldsTheTimeUntilTheFirstTimeOfTheNext) {
  ASSERT_EQ(clock->SetPlayState(ePlayStatePlaying), 0);
  EXPECT_EQ(clock->SetFirstMediaTime(10 * kSecond), 1);
  EXPECT_EQ(clock->SetFirstMediaTime(99 * kSecond), 1);  // the segment has its time already
  Advance(kSecond);
  // The 10 s of the first call plus one second of running. Had the second call counted, this would
  // be 100 s.
  EXPECT_EQ(clock->GetMediaTime(), 11 * kSecond);

  ASSERT_EQ(clock->NewSegment(), 0);
  Advance(2 * kSecond);
  // The clock is still in the playing state, but without a first time for the new segment it
  // stands at 11 s.
  EXPECT_EQ(clock->GetMediaTime(), 11 * kSecond);
  EXPECT_EQ(clock->SetFirstMediaTime(50 * kSecond), 1);
  Advance(kSecond);
  // The two seconds spent waiting are not made up: time runs from the new first time, 50 s plus 1
  // s.
  EXPECT_EQ(clock->GetMediaTime(), 51 * kSecond);

  // A stop is a new segment too; SetMediaTime always sets.
  ASSERT_EQ(clock->SetPlayState(ePlayStateStopped), 0);
  ASSERT_EQ(clock->SetPlayState(ePlayStatePlaying), 0);
  ASSERT_EQ(clock->SetFirstMediaTime(7 * kSecond), 1);
  ASSERT_EQ(clock->SetMediaTime(8 * kSecond), 0);
  EXPECT_EQ(clock->GetMediaTime(), 8 * kSecond);
}

TEST_F(MediaClockTest, FadeTimeIsBoundedByTheFadePeriod) {
  EXPECT_EQ(clock->GetFadePeriod(), 2500000);
  ASSERT_EQ(clock->StartFading(), 0);
  EXPECT_EQ(clock->GetFadeTime(), 0);
  Advance(100 * kMs);
  EXPECT_EQ(clock->GetFadeTime(), 100 * kMs);
  Advance(200 * kMs);
  // 300 ms have passed since the start of the fade, and the answer stops at the period of 250 ms.
  EXPECT_EQ(clock->GetFadeTime(), 2500000);
  // The fake time now lies 700 ms before the start of the fade.
  Now() -= kSecond;  // a clock that went back gives 0, not a negative fade
  EXPECT_EQ(clock->GetFadeTime(), 0);
}

TEST_F(MediaClockTest, MainStreamAndBufferAreBorrowedAndFacetsAnswer) {
  // An invented address: the clock may only store and return it. Taking a reference on the stream
  // would access this memory and crash.
  IVelmoraDestMedia* stream = reinterpret_cast<IVelmoraDestMedia*>(uintptr_t(0x1000));
  ASSERT_EQ(clock->SetMainStream(stream), 0);
  EXPECT_EQ(clock->GetMainStream(), stream);  // never dereferenced
  EXPECT_EQ(clock->SetMainBuffer(nullptr), 0);
  EXPECT_EQ(clock->GetMainBuffer(), nullptr);
  EXPECT_NE(clock->QueryInterfaceID(GID_IVelmoraPlayStateControl), nullptr);
  EXPECT_NE(clock->QueryInterfaceID(GID_IVelmoraMediaTransPlaybackSync), nullptr);
  // Creates a second clock by its ID, which works only while the services of the fixture are up.
  VVelmoraMediaTransPlaybackSync byId(VelmoraCreate);
  ASSERT_TRUE(byId);
  Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>> module;
  module.QueryFrom(byId.Object());
  ASSERT_TRUE(module);
  EXPECT_STREQ(module->GetModuleName(), "MediaTransPlaybackSync");
  // Takes the invented address out again before TearDown releases the clock.
  clock->SetMainStream(nullptr);
}

}  // namespace
