// The PCM conversion chain: which stages it builds for an input and an output, what it
// refuses, what it offers, and what comes out of the registered converters.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Engine/API/IVelmoraAudioConverters.h"
#include "Engine/Media/Conversion/VelmoraMediaRAWPCMConverter.h"
#include "tests/support/MediaKit.h"
#include "tests/support/PCMKit.h"
#include "tests/support/TestRegistry.h"
#include "tests/support/TestText.h"

namespace velmora::test {
namespace {

// A value-initialised Format has rate 0, which the stage table reads as "this stage must not
// exist". The field order is that of PCMType (rate, bits, channels); WaveFormat takes channels
// before rate, so the members are passed to it by name.
struct Format {
  int rate, bits, channels;
};

// Holds one chain, created through the registry like any client's, and one recording destination.
// Tests that need several converters create their own and leave the fixture's chain alone.
class ChainTest : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    chain = VVelmoraMediaRAWPCMConverter(VelmoraCreate);
    // A fatal failure in SetUp makes gtest skip the test body, so the tests use chain without
    // checking it again.
    ASSERT_TRUE(chain);
    dest = VelmoraNew<FakeDest>();
  }
  void ReleaseAll() override {
    chain.Release();
    dest.Release();
  }
  // The cast reaches GetChainShape on the implementation class. It has no run-time check, so it
  // holds only while VelmoraCreate yields exactly this class.
  CVelmoraMediaRAWPCMConverter* Impl() {
    return static_cast<CVelmoraMediaRAWPCMConverter*>(chain.get());
  }
  // Input, output and destination in the order a negotiation sets them.
  int Connect(IVelmoraMediaType* in, IVelmoraMediaType* out) {
    int r = chain->SetMediaType(in);
    // The first negative result ends the sequence and is returned. The order matters: an output is
    // refused while there is no input, and a destination given before the output is not kept.
    if (r >= 0) r = chain->SetDestMediaType(out);
    if (r >= 0) r = chain->SetDestMedia(dest);
    return r;
  }
  std::vector<uint8_t> Output() {
    std::vector<uint8_t> out;
    // Joins the recorded samples in arrival order, so a test can judge the whole stream without
    // caring how the stages cut it into blocks.
    for (const RecordedSample& s : dest->Samples()) out.insert(out.end(), s.bytes.begin(), s.bytes.end());
    return out;
  }

  VVelmoraMediaRAWPCMConverter chain;
  Var<FakeDest> dest;
};

// Stages and the formats each one is given, with recording converters in the rows.
TEST_F(ChainTest, StagesFollowWhatDiffers) {
  using Width = FakeBlockConverterT<IVelmoraAudioPCMTo16Converter, GID_IVelmoraAudioPCMTo16Converter>;
  using Rate = FakeBlockConverterT<IVelmoraMediaPCMSampleRateConverter, GID_IVelmoraMediaPCMSampleRateConverter>;
  using Mixer = FakeBlockConverterT<IVelmoraMediaPCMMixer, GID_IVelmoraMediaPCMMixer>;
  // The shape has one letter per stage in the order the data passes: W for the width converter, M
  // for the mixer, R for the resampler. An empty shape means that no stage is needed.
  struct Row {
    Format in;
    int outRate, outChannels;
    const char* shape;
    Format rateIn;   // what the resampler takes (rate 0: no resampler)
    Format mixerIn;  // what the mixer takes (rate 0: no mixer)
  } rows[] = {
      {{44100, 16, 2}, 44100, 2, "", {}, {}},
      {{44100, 8, 2}, 44100, 2, "W", {}, {}},
      {{44100, 24, 1}, 44100, 1, "W", {}, {}},
      {{44100, 16, 1}, 44100, 2, "M", {}, {44100, 16, 1}},
      {{48000, 16, 2}, 44100, 2, "R", {48000, 16, 2}, {}},
      // Upmix: mix first, so the resampler runs on the larger count.
      {{22050, 8, 1}, 44100, 2, "WMR", {22050, 16, 2}, {22050, 16, 1}},
      // Downmix: resample first, on the larger count.
      {{48000, 16, 6}, 44100, 2, "RM", {48000, 16, 6}, {44100, 16, 6}},
      {{8000, 32, 4}, 11025, 6, "WMR", {8000, 16, 6}, {8000, 16, 4}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string("shape ") + row.shape);
    // The fakes are registered again for each row and before the converter exists, so the counts
    // below tell what this row's chain asked for.
    auto widths = registry->AddFake<Width>(GID_IVelmoraAudioPCMTo16Converter);
    auto rates = registry->AddFake<Rate>(GID_IVelmoraMediaPCMSampleRateConverter);
    auto mixers = registry->AddFake<Mixer>(GID_IVelmoraMediaPCMMixer);
    VVelmoraMediaRAWPCMConverter c(VelmoraCreate);
    ASSERT_EQ(c->SetMediaType(WaveType(WaveFormat(1, row.in.channels, row.in.rate, row.in.bits))), 0);
    ASSERT_EQ(c->SetDestMediaType(PCMType(row.outRate, 16, row.outChannels)), 0);
    // For 8-bit mono 22050 to stereo 44100 the path is W to 22050/16/1, M to 22050/16/2, R to
    // 44100/16/2, hence "WMR".
    EXPECT_STREQ(static_cast<CVelmoraMediaRAWPCMConverter*>(c.get())->GetChainShape(), row.shape);
    EXPECT_EQ(rates->Count(), row.rateIn.rate ? 1u : 0u);
    EXPECT_EQ(mixers->Count(), row.mixerIn.rate ? 1u : 0u);
    // Any input that is not 16 bits wide needs the width stage, since the other two stages are
    // given 16-bit samples.
    EXPECT_EQ(widths->Count(), row.in.bits != 16 ? 1u : 0u);
    if (rates->Count()) {
      const SVelmoraPCMAudio in = DescriptionOf(rates->Last()->input);
      const SVelmoraPCMAudio out = DescriptionOf(rates->Last()->outputType);
      EXPECT_EQ(in.sampleRate, row.rateIn.rate);
      EXPECT_EQ(in.channels, row.rateIn.channels);
      EXPECT_EQ(out.sampleRate, row.outRate);
      // The resampler changes the rate alone. In the "RM" row it takes 48000 with 6 channels and
      // gives 44100, still with 6; going down to 2 is left to the mixer.
      EXPECT_EQ(out.channels, row.rateIn.channels);
    }
    if (mixers->Count()) {
      const SVelmoraPCMAudio in = DescriptionOf(mixers->Last()->input);
      const SVelmoraPCMAudio out = DescriptionOf(mixers->Last()->outputType);
      EXPECT_EQ(in.sampleRate, row.mixerIn.rate);
      EXPECT_EQ(in.channels, row.mixerIn.channels);
      // The mixer in turn keeps its rate: 22050 in and out when it runs before the resampler,
      // 44100 in and out when it runs after it.
      EXPECT_EQ(out.sampleRate, row.mixerIn.rate);
      EXPECT_EQ(out.channels, row.outChannels);
    }
    registry->Clear();
  }
}

TEST_F(ChainTest, RefusedInputsAndOutputs) {
  // Rows with inResult -1 stop after the input, so their out and outResult are placeholders. In
  // the "no output type" row the null out is the case under test. The ratio row asks for 192000 /
  // 1000 = 192, above the limit of 127.
  struct Row {
    const char* what;
    VVelmoraMediaType in, out;
    int inResult, outResult;
  } rows[] = {
      {"3 channels", WaveType(WaveFormat(1, 3, 44100, 16)), nullptr, -1, 0},
      {"5 channels", WaveType(WaveFormat(1, 5, 44100, 16)), nullptr, -1, 0},
      {"8 channels", WaveType(WaveFormat(0xFFFE, 8, 48000, 16)), nullptr, -1, 0},
      {"12-bit", WaveType(WaveFormat(1, 2, 44100, 12)), nullptr, -1, 0},
      {"compressed", AudioTypeWithExtra(0x55, 2, 44100, 16, {}), nullptr, -1, 0},
      {"16-bit float", WaveType(WaveFormat(3, 2, 44100, 16)), nullptr, -1, 0},
      {"null", nullptr, nullptr, -1, 0},
      {"24-bit output", PCMType(44100, 16, 2), PCMType(44100, 24, 2), 0, -1},
      {"8-bit output", PCMType(44100, 16, 2), PCMType(44100, 8, 2), 0, -1},
      {"3-channel output", PCMType(44100, 16, 2), PCMType(44100, 16, 3), 0, -1},
      {"rate ratio above 127", PCMType(1000, 16, 2), PCMType(192000, 16, 2), 0, -1},
      {"no output type", PCMType(44100, 16, 2), nullptr, 0, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A new converter for each row, so no type accepted in an earlier row can hide a refusal.
    VVelmoraMediaRAWPCMConverter c(VelmoraCreate);
    EXPECT_EQ(c->SetMediaType(row.in), row.inResult);
    if (row.inResult < 0) {
      EXPECT_EQ(c->GetDestSupportedMediaTypes()->Count(), 0);
      continue;
    }
    EXPECT_EQ(c->SetDestMediaType(row.out), row.outResult);
    EXPECT_FALSE(c->GetDestMediaType());
    // The call succeeds although there is no output type, yet it connects nothing, as the
    // SendSample below shows.
    EXPECT_EQ(c->SetDestMedia(dest), 0);
    int16_t s[4] = {};
    EXPECT_EQ(c->SendSample(s, 8, 0, 0), -1);  // nothing set up: nothing goes anywhere
  }
  // All rows share this destination, so one check after the loop covers every one of them.
  EXPECT_EQ(dest->Samples().size(), 0u);
  EXPECT_EQ(chain->SetDestMediaType(PCMType(44100, 16, 2)), -1);  // no input yet
}

TEST_F(ChainTest, OffersTheCurrentOutputThenTwentyCandidates) {
  EXPECT_EQ(chain->GetDestSupportedMediaTypes()->Count(), 0);
  // 32000 is deliberately not one of the five candidate rates, so the extra entry further down
  // cannot be mistaken for a candidate.
  ASSERT_EQ(chain->SetMediaType(WaveType(WaveFormat(1, 2, 32000, 8))), 0);
  VSmartTArray<VVelmoraMediaType> offered = chain->GetDestSupportedMediaTypes();
  ASSERT_EQ(offered->Count(), 20);
  const int rates[] = {8000, 11025, 22050, 44100, 48000}, channels[] = {1, 2, 4, 6};
  // The rate changes slowest and the channel count fastest: entry 7 is rates[1] = 11025 with
  // channels[3] = 6. Five rates by four counts make the 20 entries.
  for (int i = 0; i < 20; ++i) {
    const SVelmoraPCMAudio d = DescriptionOf(offered->TGetIndexed(i));
    EXPECT_EQ(d.sampleRate, rates[i / 4]) << i;
    EXPECT_EQ(d.channels, channels[i % 4]) << i;
    EXPECT_EQ(d.bitsPerSample, 16) << i;
  }
  ASSERT_EQ(chain->SetDestMediaType(PCMType(32000, 16, 2)), 0);
  offered = chain->GetDestSupportedMediaTypes();
  ASSERT_EQ(offered->Count(), 21);
  // The accepted output is put in front of the candidates, which makes 21.
  EXPECT_EQ(DescriptionOf(offered->TGetIndexed(0)).sampleRate, 32000);
  // A new input unsets the output again.
  ASSERT_EQ(chain->SetMediaType(WaveType(WaveFormat(1, 2, 32000, 8))), 0);
  EXPECT_EQ(chain->GetDestSupportedMediaTypes()->Count(), 20);
}

TEST_F(ChainTest, HollowChainPassesSamplesThroughUnchanged) {
  ASSERT_EQ(Connect(PCMType(44100, 16, 2), PCMType(44100, 16, 2)), 0);
  EXPECT_STREQ(Impl()->GetChainShape(), "");
  ASSERT_EQ(dest->types.size(), 1u);  // told the output type when connected
  EXPECT_EQ(DescriptionOf(dest->types[0]).sampleRate, 44100);
  // Three stereo frames of 2 bytes a sample, 12 bytes in all, with both 16-bit extremes among
  // them.
  int16_t pcm[6] = {1, -2, 300, -400, 32767, -32768};
  EXPECT_EQ(chain->SendSample(pcm, 12, 777, kSampleKeyFrame), 0);
  ASSERT_EQ(dest->Samples().size(), 1u);
  // This compares addresses, not contents: with no stage in between, the destination is handed the
  // caller's own buffer.
  EXPECT_EQ(dest->Samples()[0].data, pcm);
  EXPECT_EQ(dest->Samples()[0].time, 777);
  EXPECT_EQ(chain->NewSegment(), 0);
  EXPECT_EQ(chain->EndOfStream(), 0);
  // The letters follow the calls made: the type on connecting, then the sample, the new segment
  // and the end of the stream.
  EXPECT_EQ(dest->Order(), "TSNE");
  auto comments = Var<IVelmoraComments, CVIDTemplate<GID_IVelmoraComments>>::Query(chain.Object());
  VUString text = comments->GetComments();
  EXPECT_EQ(std::u16string(text->GetText(), size_t(text->GetLength())), u"Hollow");
}

TEST_F(ChainTest, DestinationGivenBeforeTheOutputIsNotKept) {
  ASSERT_EQ(chain->SetMediaType(PCMType(44100, 16, 2)), 0);
  // The early destination is answered with 0, not with an error, so a caller learns of the wrong
  // order only when the calls below return -1.
  EXPECT_EQ(chain->SetDestMedia(dest), 0);
  ASSERT_EQ(chain->SetDestMediaType(PCMType(44100, 16, 2)), 0);
  int16_t pcm[2] = {};
  EXPECT_EQ(chain->SendSample(pcm, 4, 0, 0), -1);
  EXPECT_EQ(chain->NewSegment(), -1);
  EXPECT_EQ(chain->EndOfStream(), -1);
  EXPECT_EQ(dest->Order(), "");
}

// 8-bit mono 22.05 kHz to 16-bit stereo 44.1 kHz through the registered converters: twice
// the frames, both channels equal, the same 1 kHz tone.
TEST_F(ChainTest, EightBitMonoToneBecomesSixteenBitStereoAtTheSamePitch) {
  ASSERT_EQ(Connect(WaveType(WaveFormat(1, 1, 22050, 8)), PCMType(44100, 16, 2)), 0);
  EXPECT_STREQ(Impl()->GetChainShape(), "WMR");
  const int inFrames = 22050;  // one second
  std::vector<uint8_t> tone(inFrames);
  // Unsigned 8-bit audio has its silence at 128, so the tone swings between 28 and 228 and does
  // not clip.
  for (int i = 0; i < inFrames; ++i)
    tone[i] = uint8_t(std::lround(128 + 100 * std::sin(2 * M_PI * 1000.0 * i / 22050)));
  // A mono 8-bit frame is one byte, so `at` counts both bytes and frames. The last of the 23
  // blocks has 50 frames. Times are in 100 ns units: frame 1000 is at 453514. The product needs 64
  // bits, as 22000 * 10000000 does not fit in 32.
  for (int at = 0; at < inFrames; at += 1000)
    ASSERT_EQ(chain->SendSample(tone.data() + at, std::min(1000, inFrames - at), int64_t(at) * 10000000 / 22050, 0),
              0);
  const std::vector<int16_t> out = Samples16(Output());
  const int frames = int(out.size() / 2);
  // Each stage keeps back less than one block (16 frames; the resampler's block is 1 frame
  // here); what is kept is at most a few milliseconds.
  EXPECT_LE(frames, 2 * inFrames);
  // At least 44100 - 96 = 44004 frames must have come out by now, although no end of stream was
  // sent to flush the stages.
  EXPECT_GE(frames, 2 * inFrames - 3 * 32);
  int crossings = 0;
  for (int f = 0; f < frames; ++f) {
    EXPECT_EQ(out[2 * f], out[2 * f + 1]) << f;
    // Counts sign changes on the left channel, with zero taken as positive. The right one is known
    // to be equal by the check above.
    if (f > 0 && (out[2 * (f - 1)] < 0) != (out[2 * f] < 0)) ++crossings;
    // Stops at the first mismatch, or a broken mixer would print tens of thousands of failures.
    if (HasFailure()) break;
  }
  // 1000 periods a second: two sign changes each.
  const double hz = crossings / 2.0 * 44100.0 / frames;
  // A full second of 44100 frames with 2000 sign changes gives exactly 1000 Hz; the tolerance of 5
  // Hz is about 10 changes.
  EXPECT_NEAR(hz, 1000.0, 5.0);
  // Amplitude kept: 100 of 128 steps of 8-bit is about 25600 at 16 bits.
  int peak = 0;
  // Widened to int before abs, because 32768, the magnitude of the lowest sample, does not fit in
  // 16 bits.
  for (int16_t v : out) peak = std::max(peak, std::abs(int(v)));
  EXPECT_NEAR(peak, 25600, 600);
}

TEST_F(ChainTest, SurroundDownmixKeepsTheLength) {
  ASSERT_EQ(Connect(PCMType(48000, 16, 6), PCMType(44100, 16, 2)), 0);
  EXPECT_STREQ(Impl()->GetChainShape(), "RM");
  std::vector<int16_t> in(48000 * 6);
  // The subtraction wraps in size_t and the cast to 16 bits brings the sign back: i = 0 gives
  // -1000. The values stay within -1000 to 999.
  for (size_t i = 0; i < in.size(); ++i) in[i] = int16_t((i * 131) % 2000 - 1000);
  std::vector<uint8_t> bytes = Bytes16(in);
  const int step = 12 * 1000;  // 1000 frames
  // Each step is 1000 whole frames of 6 * 2 = 12 bytes, so no frame is split between two calls.
  for (size_t at = 0; at < bytes.size(); at += step)
    ASSERT_EQ(chain->SendSample(bytes.data() + at, int(std::min<size_t>(step, bytes.size() - at)), 0, 0), 0);
  const size_t frames = Output().size() / 4;
  EXPECT_LE(frames, 44100u);
  // 48000 to 44100 reduces to 160 to 147, so an unfinished resampler block costs fewer than 147
  // output frames and an unfinished mixer block fewer than 16.
  EXPECT_GE(frames, 44100u - 147 - 16);
  auto comments = Var<IVelmoraComments, CVIDTemplate<GID_IVelmoraComments>>::Query(chain.Object());
  VUString text = comments->GetComments();
  const std::u16string s(text->GetText(), size_t(text->GetLength()));
  // rfind with position 0 is a prefix test: the resampler must come first in the text, and the
  // next check wants the mixer right after it.
  EXPECT_EQ(s.rfind(u"VelmoraSimpleAudioConverterAdapter[VelmoraMediaPCMSampleRateConverter", 0), 0u) << u8(s);
  EXPECT_NE(s.find(u"] - VelmoraSimpleAudioConverterAdapter[VelmoraMediaPCMMixer"), std::u16string::npos) << u8(s);
}

}  // namespace
}  // namespace velmora::test
