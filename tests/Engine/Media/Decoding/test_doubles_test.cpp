// The test registry and the playback-side fakes behave as the tests of the decoding,
// conversion, playback and rendering stages rely on.
#include <gtest/gtest.h>

#include "Engine/API/IAXLogger.h"
#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/IVelmoraThread.h"
#include "tests/support/FakeAudioOutput.h"
#include "tests/support/FakeCantRenderStream.h"
#include "tests/support/FakeCaptureMuxer.h"
#include "tests/support/FakeCodec.h"
#include "tests/support/FakeConverters.h"
#include "tests/support/FakeRendererManagers.h"
#include "tests/support/FakeSkipManager.h"
#include "tests/support/FakeWindowRenderer.h"
#include "tests/support/SourceKit.h"
#include "tests/support/TestRegistry.h"

namespace velmora::test {
namespace {

class TestDoubles : public ClockedRegistryTest {
 protected:
  VVelmoraMediaType RawVideo(int width, int height) {
    SVelmoraYUVVideo d;
    ops->ConvertResolutionToYUVVideo(&d, SSize{width, height}, SSize{0, 0}, 0, false);
    return VVelmoraMediaType(types->VideoType(&d));
  }
  VVelmoraMediaType Pcm(int rate, int bits, int channels) {
    SVelmoraPCMAudio p;
    p.sampleRate = rate;
    p.bitsPerSample = bits;
    p.channels = channels;
    return VVelmoraMediaType(types->AudioType(&p));
  }
  VVelmoraMediaType Compressed(const char (&fourcc)[5]) {
    SBitmapInfoHeader h = BitmapHeader(64, 48, VelmoraFourCC(fourcc), 12);
    return VVelmoraMediaType(records->CreateDShowVideoType(0, &h, 0, 0));
  }
  void SetUp() override {
    ClockedRegistryTest::SetUp();
    ops = VVelmoraMediaOps(VelmoraCreate);
    types = VVelmoraMediaTypeConstructor(VelmoraCreate);
    records = VVelmoraDSTypeConstructor(VelmoraCreate);
  }
  void ReleaseAll() override {
    ops.Release();
    types.Release();
    records.Release();
  }
  VVelmoraMediaOps ops;
  VVelmoraMediaTypeConstructor types;
  VVelmoraDSTypeConstructor records;
};

// A row a test sets replaces the application's row (every request a fresh module, in
// index order); an empty row means no module; other ids keep the application's table.
TEST_F(TestDoubles, RowsReplaceTheApplicationTableAndRestore) {
  auto first = RegisterFakeCodec(*registry, {.name = "First"});
  auto second = RegisterFakeCodec(*registry, {.name = "Second"});
  EXPECT_EQ(Services().GetNModules(GID_IVelmoraMediaCodec), 2);
  VVelmoraMediaCodec a(VelmoraCreate, 1), b(VelmoraCreate, 1), none(VelmoraCreate, 2);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a.get(), b.get());
  EXPECT_FALSE(none);
  EXPECT_EQ(second->Count(), 2u);
  EXPECT_EQ(first->Count(), 0u);
  VarBaseShort byName = Services().GetModuleByNameID(GID_IVelmoraMediaCodec, "First");
  EXPECT_TRUE(byName);
  EXPECT_EQ(first->Count(), 1u);

  registry->SetRow(GID_ISmartArray, {});
  EXPECT_FALSE(VSmartArray(VelmoraCreate));
  registry->ResetRow(GID_ISmartArray);
  EXPECT_TRUE(VSmartArray(VelmoraCreate));
  EXPECT_TRUE(VVelmoraMediaOps(VelmoraCreate));  // not touched by the test's rows

  auto audio = RegisterFakeAudioRendererManager(*registry);
  auto video = RegisterFakeVideoRendererManager(*registry);
  Var<IVelmoraAudioRenderer, CVIDTemplate<GID_IVelmoraAudioRenderer>> a1(VelmoraCreate), a2(VelmoraCreate, 1);
  Var<IVelmoraVideoRenderer, CVIDTemplate<GID_IVelmoraVideoRenderer>> v1(VelmoraCreate);
  EXPECT_TRUE(a1 && v1);
  EXPECT_FALSE(a2);
  EXPECT_EQ(audio->Count() + video->Count(), 2u);

  // Ids no application row has are served too (the capture muxer).
  Var<FakeCaptureMuxer> muxer = VelmoraNew<FakeCaptureMuxer>();
  registry->SetRow(GID_IVelmoraMediaXMuxer, {Fixed(muxer.Object())});
  VarBaseShort x;
  x.Attach(Services().CreateInstanceID(GID_IVelmoraMediaXMuxer));
  EXPECT_EQ(VVelmoraMediaSimpleMuxer::Query(x.get()).get(), static_cast<IVelmoraMediaSimpleMuxer*>(muxer.get()));
}

// A fake can stand in every row the playback side creates by id: created by the id, the
// object is the fake, and it is the row's only implementation.
TEST_F(TestDoubles, FakesStandInEveryPlaybackRow) {
  struct Row {
    uint32_t id;
    std::function<size_t()> add;  // registers the fake; the count made so far
  };
  auto fake = [this](uint32_t id, auto* tag) {
    using T = std::remove_pointer_t<decltype(tag)>;
    auto made = registry->AddFake<T>(id);
    return [made] { return made->Count(); };
  };
  const std::vector<Row> rows = {
      {GID_IVelmoraMediaCodec, fake(GID_IVelmoraMediaCodec, (FakeCodec*)nullptr)},
      {GID_IVelmoraAudioRenderer, fake(GID_IVelmoraAudioRenderer, (FakeAudioRendererManager*)nullptr)},
      {GID_IVelmoraVideoRenderer, fake(GID_IVelmoraVideoRenderer, (FakeVideoRendererManager*)nullptr)},
      {GID_IVelmoraSimpleAudioRenderer, fake(GID_IVelmoraSimpleAudioRenderer, (FakeAudioOutput*)nullptr)},
      {GID_IVelmoraVideoRendererHWND, fake(GID_IVelmoraVideoRendererHWND, (FakeWindowRenderer*)nullptr)},
      {GID_IVelmoraMediaRAWConverter, fake(GID_IVelmoraMediaRAWConverter, (FakeRawConverter*)nullptr)},
      {GID_IVelmoraSimpleVideoConverter, fake(GID_IVelmoraSimpleVideoConverter, (FakeVideoConverter*)nullptr)},
      {GID_IVelmoraMediaRAWConverterManager,
       fake(GID_IVelmoraMediaRAWConverterManager, (FakeRawConverterManager*)nullptr)},
      {GID_IVelmoraMediaRAWPCMConverter, fake(GID_IVelmoraMediaRAWPCMConverter, (FakePCMConverterChain*)nullptr)},
      {GID_IVelmoraSimpleAudioConverterAdapter,
       fake(GID_IVelmoraSimpleAudioConverterAdapter, (FakeAudioConverterAdapter*)nullptr)},
      {GID_IVelmoraMediaPCMSampleRateConverter,
       fake(GID_IVelmoraMediaPCMSampleRateConverter,
            (FakeBlockConverterT<IVelmoraMediaPCMSampleRateConverter, GID_IVelmoraMediaPCMSampleRateConverter>*)nullptr)},
      {GID_IVelmoraMediaPCMMixer,
       fake(GID_IVelmoraMediaPCMMixer, (FakeBlockConverterT<IVelmoraMediaPCMMixer, GID_IVelmoraMediaPCMMixer>*)nullptr)},
      {GID_IVelmoraAudioPCMTo16Converter,
       fake(GID_IVelmoraAudioPCMTo16Converter,
            (FakeBlockConverterT<IVelmoraAudioPCMTo16Converter, GID_IVelmoraAudioPCMTo16Converter>*)nullptr)},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.id);
    VarBaseShort made;
    made.Attach(Services().CreateInstanceID(r.id));
    ASSERT_TRUE(made);
    EXPECT_EQ(r.add(), 1u);
    EXPECT_EQ(Services().GetNModules(r.id), 1);
    auto module = Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>>::Query(made.get());
    ASSERT_TRUE(module);
    EXPECT_EQ(module->GetMainInterfaceID(), r.id);
  }
}

// The FakeClock is the engine clock, the services' global time and every timer's clock.
TEST_F(TestDoubles, FakeClockDrivesGlobalTimeAndTimers) {
  Var<IVelmoraTimer, CVIDTemplate<GID_IVelmoraTimer>> timer(VelmoraCreate);
  ASSERT_TRUE(timer);
  timer->SetTime(0);
  const int64_t global = Services().GetGlobalTime();
  Now() += 400000;
  EXPECT_EQ(timer->GetTime(), 400000);
  EXPECT_EQ(Services().GetGlobalTime(), global + 400000);
  EXPECT_EQ(VelmoraGlobalTime(), kStart + 400000);
}

// The engine log of a clocked registry test is a capture; the scope loggers write only
// while the log is on.
TEST_F(TestDoubles, LogLinesAreCapturedWhileTheLogIsOn) {
  {
    CAXFunctionLogger scope("Decoder::Scope");
    XRESULT r(-30);
    CAXBlockLogger block("[Playback] Decoding...", "[Playback] Decoded: ", &r);
  }
  EXPECT_EQ(logger->Lines(), (std::vector<std::string>{"Decoder::Scope +", "[Playback] Decoding...",
                                                       "[Playback] Decoded: -30", "Decoder::Scope -"}));
  logger->ClearLines();
  {
    CAXFunctionLogger scope("Decoder::Scope");
    CAXBlockLogger block("[Playback] Decoding...", "[Playback] Decoded: ", nullptr);
    logger->disabled = true;
  }
  EXPECT_EQ(logger->Lines(), (std::vector<std::string>{"Decoder::Scope +", "[Playback] Decoding..."}));
}

// A fake codec takes only its subtypes, passes samples on and fails as scripted.
TEST_F(TestDoubles, FakeCodecFailsOnTheScriptedSample) {
  auto made = RegisterFakeCodec(*registry, {.name = "X", .accepts = {VelmoraFourCC("XVID")}, .failAt = 1,
                                            .failCode = kMediaCodecFailedRetryable});
  VVelmoraMediaCodec codec(VelmoraCreate);
  Var<FakeDest> dest = VelmoraNew<FakeDest>();
  EXPECT_LT(codec->SetMediaType(Compressed("H264")), 0);
  EXPECT_EQ(codec->SetMediaType(Compressed("XVID")), 0);
  codec->SetDestMedia(dest.get());
  uint8_t bytes[4] = {1, 2, 3, 4};
  EXPECT_EQ(codec->SendSample(bytes, 4, 10, kSampleKeyFrame), 0);
  EXPECT_EQ(codec->SendSample(nullptr, 0, 20, kSampleFlush), 0);  // empty samples do not count
  EXPECT_EQ(codec->SendSample(bytes, 4, 30, 0), kMediaCodecFailedRetryable);
  EXPECT_EQ(codec->SendSample(bytes, 4, 40, 0), 0);
  ASSERT_EQ(dest->samples.size(), 3u);
  EXPECT_EQ(dest->samples[2].time, 40);
  EXPECT_EQ(made->Last()->Samples().size(), 4u);
  EXPECT_FALSE((Var<IVelmoraMediaDynamicFormatChange, CVIDTemplate<GID_IVelmoraMediaDynamicFormatChange>>::Query(codec.Object())));
}

// The next stage negotiates with its filter and connects the stream to its destination.
TEST_F(TestDoubles, NextStageConnectsWhatItsFilterTakes) {
  Var<FakeGrabber> next = VelmoraNew<FakeGrabber>();
  next->typeFilter = [this](IVelmoraMediaType* t) { return types->QueryVideoType(t) ? 0 : -1; };
  Var<FakeStream> compressed = VelmoraNew<FakeStream>();
  compressed->supported = {Compressed("XVID")};
  EXPECT_LT(next->AddStream(compressed.get()), 0);
  EXPECT_FALSE(compressed->dest);
  Var<FakeStream> raw = VelmoraNew<FakeStream>();
  raw->supported = {Compressed("XVID"), RawVideo(64, 48)};
  EXPECT_EQ(next->AddStream(raw.get()), 0);
  ASSERT_EQ(next->Connections().size(), 2u);
  EXPECT_FALSE(next->Connections()[0].dest);
  EXPECT_EQ(raw->dest.get(), static_cast<IVelmoraDestMedia*>(next->LastDest().get()));
  EXPECT_TRUE(types->QueryVideoType(next->Connections()[1].type));
  EXPECT_EQ(next->RemoveStream(next->LastDest().get()), 0);
  EXPECT_EQ(next->RemoveStream(compressed->dest.get()), -1);  // not one of its own
}

// The audio output plays received PCM at the FakeClock's pace, stalls when it runs out,
// stops while paused and has no time while not playing.
TEST_F(TestDoubles, AudioOutputHearsOnlyWhatItReceived) {
  auto outputs = RegisterFakeAudioOutput(*registry);
  VVelmoraSimpleAudioRenderer out(VelmoraCreate);
  ASSERT_TRUE(out);
  auto corrector = Var<IVelmoraMediaTypeCorrector, CVIDTemplate<GID_IVelmoraMediaTypeCorrector>>::Query(out.Object());
  VVelmoraMediaType played = corrector->CorrectMediaType(Pcm(48000, 24, 2));
  ASSERT_TRUE(played);
  EXPECT_EQ(types->QueryAudioType(played)->GetAudioType()->bitsPerSample, 16);
  EXPECT_FALSE(corrector->CorrectMediaType(played));  // already plays it
  ASSERT_EQ(out->SetMediaType(played), 0);

  auto control = Var<IVelmoraPlayStateControl, CVIDTemplate<GID_IVelmoraPlayStateControl>>::Query(out.Object());
  auto position = Var<IVelmoraSegmentTime, CVIDTemplate<GID_IVelmoraSegmentTime>>::Query(out.Object());
  EXPECT_EQ(position->GetSegmentTime(), kMediaNoTime);
  std::vector<uint8_t> tenth(48000 / 10 * 4);  // 100 ms
  out->SendSample(tenth.data(), int(tenth.size()), 0, 0);
  EXPECT_EQ(control->SetPlayState(ePlayStatePlaying), 0);
  Now() += 400000;
  EXPECT_EQ(position->GetSegmentTime(), 400000);
  Now() += 1000000;  // 100 ms more, only 60 ms left to hear
  EXPECT_EQ(position->GetSegmentTime(), 1000000);
  out->SendSample(tenth.data(), int(tenth.size()), 1000000, 0);  // the stall ends here
  Now() += 200000;
  EXPECT_EQ(position->GetSegmentTime(), 1200000);
  EXPECT_EQ(control->SetPlayState(ePlayStatePaused), 0);
  Now() += 500000;
  EXPECT_EQ(position->GetSegmentTime(), kMediaNoTime);
  control->SetPlayState(ePlayStatePlaying);
  Now() += 100000;
  EXPECT_EQ(position->GetSegmentTime(), 1300000);
  EXPECT_EQ(control->SetPlayState(ePlayStateStopped), -1);
  EXPECT_EQ(outputs->Count(), 1u);
}

// The window renderer takes planar 4:2:0 only and records rectangles and pictures.
TEST_F(TestDoubles, WindowRendererRecordsRectanglesAndFrames) {
  RegisterFakeWindowRenderer(*registry);
  VVelmoraVideoRendererHWND renderer(VelmoraCreate);
  ASSERT_TRUE(renderer);
  EXPECT_FALSE(VVelmoraVideoRendererHWND(VelmoraCreate, 1));  // the row has one renderer
  auto init = Var<IVelmoraVideoRendererHWNDInit, CVIDTemplate<GID_IVelmoraVideoRendererHWNDInit>>::Query(renderer.Object());
  SVideoRendererHWNDInit record;
  record.video = SRect{0, 0, 640, 480};
  record.picture = SRect{0, 60, 640, 420};
  EXPECT_EQ(init->Init(&record), 0);
  EXPECT_EQ(init->Init(nullptr), -1);
  SBitmapInfoHeader rgb = BitmapHeader(64, 48, 0, 32);
  EXPECT_LT(renderer->SetMediaType(records->CreateDShowVideoType(0, &rgb, 0, 0)), 0);
  EXPECT_EQ(renderer->SetMediaType(RawVideo(64, 48)), 0);
  std::vector<uint8_t> picture(64 * 48 * 3 / 2, 0x80);
  Now() += 400000;
  renderer->SendSample(picture.data(), int(picture.size()), 1234, kSampleKeyFrame);

  auto* fake = static_cast<FakeWindowRenderer*>(renderer.get());
  ASSERT_EQ(fake->Inits().size(), 1u);
  EXPECT_EQ(fake->Inits()[0].picture, (SRect{0, 60, 640, 420}));
  ASSERT_EQ(fake->Frames().size(), 1u);
  EXPECT_EQ(fake->Frames()[0].time, 1234);
  EXPECT_EQ(fake->Frames()[0].arrival, kStart + 400000);
  EXPECT_EQ(fake->Frames()[0].bytes, picture);
  EXPECT_EQ(fake->layout.width, 64);
}

}  // namespace
}  // namespace velmora::test
