// The video manager's presentation: waits for early pictures, the skip ramp and the
// trouble score, speed modes, delivery flags, the display host's silence, and what the
// worker does between pictures.
#include <gtest/gtest.h>

#include "Engine/API/VelmoraText.h"
#include "tests/Engine/Media/Playback/VideoManagerFixture.h"

namespace velmora::test {
namespace {

std::string Comments(IVelmoraMediaVideoManager* vm) {
  Var<IVelmoraComments, CVIDTemplate<GID_IVelmoraComments>> c;
  c.QueryFrom(VelmoraToObject(vm));
  VUString text = c ? c->GetComments() : VUString();
  return text ? U16ToUtf8ForPrint(std::u16string_view(text->GetText(), size_t(text->GetLength()))) : std::string();
}

// The display host: a second picture sink whose mode and silence the test sets.
class DisplayHost : public CImplements2<IVelmoraComplexOSDFilter, CVIDTemplate<GID_IVelmoraComplexOSDFilter>,
                                        IVelmoraDestMedia, CVIDTemplate<GID_IVelmoraDestMedia>, CVelmoraObject> {
 public:
  bool hw = true, silent = false;
  std::vector<uint32_t> seen;  // flags of the pictures it was given
  uint32_t notifiedCaps = 0xFFFFFFFF;
  int newSegments = 0, ends = 0;

  int IsHWMode() override { return hw ? 1 : 0; }
  int NotifyCaps(const SVideoRendererCAPS& caps) override {
    notifiedCaps = caps.caps;
    return 0;
  }
  int GetActivitySilenceState() override { return silent ? 1 : 0; }
  int OnHolded(bool) override { return 0; }
  int NotifyDistortion(fixpoint<16>) override { return 0; }
  int UpdateRects() override { return 0; }
  int IsOSD() override { return 1; }
  int SetEventCallback(IVelmoraEventReceiver*) override { return 0; }
  int FileOpened() override { return 0; }
  int OnActionHW(SPoint, SInterAction) override { return 1; }
  int DisplayChanged() override { return 0; }
  int Init(SVideoRendererHWNDInit*) override { return 0; }
  int SetMediaType(IVelmoraMediaType*) override { return 0; }
  int SendSample(void*, int, int64_t, uint32_t flags) override {
    seen.push_back(flags);
    return 0;
  }
  int NewSegment() override { return ++newSegments, 0; }
  int EndOfStream() override { return ++ends, 0; }
};

using Presentation = VideoManagerTest;

TEST_F(Presentation, EarlyPicturesAreRetriedAfterTheirEarliness) {
  struct Row {
    int64_t early;  // 100-ns units
    std::vector<int> sleeps;
  } rows[] = {
      {50000, {4, 1}},            // 5 ms: 4 (rounded down), then the rest
      {500, {1}},                 // 0.05 ms: at least 1
      {500000, {10, 10, 10, 10, 9, 1}},  // 50 ms: 10 at a time
      {0, {}},                    // due
      {-10000000, {}},            // late
  };
  for (const Row& r : rows) {
    Make();
    vm->SetPlayState(ePlayStatePlaying);
    ClockAt(0);
    sleep->sleeps.clear();
    screen->shown.clear();
    const int64_t start = Now();
    Send(1, r.early);
    EXPECT_EQ(sleep->sleeps, r.sleeps) << r.early;
    ASSERT_EQ(screen->shown.size(), 1u) << r.early;
    EXPECT_EQ(screen->shown[0].at - start, std::max<int64_t>(r.early, 0) / kMs * kMs + (r.early % kMs > 0 ? kMs : 0))
        << r.early;
  }
}

TEST_F(Presentation, SkipRampFollowsLateness) {
  struct Row {
    int64_t lateness;
    int step;
  } rows[] = {{0, 0},          {1000000, 0},   {1199999, 0},  {1200000, 0},   {1201024, 0},
              {2400000, 91},   {3600000, 183}, {3600001, 192}, {10000000, 192}, {INT64_MAX / 4, 192}};
  for (const Row& r : rows) EXPECT_EQ(manager->SkipStep(r.lateness), r.step) << r.lateness;
}

// Pictures 1 s late one after the other: the rate climbs towards 192/256 and about three
// pictures in four are dropped; once pictures are on time again nothing is dropped.
TEST_F(Presentation, LateBurstSkipsAboutThreeInFourThenCatchesUp) {
  vm->SetPlayState(ePlayStatePlaying);
  ClockAt(10000000);
  int64_t t = 0;
  auto run = [&](int n) {
    const size_t before = screen->shown.size();
    for (int i = 0; i < n; ++i, t += 400000) {
      Send(uint8_t(i), t);
      Now() += 400000;
    }
    return int(screen->shown.size() - before);
  };
  run(40);  // the rate settles
  const int64_t position = vm->GetSkipPosition();
  EXPECT_GE(position >> 32, 185);
  EXPECT_LE(position >> 32, 192);
  const int shown = run(200);
  EXPECT_GE(shown, 45);
  EXPECT_LE(shown, 60);
  // Back on time (the clock is moved back to the pictures): the rate decays, nothing is
  // dropped after the skip already owed.
  ClockAt(t);
  run(20);
  EXPECT_EQ(run(100), 100);
  EXPECT_EQ(vm->GetSkipPosition() >> 32, 0);
}

TEST_F(Presentation, TroubleScoreCycles) {
  EXPECT_FALSE(vm->IsSpeedTroubles());
  for (int i = 0; i < 10; ++i) vm->FrameSkipped();  // 25,600: not above
  EXPECT_NE(Comments(vm.get()).find("Troubles factor: 100%"), std::string::npos) << Comments(vm.get());
  EXPECT_FALSE(vm->IsSpeedTroubles());
  vm->FrameSkipped();
  EXPECT_TRUE(vm->IsSpeedTroubles());
  EXPECT_NE(Comments(vm.get()).find("Troubles factor: -600%"), std::string::npos) << Comments(vm.get());
  EXPECT_FALSE(vm->IsSpeedTroubles());
  // Every consumed picture takes 256 away, never below -153,600.
  vm->SetPlayState(ePlayStatePlaying);
  ClockAt(0);
  for (int i = 0; i < 5; ++i) Send(1, 0);
  EXPECT_NE(Comments(vm.get()).find("Troubles factor: -600%, skipped: 68%"), std::string::npos) << Comments(vm.get());
  vm->NewSegment();
  EXPECT_NE(Comments(vm.get()).find("Troubles factor: 0%, skipped: "), std::string::npos);
}

TEST_F(Presentation, SkipPositionPacksRateAndAccumulator) {
  vm->SetPlayState(ePlayStatePlaying);
  ClockAt(10000000);  // pictures at 0 are 1 s late
  Send(1, 0);
  EXPECT_EQ(vm->GetSkipPosition(), int64_t(48) << 32 | 48);  // rate 192/4, added once
  vm->FrameSkipped();                                       // the decoder dropped one: 48 + 48 - 256
  EXPECT_EQ(vm->GetSkipPosition(), int64_t(48) << 32 | int64_t(uint32_t(-160)));
  EXPECT_NE(Comments(vm.get()).find("Troubles factor: 9%, skipped: 50%"), std::string::npos) << Comments(vm.get());
  vm->SetSpeedTroubleshootingMode(eSpeedTroubleshootingSkipDecoder);
  EXPECT_EQ(vm->GetSkipPosition(), 0);
}

struct ModeRow {
  const char* name;
  ESpeedTroubleshootingMode mode;
  bool main;       // video drives the clock
  bool pop;        // a picture outside the main picture
  int64_t early;   // 100-ns units; negative is late
  int64_t waited;  // how long SendSample held the picture
  bool turbo;
};

class SpeedModes : public VideoManagerTest, public ::testing::WithParamInterface<ModeRow> {};

TEST_P(SpeedModes, PresentOrWait) {
  const ModeRow& r = GetParam();
  vm->SetPOPMode(r.pop);
  vm->SetSpeedTroubleshootingMode(r.mode);
  vm->SetPlayState(ePlayStatePlaying);
  ClockAt(0);
  if (r.main) clock->main = screen.get();
  const int64_t start = Now();
  for (int i = 0; i < 8; ++i) Send(uint8_t(i), r.early);  // late rows: no drop in 3 and 4
  ASSERT_EQ(screen->shown.size(), 8u);
  EXPECT_EQ(screen->shown[0].at - start, r.waited);
  EXPECT_EQ(vm->GetSkipPosition(), 0);
  EXPECT_EQ(Comments(vm.get()).find(" Turbo") != std::string::npos, r.turbo);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SpeedModes,
    ::testing::Values(ModeRow{"AsTheyComeEarly", eSpeedTroubleshootingAsTheyCome, false, false, 500000, 0, false},
                      ModeRow{"AsTheyComeLate", eSpeedTroubleshootingAsTheyCome, false, false, -10000000, 0, false},
                      ModeRow{"AtOnceMain", eSpeedTroubleshootingTurbo, true, false, 5000000, 0, true},
                      ModeRow{"AtOncePOP", eSpeedTroubleshootingTurbo, false, true, 5000000, 0, true},
                      ModeRow{"AtOnceForgiven", eSpeedTroubleshootingTurbo, false, false, 625000, 0, false},
                      ModeRow{"AtOnceBeyondAllowance", eSpeedTroubleshootingTurbo, false, false, 1000000, 380000,
                              false},
                      ModeRow{"AtOnceFarAhead", eSpeedTroubleshootingTurbo, false, false, 10000001, 0, false},
                      ModeRow{"AtOnceLate", eSpeedTroubleshootingTurbo, false, false, -10000000, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Presentation, DeliveryComposesItsOwnFlags) {
  vm->SetPlayState(ePlayStatePlaying);
  ClockAt(0);
  Send(1, 0, kSampleNoTime | kSampleDiscontinuity | kSampleKeyFrame | kSampleBPicture | kSampleEarlyPicture);
  Send(2, 0, kSampleDiscontinuity);
  ASSERT_EQ(screen->shown.size(), 2u);
  EXPECT_EQ(screen->shown[0].flags, kSampleKeyFrame);
  EXPECT_EQ(screen->shown[1].flags, 0u);
}

TEST_F(Presentation, BlockedRenderingHoldsPicturesAndRepaintsWhenCleared) {
  vm->SetPlayState(ePlayStatePlaying);
  ClockAt(0);
  vm->TempBlockRendering(true);
  int polls = 0;
  sleep->onSleep = [&] {
    if (++polls == 3) vm->TempBlockRendering(false);
  };
  Send(1, -10000);  // due already, withheld all the same
  EXPECT_EQ(sleep->sleeps, (std::vector<int>{10, 10, 10}));
  ASSERT_EQ(screen->shown.size(), 1u);
  EXPECT_NE(Comments(vm.get()).find("Hyper"), 0u);
}

TEST_F(Presentation, VideoAsMainStreamSetsTheClockAtTheSegmentStart) {
  clock->main = screen.get();
  clock->started = false;
  vm->NewSegment();
  vm->SetPlayState(ePlayStatePlaying);
  Send(1, 7000000);
  Send(2, 7400000);
  EXPECT_EQ(clock->setTimes, std::vector<int64_t>{7000000});
  int started = 0;
  for (const std::string& line : logger->Lines()) started += line == "[VideoManager] New segment started";
  EXPECT_EQ(started, 1);
  ASSERT_FALSE(clock->firstTimes.empty());
  EXPECT_EQ(clock->firstTimes.front(), 7000000);
  EXPECT_TRUE(vm->IsNewSegmentWaiting());
}

TEST_F(Presentation, PausedWorkerPaintsBlackOnceWhenNothingWasShown) {
  vm->SetPlayState(ePlayStatePaused);
  EXPECT_EQ(thread->Tick(), 1);  // makes the black still
  EXPECT_EQ(screen->shown.size(), 0u);
  EXPECT_EQ(thread->Tick(), 1);  // shows it
  ASSERT_EQ(screen->shown.size(), 1u);
  EXPECT_EQ(screen->shown[0].first, 0);
  EXPECT_EQ(screen->last[size_t(yuv.offsetU)], 128);
  EXPECT_EQ(screen->shown[0].flags, kSampleReadOnly | kSampleQuality);
  for (int i = 0; i < 20; ++i, Now() += 400000) thread->Tick();
  EXPECT_EQ(screen->shown.size(), 1u) << "repaints only when the chain asks";
  screen->updateAnswer = 0;
  for (int i = 0; i < 10; ++i, Now() += 400000) thread->Tick();
  EXPECT_EQ(screen->shown.size(), 11u) << "asked: every frame period";
  // Held (3) paints nothing.
  vm->SetPlayState(ePlayStateHeld);
  for (int i = 0; i < 5; ++i, Now() += 400000) thread->Tick();
  EXPECT_EQ(screen->shown.size(), 11u);
}

TEST_F(Presentation, PlayingWorkerRepaintsSlowlyWhilePicturesFlowAndFasterAfter) {
  screen->caps = kVideoCapsSmoothOnOneCPU;
  vm->NewSegment();
  vm->SetPlayState(ePlayStatePlaying);
  ClockAt(0);
  SendLent(1, 0);
  SendLent(2, 0);
  EXPECT_EQ(thread->Tick(), 2);  // shows the first; the second stays queued
  ASSERT_EQ(screen->shown.size(), 1u);
  const int64_t shownAt = Now();
  screen->updateAnswer = 0;
  while (Now() - shownAt < 10000000) thread->Tick();  // one second; the ticks' own sleeps move the clock
  std::vector<int64_t> at;
  for (size_t i = 1; i < screen->shown.size(); ++i) {
    at.push_back(screen->shown[i].at - shownAt);
    EXPECT_EQ(screen->shown[i].first, 2);
    EXPECT_EQ(screen->shown[i].flags, kSampleReadOnly | kSampleKeyFrame) << "a repaint";
  }
  ASSERT_GE(at.size(), 10u);
  EXPECT_GE(at[0], 1600000) << "not before 4 frame periods while pictures flow";
  EXPECT_LE(at[0], 1800000);
  EXPECT_GE(at[1] - at[0], 1600000);
  for (size_t i = 3; i < at.size(); ++i) {
    EXPECT_GE(at[i] - at[i - 1], 400000) << i;
    EXPECT_LE(at[i] - at[i - 1], 500000) << i;
  }
  // Nobody asks: no repaint.
  screen->updateAnswer = 1;
  const size_t n = screen->shown.size();
  for (int i = 0; i < 50; ++i) thread->Tick();
  EXPECT_EQ(screen->shown.size(), n);
}

// One picture stays queued for the worker's repaints; a head the decoder still holds
// (its reference) waits until four are queued, unless the clock has passed its time: a
// source that trickles in slower than it plays would otherwise hold each such picture
// until pictures after it came, and show them all at once, late.
TEST_F(Presentation, SmoothModeKeepsOnePictureQueuedUnlessFourWaitOrTheHeadIsLate) {
  screen->caps = kVideoCapsSmoothOnOneCPU;
  vm->NewSegment();
  vm->SetPlayState(ePlayStatePlaying);
  ClockAt(0);
  for (int i = 1; i <= 3; ++i) SendLent(uint8_t(i), 0);
  EXPECT_EQ(screen->shown.size(), 0u) << "the decoder only fills the queue";
  EXPECT_EQ(thread->Tick(), 2);
  ASSERT_EQ(screen->shown.size(), 2u);
  EXPECT_FALSE(vm->CheckUnderflow());
  // A head the decoder still holds waits until four pictures are queued (the fourth
  // sender waits for the worker, 10 ms: the pictures' time, so none is late yet).
  vm->NewSegment();
  sleep->onSleep = [&] { thread->Tick(); };
  screen->shown.clear();
  std::vector<VVelmoraDestMediaBuffer> held;
  for (int i = 1; i <= 4; ++i) {
    VVelmoraDestMediaBuffer b;
    ASSERT_EQ(Input()->GetBuffer(&b, yuv.bufferSize, nullptr, nullptr), 0);
    std::memset(b->GetPtr(), i, size_t(yuv.bufferSize));
    Input()->SendSample(b->GetPtr(), yuv.bufferSize, 10 * kMs, kSampleReadOnly);
    held.push_back(b);
    EXPECT_EQ(screen->shown.size(), i < 4 ? 0u : 1u) << i;
  }
  sleep->onSleep = nullptr;
  ASSERT_EQ(screen->shown.size(), 1u);
  EXPECT_EQ(screen->shown[0].flags, kSampleReadOnly) << "still shared";
  held.clear();  // let go: the rest can go, one stays
  thread->Tick();
  EXPECT_EQ(screen->shown.size(), 3u);
  EXPECT_EQ(screen->shown[1].flags, 0u) << "nobody but the manager holds it any more";

  // A held head at 40 ms with one picture behind it: it waits while early, and goes once
  // the clock has passed its time.
  vm->NewSegment();
  ClockAt(0);
  screen->shown.clear();
  for (int i = 1; i <= 2; ++i) {
    VVelmoraDestMediaBuffer b;
    ASSERT_EQ(Input()->GetBuffer(&b, yuv.bufferSize, nullptr, nullptr), 0);
    std::memset(b->GetPtr(), i, size_t(yuv.bufferSize));
    Input()->SendSample(b->GetPtr(), yuv.bufferSize, i * 40 * kMs, kSampleReadOnly);
    held.push_back(b);
  }
  const int64_t start = Now();
  auto queued = [&] { return Comments(vm.get()).find("Queue: 2 ") != std::string::npos ? 2 : 1; };
  while (queued() == 2 && Now() - start < 200 * kMs) thread->Tick();
  EXPECT_EQ(queued(), 1) << "the late head still waits for four: " << Comments(vm.get());
  ASSERT_FALSE(screen->shown.empty());
  EXPECT_EQ(screen->shown.back().first, 1);
  EXPECT_EQ(screen->shown.back().flags, kSampleReadOnly);
  EXPECT_GT(screen->shown.back().at - start, 40 * kMs);
  EXPECT_LE(screen->shown.back().at - start, 50 * kMs);
}

TEST_F(Presentation, NextFrameStepsOnePictureWhilePaused) {
  screen->caps = kVideoCapsSmoothOnOneCPU;
  vm->NewSegment();
  vm->SetPlayState(ePlayStatePlaying);
  ClockAt(0);
  SendLent(1, 10000000);
  SendLent(2, 20000000);
  vm->SetPlayState(ePlayStatePaused);
  thread->Tick();  // the pending repaint shows the head
  ASSERT_EQ(screen->shown.size(), 1u);
  EXPECT_EQ(screen->shown[0].first, 1);
  for (uint8_t expected : {1, 2}) {
    screen->shown.clear();
    vm->NextFrame();
    thread->Tick();
    ASSERT_EQ(screen->shown.size(), 1u);
    EXPECT_EQ(screen->shown[0].first, expected);
  }
  EXPECT_TRUE(vm->CheckUnderflow());
}

// A seek while paused: until the new segment's first picture arrives the still is the old
// position's; the worker shows it neither as the segment's start nor for a repaint, and
// the clock never hears its time. The new picture then shows, once.
TEST_F(Presentation, PausedSeekShowsTheNewSegmentsPictureNotTheOldStill) {
  int polls = 0;
  sleep->onSleep = [&] {
    thread->Tick();  // the worker runs while the decoder is held
    if (++polls % 3 == 0) vm->SetPlayState(ePlayStateStopped);
  };
  auto pictures = [&] {
    std::vector<uint8_t> marks;
    for (const Screen::Shown& s : screen->shown)
      if (s.size > 0) marks.push_back(s.first);
    return marks;
  };
  vm->NewSegment();
  vm->SetPlayState(ePlayStatePaused);
  Send(1, 50000000, kSampleKeyFrame | kSampleEarlyPicture);  // a copy: queued, and the still
  EXPECT_EQ(pictures(), std::vector<uint8_t>{1});

  vm->NewSegment();
  vm->SetPlayState(ePlayStatePaused);  // asks for a repaint as well
  screen->shown.clear();
  clock->firstTimes.clear();
  for (int i = 0; i < 5; ++i, Now() += 400000) thread->Tick();
  EXPECT_EQ(pictures(), std::vector<uint8_t>{}) << "the old position's picture again";
  EXPECT_EQ(clock->firstTimes, std::vector<int64_t>{});

  Send(2, 96000000, kSampleKeyFrame | kSampleEarlyPicture);
  EXPECT_EQ(pictures(), std::vector<uint8_t>{2});
  ASSERT_FALSE(clock->firstTimes.empty());
  EXPECT_EQ(clock->firstTimes.front(), 96000000);
}

TEST_F(Presentation, CompressedStreamWhilePausedShowsOnlyItsFirstPicture) {
  Make(compressed.get());
  vm->SetPlayState(ePlayStatePaused);
  int polls = 0;
  sleep->onSleep = [&] {
    thread->Tick();  // the worker runs while the decoder is held
    if (++polls == 5) vm->SetPlayState(ePlayStateStopped);
  };
  Send(1, 0);
  ASSERT_EQ(screen->shown.size(), 1u);
  EXPECT_EQ(screen->shown[0].first, 1);
  EXPECT_EQ(polls, 1) << "the decoder went on once its picture was out";
  Send(2, 400000);  // not the first any more: waits in the queue
  EXPECT_EQ(polls, 5);
  EXPECT_EQ(screen->shown.size(), 1u);
  sleep->onSleep = nullptr;
  vm->SetPlayState(ePlayStatePaused);  // a repaint request: never for compressed pictures
  for (int i = 0; i < 5; ++i, Now() += 400000) thread->Tick();
  EXPECT_EQ(screen->shown.size(), 1u);
}

TEST_F(Presentation, CompressedPicturesWaitForAKeyFrameAfterSilence) {
  Var<DisplayHost> host(VelmoraNew<DisplayHost>());
  vm->SetOSD(host.get());
  Make(compressed.get());
  vm->SetOSD(host.get());
  vm->SetPlayState(ePlayStatePlaying);
  ClockAt(0);
  host->silent = true;
  Send(1, 0, kSampleKeyFrame);
  EXPECT_EQ(screen->shown.size(), 0u);
  EXPECT_EQ(host->seen.size(), 1u) << "the host sees what the consumer would decode";
  host->silent = false;
  Send(2, 0, 0);
  EXPECT_EQ(screen->shown.size(), 0u) << "not a key frame";
  Send(3, 0, kSampleKeyFrame);
  Send(4, 0, 0);
  ASSERT_EQ(screen->shown.size(), 2u);
  EXPECT_EQ(screen->shown[0].first, 3);
  EXPECT_EQ(host->seen.size(), 4u);
  EXPECT_FALSE(vm->GetSkipSilenceState()) << "in hardware mode the manager withholds itself";
}

TEST_F(Presentation, RawPicturesReportSilenceToTheDecoderOutsideHardwareMode) {
  Var<DisplayHost> host(VelmoraNew<DisplayHost>());
  host->hw = false;
  host->silent = true;
  vm->SetOSD(host.get());
  EXPECT_TRUE(vm->GetSkipSilenceState());
  vm->SetPlayState(ePlayStatePlaying);
  ClockAt(0);
  Send(1, 0);
  EXPECT_EQ(screen->shown.size(), 1u) << "the manager withholds nothing outside hardware mode";
  EXPECT_TRUE(host->seen.empty()) << "raw pictures reach the host through the chain";
  host->hw = true;
  EXPECT_FALSE(vm->GetSkipSilenceState());
  vm->NewSegment();
  EXPECT_EQ(host->newSegments, 1);
  vm->EndOfStream();
  EXPECT_EQ(host->ends, 1);
}

TEST_F(Presentation, ConsumerTypeFollowsLazily) {
  vm->SetPlayState(ePlayStatePlaying);
  ClockAt(0);
  VVelmoraMediaOps ops(VelmoraCreate);
  VVelmoraMediaTypeConstructor constructor(VelmoraCreate);
  SVelmoraYUVVideo bigger;
  ops->ConvertResolutionToYUVVideo(&bigger, SSize{32, 16}, SSize{}, 0, false);
  VVelmoraMediaType other(constructor->VideoType(&bigger));
  Input()->SetMediaType(other.get());
  EXPECT_TRUE(screen->types.empty()) << "changed when a picture of the type goes out";
  screen->setTypeResult = -1;
  std::vector<uint8_t> picture(size_t(bigger.bufferSize), 5);
  Input()->SendSample(picture.data(), int(picture.size()), 0, 0);
  Input()->SendSample(picture.data(), int(picture.size()), 0, 0);
  EXPECT_EQ(screen->types.size(), 2u) << "refused: offered again with the next picture";
  EXPECT_EQ(screen->shown.size(), 2u) << "and the pictures still go out";
  screen->setTypeResult = 0;
  Input()->SendSample(picture.data(), int(picture.size()), 0, 0);
  Input()->SendSample(picture.data(), int(picture.size()), 0, 0);
  EXPECT_EQ(screen->types.size(), 3u);
}

}  // namespace
}  // namespace velmora::test
