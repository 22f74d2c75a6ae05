// The Vorbis module against libvorbis decoding the same packets in a harness (float PCM
// x * 32768 * 0.9, cut toward zero and clamped): packets from an Ogg file (libogg) under
// the three kinds of format block and from a Matroska file (the Matroska parser); the
// module's output is the harness's behind the frames that its silent first packet adds.
// Also a new segment, the conversion's edge values, the registry row, and oggdec.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Engine/Plugins/MatroskaSplitter/MatroskaInputStream.h"
#include "Engine/Plugins/VorbisDecoderFP/VelmoraVorbisDecoderFP.h"
#include "tests/support/AudioCodecKit.h"
#include "tests/support/CodecFixtures.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/StreamKit.h"
#include "tests/support/TestData.h"
#include "tests/support/VorbisKit.h"

using namespace velmora;
using namespace velmora::test;

namespace {

using Packets = std::vector<std::vector<uint8_t>>;
using Reference = VorbisReference;

// The module's PCM past the frames its silent first packet added equals the reference.
void ExpectPrimedReference(const std::vector<int16_t>& pcm, const Reference& ref, const std::string& what) {
  ASSERT_GT(ref.pcm.size(), 44100u) << what;
  const size_t primed = size_t(ref.primed) * size_t(ref.channels);
  ASSERT_EQ(pcm.size(), primed + ref.pcm.size()) << what;
  EXPECT_EQ(FirstDifference(std::vector<int16_t>(pcm.begin() + long(primed), pcm.end()), ref.pcm), -1) << what;
}

OggVorbisPackets OggFixture() {
  OggVorbisPackets p;
  EXPECT_TRUE(ReadOggVorbis(ReadFileBytes(CodecFixturePath("duet_vorbis.ogg")), &p));
  return p;
}

class VorbisDecoderFPTest : public ServicesTest {
 protected:
  static void SetUpTestSuite() { PrepareCodecFixtures({"duet_vorbis.ogg", "duet_vorbis.mkv"}); }
};

TEST_F(VorbisDecoderFPTest, OggPacketsUnderEachKindEqualLibvorbis) {
  const OggVorbisPackets ogg = OggFixture();
  ASSERT_FALSE(ogg.audio.empty());
  const Reference ref = LibvorbisReference(ogg.headers, ogg.audio);
  ASSERT_EQ(ref.channels, 2);
  for (int kind : {1, 2, 3}) {
    DecodeRun<CVelmoraVorbisDecoderFP> run;
    ASSERT_EQ(run.Open(VorbisType(kind, VorbisFormatBlock(kind, 2, 44100, 1, kind == 2 ? VorbisHeaders{} : ogg.headers))),
              0);
    if (kind == 2) {
      for (const auto& h : ogg.headers) ASSERT_EQ(run.Send(h), 0);
    }
    int64_t time = 0;
    for (const auto& a : ogg.audio) ASSERT_EQ(run.Send(a, time += 1000), 0);
    ASSERT_EQ(run.End(), 0);
    ExpectPrimedReference(run.Pcm(), ref, "kind " + std::to_string(kind));
  }
}

TEST_F(VorbisDecoderFPTest, MatroskaTrackEqualsLibvorbis) {
  Var<MemorySource> source = MakeKitObject<MemorySource>(ReadFileBytes(CodecFixturePath("duet_vorbis.mkv")));
  Packets audio;
  VorbisHeaders headers;
  int64_t firstTime = -1;
  {
    SInputStream io(source.get(), source.get());
    char message[256] = "";
    MatroskaFile* mf = mkv_Open(&io, message, sizeof message);
    ASSERT_TRUE(mf) << message;
    TrackInfo* track = mkv_GetTrackInfo(mf, 0);
    ASSERT_TRUE(track && track->CodecID && std::string(track->CodecID) == "A_VORBIS");
    ASSERT_TRUE(SplitXiphLacing(static_cast<const uint8_t*>(track->CodecPrivate), track->CodecPrivateSize, &headers));
    unsigned number, size, flags;
    int64_t start, end;
    uint64_t pos;
    uint32_t ref;
    while (mkv_ReadFrame(mf, 0, &number, &start, &end, &pos, &size, &ref, &flags) == 0) {
      std::vector<uint8_t> frame(size);
      ASSERT_EQ(VelmoraRead(&io, pos, frame.data(), int(size)), int(size));
      audio.push_back(std::move(frame));
      if (firstTime < 0) firstTime = start;
    }
    mkv_Close(mf);
  }
  ASSERT_EQ(headers.size(), 3u);
  const Reference ref = LibvorbisReference(headers, audio);
  DecodeRun<CVelmoraVorbisDecoderFP> run;
  ASSERT_EQ(run.Open(VorbisType(3, VorbisFormatBlock(3, 2, 44100, 0, headers))), 0);
  for (const auto& a : audio) ASSERT_EQ(run.Send(a), 0);
  ASSERT_EQ(run.codec->SendSample(nullptr, 0, 0, kSampleFlush), 0);
  ExpectPrimedReference(run.Pcm(), ref, "matroska");
  // The same packets as the Ogg file's (one encoder, one setting).
  EXPECT_EQ(audio, OggFixture().audio);
}

TEST_F(VorbisDecoderFPTest, ANewSegmentRestartsSynthesisWithoutHeaders) {
  const OggVorbisPackets ogg = OggFixture();
  const size_t k = ogg.audio.size() / 2;
  DecodeRun<CVelmoraVorbisDecoderFP> run;
  ASSERT_EQ(run.Open(VorbisType(3, VorbisFormatBlock(3, 2, 44100, 0, ogg.headers))), 0);
  for (size_t i = 0; i < k; ++i) ASSERT_EQ(run.Send(ogg.audio[i]), 0);
  const size_t before = run.Blocks().size();
  ASSERT_EQ(run.codec->NewSegment(), 0);
  for (size_t i = k; i < ogg.audio.size(); ++i) ASSERT_EQ(run.Send(ogg.audio[i]), 0);
  ASSERT_EQ(run.End(), 0);
  // After the restart the library starts from nothing, as a fresh decoder would from
  // the same packet (no silent packet now: the first block gives no PCM).
  std::vector<int16_t> after;
  const auto blocks = run.Blocks();
  for (size_t i = before; i < blocks.size(); ++i) {
    const auto part = Samples16(blocks[i].bytes);
    after.insert(after.end(), part.begin(), part.end());
  }
  const Reference ref = LibvorbisReference(ogg.headers, Packets(ogg.audio.begin() + long(k), ogg.audio.end()));
  EXPECT_EQ(FirstDifference(after, ref.pcm), -1);
}

TEST_F(VorbisDecoderFPTest, WithinTwoStepsOfOggdecScaledBy09) {
  const std::string path = CodecFixturePath("duet_vorbis.ogg");
  const std::vector<int16_t> oggdec = Pcm16(RunCommand("oggdec -Q -R -o - '" + path + "' 2>/dev/null"));
  const OggVorbisPackets ogg = OggFixture();
  const Reference ref = LibvorbisReference(ogg.headers, ogg.audio);
  ASSERT_GT(oggdec.size(), 44100u * 2);
  ASSERT_LE(oggdec.size(), ref.pcm.size());  // oggdec cuts the last page to its granule position
  int off = 0;
  for (size_t i = 0; i < oggdec.size(); ++i) {
    const double unscaled = std::max(-32768.0, std::min(32767.0, ref.pcm[i] / 0.9));  // oggdec clips at full scale
    off += std::abs(unscaled - oggdec[i]) > 2.0;
  }
  EXPECT_EQ(off, 0);
}

TEST(VorbisFloatTo16Test, ScaledCutTowardZeroAndClamped) {
  struct Case {
    float x;
    int16_t expected;
  } cases[] = {
      {0.0f, 0},
      {1.0f, 29491},
      {-1.0f, -29491},
      {0.5f, 14745},
      {-0.5f, -14745},
      {1.0f / 32768, 0},
      {1.11f, 32735},
      {1.2f, 32767},  // would wrap to a negative value without the clamp
      {-1.2f, -32768},
      {1e30f, 32767},
      {-std::numeric_limits<float>::infinity(), -32768},
      {std::numeric_limits<float>::quiet_NaN(), 0},
  };
  for (const Case& c : cases) EXPECT_EQ(VorbisFloatTo16(c.x), c.expected) << c.x;
}

TEST_F(VorbisDecoderFPTest, IsTheCodecAtIndexFiveAndNotTheAbstractOne) {
  VarBaseCommon created(GID_IVelmoraMediaCodec, 5);
  Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>> module;
  module.QueryFrom(created.get());
  ASSERT_TRUE(module);
  EXPECT_STREQ(module->GetModuleName(), "VelmoraVorbisDecoderFP");
  Var<IVelmoraMediaDynamicFormatChange, CVIDTemplate<GID_IVelmoraMediaDynamicFormatChange>> dynamic;
  dynamic.QueryFrom(created.get());
  ASSERT_TRUE(dynamic);
  EXPECT_EQ(dynamic->IsDynamicFormatChangeSupported(), 1);
}

}  // namespace
