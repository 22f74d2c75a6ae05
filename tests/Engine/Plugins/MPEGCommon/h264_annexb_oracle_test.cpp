// AVC1SampleToNALU over every sample of libx264 MP4 files against libavcodec's
// h264_mp4toannexb filter, with 4-byte NAL lengths and with 2-byte lengths (the files
// rewritten by tools/mp4/mp4edit.py).
#include <gtest/gtest.h>

#include <cstring>

#include "Engine/Plugins/MPEGCommon/H264Ops.h"
#include "Engine/Plugins/MPEGCommon/H264ParameterParser.h"
#include "tests/support/AvTestKit.h"
#include "tests/support/CodecFixtures.h"

namespace {

// The NAL units of Annex B data, start codes (3 or 4 bytes) taken off; parameter sets
// left out when asked (the filter inserts the extradata's in front of key frames).
std::vector<std::vector<uint8_t>> Units(const std::vector<uint8_t>& data, bool dropParameterSets) {
  std::vector<std::vector<uint8_t>> out;
  const uint8_t* p = data.data();
  int left = int(data.size());
  while (left > 0) {
    int skip = 0;
    while (skip < left && p[skip] == 0) ++skip;
    if (skip >= 2 && skip < left && p[skip] == 1) ++skip;
    else skip = 0;
    p += skip;
    left -= skip;
    const int n = CH264Ops::GetNALUSize(p, left);
    const int type = n > 0 ? p[0] & 0x1F : 0;
    if (n > 0 && !(dropParameterSets && (type == 7 || type == 8))) out.emplace_back(p, p + n);
    if (n == 0 && skip == 0) break;
    p += n;
    left -= n;
  }
  return out;
}

}  // namespace

TEST(H264AnnexBOracle, EverySampleEqualsTheMp4ToAnnexBFilter) {
  struct Case {
    const char* name;
    int lengthSize;
  };
  const Case cases[] = {{"h264_baseline.mp4", 4}, {"h264_main_bf.mp4", 4}, {"h264_high_bf.mp4", 4},
                        {"h264_main_bf_nal2.mp4", 2}, {"h264_high_bf_nal2.mp4", 2}};
  ASSERT_TRUE(velmora::test::PrepareCodecFixtures(
      {"h264_baseline.mp4", "h264_main_bf.mp4", "h264_high_bf.mp4", "h264_main_bf_nal2.mp4", "h264_high_bf_nal2.mp4"}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = velmora::test::CodecFixturePath(c.name);
    ASSERT_FALSE(path.empty());
    velmora::test::AvVideoTrack track;
    ASSERT_TRUE(velmora::test::AvReadVideoTrack(path, &track));
    ASSERT_GE(track.extradata.size(), 7u);
    ASSERT_EQ((track.extradata[4] & 3) + 1, c.lengthSize);
    ASSERT_GE(track.packets.size(), 25u);

    std::vector<std::vector<uint8_t>> filtered;
    ASSERT_TRUE(velmora::test::AvMp4ToAnnexB(track, &filtered));
    ASSERT_EQ(filtered.size(), track.packets.size());
    size_t units = 0;
    for (size_t i = 0; i < track.packets.size(); ++i) {
      const auto& in = track.packets[i].data;
      std::vector<uint8_t> out(size_t(CH264Ops::AVC1SampleToNALUBound(int(in.size()), c.lengthSize)));
      out.resize(size_t(CH264Ops::AVC1SampleToNALU(out.data(), in.data(), int(in.size()), c.lengthSize)));
      const auto ours = Units(out, false);
      ASSERT_EQ(ours, Units(filtered[i], true)) << "sample " << i;
      // Every unit of ours behind a 4-byte start code, nothing else.
      size_t bytes = 0;
      for (const auto& u : ours) bytes += 4 + u.size();
      EXPECT_EQ(bytes, out.size()) << "sample " << i;
      units += ours.size();
    }
    EXPECT_GT(units, track.packets.size());  // x264 sends an SEI with the first picture

    // The avcC gives the same SPS and PPS as the Annex B stream of the filter.
    CH264ParameterParser fromRecord(track.extradata.data(), int(track.extradata.size()), eH264FormatAvcC);
    CH264ParameterParser fromStream(filtered[0].data(), int(filtered[0].size()), eH264FormatUnspecified);
    SH264SpsPps_ a, b;
    fromRecord.GetSpsPps(&a);
    fromStream.GetSpsPps(&b);
    ASSERT_TRUE(a.sps && a.pps && b.sps && b.pps);
    EXPECT_EQ(std::vector<uint8_t>(a.sps, a.sps + a.spsSize), std::vector<uint8_t>(b.sps, b.sps + b.spsSize));
    EXPECT_EQ(std::vector<uint8_t>(a.pps, a.pps + a.ppsSize), std::vector<uint8_t>(b.pps, b.pps + b.ppsSize));
    EXPECT_EQ(fromStream.GetSourceFormat(), eH264FormatAnnexB);
  }
}

TEST(H264AnnexBOracle, BuildMediaTypeGivesTheSizeFfprobeReportsForTheAnnexBStream) {
  const std::string path = velmora::test::CodecFixturePath("h264_high.h264");
  ASSERT_FALSE(path.empty());
  velmora::test::AvVideoTrack track;
  ASSERT_TRUE(velmora::test::AvReadVideoTrack(path, &track));
  ASSERT_FALSE(track.packets.empty());
  const auto& first = track.packets[0].data;
  CH264ParameterParser p(first.data(), int(first.size()), eH264FormatUnspecified);
  SH264SpsPps_ s;
  p.GetSpsPps(&s);
  ASSERT_TRUE(s.sps && s.pps);
  SAMMediaType record;
  std::vector<uint8_t> block;
  ASSERT_TRUE(CH264Ops::BuildMediaTypeRecord(VelmoraFourCC("H264"), s.sps, s.spsSize, s.pps, s.ppsSize, &record,
                                             &block));
  SBitmapInfoHeader bih;
  std::memcpy(&bih, block.data() + offsetof(SVideoInfoHeader2, bmiHeader), sizeof bih);
  EXPECT_EQ(bih.biWidth, track.width);
  EXPECT_EQ(bih.biHeight, track.height);
}
