// The width converter: every input width gives its exact 16-bit values, saturating at
// both ends, the width comes from the byte rate, 32-bit integers are not read as floats,
// and formats it cannot convert are refused without writing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "Engine/Media/Conversion/MediaPCMTo16Converter.h"
#include "tests/support/PCMKit.h"
#include "tests/support/ServicesFixture.h"

namespace velmora::test {
namespace {

// Copies the values in the host's byte order, so the expected results suppose a little-endian
// machine, as the hand-written byte lists do.
std::vector<uint8_t> FloatBytes(std::initializer_list<float> v) {
  std::vector<uint8_t> b(v.size() * 4);
  std::memcpy(b.data(), std::data(v), b.size());
  return b;
}
// Takes unsigned values so that patterns such as 0x80000000 can be listed without a narrowing
// error.
std::vector<uint8_t> Int32Bytes(std::initializer_list<uint32_t> v) {
  std::vector<uint8_t> b(v.size() * 4);
  std::memcpy(b.data(), std::data(v), b.size());
  return b;
}

class PCMTo16Test : public ServicesTest {
 protected:
  // A converter set up for this input format (16-bit output at its rate and channels).
  Var<CMediaPCMTo16Converter> Make(const SWaveFormatExtensible& w) {
    Var<CMediaPCMTo16Converter> c(VelmoraNew<CMediaPCMTo16Converter>());
    // EXPECT and not ASSERT, because a fatal gtest assertion can stand only in a function
    // returning void.
    EXPECT_EQ(c->SetMediaType(WaveType(w)), 0);
    // The output repeats the input's rate and channel count, since the converter refuses any
    // other.
    EXPECT_EQ(c->SetDestMediaType(PCMType(int(w.Format.nSamplesPerSec), 16, w.Format.nChannels)), 0);
    return c;
  }
  // Converts `frames` frames; the output buffer has guard samples that must stay.
  std::vector<int16_t> Convert(CMediaPCMTo16Converter* c, const std::vector<uint8_t>& in, int frames,
                               size_t outSamples) {
    // Four extra samples hold 0x7777. A write past outSamples changes one of them and is reported;
    // they are cut off before the result is returned.
    std::vector<int16_t> out(outSamples + 4, 0x7777);
    EXPECT_EQ(c->ConvertFrame(in.data(), frames, out.data()), 0);
    for (size_t i = outSamples; i < out.size(); ++i) EXPECT_EQ(out[i], 0x7777) << "written past the output";
    out.resize(outSamples);
    return out;
  }
};

// `frames` counts frames and not samples, so `out` holds frames * channels values: one frame of
// the four-channel case gives four.
struct WidthCase {
  const char* name;
  SWaveFormatExtensible format;
  std::vector<uint8_t> in;
  int frames;
  std::vector<int16_t> out;
};

TEST_F(PCMTo16Test, EveryWidthGivesItsExactValues) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Worked values: 8-bit 0xFF is (255 - 128) * 256 = 32512. The 24-bit bytes 56 34 12 are
  // 0x123456, little-endian, and lose their low byte. Float 0.5 is 0.5 * 32768 = 16384, while 1.0
  // would be 32768 and is held at 32767; -0.99999 gives -32767.67, cut towards zero; NaN becomes
  // 0. In the 4-bit case 0x9A gives first A = -6, times 4096 = -24576, then 9 = -7, which is
  // -28672.
  const WidthCase cases[] = {
      {"8-bit: 0x80 is silence", WaveFormat(1, 1, 8000, 8), {0x80, 0x00, 0xFF, 0x81}, 4, {0, -32768, 32512, 256}},
      {"16-bit copied", WaveFormat(1, 2, 8000, 16), {0x34, 0x12, 0x00, 0x80}, 1, {0x1234, -32768}},
      {"24-bit keeps the top 16 bits",
       WaveFormat(1, 1, 8000, 24),
       {0x56, 0x34, 0x12, 0xFF, 0x00, 0x80, 0xFF, 0xFF, 0x7F},
       3,
       {0x1234, -32768, 32767}},
      {"32-bit float saturates",
       WaveFormat(3, 1, 8000, 32),
       FloatBytes({0.5f, -1.0f, 1.0f, 2.0f, -3.0f, -0.99999f, 1e-6f, nan}),
       8,
       {16384, -32768, 32767, 32767, -32768, -32767, 0, 0}},
      {"32-bit float by the extensible sub-format",
       WaveFormat(0xFFFE, 2, 8000, 32, SGUID_MEDIASUBTYPE_IEEE_FLOAT),
       FloatBytes({0.25f, -0.25f}),
       1,
       {8192, -8192}},
      {"32-bit integer PCM is no float",
       WaveFormat(1, 1, 8000, 32),
       Int32Bytes({0x12345678u, 0x80000000u, 0x7FFFFFFFu, 0xFFFFFFFFu}),
       4,
       {0x1234, -32768, 32767, -1}},
      {"32-bit integer by the extensible PCM sub-format",
       WaveFormat(0xFFFE, 4, 8000, 32),
       Int32Bytes({0x00010000u, 0xFFFF0000u, 0x40000000u, 0xC0000000u}),
       1,
       {1, -1, 16384, -16384}},
      {"4-bit: low nibble first, signed", WaveFormat(1, 1, 8000, 4), {0x9A, 0x07, 0x80}, 6,
       {-24576, -28672, 28672, 0, 0, -32768}},
      {"1-bit: bit 0 first, a set bit is -32768",
       WaveFormat(1, 1, 8000, 1),
       {0x01, 0x80},
       16,
       {-32768, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -32768}},
  };
  for (const WidthCase& c : cases) {
    SCOPED_TRACE(c.name);
    Var<CMediaPCMTo16Converter> conv = Make(c.format);
    // Comparing whole vectors checks the number of samples as well as their values.
    EXPECT_EQ(Convert(conv, c.in, c.frames, c.out.size()), c.out);
  }
}

TEST_F(PCMTo16Test, WidthComesFromTheByteRateNotTheBitsField) {
  // A format that says 16 bits but carries one byte per sample is read as 8-bit.
  SWaveFormatExtensible w = WaveFormat(1, 2, 22050, 16);
  // 44100 bytes a second over 22050 frames of 2 channels leaves 1 byte a sample, against the 16 in
  // the bits field.
  w.Format.nAvgBytesPerSec = 22050 * 2;
  Var<CMediaPCMTo16Converter> c = Make(w);
  EXPECT_EQ(Convert(c, {0x80, 0xFF}, 1, 2), (std::vector<int16_t>{0, 32512}));
  // Ten frames of 2 channels at 2 output bytes each make 40, whatever the input width. The second
  // argument may be null.
  EXPECT_EQ(c->GetDestBufferSize(10, nullptr), 40);
}

TEST_F(PCMTo16Test, PackedWidthsWriteOnlyWholeBytesOfSamples) {
  // Fewer than eight 1-bit samples, or one 4-bit sample, fill no byte: nothing written.
  const std::vector<uint8_t> in = {0xFF};
  Var<CMediaPCMTo16Converter> one = Make(WaveFormat(1, 1, 8000, 1));
  // With no output expected the buffer is nothing but guard samples, so a single written value
  // fails the test.
  EXPECT_EQ(Convert(one, in, 7, 0), std::vector<int16_t>{});
  SWaveFormatExtensible w4 = WaveFormat(1, 1, 8000, 4);
  Var<CMediaPCMTo16Converter> four = Make(w4);
  EXPECT_EQ(Convert(four, in, 1, 0), std::vector<int16_t>{});
}

TEST_F(PCMTo16Test, RefusedInputs) {
  // Each broken format starts from an accepted one and spoils a single field, so the refusal can
  // have no other cause.
  SWaveFormatExtensible zeroRate = WaveFormat(1, 2, 8000, 16);
  zeroRate.Format.nSamplesPerSec = 0;
  SWaveFormatExtensible zeroChannels = WaveFormat(1, 2, 8000, 16);
  zeroChannels.Format.nChannels = 0;
  SWaveFormatExtensible twelve = WaveFormat(1, 1, 8000, 16);
  // 12000 bytes a second * 8 bits / 8000 samples = 12 bits.
  twelve.Format.nAvgBytesPerSec = 12000;  // 12 bits per sample
  SWaveFormatExtensible shortExtensible = WaveFormat(0xFFFE, 2, 8000, 16);
  // The extension holds 2 bytes of sample information and a 4-byte channel mask before the
  // sub-format, so 6 bytes end just where it would begin.
  shortExtensible.Format.cbSize = 6;  // too short to hold its sub-format
  const struct {
    const char* name;
    SWaveFormatExtensible w;
  } cases[] = {{"zero rate", zeroRate},
               {"zero channels", zeroChannels},
               {"12 bits", twelve},
               {"64-bit float", WaveFormat(3, 1, 8000, 64)},
               {"16-bit float", WaveFormat(3, 1, 8000, 16)},
               {"short extensible", shortExtensible}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Var<CMediaPCMTo16Converter> conv(VelmoraNew<CMediaPCMTo16Converter>());
    EXPECT_EQ(conv->SetMediaType(WaveType(c.w)), -1);
    // A refused input must leave no output on offer.
    EXPECT_EQ(conv->GetDestSupportedMediaTypes()->Count(), 0);
  }
  Var<CMediaPCMTo16Converter> conv(VelmoraNew<CMediaPCMTo16Converter>());
  EXPECT_EQ(conv->SetMediaType(nullptr), -1);
  VVelmoraDSTypeConstructor records(VelmoraCreate);
  // A text record is a valid type but not audio, and is refused in the same way as null.
  EXPECT_EQ(conv->SetMediaType(records->CreateDShowTextType(SGUID_NULL, 0)), -1);
}

TEST_F(PCMTo16Test, OutputIsSixteenBitsAtTheInputRateAndChannels) {
  Var<CMediaPCMTo16Converter> c(VelmoraNew<CMediaPCMTo16Converter>());
  EXPECT_EQ(c->SetDestMediaType(PCMType(22050, 16, 2)), -1) << "before an input";
  ASSERT_EQ(c->SetMediaType(WaveType(WaveFormat(1, 2, 22050, 8))), 0);

  VSmartTArray<VVelmoraMediaType> offered = c->GetDestSupportedMediaTypes();
  ASSERT_EQ(offered->Count(), 1);
  const SVelmoraPCMAudio d = DescriptionOf(VVelmoraMediaType::Query(offered->GetIndexed(0)));
  EXPECT_EQ(d.sampleRate, 22050);
  EXPECT_EQ(d.bitsPerSample, 16);
  EXPECT_EQ(d.channels, 2);

  // The three refusals differ from the accepted output in one property each: the rate, the channel
  // count, the width.
  EXPECT_EQ(c->SetDestMediaType(PCMType(44100, 16, 2)), -1);
  EXPECT_EQ(c->SetDestMediaType(PCMType(22050, 16, 1)), -1);
  EXPECT_EQ(c->SetDestMediaType(PCMType(22050, 24, 2)), -1);
  EXPECT_EQ(c->GetDestMediaType(), nullptr);
  uint8_t in[4] = {}, out[8] = {};
  EXPECT_EQ(c->ConvertFrame(in, 2, out), -1) << "no output yet";
  // Without an output the size is 0, so a caller that allocates by it gets no room for samples.
  EXPECT_EQ(c->GetDestBufferSize(2, nullptr), 0);

  ASSERT_EQ(c->SetDestMediaType(PCMType(22050, 16, 2)), 0);
  int aux = 0;
  EXPECT_EQ(c->GetDestBufferSize(5, &aux), 20);
  // The optional second argument receives the same size, 5 frames * 2 channels * 2 bytes = 20.
  EXPECT_EQ(aux, 20);
  EXPECT_EQ(c->GetBlockAlignment(), 1);
  EXPECT_EQ(c->IsHollow(), 1);
  EXPECT_EQ(c->ConvertFrame(nullptr, 2, out), -1);
  EXPECT_EQ(c->ConvertFrame(in, 2, nullptr), -1);
  EXPECT_EQ(DescriptionOf(c->GetDestMediaType()).channels, 2);

  // A new input with another channel count leaves no output that would size it wrongly.
  ASSERT_EQ(c->SetMediaType(WaveType(WaveFormat(1, 6, 22050, 24))), 0);
  EXPECT_EQ(c->GetDestMediaType(), nullptr);
  // One six-channel frame would need 18 input bytes and 12 output bytes, more than `in` and `out`
  // hold, so the call must refuse before it touches either.
  EXPECT_EQ(c->ConvertFrame(in, 1, out), -1);
}

}  // namespace
}  // namespace velmora::test
