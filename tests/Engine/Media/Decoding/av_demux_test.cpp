// The test-only demultiplexer turns each codec fixture into the samples and media type
// a splitter of the engine would hand the decoder: the type reads back through the
// toolbox as the decoders read it, times are presentation times, and B pictures carry
// their flag.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "Engine/API/IVelmoraMediaOps.h"
#include "tests/support/AvDemuxKit.h"
#include "tests/support/CodecFixtures.h"
#include "tests/support/ServicesFixture.h"

namespace velmora::test {
namespace {

struct DemuxRow {
  const char* fixture;
  AvStreamKind kind;
  const char* codec;
  uint32_t fourcc;     // subtype code (video) or wave format tag (audio)
  SGUID format;
  bool bPictures;      // the file has B pictures
  bool fileOrderTimes = false;  // AVI: frame-index times in file order
};

const DemuxRow kRows[] = {
    {"h264_cavlc_main_bf_wb1.mp4", AvStreamKind::Video, "h264", VelmoraFourCC("AVC1"), SGUID_FORMAT_MPEG2Video, true},
    {"h264_cavlc_baseline.h264", AvStreamKind::Video, "h264", VelmoraFourCC("H264"), SGUID_FORMAT_VideoInfo, false},
    {"mpeg4_xvid_bf.avi", AvStreamKind::Video, "mpeg4", VelmoraFourCC("XVID"), SGUID_FORMAT_VideoInfo, true, true},
    {"mp4_mp4v_aac.mp4", AvStreamKind::Video, "mpeg4", VelmoraFourCC("MP4V"), SGUID_FORMAT_VideoInfo, true},
    {"h263_qcif.h263", AvStreamKind::Video, "h263", VelmoraFourCC("H263"), SGUID_FORMAT_VideoInfo, false},
    {"flv_qcif.flv", AvStreamKind::Video, "flv1", VelmoraFourCC("FLV1"), SGUID_FORMAT_VideoInfo, false},
    {"msmpeg4v3_cif.avi", AvStreamKind::Video, "msmpeg4v3", VelmoraFourCC("DIV3"), SGUID_FORMAT_VideoInfo, false,
     true},
    {"sine_adts.aac", AvStreamKind::Audio, "aac", kWaveFormatTagAAC, SGUID_FORMAT_WaveFormatEx, false},
    {"duet_aac.m4a", AvStreamKind::Audio, "aac", kWaveFormatTagAAC, SGUID_FORMAT_WaveFormatEx, false},
    {"sine_mp3.mp3", AvStreamKind::Audio, "mp3", kWaveFormatTagMP3, SGUID_FORMAT_WaveFormatEx, false},
    {"duet_vorbis.ogg", AvStreamKind::Audio, "vorbis", 0, SGUID_FORMAT_VorbisFormat2, false},
    {"duet_vorbis.mkv", AvStreamKind::Audio, "vorbis", 0, SGUID_FORMAT_VorbisFormat2, false},
    {"sine_pcm_u8.wav", AvStreamKind::Audio, "pcm_u8", kWaveFormatTagPCM, SGUID_FORMAT_WaveFormatEx, false},
    {"sine_pcm_s24.wav", AvStreamKind::Audio, "pcm_s24le", kWaveFormatTagPCM, SGUID_FORMAT_WaveFormatEx, false},
    {"sine_pcm_f32.wav", AvStreamKind::Audio, "pcm_f32le", kWaveFormatTagFloat, SGUID_FORMAT_WaveFormatEx, false},
};

class AvDemuxTest : public ServicesTest {
 protected:
  static void SetUpTestSuite() {
    std::vector<std::string> names;
    for (const DemuxRow& r : kRows) names.push_back(r.fixture);
    ASSERT_TRUE(PrepareCodecFixtures(names));
  }
};

TEST_F(AvDemuxTest, EveryFixtureGivesTheTypeAndSamplesADecoderExpects) {
  VVelmoraMediaOps ops(VelmoraCreate);
  for (const DemuxRow& row : kRows) {
    SCOPED_TRACE(row.fixture);
    AvDemuxedStream s;
    std::string error;
    ASSERT_TRUE(AvDemux(CodecFixturePath(row.fixture), row.kind, &s, &error)) << error;
    EXPECT_EQ(s.codecName, row.codec);
    ASSERT_TRUE(s.type);
    ASSERT_GT(s.samples.size(), 5u);
    VVelmoraDShowType record = s.type->CreateDShowType();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->GetFormatType(), row.format);
    const SAMMediaType* am = record->GetDShowType();

    // Presentation times: the samples sorted by time never repeat one; the first is a key.
    std::vector<int64_t> times;
    bool sawB = false;
    for (const AvSample& x : s.samples) {
      ASSERT_EQ(x.flags & kSampleNoTime, 0u);
      times.push_back(x.time);
      sawB |= (x.flags & kSampleBPicture) != 0;
    }
    EXPECT_NE(s.samples[0].flags & kSampleKeyFrame, 0u);
    std::sort(times.begin(), times.end());
    EXPECT_EQ(std::adjacent_find(times.begin(), times.end()), times.end());
    EXPECT_EQ(sawB, row.bPictures);

    if (row.kind == AvStreamKind::Video) {
      EXPECT_EQ(record->GetSubType(), VelmoraFourCCGUID(row.fourcc));
      const SBitmapInfoHeader* bih = nullptr;
      SVelmoraBIH picture;
      ASSERT_GE(ops->ExtractBitmapInfoHeaderFromAMEx(&bih, am, &picture), 0);
      EXPECT_EQ(picture.width, s.width);
      EXPECT_EQ(picture.compression, row.fourcc);
      // A B picture is shown before the reference decoded last ahead of it; AVI times
      // rise in file order.
      int64_t reference = kMediaNoTime;
      for (size_t i = 0; i < s.samples.size(); ++i) {
        if (row.fileOrderTimes) {
          if (i > 0) {
            EXPECT_GT(s.samples[i].time, s.samples[i - 1].time) << i;
          }
        } else if (!(s.samples[i].flags & kSampleBPicture)) {
          reference = s.samples[i].time;
        } else {
          EXPECT_LT(s.samples[i].time, reference) << i;
        }
      }
    } else if (row.format == SGUID_FORMAT_WaveFormatEx) {
      const SWaveFormatEx* w = nullptr;
      ASSERT_GE(ops->ExtractWaveFormatExFromAM(&w, am), 0);
      EXPECT_EQ(w->wFormatTag, row.fourcc);
      EXPECT_EQ(int(w->nSamplesPerSec), s.sampleRate);
    }
  }
}

// What a decoder finds in the format blocks: the H.264 parameter sets with their
// lengths, the AAC configuration in both forms, the MPEG-4 configuration in front of the
// first sample, the three Vorbis headers.
TEST_F(AvDemuxTest, CodecConfigurationLandsWhereTheDecodersLook) {
  AvDemuxedStream h264, adts, m4a, mp4v, vorbis;
  ASSERT_TRUE(AvDemux(CodecFixturePath("h264_cavlc_main_bf_wb1.mp4"), AvStreamKind::Video, &h264));
  const SAMMediaType* am = h264.type->CreateDShowType()->GetDShowType();
  SMpeg2VideoInfo info;
  ASSERT_GE(am->cbFormat, sizeof(info));
  std::memcpy(&info, am->pbFormat, sizeof(info));
  EXPECT_EQ(info.dwFlags, 4u);
  const uint8_t* header = am->pbFormat + kMpeg2SequenceHeaderOffset;
  const uint32_t spsLength = uint32_t(header[0]) << 8 | header[1];
  ASSERT_LT(spsLength + 4, info.cbSequenceHeader);
  EXPECT_EQ(header[2] & 0x1F, 7);                // SPS
  EXPECT_EQ(header[2 + spsLength + 2] & 0x1F, 8);  // PPS
  const uint32_t ppsLength = uint32_t(header[2 + spsLength]) << 8 | header[3 + spsLength];
  EXPECT_EQ(info.cbSequenceHeader, spsLength + ppsLength + 4);
  // Samples stay length-prefixed: the first unit's length fits the sample.
  const auto& first = h264.samples[0].data;
  EXPECT_LE(uint32_t(first[0]) << 24 | uint32_t(first[1]) << 16 | uint32_t(first[2]) << 8 | first[3],
            first.size() - 4);

  auto extra = [](const VVelmoraMediaType& t) {
    const SAMMediaType* a = t->CreateDShowType()->GetDShowType();
    SWaveFormatEx w;
    std::memcpy(&w, a->pbFormat, sizeof(w));
    return std::vector<uint8_t>(a->pbFormat + sizeof(w), a->pbFormat + sizeof(w) + w.cbSize);
  };
  ASSERT_TRUE(AvDemux(CodecFixturePath("sine_adts.aac"), AvStreamKind::Audio, &adts));
  const std::vector<uint8_t> a = extra(adts.type);
  ASSERT_EQ(a.size(), 11u);
  EXPECT_EQ(std::string(a.begin(), a.begin() + 4), "AdTs");
  EXPECT_EQ(a[4], 0xFF);
  ASSERT_TRUE(AvDemux(CodecFixturePath("duet_aac.m4a"), AvStreamKind::Audio, &m4a));
  const std::vector<uint8_t> asc = extra(m4a.type);  // AAC LC, 44.1 kHz, stereo
  ASSERT_GE(asc.size(), 2u);
  EXPECT_EQ(asc[0], 0x12);
  EXPECT_EQ(asc[1], 0x10);

  ASSERT_TRUE(AvDemux(CodecFixturePath("mp4_mp4v_aac.mp4"), AvStreamKind::Video, &mp4v));
  const auto& vop = mp4v.samples[0].data;
  EXPECT_TRUE(vop[0] == 0 && vop[1] == 0 && vop[2] == 1 && vop[3] == 0xB0) << "the VOS header comes first";

  ASSERT_TRUE(AvDemux(CodecFixturePath("duet_vorbis.mkv"), AvStreamKind::Audio, &vorbis));
  const SAMMediaType* v = vorbis.type->CreateDShowType()->GetDShowType();
  SVorbisFormat2 f;
  std::memcpy(&f, v->pbFormat, sizeof(f));
  EXPECT_EQ(f.nChannels, 2u);
  EXPECT_EQ(sizeof(f) + f.headerSize[0] + f.headerSize[1] + f.headerSize[2], v->cbFormat);
  EXPECT_EQ(v->pbFormat[sizeof(f)], 1);                                   // identification
  EXPECT_EQ(v->pbFormat[sizeof(f) + f.headerSize[0]], 3);                 // comment
  EXPECT_EQ(v->pbFormat[sizeof(f) + f.headerSize[0] + f.headerSize[1]], 5);  // setup
}

}  // namespace
}  // namespace velmora::test
