// The own H.264 decoder's codec module through its codec interfaces with a recording
// destination: facets and types, the x264 CAVLC clips in both subtypes picture by
// picture against libavcodec (times included, the last pictures pushed out at the end),
// wait-for-key after a discontinuity, flushes and the statistics text.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Engine/Plugins/H264/VelmoraH264Decoder2/VelmoraH264Decoder.h"
#include "tests/Engine/Plugins/H264/ffmpegH264Decoder/H264StreamKit.h"

using namespace velmora;
using h264test::Stream;

namespace {

const Stream& Clip(const std::string& name, bool annexB) {
  static std::map<std::pair<std::string, bool>, Stream> cache;
  auto it = cache.find({name, annexB});
  if (it == cache.end()) {
    Stream s;
    EXPECT_TRUE(h264test::LoadMp4(name, annexB, &s)) << name;
    it = cache.emplace(std::make_pair(name, annexB), std::move(s)).first;
  }
  return it->second;
}

class VelmoraH264DecoderTest : public test::CodecFixture<CVelmoraH264Decoder> {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(test::PrepareCodecFixtures({"h264_cavlc_main_bf_wb0.mp4", "h264_cavlc_main_bf_wb1.mp4",
                                            "h264_cavlc_nodeblock.mp4"}));
  }
  void TearDown() override {
    m_initial.Release();
    test::CodecFixture<CVelmoraH264Decoder>::TearDown();
  }
  void Open(const Stream& s) {
    VVelmoraMediaType type = h264test::MakeType(s, records.get());
    ASSERT_TRUE(type);
    codec->SetDestMedia(dest);
    ASSERT_EQ(codec->SetMediaType(type), 0);
    m_initial = codec->GetDestMediaType();
    ASSERT_TRUE(m_initial);
  }
  void Send(const Stream& s, size_t from, size_t to, uint32_t extra = 0) {
    for (size_t i = from; i < to && i < s.samples.size(); ++i) {
      auto bytes = s.samples[i].bytes;
      ASSERT_EQ(codec->SendSample(bytes.data(), int(bytes.size()), s.samples[i].time, s.samples[i].flags | extra), 0)
          << "sample " << i;
    }
  }
  std::vector<h264test::Received> Got() { return h264test::ReceivedPictures(dest.get(), m_initial.get()); }
  VVelmoraMediaType m_initial;
};

}  // namespace

TEST_F(VelmoraH264DecoderTest, FacetsAndName) {
  for (unsigned id : {GID_IVelmoraMediaCodec, GID_IVelmoraComments, GID_IVelmoraModule, GID_IVelmoraQualityResource,
                      GID_IVelmoraMediaDynamicFormatChange, GID_IVelmoraSkipToUser})
    EXPECT_NE(codec->QueryInterfaceID(id), nullptr) << id;
  EXPECT_STREQ(codec->GetModuleName(), "VelmoraH264Decoder");
  EXPECT_EQ(codec->IsDynamicFormatChangeSupported(), 0);
  EXPECT_FALSE(codec->GetDestMediaType());
}

TEST_F(VelmoraH264DecoderTest, TypesAndTheOutputLayout) {
  const Stream& s = Clip("h264_cavlc_nodeblock.mp4", false);
  Open(s);
  VVelmoraMediaTypeConstructor types(VelmoraCreate);
  VVelmoraVideoType video = types->QueryVideoType(m_initial.get());
  ASSERT_TRUE(video);
  const SVelmoraYUVVideo d = *video->GetVideoType();
  // 176x144 with 32 samples of margin: pitches 240 and 120, Y, Cb, Cr in one buffer.
  EXPECT_EQ(d.width, 176);
  EXPECT_EQ(d.height, 144);
  EXPECT_EQ(d.pitchY, 240);
  EXPECT_EQ(d.pitchUV, 120);
  const int y_offset = 32 * 241;
  EXPECT_EQ(d.offsetU, 208 * 240 + 16 * 120 + 16 - y_offset);
  EXPECT_EQ(d.offsetV, d.offsetU + 104 * 120);
  EXPECT_EQ(d.bufferSize, (240 + 120) * 208 - y_offset);
  EXPECT_EQ(codec->SetDestMediaType(m_initial.get()), kMediaNotSupported);  // it cannot be chosen

  // Other codes and broken sequence headers are refused.
  Reset();
  Stream other = s;
  other.fourcc = VelmoraFourCC("XVID");
  EXPECT_LT(codec->SetMediaType(h264test::MakeType(other, records.get())), 0);
  Reset();
  Stream broken = s;
  broken.sps.resize(2);  // not an SPS the core takes
  EXPECT_LT(codec->SetMediaType(h264test::MakeType(broken, records.get())), 0);
}

TEST_F(VelmoraH264DecoderTest, ClipsDecodeAsLibavcodecDoesInBothSubtypes) {
  for (const char* name : {"h264_cavlc_main_bf_wb0.mp4", "h264_cavlc_main_bf_wb1.mp4", "h264_cavlc_nodeblock.mp4"}) {
    for (bool annexB : {false, true}) {
      SCOPED_TRACE(std::string(name) + (annexB ? " H264" : " AVC1"));
      Reset();
      const Stream& s = Clip(name, annexB);
      Open(s);
      Send(s, 0, s.samples.size());
      ASSERT_EQ(codec->EndOfStream(), 0);  // the last pictures leave before the end
      EXPECT_EQ(h264test::Compare(Got(), s.reference), "");
    }
  }
}

TEST_F(VelmoraH264DecoderTest, DiscontinuityWaitsForAKeySampleAndFlushPushesOut) {
  const Stream& s = Clip("h264_cavlc_nodeblock.mp4", false);
  Open(s);
  Send(s, 0, 5);
  const uint8_t empty = 0;
  ASSERT_EQ(codec->SendSample(const_cast<uint8_t*>(&empty), 0, 0, kSampleFlush), 0);
  EXPECT_EQ(Got().size(), 5u);  // every picture so far, the last one included
  // A discontinuity on a P sample: dropped, and so is what follows up to the next key.
  size_t key = 6;
  while (key < s.samples.size() && !(s.samples[key].flags & kSampleKeyFrame)) key++;
  ASSERT_LT(key, s.samples.size());
  Send(s, 5, 6, kSampleDiscontinuity);
  Send(s, 6, key);
  EXPECT_EQ(Got().size(), 5u);
  Send(s, key, key + 3);
  codec->EndOfStream();
  EXPECT_EQ(Got().size(), 8u);
  const VUString text = codec->GetComments();
  ASSERT_TRUE(text);
}

TEST_F(VelmoraH264DecoderTest, TypeWithoutParameterSetsTakesTheStreamsOwnSize) {
  // A video-information type of another size than the stream's: the SPS in the stream
  // sizes the decoder, and the layout for it is announced before the first picture.
  const Stream& s = Clip("h264_cavlc_nodeblock.mp4", true);
  SBitmapInfoHeader h = test::BitmapHeader(320, 240, VelmoraFourCC("H264"), 24);
  VVelmoraMediaType type = records->CreateDShowVideoType(0, &h, 0, 0);
  ASSERT_TRUE(type);
  codec->SetDestMedia(dest);
  ASSERT_EQ(codec->SetMediaType(type), 0);
  m_initial = codec->GetDestMediaType();
  ASSERT_TRUE(m_initial);
  Send(s, 0, s.samples.size());
  ASSERT_EQ(codec->EndOfStream(), 0);
  EXPECT_EQ(h264test::Compare(Got(), s.reference), "");
  VVelmoraMediaTypeConstructor types(VelmoraCreate);
  VVelmoraVideoType video = types->QueryVideoType(codec->GetDestMediaType().get());
  ASSERT_TRUE(video);
  EXPECT_EQ(video->GetVideoType()->pitchY, 176 + 64);
}
