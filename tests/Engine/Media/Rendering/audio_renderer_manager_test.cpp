// The audio renderer manager over fake platform outputs at the output row (598).
#include <gtest/gtest.h>

#include "Engine/API/IVelmoraRenderers.h"
#include "Engine/Media/Conversion/VelmoraMediaRAWPCMConverter.h"
#include "tests/Engine/Media/Rendering/RenderingKit.h"
#include "tests/support/FakeAudioOutput.h"
#include "tests/support/PCMKit.h"
#include "tests/support/TestRegistry.h"

namespace velmora::test {
namespace {

// An output that plays one fixed format whatever it is offered (as a device that only
// takes 44.1 kHz stereo would).
class FixedFormatOutput : public FakeAudioOutput {
 public:
  // The base result is dropped and one fixed type is answered for every offer, so a caller that
  // follows the correction has to convert to 44.1 kHz 16-bit stereo.
  VVelmoraMediaType CorrectMediaType(IVelmoraMediaType* type) override {
    FakeAudioOutput::CorrectMediaType(type);
    return PCMType(44100, 16, 2);
  }
  // Only the answer given by CorrectMediaType passes; any other type gets -1 before the base sees
  // it, so the format stored by the fake cannot be a different one.
  int SetMediaType(IVelmoraMediaType* type) override {
    const SVelmoraPCMAudio d = DescriptionOf(type);
    if (d.sampleRate != 44100 || d.channels != 2 || d.bitsPerSample != 16) return -1;
    return FakeAudioOutput::SetMediaType(type);
  }
};

// An output that opens for nothing.
class RefusingOutput : public FakeAudioOutput {
 public:
  // The base is never called, so no type is accepted. The code -5 differs from the manager's own
  // -1, which lets a test tell the two apart.
  int SetMediaType(IVelmoraMediaType*) override { return -5; }
};

class AudioRendererManagerTest : public ClockedRegistryTest {
 protected:
  // The fake outputs are registered before a test sets a type, because that is when the manager
  // creates its output. A failed fatal assertion here makes gtest skip the test body.
  void SetUp() override {
    ClockedRegistryTest::SetUp();
    outputs = RegisterFakeAudioOutput(*registry);
    manager = VVelmoraAudioRenderer(VelmoraCreate);
    ASSERT_TRUE(manager);
  }
  void ReleaseAll() override { manager.Release(); }
  // Asks the manager object for another of its interfaces. A call with two template arguments
  // inside a test macro needs its own parentheses, otherwise the preprocessor splits it at the
  // comma.
  template <class I, const uint32_t& G>
  Var<I, CVIDTemplate<G>> As() {
    return Var<I, CVIDTemplate<G>>::Query(manager.Object());
  }
  std::string Comments() { return Text(As<IVelmoraComments, GID_IVelmoraComments>()->GetComments()); }

  std::shared_ptr<TestRegistry::Made<FakeAudioOutput>> outputs;
  VVelmoraAudioRenderer manager;
};

TEST_F(AudioRendererManagerTest, TypeTheOutputPlaysAsItIsNeedsNoChain) {
  ASSERT_EQ(manager->SetMediaType(PCMType(44100, 16, 2)), 0);
  ASSERT_EQ(outputs->Count(), 1u);
  auto out = outputs->Last();
  int16_t pcm[4] = {1, 2, 3, 4};
  // Eight bytes are four 16-bit samples, or two stereo frames. They must arrive unchanged, since
  // no converter stands between the manager and the output.
  EXPECT_EQ(manager->SendSample(pcm, 8, 50, 0), 0);
  ASSERT_EQ(out->pcm.size(), 8u);
  EXPECT_EQ(Samples16(out->pcm), (std::vector<int16_t>{1, 2, 3, 4}));
  EXPECT_EQ(Comments(), "\n    AudioRenderer");  // not playing: no position
  ASSERT_EQ((As<IVelmoraPlayStateControl, GID_IVelmoraPlayStateControl>()->SetPlayState(ePlayStatePlaying)), 0);
  EXPECT_EQ(Comments(), "\n    AudioRenderer (0 ms)");
}

TEST_F(AudioRendererManagerTest, CorrectedTypePutsAChainInFront) {
  ASSERT_EQ(manager->SetMediaType(WaveType(WaveFormat(1, 2, 22050, 8))), 0);
  auto out = outputs->Last();
  // The output's correction changes only the sample size, from 8 to 16 bits. The rate stays at
  // 22050, so the chain has no resampling to do and sample counts can be compared exactly.
  EXPECT_EQ(out->Format().bitsPerSample, 16);
  EXPECT_EQ(out->Format().sampleRate, 22050);
  // 0x80 is silence in unsigned 8-bit PCM, so after conversion all samples but the first two are
  // 0.
  std::vector<uint8_t> pcm(64, 0x80);
  pcm[0] = 0xFF;  // (255 - 128) × 256
  pcm[1] = 0x00;
  EXPECT_EQ(manager->SendSample(pcm.data(), int(pcm.size()), 0, 0), 0);
  const std::vector<int16_t> s = Samples16(out->pcm);
  ASSERT_EQ(s.size(), 64u);  // two whole blocks of 16 frames
  EXPECT_EQ(s[0], 127 * 256);
  // (0 - 128) × 256 = -32768, the lowest 16-bit value, so both ends of the range are covered
  // without wrapping.
  EXPECT_EQ(s[1], -128 * 256);
  EXPECT_EQ(s[2], 0);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test: the
  // chain is listed before the output.
  EXPECT_EQ(Comments().rfind("\n    VelmoraSimpleAudioConverterAdapter[MediaPCMTo16Converter", 0), 0u) << Comments();
  EXPECT_NE(Comments().find("]\n    AudioRenderer"), std::string::npos) << Comments();
}

TEST_F(AudioRendererManagerTest, OutputThatInsistsOnItsFormatGetsTheWholeChain) {
  // Emptying the row removes the output registered in SetUp, which would otherwise be found as
  // well and could take the type without the full chain.
  registry->SetRow(GID_IVelmoraSimpleAudioRenderer, {});
  auto fixed = registry->AddFake<FixedFormatOutput>(GID_IVelmoraSimpleAudioRenderer);
  ASSERT_EQ(manager->SetMediaType(WaveType(WaveFormat(1, 1, 22050, 8))), 0);
  ASSERT_EQ(fixed->Count(), 1u);
  // 2205 mono frames at 22050 Hz last 100 ms. At 44100 Hz stereo that is 4410 frames or 8820
  // samples, and the check below allows 200 fewer.
  std::vector<uint8_t> pcm(2205, 0x90);
  EXPECT_EQ(manager->SendSample(pcm.data(), int(pcm.size()), 0, 0), 0);
  const std::vector<int16_t> s = Samples16(fixed->Last()->pcm);
  EXPECT_GE(s.size(), 4u * 2205 - 200);  // stereo at twice the rate, less what stages hold
  // 0x90 is 144, and (144 - 128) × 256 = 4096. With a constant input, neither resampling nor
  // copying to two channels may alter the value, so every sample can be checked, whatever the
  // exact count.
  for (int16_t v : s) ASSERT_EQ(v, 16 * 256);
}

TEST_F(AudioRendererManagerTest, TypeChangeKeepsAnAcceptingOutputAndEndsARefusingOne) {
  ASSERT_EQ(manager->SetMediaType(PCMType(44100, 16, 2)), 0);
  auto first = outputs->Last();
  ASSERT_EQ(manager->SetMediaType(PCMType(48000, 16, 2)), 0);  // the same output reopens
  EXPECT_EQ(outputs->Count(), 1u);
  EXPECT_EQ(first->Format().sampleRate, 48000);
  EXPECT_EQ(first->ends, 0);

  // From here the first output refuses each type. The manager must end it once and make a new
  // instance, which does not share this setting and so accepts.
  first->setTypeResult = -5;  // it cannot open the next one
  ASSERT_EQ(manager->SetMediaType(PCMType(32000, 16, 1)), 0);
  EXPECT_EQ(first->ends, 1);
  ASSERT_EQ(outputs->Count(), 2u);
  EXPECT_EQ(outputs->Last()->Format().sampleRate, 32000);
  int16_t pcm[2] = {7, 7};
  EXPECT_EQ(manager->SendSample(pcm, 4, 0, 0), 0);
  EXPECT_EQ(outputs->Last()->pcm.size(), 4u);
  // No sample was sent before the switch, so any byte here would mean the manager still feeds the
  // output it has ended.
  EXPECT_EQ(first->pcm.size(), 0u);
}

TEST_F(AudioRendererManagerTest, NoOutputTakesTheType) {
  registry->SetRow(GID_IVelmoraSimpleAudioRenderer, {});
  auto refusing = registry->AddFake<RefusingOutput>(GID_IVelmoraSimpleAudioRenderer);
  // The request counter is cumulative, so only the difference across the call is checked.
  const int before = registry->Requests(GID_IVelmoraSimpleAudioRenderer);
  // The manager reports its own -1 once the outputs run out, not the -5 of the last one tried.
  EXPECT_EQ(manager->SetMediaType(PCMType(44100, 16, 2)), -1);
  EXPECT_EQ(registry->Requests(GID_IVelmoraSimpleAudioRenderer) - before, 2);  // index 0, then none at 1
  EXPECT_EQ(refusing->Count(), 1u);
  EXPECT_EQ(manager->SetMediaType(TextType()), -1);                            // not PCM at all
  // After the failed attempts no output is kept, so samples and the position query fail as they do
  // before a first type.
  int16_t pcm[2] = {};
  EXPECT_EQ(manager->SendSample(pcm, 4, 0, 0), -1);
  EXPECT_EQ((As<IVelmoraSegmentTime, GID_IVelmoraSegmentTime>()->GetSegmentTime()), -1);
}

TEST_F(AudioRendererManagerTest, DefaultsWithoutOutputAndWithoutFacets) {
  // The interfaces are fetched once, before an output exists, and used again after the type is
  // set, so they must follow the manager's current output.
  auto fading = As<IVelmoraAudioRendererFading, GID_IVelmoraAudioRendererFading>();
  auto space = As<IVelmoraStreamFreeBufSpaceInfo, GID_IVelmoraStreamFreeBufSpaceInfo>();
  auto ext = As<IVelmoraMediaAudioExt, GID_IVelmoraMediaAudioExt>();
  auto volume = As<IVelmoraVolume, GID_IVelmoraVolume>();
  auto control = As<IVelmoraPlayStateControl, GID_IVelmoraPlayStateControl>();
  auto time = As<IVelmoraSegmentTime, GID_IVelmoraSegmentTime>();
  int16_t pcm[2] = {};
  // The calls run while the array is built, in the order listed, and are compared afterwards. Rows
  // therefore depend on earlier ones: GetPlayState still reads stopped after the refused
  // SetPlayState.
  struct Row {
    const char* what;
    int64_t got, expected;
  } before[] = {
      {"SendSample", manager->SendSample(pcm, 4, 0, 0), -1},
      {"NewSegment", manager->NewSegment(), -1},
      {"EndOfStream", manager->EndOfStream(), -1},
      {"GetSpeakersMask", manager->GetSpeakersMask(), 0},
      {"SetPlayState", control->SetPlayState(ePlayStatePlaying), -2},
      {"GetPlayState", control->GetPlayState(), ePlayStateStopped},
      {"SetVolume", volume->SetVolume(10), -2},
      {"GetVolume", volume->GetVolume(), -1},
      {"GetAudioExt", ext->GetAudioExt(), 0},
      {"GetBufferFreeSpace", space->GetBufferFreeSpace(), -1},
      {"GetSegmentTime", time->GetSegmentTime(), -1},
      {"GetMaxFadePeriod", fading->GetMaxFadePeriod(), 0},
      {"NewSegmentFading", fading->NewSegmentFading(100), -2},
  };
  for (const Row& row : before) EXPECT_EQ(row.got, row.expected) << "before: " << row.what;
  EXPECT_EQ(Comments(), "");

  ASSERT_EQ(manager->SetMediaType(PCMType(44100, 16, 2)), 0);
  // The output answers play state, volume and position, but no fading, free space or
  // extension bits.
  Row with[] = {
      {"SetPlayState", control->SetPlayState(ePlayStatePlaying), 0},
      {"GetPlayState", control->GetPlayState(), ePlayStatePlaying},
      {"SetVolume", volume->SetVolume(30), 0},
      {"GetVolume", volume->GetVolume(), 30},
      {"GetSegmentTime", time->GetSegmentTime(), 0},
      {"GetAudioExt", ext->GetAudioExt(), 0},
      {"GetBufferFreeSpace", space->GetBufferFreeSpace(), -1},
      {"GetMaxFadePeriod", fading->GetMaxFadePeriod(), 0},
      {"NewSegmentFading", fading->NewSegmentFading(100), -2},
      {"NewSegment", manager->NewSegment(), 0},
      {"EndOfStream", manager->EndOfStream(), 0},
  };
  for (const Row& row : with) EXPECT_EQ(row.got, row.expected) << "with an output: " << row.what;
  // NewSegment and EndOfStream were also called before the output existed. A count of 1 shows
  // those early calls were refused and not replayed later.
  EXPECT_EQ(outputs->Last()->newSegments, 1);
  EXPECT_EQ(outputs->Last()->ends, 1);
}

TEST_F(AudioRendererManagerTest, ModuleAndIds) {
  // No type is set in this test, so the manager must answer each id itself, without an output
  // behind it.
  for (uint32_t id : {GID_IVelmoraDestMediaKernel, GID_IVelmoraDestMedia, GID_IVelmoraRenderer,
                      GID_IVelmoraAudioRenderer, GID_IVelmoraStreamFreeBufSpaceInfo, GID_IVelmoraVolume,
                      GID_IVelmoraAudioRendererFading, GID_IVelmoraSegmentTime, GID_IVelmoraComments,
                      GID_IVelmoraMediaAudioExt, GID_IVelmoraPlayStateControl, GID_IVelmoraModule})
    EXPECT_TRUE(manager.Object()->QueryInterfaceID(id)) << id;
  auto module = As<IVelmoraModule, GID_IVelmoraModule>();
  EXPECT_STREQ(module->GetModuleName(), "MediaAudioRendererManager");
  EXPECT_EQ(module->GetMainInterfaceID(), GID_IVelmoraAudioRenderer);
}

}  // namespace
}  // namespace velmora::test
