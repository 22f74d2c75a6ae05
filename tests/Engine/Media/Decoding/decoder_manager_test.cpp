// The decoder manager (337) with scripted codec modules in the codec row: how it picks,
// replaces and re-picks codecs, gates and flags samples, corrects types in mode 1,
// answers CheckDecoder, logs its statistics, and feeds a capture through the capture
// clock (656).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/Engine/Media/Decoding/DecoderManagerFixture.h"
#include "tests/support/FakeCaptureMuxer.h"
#include "tests/support/FakeSkipManager.h"

namespace velmora::test {
namespace {

// Which element RenderStream connects: the next stage itself when it takes the stream's
// type, else the first codec module in index order whose name is neither excluded nor
// already tried and that takes one of the stream's types.
TEST_F(DecoderManagerTest, RenderStreamChoosesPassThroughThenCodecsByIndex) {
  struct Row {
    const char* what;
    bool passCompressed;
    std::vector<const char16_t*> excluded;
    bool noVideo;
    int renders;  // RenderStream / EndOfStream rounds before the one checked
    int result;
    const char* chosen;  // "" for none
  };
  const Row rows[] = {
      {"the next stage takes the compressed type: no codec", true, {}, false, 0, 0, ""},
      {"codecs by index: the first that takes XVID", false, {}, false, 0, 0, "Mpeg4A"},
      {"an excluded name is skipped", false, {u"Mpeg4A"}, false, 0, 0, "Mpeg4B"},
      {"a name tried for this stream is skipped", false, {}, false, 1, 0, "Mpeg4B"},
      {"every taker excluded or tried: the last failure", false, {u"Mpeg4A", u"Mpeg4B"}, false, 0, -1, ""},
      {"video refused by the settings", false, {}, true, 0, kMediaDeclined, ""},
      {"NoVideo wins over pass-through", true, {}, true, 0, kMediaDeclined, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    registry->SetRow(GID_IVelmoraMediaCodec, {});
    auto h264 = RegisterFakeCodec(*registry, Codec("H264Decoder2", {VelmoraFourCC("AVC1")}));
    FakeCodecScript anonymous = Codec("", {VelmoraFourCC("XVID")});  // no module name: never taken
    auto nameless = RegisterFakeCodec(*registry, anonymous);
    auto a = RegisterFakeCodec(*registry, Codec("Mpeg4A", {VelmoraFourCC("XVID")}));
    auto b = RegisterFakeCodec(*registry, Codec("Mpeg4B", {VelmoraFourCC("XVID")}));
    SVelmoraDecoderSettings settings;
    if (!row.excluded.empty()) settings.m_pExcludedCodecs = Names(row.excluded);
    settings.m_bNoVideo = row.noVideo;
    Chain({Compressed("XVID")}, row.passCompressed, settings);
    for (int i = 0; i < row.renders; ++i) {
      ASSERT_EQ(manager->RenderStream(stream.get()), 0);
      manager->EndOfStream();
    }
    EXPECT_EQ(manager->RenderStream(stream.get()), row.result);
    EXPECT_EQ(CurrentName(), row.chosen);
    if (row.result >= 0) {
      EXPECT_EQ(stream->dest.get(), static_cast<IVelmoraDestMedia*>(manager.get()));
      EXPECT_EQ(manager->RenderStream(stream.get()), -1) << "a second rendering is refused";
    } else {
      EXPECT_FALSE(stream->dest);
      EXPECT_FALSE(manager->GetCurrentDecoder());
    }
    const size_t made = h264->Count() + nameless->Count() + a->Count() + b->Count();
    if (row.passCompressed || row.noVideo) {
      EXPECT_EQ(made, 0u) << "no codec made";
    }
    EXPECT_TRUE(callback->Calls().empty()) << "RenderStream leaves the callback to the stage";
    // A stream no decoder takes is named in the log; a declined one is not a failure.
    EXPECT_EQ(logger->Logged("Decoder: no decoder takes the stream: BIH <XVID> 64x48"),
              row.result == -1)
        << ::testing::PrintToString(logger->Lines());
    logger->ClearLines();
  }
}

TEST_F(DecoderManagerTest, RenderStreamRefusesWithoutNextStageOrStream) {
  RegisterFakeCodec(*registry, Codec("Mpeg4A", {VelmoraFourCC("XVID")}));
  Chain({Compressed("XVID")});
  EXPECT_EQ(manager->RenderStream(nullptr), -1);
  manager->SetMediaGrabber(nullptr);
  EXPECT_EQ(manager->RenderStream(stream.get()), -1);
  EXPECT_TRUE(logger->Logged("[Playback] Decoding..."));
  EXPECT_TRUE(logger->Logged("[Playback] Decoded: -1"));
}

// The codec gets the samples; the first one it gets carries the discontinuity flag.
TEST_F(DecoderManagerTest, FirstSampleOfEachCodecCarriesDiscontinuity) {
  auto a = RegisterFakeCodec(*registry, Codec("Mpeg4A", {VelmoraFourCC("XVID")}));
  Chain({Compressed("XVID")});
  ASSERT_EQ(manager->RenderStream(stream.get()), 0);
  EXPECT_EQ(Send(10, 0, kSampleKeyFrame), 0);
  EXPECT_EQ(Send(10, 400000), 0);
  auto got = a->Last()->Samples();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].flags, kSampleKeyFrame | kSampleDiscontinuity);
  EXPECT_EQ(got[1].flags, 0u);
  // The decoded pictures reach the next stage's destination.
  EXPECT_EQ(next->LastDest()->Samples().size(), 2u);
}

// A codec that fails a sample is replaced once by the next eligible module, which gets
// the same sample (with the discontinuity flag); the failed name stays tried unless the
// codec answered -57.
TEST_F(DecoderManagerTest, FailingCodecIsReplacedOnceAndTheSampleOfferedAgain) {
  struct Row {
    const char* what;
    int failCode;
    bool secondFails;
    int result;
    const char* after;  // the codec in use after the failure
  };
  const Row rows[] = {
      {"-1: the next module takes over", kMediaFailed, false, 0, "Mpeg4B"},
      {"-57: the same module again, a fresh instance", kMediaCodecFailedRetryable, false, 0, "Mpeg4A"},
      {"the replacement fails too: its result, no third try", kMediaFailed, true, kMediaFailed, "Mpeg4B"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    registry->SetRow(GID_IVelmoraMediaCodec, {});
    FakeCodecScript sa = Codec("Mpeg4A", {VelmoraFourCC("XVID")});
    sa.failAt = 1;
    sa.failCode = row.failCode;
    FakeCodecScript sb = Codec("Mpeg4B", {VelmoraFourCC("XVID")});
    if (row.secondFails) sb.failAt = 0;
    auto a = RegisterFakeCodec(*registry, sa);
    auto b = RegisterFakeCodec(*registry, sb);
    auto c = RegisterFakeCodec(*registry, Codec("Mpeg4C", {VelmoraFourCC("XVID")}));
    Chain({Compressed("XVID")});
    ASSERT_EQ(manager->RenderStream(stream.get()), 0);
    VVelmoraMediaCodec first = manager->GetCurrentDecoder();
    EXPECT_EQ(Send(10, 0, kSampleKeyFrame), 0);
    EXPECT_EQ(Send(11, 400000), row.result);
    EXPECT_EQ(CurrentName(), row.after);
    EXPECT_EQ(c->Count(), 0u);
    VVelmoraMediaCodec now = manager->GetCurrentDecoder();
    EXPECT_NE(now.get(), first.get());
    std::vector<FakeCodecSample> got = static_cast<FakeCodec*>(now.get())->Samples();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].size, 11);
    EXPECT_EQ(got[0].time, 400000);
    EXPECT_NE(got[0].flags & kSampleDiscontinuity, 0u);
    if (row.result >= 0) {
      // The new codec's pictures reach the same destination, through its allocator.
      EXPECT_EQ(next->LastDest()->Samples().back().size, 11);
      int connected = 0;
      for (auto& connection : next->Connections()) connected += connection.dest ? 1 : 0;
      EXPECT_EQ(connected, 1) << "the next stage saw one stream";
    }
  }
}

// Nothing left to take a failing stream: the sample is dropped, the callback told.
TEST_F(DecoderManagerTest, NoReplacementDropsTheSampleAndTellsTheCallback) {
  FakeCodecScript s = Codec("Mpeg4A", {VelmoraFourCC("XVID")});
  s.failAt = 0;
  RegisterFakeCodec(*registry, s);
  Chain({Compressed("XVID")});
  ASSERT_EQ(manager->RenderStream(stream.get()), 0);
  EXPECT_LT(Send(10, 0), 0);
  ASSERT_EQ(callback->Calls().size(), 1u);
  ASSERT_EQ(callback->Calls()[0].size(), 1u);
  EXPECT_EQ(ops->CompareMediaTypes(callback->Calls()[0][0], Compressed("XVID")), 0);
  EXPECT_EQ(CurrentName(), "Mpeg4A") << "the old codec stays the sink";
  EXPECT_TRUE(logger->Logged("Decoder: no decoder takes the stream: BIH <XVID> 64x48"));
}

// An empty sample that fails (a flush the destination refuses) starts no search.
TEST_F(DecoderManagerTest, FailedEmptySampleStartsNoSearch) {
  auto a = RegisterFakeCodec(*registry, Codec("Mpeg4A", {VelmoraFourCC("XVID")}));
  auto b = RegisterFakeCodec(*registry, Codec("Mpeg4B", {VelmoraFourCC("XVID")}));
  Chain({Compressed("XVID")});
  ASSERT_EQ(manager->RenderStream(stream.get()), 0);
  next->LastDest()->sendResult = -5;
  EXPECT_EQ(Send(0, 0, kSampleFlush), -5);
  EXPECT_EQ(b->Count(), 0u);
  EXPECT_EQ(CurrentName(), "Mpeg4A");
}

// A type change in mid-stream: kept by a codec that changes format on the fly, else a
// fresh codec; names tried are forgotten once samples flowed in the segment.
TEST_F(DecoderManagerTest, DynamicTypeChangeKeepsOrReconnects) {
  struct Row {
    const char* what;
    bool dynamic;           // the first codec answers 527
    bool sampleBefore;      // a sample arrived since the last new segment
    const char* newCode;    // the new type's code
    int result;
    const char* after;
    size_t madeA;
    bool told;              // the callback was told
  };
  const Row rows[] = {
      {"527: the codec takes the new type itself", true, true, "XVID", 0, "Mpeg4A", 1, false},
      {"no 527: a fresh instance of the first eligible module", false, true, "XVID", 0, "Mpeg4A", 2, false},
      {"a type only B takes (A is asked first)", false, true, "DX50", 0, "Mpeg4B", 2, false},
      {"no codec takes it: the old one stays, the callback is told", false, true, "H264", -1, "Mpeg4A", 2, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    registry->SetRow(GID_IVelmoraMediaCodec, {});
    callback = VelmoraNew<FakeCantRenderStream>();
    FakeCodecScript sa = Codec("Mpeg4A", {VelmoraFourCC("XVID")});
    sa.dynamicChange = row.dynamic;
    auto a = RegisterFakeCodec(*registry, sa);
    auto b = RegisterFakeCodec(*registry, Codec("Mpeg4B", {VelmoraFourCC("XVID"), VelmoraFourCC("DX50")}));
    Chain({Compressed("XVID")});
    ASSERT_EQ(manager->RenderStream(stream.get()), 0);
    if (row.sampleBefore) Send(10, 0, kSampleKeyFrame);
    VVelmoraMediaCodec before = manager->GetCurrentDecoder();
    VVelmoraMediaType changed = Compressed(row.newCode, 80);
    EXPECT_EQ(manager->SetMediaType(changed), row.result);
    EXPECT_EQ(CurrentName(), row.after);
    EXPECT_EQ(a->Count(), row.madeA);
    EXPECT_EQ(manager->GetMediaType().get(), changed.get()) << "the input type is the new one";
    EXPECT_EQ(!callback->Calls().empty(), row.told);
    if (row.dynamic) {
      EXPECT_EQ(manager->GetCurrentDecoder().get(), before.get());
    }
    if (!row.dynamic && row.result >= 0) {
      VVelmoraMediaCodec now = manager->GetCurrentDecoder();
      EXPECT_NE(now.get(), before.get());
      // The new codec was given the type (again, after it was connected).
      EXPECT_GE(static_cast<FakeCodec*>(now.get())->offered.size(), 2u);
    }
    EXPECT_TRUE(logger->Logged("Decoder: Dynamic Type Changing: "));
    EXPECT_TRUE(logger->Logged("Decoder: Dynamic Type Changed"));
  }
}

// Names tried stay excluded right after a new segment; a sample since then frees them.
TEST_F(DecoderManagerTest, TriedNamesAreForgottenOnlyAfterSamplesOfTheSegment) {
  for (bool sampleAfterSegment : {false, true}) {
    SCOPED_TRACE(sampleAfterSegment);
    registry->SetRow(GID_IVelmoraMediaCodec, {});
    FakeCodecScript sa = Codec("Mpeg4A", {VelmoraFourCC("XVID")});
    sa.failAt = 0;
    sa.failCount = 1;
    auto a = RegisterFakeCodec(*registry, sa);
    RegisterFakeCodec(*registry, Codec("Mpeg4B", {VelmoraFourCC("XVID")}));
    Chain({Compressed("XVID")});
    ASSERT_EQ(manager->RenderStream(stream.get()), 0);
    ASSERT_EQ(Send(10, 0), 0);  // A fails, B takes over; A stays tried
    ASSERT_EQ(CurrentName(), "Mpeg4B");
    manager->NewSegment();
    if (sampleAfterSegment) Send(10, 400000);
    EXPECT_EQ(manager->SetMediaType(Compressed("XVID", 80)), 0);
    EXPECT_EQ(CurrentName(), sampleAfterSegment ? "Mpeg4A" : "Mpeg4B");
  }
}

// Mode 1 announces a video stream at half its frame rate and two thirds of its bit rate
// downstream and restores what comes back; audio passes unchanged.
TEST_F(DecoderManagerTest, ModeOneCorrectsVideoRatesBothWays) {
  SVelmoraDecoderSettings settings;
  settings.m_nMode = kDecoderModeNoB;
  Chain({Compressed("XVID")}, true, settings);
  ASSERT_EQ(manager->RenderStream(stream.get()), 0);
  ASSERT_EQ(next->Connections().size(), 1u);
  VVelmoraMediaType announced = next->Connections()[0].type;
  EXPECT_EQ(ops->GetFramerate(announced).raw, 25 * 256 / 2);
  EXPECT_EQ(ops->GetBitrate(announced), 200000);
  ASSERT_FALSE(stream->asked.empty());
  EXPECT_EQ(ops->GetFramerate(stream->asked.back()).raw, 25 * 256);
  EXPECT_EQ(ops->GetBitrate(stream->asked.back()), 300000);

  Chain({CompressedAudio(kWaveFormatTagMP3)}, true, settings);
  ASSERT_EQ(manager->RenderStream(stream.get()), 0);
  EXPECT_EQ(ops->CompareMediaTypes(next->Connections()[0].type, CompressedAudio(kWaveFormatTagMP3)), 0);
}

// Which samples reach the codec: mode 1 withholds B pictures, mode 2 all but key frames;
// withheld samples answer 0.
TEST_F(DecoderManagerTest, ModesGateSamplesByTheirFlags) {
  struct Row {
    uint32_t mode;
    std::vector<uint32_t> delivered;  // flags of the samples the codec got, in order
  };
  const uint32_t sent[] = {kSampleKeyFrame, 0, kSampleBPicture, kSampleKeyFrame | kSampleBPicture};
  const Row rows[] = {
      {kDecoderModeAll, {kSampleKeyFrame | kSampleDiscontinuity, 0, kSampleBPicture, kSampleKeyFrame | kSampleBPicture}},
      {kDecoderModeNoB, {kSampleKeyFrame | kSampleDiscontinuity, 0}},
      {kDecoderModeKeyOnly, {kSampleKeyFrame | kSampleDiscontinuity, kSampleKeyFrame | kSampleBPicture}},
      {7, {kSampleKeyFrame | kSampleDiscontinuity, 0, kSampleBPicture, kSampleKeyFrame | kSampleBPicture}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mode);
    registry->SetRow(GID_IVelmoraMediaCodec, {});
    auto a = RegisterFakeCodec(*registry, Codec("Mpeg4A", {VelmoraFourCC("XVID")}));
    SVelmoraDecoderSettings settings;
    settings.m_nMode = row.mode;
    Chain({Compressed("XVID")}, false, settings);
    ASSERT_EQ(manager->RenderStream(stream.get()), 0);
    for (uint32_t f : sent) EXPECT_EQ(Send(10, 0, f), 0);
    std::vector<uint32_t> got;
    for (auto& s : a->Last()->Samples()) got.push_back(s.flags);
    EXPECT_EQ(got, row.delivered);
  }
}

// While the skip manager skips silence, video samples are withheld; the first one
// decoded after carries the discontinuity flag. The stream kind is known from the
// connection, before any type change.
TEST_F(DecoderManagerTest, SkipSilenceWithholdsVideoFromTheConnectionOn) {
  auto a = RegisterFakeCodec(*registry, Codec("Mpeg4A", {VelmoraFourCC("XVID")}));
  Chain({Compressed("XVID")});
  Var<FakeSkipManager> skip = VelmoraNew<FakeSkipManager>();
  TimeSeek(skip.get());
  ASSERT_EQ(manager->RenderStream(stream.get()), 0);
  EXPECT_EQ(a->Last()->skipManager.get(), static_cast<IVelmoraSkipManager*>(skip.get())) << "handed to the codec";
  Send(10, 0, kSampleKeyFrame);
  skip->skipSilence = true;
  EXPECT_EQ(Send(10, 400000), 0);
  EXPECT_EQ(Send(10, 800000), 0);
  skip->skipSilence = false;
  Send(10, 1200000);
  auto got = a->Last()->Samples();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].time, 1200000);
  EXPECT_NE(got[1].flags & kSampleDiscontinuity, 0u);
  TimeSeek(nullptr);
  EXPECT_FALSE(a->Last()->skipManager);
}

// CheckDecoder: raw types without making a codec; compressed ones when some codec takes
// them and makes a raw type.
TEST_F(DecoderManagerTest, CheckDecoderAnswersRawTypesWithoutCodecs) {
  auto a = RegisterFakeCodec(*registry, Codec("Mpeg4A", {VelmoraFourCC("XVID")}));
  FakeCodecScript opaque = Codec("Opaque", {VelmoraFourCC("H264")});
  opaque.output = Compressed("WHAT");  // decodes into something no one recognises
  RegisterFakeCodec(*registry, opaque);
  VVelmoraMediaDecoderManager m(VelmoraCreate);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->CheckDecoder(raw), 0);
  SVelmoraPCMAudio pcm;
  pcm.sampleRate = 48000;
  pcm.bitsPerSample = 16;
  pcm.channels = 2;
  EXPECT_EQ(m->CheckDecoder(types->AudioType(&pcm)), 0);
  EXPECT_EQ(a->Count(), 0u) << "no codec made for raw types";
  EXPECT_EQ(m->CheckDecoder(Compressed("XVID")), 0);
  EXPECT_LT(m->CheckDecoder(Compressed("H264")), 0);
  EXPECT_LT(m->CheckDecoder(Compressed("NONE")), 0);
}

// EndOfStream logs the statistics line only after decoded samples, ends the codec and
// removes the stream from the next stage; the manager can be rendered again.
TEST_F(DecoderManagerTest, EndOfStreamLogsStatisticsAndTearsDown) {
  auto a = RegisterFakeCodec(*registry, Codec("Mpeg4A", {VelmoraFourCC("XVID")}));
  Chain({Compressed("XVID")});
  ASSERT_EQ(manager->RenderStream(stream.get()), 0);
  Var<FakeDest> dest = next->LastDest();
  EXPECT_EQ(manager->EndOfStream(), 0);
  EXPECT_FALSE(logger->Logged("DecoderManager Stats"));
  EXPECT_EQ(a->Last()->ends, 1);
  EXPECT_EQ(next->RemovedDests().size(), 1u);
  EXPECT_EQ(next->RemovedDests()[0].get(), static_cast<IVelmoraDestMedia*>(dest.get()));
  EXPECT_FALSE(manager->GetCurrentDecoder());
  EXPECT_EQ(Send(10, 0), -1) << "no sink after the end";

  EXPECT_LT(manager->RenderStream(stream.get()), 0) << "Mpeg4A stays tried for this stream";
  EXPECT_EQ(CurrentName(), "");

  registry->SetRow(GID_IVelmoraMediaCodec, {});
  RegisterFakeCodec(*registry, Codec("Mpeg4A", {VelmoraFourCC("XVID")}));
  Chain({Compressed("XVID")});
  ASSERT_EQ(manager->RenderStream(stream.get()), 0);
  Send(10, 0, kSampleKeyFrame);  // the first decoded sample starts the timer
  Now() += 400000;
  Send(10, 400000);
  Now() += 400000;
  Send(10, 800000);
  EXPECT_TRUE(Comments());
  manager->EndOfStream();
  EXPECT_TRUE(logger->Logged("DecoderManager Stats: 2 frames, 80 ms 25 fps 40000 micro sec"))
      << ::testing::PrintToString(logger->Lines());
  EXPECT_FALSE(Comments()) << "no text without a sink";
}

// The rate statistics and the comments text cover every sample, decoded or not.
TEST_F(DecoderManagerTest, StatisticsCountEverySample) {
  RegisterFakeCodec(*registry, Codec("Mpeg4A", {VelmoraFourCC("XVID")}));
  SVelmoraDecoderSettings settings;
  settings.m_nMode = kDecoderModeKeyOnly;
  Chain({Compressed("XVID")}, false, settings);
  ASSERT_EQ(manager->RenderStream(stream.get()), 0);
  for (int i = 0; i < 51; ++i) {
    if (i) Now() += 400000;
    Send(1000, int64_t(i) * 400000, i % 10 ? 0 : kSampleKeyFrame);
  }
  fixpoint<8> fps;
  int bitrate = 0;
  manager->GetRTStatistics(&fps, &bitrate);
  EXPECT_EQ(fps.raw, 51 * 256000 / 2000);
  EXPECT_EQ(bitrate, 51 * 1000 * 8000 / 2000);
  const std::string text = Utf8(Comments().get());
  EXPECT_EQ(text.rfind("fps: 25.5 kbps: 199 ", 0), 0u) << text;
  manager->NewSegment();
  manager->GetRTStatistics(&fps, &bitrate);
  EXPECT_EQ(bitrate, 0) << "a new segment clears the window";
}

// Capture: every sample but flushes goes to the muxer with its capture time, decoded or
// not; samples without time keep theirs; a muxer refusing the stream is forgotten.
TEST_F(DecoderManagerTest, CaptureWritesEverySampleWithItsCaptureTime) {
  SVelmoraDecoderSettings settings;
  settings.m_nMode = kDecoderModeKeyOnly;
  RegisterFakeCodec(*registry, Codec("Mpeg4A", {VelmoraFourCC("XVID")}));
  Chain({Compressed("XVID")}, false, settings);
  VVelmoraMediaDecoderManagerSync sync(VelmoraCreate);
  ASSERT_TRUE(sync);
  manager->SetSync(sync);
  Var<FakeCaptureMuxer> muxer = VelmoraNew<FakeCaptureMuxer>();
  EXPECT_EQ(Send(10, 50000000, kSampleKeyFrame), -1) << "no sink yet";
  EXPECT_EQ(manager->StartCapturing(muxer.get(), 3), 0);
  Send(10, 50000000, kSampleKeyFrame);  // before rendering: captured all the same
  ASSERT_EQ(manager->RenderStream(stream.get()), 0);
  Send(10, 50400000);  // not decoded in mode 2, still captured
  Send(0, 0, kSampleFlush);
  Send(10, 77, kSampleNoTime);
  auto written = muxer->Samples();
  ASSERT_EQ(written.size(), 3u);
  EXPECT_EQ(written[0].stream, 3);
  EXPECT_EQ(written[0].time, 0);
  EXPECT_EQ(written[1].time, 400000);
  EXPECT_EQ(written[2].time, 77);
  EXPECT_EQ(muxer->streams.size(), 1u);

  Var<FakeCaptureMuxer> refusing = VelmoraNew<FakeCaptureMuxer>();
  refusing->results["AddCaptureStream"] = -4;
  EXPECT_EQ(manager->StartCapturing(refusing.get(), 0), -4);
  Send(10, 50800000);
  EXPECT_TRUE(refusing->Samples().empty());
  EXPECT_EQ(muxer->Samples().size(), 3u);
}

// The capture clock: one offset for every stream, fixed by the first sample after
// construction or a reset; a reset continues from the last capture time.
TEST_F(DecoderManagerTest, CaptureClockLandsOnItsStartAndContinuesAfterAReset) {
  VVelmoraMediaDecoderManagerSync c(VelmoraCreate);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->ResetCaptureDelta(), 0);  // before any sample: the start stays 0
  EXPECT_EQ(c->GetCaptureTime(50000000), 0);
  EXPECT_EQ(c->GetCaptureTime(50400000), 400000);
  EXPECT_EQ(c->GetCaptureTime(170000000), 120000000);
  c->ResetCaptureDelta();
  EXPECT_EQ(c->GetCaptureTime(1000000000), 120000000);
  EXPECT_EQ(c->GetCaptureTime(999000000), 119000000);
  c->SetCaptureStart(7);
  EXPECT_EQ(c->GetCaptureTime(5), 7);
  auto module = Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>>::Query(c.Object());
  EXPECT_STREQ(module->GetModuleName(), "MediaDecoderManagerSync");
}

// The facets a stage and a video chain reach through the manager.
TEST_F(DecoderManagerTest, FacetsForwardToTheCodecOrSink) {
  FakeCodecScript s = Codec("Mpeg4A", {VelmoraFourCC("XVID")});
  s.settingsFacet = true;
  auto a = RegisterFakeCodec(*registry, s);
  SVelmoraDecoderSettings settings;
  settings.m_bExtra = true;
  Chain({Compressed("XVID")}, false, settings);
  ASSERT_EQ(manager->RenderStream(stream.get()), 0);
  ASSERT_FALSE(a->Last()->settings.empty());
  EXPECT_TRUE(a->Last()->settings.back().m_bExtra) << "the codec got the manager's settings";
  bool front = false;
  auto provider = Var<IVelmoraMediaOSDVideoFilterProvider,
                      CVIDTemplate<GID_IVelmoraMediaOSDVideoFilterProvider>>::Query(manager.Object());
  EXPECT_FALSE(provider->GetVideoFilter(&front));
  EXPECT_EQ(a->Last()->videoFilterQueries, 1);
  auto corrector = Var<IVelmoraMediaTypeCorrector, CVIDTemplate<GID_IVelmoraMediaTypeCorrector>>::Query(manager.Object());
  EXPECT_FALSE(corrector->CorrectMediaType(raw)) << "the codec is no corrector";
  for (uint32_t id : {1u, 579u, 269u, 329u, 457u, 337u, 300u, 302u, 504u, 303u, 525u, 1137u, 338u, 365u, 314u, 19u})
    EXPECT_TRUE(manager->QueryInterfaceID(id)) << id;
  EXPECT_FALSE(manager->QueryInterfaceID(GID_IVelmoraMediaCodec));
  auto module = Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>>::Query(manager.Object());
  EXPECT_EQ(module->GetMainInterfaceID(), GID_IVelmoraMediaDecoderManager);
  EXPECT_STREQ(module->GetModuleName(), "MediaDecoderManager");
}

}  // namespace
}  // namespace velmora::test
