// The sample-rate converter: block sizes, frame positions of both modes, constant
// signals, the type rules and the 64-bit frame arithmetic.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Engine/Media/Conversion/VelmoraMediaPCMSampleRateConverter.h"
#include "tests/support/PCMKit.h"
#include "tests/support/ServicesFixture.h"

namespace velmora::test {
namespace {

// Drives a 16-bit PCM rate converter through its public calls and compares its output with values
// worked out by hand from the input. Make sets the input type and then the output type, and that
// order matters because an output type is refused while no input is set. Convert sizes the output
// through GetDestBufferSize, runs ConvertFrame and checks a guard zone behind the result. Inputs
// are ramps, constants or scattered values, chosen so that an output sample shows which frame and
// channel it came from.
class ResamplerTest : public ServicesTest {
 protected:
  // EXPECT is used because the ASSERT macros need a void function. A refused type is therefore
  // recorded as a failure, yet the test goes on with a converter that is not fully set up.
  Var<CVelmoraMediaPCMSampleRateConverter> Make(int from, int to, int channels) {
    Var<CVelmoraMediaPCMSampleRateConverter> c(VelmoraNew<CVelmoraMediaPCMSampleRateConverter>());
    EXPECT_EQ(c->SetMediaType(PCMType(from, 16, channels)), 0);
    EXPECT_EQ(c->SetDestMediaType(PCMType(to, 16, channels)), 0);
    return c;
  }
  // Converts the input exactly as sized (so that ASan sees any read past it); the output
  // has the size GetDestBufferSize gives plus guard samples that must stay untouched.
  std::vector<int16_t> Convert(CVelmoraMediaPCMSampleRateConverter* c, const std::vector<int16_t>& in,
                               int channels) {
    // The input must hold whole frames; a remainder would be dropped by this division and never
    // converted.
    const int frames = int(in.size()) / channels;
    const int bytes = c->GetDestBufferSize(frames, nullptr);
    // The size is in bytes and a sample takes two, hence the halving. The eight extra samples are
    // the guard, so even a conversion that yields 0 bytes has a valid buffer to point at.
    std::vector<int16_t> out(size_t(bytes) / 2 + 8, 0x7777);
    // A vector grown by push_back may own memory beyond its size, where an overrun could go
    // unnoticed. A fresh copy normally ends right at the last sample.
    std::vector<int16_t> exact(in);
    EXPECT_EQ(c->ConvertFrame(exact.data(), frames, out.data()), 0);
    for (size_t i = size_t(bytes) / 2; i < out.size(); ++i) EXPECT_EQ(out[i], 0x7777) << "written past the output";
    out.resize(size_t(bytes) / 2);
    return out;
  }
};

// Frame i holds i × scale, so an output value divided by scale names the frame it was read from.
// The product has to stay within 16 bits: 146 × 10 = 1460 is far below 32767.
std::vector<int16_t> Ramp(int frames, int scale) {
  std::vector<int16_t> v(size_t(frames), 0);
  for (int i = 0; i < frames; ++i) v[size_t(i)] = int16_t(i * scale);
  return v;
}

TEST_F(ResamplerTest, From44100To48000) {
  Var<CVelmoraMediaPCMSampleRateConverter> c = Make(44100, 48000, 1);
  // The block is the input rate over the greatest common divisor of both rates: 44100 / 300 = 147
  // frames in, 48000 / 300 = 160 out.
  EXPECT_EQ(c->GetBlockAlignment(), 147);
  int outFrames = 0;
  // The return value counts bytes and the second argument receives frames: 160 mono frames of 2
  // bytes are 320.
  EXPECT_EQ(c->GetDestBufferSize(147, &outFrames), 320);
  EXPECT_EQ(outFrames, 160);

  // High quality: output k is the mean of input frames at (4k + q) × 940 / 4096, the last
  // position read directly as frame 146 (accumulating 940 would give the same here, but
  // the sum must never pass the end).
  std::vector<int16_t> hq = Convert(c, Ramp(147, 10), 1);
  ASSERT_EQ(hq.size(), 160u);
  EXPECT_EQ(hq[0], 0);
  EXPECT_EQ(hq[1], 7);      // frames 0, 1, 1, 1 (positions 3760 .. 6580): (0 + 30) / 4
  EXPECT_EQ(hq[159], 1457);  // frames 145, 146, 146, 146
  // A rising input must give an output that never falls; a read position that stepped back would
  // show here.
  for (size_t k = 1; k < hq.size(); ++k) EXPECT_GE(hq[k], hq[k - 1]);

  // Plain: output k is input frame (k × 3763) >> 12.
  c->SetHighQuality(0);
  std::vector<int16_t> plain = Convert(c, Ramp(147, 10), 1);
  ASSERT_EQ(plain.size(), 160u);
  // For k = 159, 159 × 3763 = 598317, and shifted right by 12 that is frame 146, the last of the
  // block.
  for (int k : {0, 1, 2, 80, 159}) EXPECT_EQ(plain[size_t(k)], ((k * 3763) >> 12) * 10) << k;
  EXPECT_EQ(plain[159], 1460);
}

TEST_F(ResamplerTest, From48000To44100) {
  Var<CVelmoraMediaPCMSampleRateConverter> c = Make(48000, 44100, 2);
  EXPECT_EQ(c->GetBlockAlignment(), 160);
  int outFrames = 0;
  EXPECT_EQ(c->GetDestBufferSize(160, &outFrames), 147 * 4);
  EXPECT_EQ(outFrames, 147);
  std::vector<int16_t> in;
  for (int i = 0; i < 160; ++i) in.insert(in.end(), {int16_t(i), int16_t(-i)});
  std::vector<int16_t> out = Convert(c, in, 2);
  ASSERT_EQ(out.size(), 294u);
  // The right channel is the negated left, so this also requires the mean to round alike on both
  // signs: 7.5 and -7.5 must become 7 and -7, whereas an arithmetic shift would give -8.
  for (size_t k = 0; k < 147; ++k) EXPECT_EQ(out[2 * k], -out[2 * k + 1]) << "channels kept apart";
  EXPECT_EQ(out[2 * 146], 158);  // frames 158, 158, 159, 159 (step 1114)
}

TEST_F(ResamplerTest, ConstantSignalStaysConstantInEveryLayout) {
  const int rates[][2] = {{44100, 48000}, {48000, 44100}, {8000, 44100}, {22050, 8000}, {11025, 48000}};
  for (int channels : {1, 2, 4, 6})
    for (const auto& r : rates) {
      SCOPED_TRACE(testing::Message() << channels << " channels, " << r[0] << " to " << r[1]);
      Var<CVelmoraMediaPCMSampleRateConverter> c = Make(r[0], r[1], channels);
      const int frames = c->GetBlockAlignment() * 3;
      std::vector<int16_t> in;
      for (int f = 0; f < frames; ++f)
        for (int ch = 0; ch < channels; ++ch) in.push_back(int16_t(ch % 2 ? -12345 - ch : 32767 - ch));
      std::vector<int16_t> out = Convert(c, in, channels);
      // Whole blocks make the division exact: 8000 to 44100 has blocks of 80 frames, so 240 frames
      // give 240 × 44100 / 8000 = 1323. Multiplying by the channels comes last.
      ASSERT_EQ(out.size(), size_t(frames) * size_t(r[1]) / size_t(r[0]) * size_t(channels));
      for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], in[i % size_t(channels)]) << i;
    }
}

TEST_F(ResamplerTest, PlainModeCountsFramesIn64Bits) {
  // Rates without a common divisor make one block of 48,000 frames: out rate × frames
  // passes 2^31.
  Var<CVelmoraMediaPCMSampleRateConverter> c = Make(48000, 48001, 1);
  EXPECT_EQ(c->GetBlockAlignment(), 48000);
  c->SetHighQuality(0);
  std::vector<int16_t> in(48000);
  // Dividing by 4 keeps the largest value, 47999 / 4 = 11999, within 16 bits.
  for (size_t i = 0; i < in.size(); ++i) in[i] = int16_t(i / 4);
  std::vector<int16_t> out = Convert(c, in, 1);
  ASSERT_EQ(out.size(), 48001u);
  // step = 48,000 × 4096 / 48,001 = 4095; the last frame is (48,000 × 4095) >> 12.
  EXPECT_EQ(out.back(), int16_t(47988 / 4));
  c->SetHighQuality(1);
  std::vector<int16_t> hq = Convert(c, in, 1);
  ASSERT_EQ(hq.size(), 48001u);
  for (size_t k = 1; k < hq.size(); ++k) ASSERT_GE(hq[k], hq[k - 1]) << k;
}

TEST_F(ResamplerTest, OutputDoesNotDependOnHowTheInputIsCut) {
  // One call of many blocks gives what block-by-block calls give; frames after the last
  // whole block form a run of their own.
  Var<CVelmoraMediaPCMSampleRateConverter> c = Make(44100, 48000, 2);
  std::vector<int16_t> in(size_t(147 * 40 + 50) * 2);
  // A fixed multiplier scatters the values but repeats them on each run, so a frame taken from a
  // neighbouring position is very likely to show.
  for (size_t i = 0; i < in.size(); ++i) in[i] = int16_t(int(i * 2654435761u >> 17) - 16384);
  const std::vector<int16_t> whole = Convert(c, in, 2);
  // The 50 frames left after 40 blocks give 50 × 160 / 147 = 54, rounded down.
  ASSERT_EQ(whole.size(), size_t(160 * 40 + 54) * 2);
  std::vector<int16_t> pieces;
  // The step is one block of stereo samples. Cuts inside a block would start extra short runs,
  // each with its own rounding, and the totals could differ. The same converter serves all calls,
  // so nothing may carry over from one to the next.
  for (size_t at = 0; at < in.size(); at += 147 * 2) {
    std::vector<int16_t> part(in.begin() + long(at), in.begin() + long(std::min(in.size(), at + 147 * 2)));
    std::vector<int16_t> o = Convert(c, part, 2);
    pieces.insert(pieces.end(), o.begin(), o.end());
  }
  EXPECT_EQ(pieces, whole);
}

TEST_F(ResamplerTest, TooFewFramesWriteNothing) {
  Var<CVelmoraMediaPCMSampleRateConverter> c = Make(48000, 8000, 1);
  EXPECT_EQ(c->GetBlockAlignment(), 6);
  std::vector<int16_t> in(5, 100);
  // Five frames at 6 to 1 round down to no output. Convert still expects a result of 0 and all
  // eight guard samples intact, so this is not an error.
  EXPECT_EQ(Convert(c, in, 1).size(), 0u);
}

TEST_F(ResamplerTest, EqualRatesCopy) {
  Var<CVelmoraMediaPCMSampleRateConverter> c = Make(32000, 32000, 2);
  EXPECT_EQ(c->IsHollow(), 0);
  EXPECT_EQ(c->GetBlockAlignment(), 1);
  const std::vector<int16_t> in = {1, -2, 3, -4, 5, -6};
  EXPECT_EQ(Convert(c, in, 2), in);
  Var<CVelmoraMediaPCMSampleRateConverter> d = Make(32000, 16000, 2);
  // IsHollow answers 0 above for equal rates and 1 here for unequal ones.
  EXPECT_EQ(d->IsHollow(), 1);
}

TEST_F(ResamplerTest, TypeRules) {
  Var<CVelmoraMediaPCMSampleRateConverter> c(VelmoraNew<CVelmoraMediaPCMSampleRateConverter>());
  EXPECT_EQ(c->GetDestSupportedMediaTypes()->Count(), 0);
  EXPECT_EQ(c->SetDestMediaType(PCMType(48000, 16, 2)), -1) << "before an input";
  EXPECT_EQ(c->GetBlockAlignment(), 0);
  EXPECT_EQ(c->SetMediaType(PCMType(44100, 8, 2)), -1);
  EXPECT_EQ(c->SetMediaType(PCMType(44100, 24, 2)), -1);
  SWaveFormatExtensible lying = WaveFormat(1, 2, 44100, 16);
  // At 44100 frames of 2 channels, 16 bits need 176400 bytes per second; 88200 leaves one byte per
  // sample and contradicts the declared width.
  lying.Format.nAvgBytesPerSec = 44100 * 2;  // says 8 bits per sample by its byte rate
  EXPECT_EQ(c->SetMediaType(WaveType(lying)), -1);
  ASSERT_EQ(c->SetMediaType(WaveType(WaveFormat(1, 2, 8000, 16))), 0);

  VSmartTArray<VVelmoraMediaType> offered = c->GetDestSupportedMediaTypes();
  // The offer follows the input: its channel count and width at five rates, the input's own 8000
  // among them.
  ASSERT_EQ(offered->Count(), 5);
  const int rates[] = {8000, 11025, 22050, 44100, 48000};
  for (int i = 0; i < 5; ++i) {
    const SVelmoraPCMAudio d = DescriptionOf(VVelmoraMediaType::Query(offered->GetIndexed(i)));
    EXPECT_EQ(d.sampleRate, rates[i]);
    EXPECT_EQ(d.channels, 2);
    EXPECT_EQ(d.bitsPerSample, 16);
  }

  // 1100000 / 8000 is 137.5, counted as 137. The accepted 1000000 below gives 125, so the limit
  // lies between these two.
  EXPECT_EQ(c->SetDestMediaType(PCMType(1100000, 16, 2)), -1) << "ratio 137";
  EXPECT_EQ(c->SetDestMediaType(PCMType(48000, 16, 1)), -1) << "channel count";
  EXPECT_EQ(c->SetDestMediaType(PCMType(48000, 8, 2)), -1) << "width";
  EXPECT_EQ(c->SetDestMediaType(PCMType(0, 16, 2)), -1) << "zero rate";
  EXPECT_EQ(c->SetDestMediaType(PCMType(1000000, 16, 2)), 0) << "ratio 125";
  EXPECT_EQ(c->GetBlockAlignment(), 1);
  Var<CVelmoraMediaPCMSampleRateConverter> down(VelmoraNew<CVelmoraMediaPCMSampleRateConverter>());
  ASSERT_EQ(down->SetMediaType(PCMType(1100000, 16, 1)), 0);
  // The ratio limit holds in the other direction too, with the larger rate on the input side.
  EXPECT_EQ(down->SetDestMediaType(PCMType(8000, 16, 1)), -1) << "ratio 137";
  EXPECT_EQ(down->SetDestMediaType(PCMType(8800, 16, 1)), 0) << "ratio 125";

  // A new input with another channel count unsets the output.
  ASSERT_EQ(c->SetMediaType(PCMType(8000, 16, 1)), 0);
  EXPECT_EQ(c->GetDestMediaType(), nullptr);
  EXPECT_EQ(c->GetDestBufferSize(100, nullptr), 0);
}

TEST_F(ResamplerTest, ThreeAndFiveChannelsAreTypedButNotConverted) {
  for (int channels : {3, 5}) {
    Var<CVelmoraMediaPCMSampleRateConverter> c = Make(44100, 48000, channels);
    std::vector<int16_t> in(size_t(147 * channels)), out(size_t(160 * channels));
    // Make has already seen both types accepted, and the buffers fit one whole block, so the
    // refusal comes from the channel count and only at conversion.
    EXPECT_EQ(c->ConvertFrame(in.data(), 147, out.data()), -1) << channels;
  }
  Var<CVelmoraMediaPCMSampleRateConverter> c = Make(44100, 48000, 2);
  int16_t buffer[4] = {};
  // Stereo is a supported layout and one frame would yield one output frame, which leaves the null
  // pointer as the cause of the -1.
  EXPECT_EQ(c->ConvertFrame(nullptr, 1, buffer), -1);
  EXPECT_EQ(c->ConvertFrame(buffer, 1, nullptr), -1);
}

}  // namespace
}  // namespace velmora::test
