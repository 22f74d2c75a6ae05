// The registered converters driven by the registered adapter, as a PCM chain builds its
// stages: samples of any size in, whole converted blocks out, nothing lost or doubled.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "Engine/API/IVelmoraAudioConverters.h"
#include "tests/support/MediaKit.h"
#include "tests/support/PCMKit.h"

namespace velmora::test {
namespace {

class StagesTest : public ServicesTest {
 protected:
  // An adapter (512) around the converter registered at `id`, from `in` to `out`.
  bool Build(unsigned id, IVelmoraMediaType* in, IVelmoraMediaType* out) {
    VarBaseCommon created(id, 0);
    converter = VVelmoraSimpleAudioConverter::Query(created.get());
    adapter = VVelmoraSimpleAudioConverterAdapter(VelmoraCreate);
    dest = VelmoraNew<FakeDest>();
    // The chain runs left to right and stops at the first failure, leaving the later steps undone.
    // The converter has to precede SetMediaType, which fails without one.
    return converter && adapter && adapter->SetConverter(converter) == 0 && adapter->SetMediaType(in) == 0 &&
           adapter->SetDestMediaType(out) == 0 && adapter->SetDestMedia(dest) == 0 && adapter->NewSegment() == 0;
  }
  void TearDown() override {
    adapter.Release();
    converter.Release();
    dest.Release();
    ServicesTest::TearDown();
  }
  // Sends `in` cut into random pieces; the concatenated output.
  std::vector<uint8_t> Stream(const std::vector<uint8_t>& in, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> copy(in);
    for (size_t at = 0; at < copy.size();) {
      // Pieces are 1 to 3000 bytes, the last one cut to what is left. They ignore frame borders,
      // so the adapter has to join split frames itself.
      const size_t n = std::min(copy.size() - at, size_t(1 + rng() % 3000));
      EXPECT_EQ(adapter->SendSample(copy.data() + at, int(n), int64_t(at) * 100, 0), 0);
      at += n;
    }
    std::vector<uint8_t> out;
    // An unfinished block stays in the adapter and is missing here, so the callers reckon with
    // whole blocks.
    for (const RecordedSample& s : dest->samples) out.insert(out.end(), s.bytes.begin(), s.bytes.end());
    return out;
  }

  VVelmoraSimpleAudioConverter converter;
  VVelmoraSimpleAudioConverterAdapter adapter;
  Var<FakeDest> dest;
};

TEST_F(StagesTest, EightBitStereoBecomesSixteenBit) {
  ASSERT_TRUE(Build(GID_IVelmoraAudioPCMTo16Converter, WaveType(WaveFormat(1, 2, 22050, 8)),
                                                       PCMType(22050, 16, 2)));
  ASSERT_EQ(dest->types.size(), 1u);
  EXPECT_EQ(DescriptionOf(dest->types[0]).bitsPerSample, 16);
  std::vector<uint8_t> in(50000);
  for (size_t i = 0; i < in.size(); ++i) in[i] = uint8_t(i * 37 >> 3);
  const std::vector<int16_t> out = Samples16(Stream(in, 1));
  // Blocks of 16 frames (32 bytes): everything but the last 16 bytes comes out.
  ASSERT_EQ(out.size(), 50000u / 32 * 32);
  // Unsigned 8-bit silence is 128: 0 becomes -32768, 128 becomes 0 and 255 becomes 32512. One byte
  // gives one sample, so the count is 1562 * 32 = 49984.
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], (int(in[i]) - 128) * 256) << i;
}

TEST_F(StagesTest, StereoFrom44100To48000KeepsEveryBlock) {
  ASSERT_TRUE(Build(GID_IVelmoraMediaPCMSampleRateConverter, PCMType(44100, 16, 2), PCMType(48000, 16, 2)));
  std::vector<int16_t> in;
  // A constant level per channel should come through resampling unchanged, so every output sample
  // can be checked exactly; the opposite signs show up a swapped channel or a stream shifted by
  // one sample.
  for (int f = 0; f < 44100; ++f) in.insert(in.end(), {1234, -4321});
  const std::vector<int16_t> out = Samples16(Stream(Bytes16(in), 2));
  // Blocks of 147 frames give 160: 300 blocks.
  ASSERT_EQ(out.size(), 48000u * 2);
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], i % 2 ? -4321 : 1234) << i;
}

TEST_F(StagesTest, SurroundFoldsToStereo) {
  ASSERT_TRUE(Build(GID_IVelmoraMediaPCMMixer, PCMType(48000, 16, 6), PCMType(48000, 16, 2)));
  std::vector<int16_t> in;
  // The expected 850 and 1000 agree with 100 + 1000/2 + 400/4 + 300/2 and 200 + 1000/2 + 400/4 +
  // 401/2, the last half dropped.
  for (int f = 0; f < 4800; ++f) in.insert(in.end(), {100, 200, 1000, 400, 300, 401});
  const std::vector<int16_t> out = Samples16(Stream(Bytes16(in), 3));
  ASSERT_EQ(out.size(), 4800u * 2);
  // Both channels go into one number, 8501000, so a single comparison covers left and right.
  for (size_t i = 0; i < out.size(); i += 2) ASSERT_EQ(out[i] * 10000 + out[i + 1], 850 * 10000 + 1000) << i;
}

TEST_F(StagesTest, EqualLayoutsPassThrough) {
  ASSERT_TRUE(Build(GID_IVelmoraMediaPCMMixer, PCMType(48000, 16, 2), PCMType(48000, 16, 2)));
  // 1001 bytes are 250 frames of 4 bytes and one byte over. If the adapter cut blocks here, the
  // end would stay in the carry and the sizes would differ.
  std::vector<uint8_t> in(1001, 7);
  ASSERT_EQ(adapter->SendSample(in.data(), int(in.size()), 42, kSampleKeyFrame), 0);
  ASSERT_EQ(dest->samples.size(), 1u);
  EXPECT_EQ(dest->samples[0].bytes, in) << "odd sizes too: the converter is hollow";
}

}  // namespace
}  // namespace velmora::test
