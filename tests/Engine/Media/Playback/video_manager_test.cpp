// The video playback manager: buffers, intake, pacing, segments, fill pictures, the
// answers to the stage and the statistics line.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "Engine/API/VelmoraText.h"
#include "tests/Engine/Media/Playback/VideoManagerFixture.h"
#include "tests/support/FakeBitmap.h"
#include "tests/support/FakeConverters.h"

namespace velmora::test {
namespace {

class UnderflowLog : public CImplements1<IVelmoraBufferUnderflowCallback,
                                         CVIDTemplate<GID_IVelmoraBufferUnderflowCallback>, CVelmoraObject> {
 public:
  std::vector<std::string> calls;
  int SetPlayState(EPlayState) override { return 0; }
  EPlayState GetPlayState() override { return ePlayStatePlaying; }
  int SplitterUnderflow(int) override { return 0; }
  int BufferUnderflow(int) override { return 0; }
  int PlaybackUnderflow(int n) override {
    calls.push_back(n > 0 ? "underflow+" : "underflow-");
    return 0;
  }
  int FinishStream(bool f) override {
    calls.push_back(f ? "finish" : "unfinish");
    return 0;
  }
};

// The converter manager, reached by its own id, working as one converter.
class ThumbConverter : public FakeVideoConverter {
 public:
  IVelmoraObject* QueryInterfaceID(unsigned int id) override {
    return FakeVideoConverter::QueryInterfaceID(
        id == GID_IVelmoraSimpleVideoConverterManager ? GID_IVelmoraSimpleVideoConverter : id);
  }
};

std::string Comments(IVelmoraMediaVideoManager* vm) {
  Var<IVelmoraComments, CVIDTemplate<GID_IVelmoraComments>> c;
  c.QueryFrom(VelmoraToObject(vm));
  VUString text = c ? c->GetComments() : VUString();
  return text ? U16ToUtf8ForPrint(std::u16string_view(text->GetText(), size_t(text->GetLength()))) : std::string();
}

using VideoManager = VideoManagerTest;

TEST_F(VideoManager, FreshStatisticsLineAndModule) {
  EXPECT_EQ(Comments(vm.get()),
            "Pool: 0 Queue: 0 Still: 0 OpMode:  C TS-Mode: 1 Underflow! Troubles factor: 0%, skipped: ");
  EXPECT_STREQ(manager->GetModuleName(), "MediaVideoManager");
  EXPECT_EQ(manager->GetMainInterfaceID(), GID_IVelmoraMediaVideoManager);
  EXPECT_EQ(thread->name, "MediaVideoManager");
  // The destination ids answer the main facet; the lending facet only its own.
  IVelmoraObject* main = vm->QueryInterfaceID(GID_IVelmoraMediaVideoManager);
  for (uint32_t id : {GID_IVelmoraObject, GID_IVelmoraDestMedia, GID_IVelmoraDestMediaKernel, GID_IVelmoraMediaPipe,
                      GID_IVelmoraMediaManager, GID_IVelmoraMediaPlaybackManager})
    EXPECT_EQ(vm->QueryInterfaceID(id), main) << id;
  EXPECT_NE(vm->QueryInterfaceID(GID_IVelmoraDestMediaDirect), nullptr);
  EXPECT_NE(vm->QueryInterfaceID(GID_IVelmoraSkipManager), nullptr);
  // Connected: the upstream stream pushes into the lending facet, the screen is the consumer.
  EXPECT_EQ(VelmoraToObject(stream->dest.get()), vm->QueryInterfaceID(GID_IVelmoraDestMediaDirect));
  EXPECT_EQ(vm->GetDestMedia().get(), static_cast<IVelmoraDestMedia*>(screen.get()));
  const std::vector<std::string> lines = logger->Lines();
  const std::vector<std::string> expected = {"[Playback] VideoManaging..", "[VideoManager] Updating OSD Type..",
                                             "[VideoManager] Updated OSD Type", "[Playback] VideoManaged:0"};
  EXPECT_EQ(lines, expected);
}

TEST_F(VideoManager, LentFramesAreQueuedWithoutCopyAndRecycled) {
  vm->SetPlayState(ePlayStatePlaying);
  ClockAt(0);
  std::set<void*> lent;
  for (int i = 0; i < 30; ++i) {
    VVelmoraDestMediaBuffer buffer;
    uint32_t flags = kSampleReadOnly;
    ASSERT_EQ(Input()->GetBuffer(&buffer, yuv.bufferSize, nullptr, &flags), 0);
    EXPECT_EQ(flags, 0u);
    void* p = buffer->GetPtr();
    lent.insert(p);
    std::memset(p, i, size_t(yuv.bufferSize));
    buffer = nullptr;
    ASSERT_EQ(Input()->SendSample(p, yuv.bufferSize, int64_t(i) * 400000, kSampleKeyFrame), 0);
    Now() += 400000;
  }
  // One picture stays queued (the worker repaints it); the rest went out in order from
  // the lent memory itself.
  ASSERT_EQ(screen->shown.size(), 29u);
  for (size_t i = 0; i < screen->shown.size(); ++i) EXPECT_EQ(screen->shown[i].first, uint8_t(i));
  EXPECT_LE(lent.size(), 3u) << "steady playback recycles its frames";
  EXPECT_EQ(manager->GetOpMode(), 0);  // A: lent frames only, more than one
  EXPECT_NE(Comments(vm.get()).find("Pool: 2 Queue: 1 Still: 0 OpMode:  A"), std::string::npos) << Comments(vm.get());
}

TEST_F(VideoManager, SampleOutsideItsLentFrameIsRefused) {
  VVelmoraDestMediaBuffer buffer;
  ASSERT_EQ(Input()->GetBuffer(&buffer, 64, nullptr, nullptr), 0);
  uint8_t* p = static_cast<uint8_t*>(buffer->GetPtr());
  EXPECT_EQ(Input()->SendSample(p + 32, 64, 0, 0), kMediaFailed);
  EXPECT_EQ(Input()->SendSample(p, 65, 0, 0), kMediaFailed);
  EXPECT_EQ(Input()->SendSample(p + 8, 56, 0, 0), kMediaOK);
}

TEST_F(VideoManager, PoolKeepsTwoIdleFrames) {
  vm->SetPlayState(ePlayStatePlaying);
  std::vector<VVelmoraDestMediaBuffer> held(5);
  for (auto& b : held) ASSERT_EQ(Input()->GetBuffer(&b, 100, nullptr, nullptr), 0);
  EXPECT_NE(Comments(vm.get()).find("Pool: 5 "), std::string::npos);
  held.clear();
  Send(1, 0, kSampleKeyFrame | kSampleDecodeOnly);  // not kept, not trimmed after
  EXPECT_NE(Comments(vm.get()).find("Pool: 5 "), std::string::npos);
  Send(1, 0);  // a kept picture trims
  EXPECT_NE(Comments(vm.get()).find("Pool: 2 "), std::string::npos) << Comments(vm.get());
}

TEST_F(VideoManager, EarlyPictureHoldsTheCallerUntilItIsDue) {
  vm->SetPlayState(ePlayStatePlaying);
  ClockAt(0);
  const int64_t start = Now();
  ASSERT_EQ(Send(7, 30 * kMs), 0);
  ASSERT_EQ(screen->shown.size(), 1u);
  EXPECT_EQ(screen->shown[0].at - start, 30 * kMs);
  EXPECT_EQ(screen->shown[0].time, 30 * kMs);
  EXPECT_EQ(sleep->sleeps, (std::vector<int>{10, 10, 9, 1}));
  // Foreign memory while playing is shown from where it is: nothing pooled.
  EXPECT_NE(Comments(vm.get()).find("Pool: 0 Queue: 0 Still: 1 OpMode:  C"), std::string::npos);
}

TEST_F(VideoManager, PauseHoldsTheDecoderUntilPlayResumes) {
  vm->SetPlayState(ePlayStatePaused);
  int polls = 0;
  sleep->onSleep = [&] {
    if (++polls == 5) vm->SetPlayState(ePlayStatePlaying);
  };
  ASSERT_EQ(Send(3, 0), 0);
  EXPECT_EQ(polls, 5);
  EXPECT_EQ(sleep->sleeps, std::vector<int>(5, 10));
  // The foreign picture was copied into a pool frame and waits in the queue.
  EXPECT_FALSE(vm->CheckUnderflow());
  EXPECT_NE(Comments(vm.get()).find("Pool: 1 Queue: 1 Still: 1"), std::string::npos) << Comments(vm.get());

  // In speed mode 4 a paused manager takes the sample and returns at once.
  Make();
  vm->SetPlayState(ePlayStatePaused);
  vm->SetSpeedTroubleshootingMode(eSpeedTroubleshootingTurbo);
  sleep->sleeps.clear();
  ASSERT_EQ(Send(3, 0), 0);
  EXPECT_TRUE(sleep->sleeps.empty());
  EXPECT_TRUE(vm->CheckUnderflow());
}

TEST_F(VideoManager, FlushDrainsTheQueueAtItsTimes) {
  Var<UnderflowLog> callback(VelmoraNew<UnderflowLog>());
  vm->SetBufferUnderflowCallback(callback.get());
  screen->caps = kVideoCapsSmoothOnOneCPU;
  vm->NewSegment();  // smooth: the worker presents, the decoder only fills the queue
  vm->SetPlayState(ePlayStatePlaying);
  ClockAt(0);
  const int64_t start = Now();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(SendLent(uint8_t(i + 1), int64_t(i) * 40 * kMs), 0);
  EXPECT_EQ(screen->shown.size(), 0u);
  EXPECT_EQ(Input()->SendSample(nullptr, 0, 0, kSampleFlush), 0);
  ASSERT_EQ(screen->shown.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(screen->shown[size_t(i)].first, i + 1);
    EXPECT_EQ(screen->shown[size_t(i)].at - start, i * 40 * kMs);
  }
  EXPECT_TRUE(vm->CheckUnderflow());
  EXPECT_EQ(callback->calls, (std::vector<std::string>{"underflow+", "finish"}));
  vm->SetBufferUnderflowCallback(nullptr);
  EXPECT_EQ(callback->calls.back(), "underflow-");
}

// Late pictures are dropped on a ramp, but the end shows the stream's last picture however
// late (the view ends on it); the manager then says it played out the end, until a new
// picture or segment. An end that finds the stage paused leaves the queue waiting.
TEST_F(VideoManager, TheEndShowsTheLastPictureHoweverLateAndSaysItPlayedOut) {
  vm->SetPlayState(ePlayStatePlaying);
  ClockAt(0);
  Now() += 10000 * kMs;  // every picture is seconds late
  constexpr int kPictures = 6;
  for (int i = 0; i < kPictures; ++i) ASSERT_EQ(SendLent(uint8_t(i + 1), int64_t(i) * 40 * kMs), 0);
  EXPECT_FALSE(vm->CheckEndPlayedOut());
  ASSERT_EQ(Input()->SendSample(nullptr, 0, 0, kSampleFlush), 0);
  ASSERT_FALSE(screen->shown.empty());
  EXPECT_LT(screen->shown.size(), size_t(kPictures)) << "late pictures before the last are dropped";
  EXPECT_EQ(screen->shown.back().first, kPictures) << "the view ends on the last picture";
  EXPECT_TRUE(vm->CheckEndPlayedOut());

  ASSERT_EQ(SendLent(kPictures + 1, 400 * kMs), 0);
  EXPECT_FALSE(vm->CheckEndPlayedOut()) << "a new picture came";
  ASSERT_EQ(Input()->SendSample(nullptr, 0, 0, kSampleFlush), 0);
  EXPECT_EQ(screen->shown.back().first, kPictures + 1);
  EXPECT_TRUE(vm->CheckEndPlayedOut());
  vm->NewSegment();
  EXPECT_FALSE(vm->CheckEndPlayedOut()) << "a new segment";

  vm->SetPlayState(ePlayStatePlaying);
  ASSERT_EQ(SendLent(1, 0), 0);
  vm->SetPlayState(ePlayStatePaused);
  ASSERT_EQ(Input()->SendSample(nullptr, 0, 0, kSampleFlush), 0);
  EXPECT_FALSE(vm->CheckEndPlayedOut()) << "paused: the picture waits in the queue";
}

struct HeldRow {
  const char* name;
  int64_t secondTime;
  uint32_t secondFlags;
  uint8_t shownWhilePaused;
};

class HeldFrame : public VideoManagerTest, public ::testing::WithParamInterface<HeldRow> {};

TEST_P(HeldFrame, StillFollowsTheFiveSecondRule) {
  const HeldRow& row = GetParam();
  vm->SetPlayState(ePlayStatePlaying);
  ClockAt(100000000);
  Send(1, 0);
  Send(2, row.secondTime, row.secondFlags);
  vm->SetPlayState(ePlayStatePaused);  // asks for a repaint of the current picture
  thread->Tick();
  ASSERT_FALSE(screen->shown.empty());
  EXPECT_EQ(screen->shown.back().first, row.shownWhilePaused);
  EXPECT_EQ(screen->shown.back().flags, kSampleReadOnly | kSampleQuality | kSampleKeyFrame);
}

INSTANTIATE_TEST_SUITE_P(Rows, HeldFrame,
                         ::testing::Values(HeldRow{"Close", 10000000, kSampleKeyFrame, 1},
                                           HeldRow{"Exactly5s", 50000000, kSampleKeyFrame, 1},
                                           HeldRow{"Beyond5s", 50000001, kSampleKeyFrame, 2},
                                           HeldRow{"Before", -60000000, kSampleKeyFrame, 2},
                                           HeldRow{"Repeated", 10000000, kSampleKeyFrame | kSampleEarlyPicture, 2},
                                           HeldRow{"NoTime", 0, kSampleNoTime | kSampleKeyFrame, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VideoManager, LentFramesNeedNoStillCopy) {
  vm->SetPlayState(ePlayStatePlaying);
  ClockAt(0);
  SendLent(1, 0);
  EXPECT_NE(Comments(vm.get()).find("Still: 1 OpMode:  D"), std::string::npos) << Comments(vm.get());
  SendLent(2, 0);
  EXPECT_NE(Comments(vm.get()).find("Still: 0 OpMode:  A"), std::string::npos) << Comments(vm.get());
  Send(3, 0);  // a foreign sample as well: a still copy again, mode B
  EXPECT_NE(Comments(vm.get()).find("Still: 1 OpMode:  B"), std::string::npos) << Comments(vm.get());
}

TEST(VideoColour, YUVOfRGB) {
  struct Row {
    SRGBColor rgb;
    uint8_t y, u, v;
  } rows[] = {
      {{0, 0, 0, 255}, 0, 128, 128},    {{255, 255, 255, 255}, 255, 128, 128}, {{0, 0, 255, 255}, 76, 91, 255},
      {{255, 0, 0, 255}, 28, 238, 102}, {{0, 255, 0, 0}, 149, 55, 0},
  };
  for (const Row& r : rows) {
    const SYUVColor c = SYUVColor::FromRGB(r.rgb);
    EXPECT_EQ(int(c.y), r.y);
    EXPECT_EQ(int(c.u), r.u);
    EXPECT_EQ(int(c.v), r.v);
    EXPECT_EQ(c.a, r.rgb.a);
    EXPECT_EQ(c.Packed(), uint32_t(r.y) | uint32_t(r.u) << 8 | uint32_t(r.v) << 16 | uint32_t(r.rgb.a) << 24);
  }
}

TEST_F(VideoManager, FillPictureBecomesStillOrReplacesTheQueueHead) {
  vm->SetPlayState(ePlayStatePaused);
  EXPECT_EQ(vm->ClearFrame(SRGBColor{0, 0, 0, 255}), 1);  // empty queue: the still
  thread->Tick();
  ASSERT_EQ(screen->shown.size(), 1u);
  ASSERT_EQ(screen->last.size(), size_t(yuv.bufferSize));
  for (int i = 0; i < yuv.sizeY; ++i) ASSERT_EQ(screen->last[size_t(i)], 0) << i;
  for (int i = 0; i < yuv.sizeUV; ++i) {
    ASSERT_EQ(screen->last[size_t(yuv.offsetU + i)], 128);
    ASSERT_EQ(screen->last[size_t(yuv.offsetV + i)], 128);
  }
  EXPECT_EQ(screen->shown[0].flags & kSampleTransparentFrame, 0u);

  // A queued picture: the fill picture takes its place at the head.
  vm->SetPlayState(ePlayStateBuffering);
  int polls = 0;
  sleep->onSleep = [&] {
    if (++polls == 1) vm->ClearFrame(SRGBColor{255, 255, 255, 0});
    if (polls == 2) vm->SetPlayState(ePlayStateStopped);
  };
  Send(9, 0);
  vm->SetPlayState(ePlayStatePaused);
  thread->Tick();
  ASSERT_EQ(screen->shown.size(), 2u);
  EXPECT_EQ(screen->shown[1].first, 255);
  EXPECT_EQ(screen->shown[1].flags & kSampleTransparentFrame, kSampleTransparentFrame);

  // A compressed stream gets no fill picture.
  Make(compressed.get());
  EXPECT_EQ(vm->ClearFrame(SRGBColor{0, 0, 0, 255}), 1);
  EXPECT_NE(Comments(vm.get()).find("Pool: 0 Queue: 0 Still: 0"), std::string::npos);
}

TEST_F(VideoManager, SizeAspectAndCapabilities) {
  EXPECT_EQ(vm->GetNativeResolution().width, kWidth);
  EXPECT_EQ(vm->GetNativeResolution().height, kHeight);
  screen->caps = 0x8;
  EXPECT_EQ(vm->GetVideoRendererCAPS().caps, 0x8u);
  Make(compressed.get());
  EXPECT_EQ(vm->GetVideoRendererCAPS().caps, 0x8u | kVideoCapsNotRawInput);
  EXPECT_EQ(vm->GetNativeResolution().width, kWidth);
  // Not connected: nothing known.
  Var<CMediaVideoManager, CVIDTemplate<GID_IVelmoraNULL>, VarBaseFast> bare(VelmoraNew<CMediaVideoManager>());
  EXPECT_EQ(bare->GetNativeResolution().width, 0);
  EXPECT_EQ(bare->GetNativeAspect().width, 0);
  EXPECT_EQ(bare->GetVideoRendererCAPS().caps, 0u);
  EXPECT_EQ(bare->NewSegment(), kMediaFailed);
}

TEST_F(VideoManager, ThumbnailOfTheCurrentPicture) {
  Var<ThumbConverter> converter(VelmoraNew<ThumbConverter>());
  converter->frameBytes = yuv.bufferSize;
  registry->SetRow(GID_IVelmoraSimpleVideoConverterManager, {Fixed(converter)});
  EXPECT_FALSE(vm->GetThumb()) << "no picture yet";
  vm->SetPlayState(ePlayStatePlaying);
  ClockAt(0);
  Send(0x21, 0);
  VVelmoraDIB thumb = vm->GetThumb();
  ASSERT_TRUE(thumb);
  EXPECT_EQ(thumb->GetWidth(), kWidth);
  EXPECT_EQ(thumb->GetHeight(), kHeight);
  EXPECT_EQ(thumb->IsInverted(), 1) << "top-down rows";
  ASSERT_NE(thumb->ScanLine(0), nullptr);
  EXPECT_EQ(thumb->ScanLine(0)[0].b, 0x21 ^ 0x5A);
  VVelmoraMediaOps ops(VelmoraCreate);
  SVelmoraBIH out;
  ASSERT_GE(ops->ExtractBIHFromMediaType(converter->output, &out), 0);
  EXPECT_EQ(out.bitCount, 32);
  EXPECT_EQ(out.width, kWidth);
  EXPECT_EQ(out.height, -kHeight) << "top-down rows";
  thumb = nullptr;
  // A converter that would write more than the bitmap holds, or refuses the type: none.
  converter->frameBytes = kWidth * kHeight * 4 + 1;
  EXPECT_FALSE(vm->GetThumb());
  converter->frameBytes = yuv.bufferSize;
  converter->typeFilter = [](IVelmoraMediaType*) { return -1; };
  EXPECT_FALSE(vm->GetThumb());
  converter->typeFilter = nullptr;
  // A decoder with an edge around its pictures sends them from the first visible byte, so
  // shorter than its buffers: planes inside what was sent give a thumbnail, else none.
  SVelmoraYUVVideo edged = yuv;
  edged.bufferSize += 1024;
  VVelmoraMediaType edgedType(VVelmoraMediaTypeConstructor(VelmoraCreate)->VideoType(&edged));
  const int extent = std::max({yuv.sizeY, yuv.offsetU + yuv.sizeUV, yuv.offsetV + yuv.sizeUV});
  converter->frameBytes = extent;
  std::vector<uint8_t> planes(size_t(extent), 0x21);
  for (const int sent : {extent, extent - 1}) {
    SCOPED_TRACE(sent);
    Make(edgedType.get());
    vm->SetPlayState(ePlayStatePlaying);
    ClockAt(0);
    ASSERT_EQ(Input()->SendSample(planes.data(), sent, 0, kSampleKeyFrame), 0);
    EXPECT_EQ(bool(vm->GetThumb()), sent == extent);
  }
  Make(compressed.get());
  vm->SetPlayState(ePlayStatePlaying);
  Send(1, 0);
  EXPECT_FALSE(vm->GetThumb()) << "compressed pictures give none";
}

TEST_F(VideoManager, DataLackAnswers) {
  EXPECT_EQ(vm->IsPlaybackContentLack(false), -1);  // no segment yet
  Now() += 100000000;
  EXPECT_EQ(vm->IsPlaybackContentLack(false), -1);
  vm->NewSegment();
  struct Step {
    int64_t advance;
    bool send;
    int single, total;
  } steps[] = {
      {19000000, false, -1, -1},  // within 2 s of the segment start, whatever total says
      {2000000, false, 0, 0},     // 2.1 s and nothing came
      {0, true, 1, 1},            // a sample
      {20000000, false, 1, 1},    // 2 s later: still within
      {1, false, 0, 1},           // beyond 2 s; within 10 s
      {79999999, false, 0, 1},    // 10 s exactly
      {1, false, 0, 0},
  };
  for (const Step& s : steps) {
    Now() += s.advance;
    if (s.send) Send(1, 0, kSampleKeyFrame);
    EXPECT_EQ(vm->IsPlaybackContentLack(false), s.single) << s.advance;
    EXPECT_EQ(vm->IsPlaybackContentLack(true), s.total) << s.advance;
  }
  vm->SetDataLackParameters(100000, 200000);  // ms, 64-bit products
  EXPECT_EQ(vm->IsPlaybackContentLack(false), 1);
}

// Pictures that trickle in slower than they play never lack (one came within the limit),
// but the clock runs past the newest of them: more than a frame period past it, the
// manager has shown what it was given. A picture without a time says nothing of that; a
// new segment starts afresh.
TEST_F(VideoManager, PicturesRunOutOnceTheClockIsAFramePeriodPastTheNewest) {
  vm->SetPlayState(ePlayStatePlaying);
  ClockAt(0);
  Now() += 1000 * kMs;
  EXPECT_FALSE(vm->CheckPicturesRanOut()) << "no picture yet";
  ClockAt(0);
  // Each picture holds the caller until its time (the clock then stands at it).
  ASSERT_EQ(Send(1, 0), 0);
  ASSERT_EQ(Send(2, 40 * kMs), 0);
  EXPECT_FALSE(vm->CheckPicturesRanOut());
  Now() += 40 * kMs;  // a frame period past the newest
  EXPECT_FALSE(vm->CheckPicturesRanOut());
  Now() += 1;
  EXPECT_TRUE(vm->CheckPicturesRanOut());
  EXPECT_EQ(vm->IsPlaybackContentLack(true), 1) << "a picture came within the limit";
  ASSERT_EQ(Send(9, 0, kSampleKeyFrame | kSampleNoTime), 0);
  EXPECT_TRUE(vm->CheckPicturesRanOut()) << "an untimed picture counts for nothing";
  ASSERT_EQ(Send(3, 120 * kMs), 0);
  EXPECT_FALSE(vm->CheckPicturesRanOut()) << "a newer picture came";
  Now() += 41 * kMs;
  EXPECT_TRUE(vm->CheckPicturesRanOut());
  vm->NewSegment();
  EXPECT_FALSE(vm->CheckPicturesRanOut()) << "a new segment has had no picture";
}

// A file without sound from a slow server: the clock, which the pictures drive, has run
// more than a frame period past the newest picture when the wait for data begins, and the
// late pictures may still be queued. While it waits the clock stands at the picture the
// view keeps (the queue's head, which the paused repaint shows; with nothing queued, the
// newest picture shown), and once it plays on each picture after that one is shown at its
// own time: none late, none dropped. A clock that the sound drives is left alone.
TEST_F(VideoManager, AWaitForDataStandsTheClockAtThePictureOnTheView) {
  const struct {
    const char* name;
    bool smooth;  // the worker presents from the queue, where one picture stays
    std::vector<uint8_t> after;  // the pictures shown after the wait
  } rows[] = {{"queued", true, {2, 3}}, {"shown", false, {3, 4}}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Make();
    screen->caps = row.smooth ? kVideoCapsSmoothOnOneCPU : 0;
    clock->main = screen.get();
    vm->NewSegment();
    vm->SetPlayState(ePlayStatePlaying);
    ClockAt(0);
    // Pictures 1 and 2 at 0 and 40 ms; the clock then runs 150 ms past picture 2, and
    // picture 3 comes late (queued in smooth mode, where 2 waited for it).
    auto picture = [&](uint8_t mark) {
      const int64_t time = int64_t(mark - 1) * 40 * kMs;
      return row.smooth ? SendLent(mark, time) : Send(mark, time);
    };
    ASSERT_EQ(picture(1), 0);
    ASSERT_EQ(picture(2), 0);
    if (row.smooth) thread->Tick();
    Now() += 190 * kMs - clock->GetMediaTime();
    if (row.smooth) ASSERT_EQ(picture(3), 0);
    ASSERT_TRUE(vm->CheckPicturesRanOut());
    const size_t before = screen->shown.size();
    vm->SetPlayState(ePlayStateBuffering);  // the stage tells its managers, then the clock
    clock->SetPlayState(ePlayStateBuffering);
    EXPECT_EQ(clock->GetMediaTime(), 40 * kMs) << "the clock stands at picture 2";
    Now() += 300 * kMs;
    thread->Tick();  // the paused repaint
    if (row.smooth) {
      ASSERT_GT(screen->shown.size(), before);
      EXPECT_EQ(screen->shown.back().first, 2) << "the view keeps the queue's head";
    }
    EXPECT_EQ(clock->GetMediaTime(), 40 * kMs);

    vm->SetPlayState(ePlayStatePlaying);
    clock->SetPlayState(ePlayStatePlaying);
    const int64_t resumed = Now();
    const size_t after = screen->shown.size();
    if (row.smooth) {
      ASSERT_EQ(picture(4), 0);
      while (Now() - resumed < 100 * kMs) thread->Tick();
    } else {
      ASSERT_EQ(picture(3), 0);
      ASSERT_EQ(picture(4), 0);
    }
    // Each picture, the first time it is shown after the wait, at its time on the clock.
    std::vector<uint8_t> marks;
    for (size_t i = after; i < screen->shown.size(); ++i) {
      const auto& s = screen->shown[i];
      if (std::find(marks.begin(), marks.end(), s.first) != marks.end()) continue;
      marks.push_back(s.first);
      EXPECT_EQ(s.at - resumed, s.time - 40 * kMs) << "picture " << int(s.first);
    }
    EXPECT_EQ(marks, row.after);
    EXPECT_EQ(vm->GetSkipPosition(), 0) << "nothing late, nothing to drop";
  }
  // A step while it waits shows the picture after the head: the clock stands at that one.
  Make();
  screen->caps = kVideoCapsSmoothOnOneCPU;
  clock->main = screen.get();
  vm->NewSegment();
  vm->SetPlayState(ePlayStatePlaying);
  ClockAt(0);
  for (uint8_t mark = 1; mark <= 3; ++mark) ASSERT_EQ(SendLent(mark, int64_t(mark - 1) * 40 * kMs), 0);
  Now() += 190 * kMs;
  vm->SetPlayState(ePlayStateBuffering);
  clock->SetPlayState(ePlayStateBuffering);
  EXPECT_EQ(clock->GetMediaTime(), 0) << "at picture 1, the head";
  for (int step = 0; step < 2; ++step) {
    vm->NextFrame();
    thread->Tick();
  }
  EXPECT_EQ(screen->shown.back().first, 2);
  EXPECT_EQ(clock->GetMediaTime(), 40 * kMs);

  // The sound drives the clock: the wait leaves it where it is.
  Make();
  clock->main = nullptr;
  vm->SetPlayState(ePlayStatePlaying);
  ClockAt(0);
  ASSERT_EQ(Send(1, 0), 0);
  Now() += 190 * kMs;
  vm->SetPlayState(ePlayStateBuffering);
  clock->SetPlayState(ePlayStateBuffering);
  EXPECT_EQ(clock->GetMediaTime(), 190 * kMs);
}

TEST_F(VideoManager, SegmentAndEndOfStream) {
  screen->caps = kVideoCapsSmoothOnOneCPU;
  vm->SetPlayState(ePlayStatePlaying);
  ClockAt(0);
  SendLent(1, 0);
  SendLent(2, 0);
  EXPECT_EQ(vm->NewSegment(), 0);
  EXPECT_EQ(screen->newSegments, 1);
  EXPECT_FALSE(vm->IsNewSegmentWaiting());
  std::string c = Comments(vm.get());
  EXPECT_NE(c.find("Pool: 0 Queue: 0 Still: 0 OpMode:  C TS-Mode: 1 Hyper Underflow!"), std::string::npos) << c;
  Send(5, 0);
  EXPECT_TRUE(vm->IsNewSegmentWaiting());  // the first timed picture started the segment

  EXPECT_EQ(vm->EndOfStream(), 0);
  EXPECT_EQ(screen->ends, 1);
  ASSERT_EQ(grabber->removed.size(), 1u);
  EXPECT_EQ(grabber->removed[0], static_cast<IVelmoraDestMedia*>(screen.get()));
  EXPECT_FALSE(vm->GetDestMedia());
  EXPECT_NE(Comments(vm.get()).find("Still: 1"), std::string::npos);  // the still stays
  EXPECT_EQ(vm->NewSegment(), kMediaFailed);
}

TEST_F(VideoManager, HeldStateWaitsForAWorkerTickUnlessTheWorkerIsGone) {
  vm->SetPlayState(ePlayStateHeld);
  EXPECT_EQ(thread->waits, 1);
  vm->SetPlayState(ePlayStatePaused);
  EXPECT_EQ(thread->waits, 1);
  vm->DisableBlackScreen(true);
  vm->SetPlayState(ePlayStateHeld);
  EXPECT_EQ(thread->waits, 1);
}

TEST_F(VideoManager, StageAnswers) {
  EXPECT_TRUE(vm->CanBeMain());
  vm->SetSpeedTroubleshootingMode(eSpeedTroubleshootingAsTheyCome);
  EXPECT_FALSE(vm->CanBeMain());
  vm->SetSpeedTroubleshootingMode(eSpeedTroubleshootingSkipAll);
  vm->SetPOPMode(true);
  EXPECT_FALSE(vm->CanBeMain());
  vm->SetPOPMode(false);
  EXPECT_EQ(vm->GetTimePosition(), 0);  // stopped
  vm->SetPlayState(ePlayStatePlaying);
  EXPECT_EQ(vm->GetTimePosition(), kMediaNoTime);
  ClockAt(0);
  Send(1, 1234 * kMs);
  EXPECT_EQ(vm->GetTimePosition(), 1234 * kMs);
  EXPECT_NE(Comments(vm.get()).find(" Time: 1234 ms"), std::string::npos);
  EXPECT_EQ(vm->GetTimeDuration(), -1);
  EXPECT_EQ(vm->SetTimePosition(0, 0), kMediaNotSupported);
  int freeSamples = 0, freeBytes = 0;
  EXPECT_EQ(Input()->GetBufferInfo(&freeSamples, &freeBytes), 0);
  EXPECT_EQ(freeSamples, kMediaNoLimit);
  EXPECT_EQ(freeBytes, kMediaNoLimit);
  // Outside RenderStream the output type side answers from the input type.
  Var<IVelmoraSimpleMediaStream, CVIDTemplate<GID_IVelmoraSimpleMediaStream>> out;
  out.QueryFrom(vm.Object());
  EXPECT_EQ(out->SetDestMediaType(raw.get()), 0);
  EXPECT_EQ(out->SetDestMediaType(compressed.get()), kMediaFailed);
  EXPECT_EQ(out->GetDestSupportedMediaTypes()->Count(), 1);
}

TEST_F(VideoManager, RenderStreamFailureLeavesNoConsumer) {
  grabber->addResult = -30;
  Var<CMediaVideoManager, CVIDTemplate<GID_IVelmoraNULL>, VarBaseFast> m(VelmoraNew<CMediaVideoManager>());
  Var<FakeStream> s(VelmoraNew<FakeStream>());
  s->current = raw;
  m->SetMediaGrabber(grabber.get());
  EXPECT_EQ(m->RenderStream(s.get()), -30);
  EXPECT_FALSE(m->GetDestMedia());
  EXPECT_FALSE(s->dest);
  EXPECT_EQ(m->RenderStream(nullptr), kMediaFailed);
}

}  // namespace
}  // namespace velmora::test
