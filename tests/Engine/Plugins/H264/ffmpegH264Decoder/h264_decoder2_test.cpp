// The H.264 module over FFmpeg through its codec interfaces with a recording destination:
// facets and types, need-key, the output gate, decode-only samples, draining at a flush
// and at the end, segments, damaged samples, size changes and pixel formats; every
// picture compared with libavcodec's own decode of the same samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "Engine/Plugins/H264/ffmpegH264Decoder/H264Decoder2.h"
#include "tests/Engine/Plugins/H264/ffmpegH264Decoder/H264StreamKit.h"
#include "tests/support/TestText.h"

using namespace velmora;
using h264test::Stream;

namespace {

// Streams are read and decoded by libavcodec once per process.
const Stream& Mp4(const std::string& name, bool annexB) {
  static std::map<std::pair<std::string, bool>, Stream> cache;
  auto it = cache.find({name, annexB});
  if (it == cache.end()) {
    Stream s;
    EXPECT_TRUE(h264test::LoadMp4(name, annexB, &s)) << name;
    it = cache.emplace(std::make_pair(name, annexB), std::move(s)).first;
  }
  return it->second;
}

const Stream& Raw(const std::vector<std::string>& names) {
  static std::map<std::vector<std::string>, Stream> cache;
  auto it = cache.find(names);
  if (it == cache.end()) {
    Stream s;
    EXPECT_TRUE(h264test::LoadAnnexB(names, &s)) << names[0];
    it = cache.emplace(names, std::move(s)).first;
  }
  return it->second;
}

class H264Decoder2Test : public test::CodecFixture<CH264Decoder2> {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(test::PrepareCodecFixtures({"h264_baseline.mp4", "h264_main_bf.mp4", "h264_high_bf.mp4",
                                            "h264_main_bf_nal2.mp4", "h264_high.h264", "h264_high_320.h264",
                                            "h264_yuvj420p.h264", "h264_high422.h264", "h264_sar.h264"}));
  }
  void TearDown() override {
    m_initial.Release();
    test::CodecFixture<CH264Decoder2>::TearDown();
  }
  // Types the codec with the stream's type (or the size and aspect given) and connects it.
  void Open(const Stream& s, int width = 0, int height = 0, int aspectX = 0, int aspectY = 0) {
    VVelmoraMediaType type = h264test::MakeType(s, records.get(), width, height, aspectX, aspectY);
    ASSERT_TRUE(type);
    codec->SetDestMedia(dest);
    ASSERT_EQ(codec->SetMediaType(type), 0);
    m_initial = codec->GetDestMediaType();
    ASSERT_TRUE(m_initial);
  }
  // Sends samples [from, to) with extra flags; every result must be 0.
  void Send(const Stream& s, size_t from, size_t to, uint32_t extra = 0) {
    for (size_t i = from; i < to && i < s.samples.size(); ++i) {
      auto bytes = s.samples[i].bytes;
      ASSERT_EQ(codec->SendSample(bytes.data(), int(bytes.size()), s.samples[i].time, s.samples[i].flags | extra), 0)
          << "sample " << i;
    }
  }
  std::vector<h264test::Received> Got() { return h264test::ReceivedPictures(dest.get(), m_initial.get()); }
  std::vector<int64_t> GotTimes() {
    std::vector<int64_t> t;
    for (const auto& r : Got()) t.push_back(r.time);
    return t;
  }
  VVelmoraMediaType VideoInfoType(int width, int height, const char* fourcc, int aspectX = 0, int aspectY = 0) {
    uint32_t code = 0;
    for (int i = 3; i >= 0; --i) code = code << 8 | uint8_t(fourcc[i]);
    SBitmapInfoHeader h = test::BitmapHeader(width, height, code, 24);
    return records->CreateDShowVideoType(0, &h, aspectX, aspectY);
  }
  VVelmoraMediaType m_initial;
};

TEST_F(H264Decoder2Test, AnswersItsFacetsAndIsIndexZeroOfTheCodecs) {
  for (unsigned id : {GID_IVelmoraObject, GID_IVelmoraDestMedia, GID_IVelmoraDestMediaKernel, GID_IVelmoraDestMediaUser,
                      GID_IVelmoraMediaStream, GID_IVelmoraSimpleMediaStream, GID_IVelmoraMediaPipe,
                      GID_IVelmoraMediaCodec, GID_IVelmoraComments, GID_IVelmoraModule})
    EXPECT_NE(codec->QueryInterfaceID(id), nullptr) << id;
  for (unsigned id : {GID_IVelmoraDestMediaDirect, GID_IVelmoraMediaDynamicFormatChange, GID_IVelmoraPropertySet,
                      GID_IVelmoraSkipToUser})
    EXPECT_EQ(codec->QueryInterfaceID(id), nullptr) << id;
  EXPECT_STREQ(codec->GetModuleName(), "H264Decoder2");
  EXPECT_EQ(codec->GetMainInterfaceID(), unsigned(GID_IVelmoraMediaCodec));

  // Untyped: no output type, an empty list, no text, samples refused.
  EXPECT_FALSE(codec->GetDestMediaType());
  EXPECT_EQ(codec->GetDestSupportedMediaTypes()->Count(), 0);
  EXPECT_FALSE(codec->GetComments());
  EXPECT_EQ(codec->SetDestMediaType(nullptr), kMediaNotSupported);
  uint8_t b[8] = {0, 0, 0, 1, 0x65, 0x88, 0x80, 0};
  EXPECT_EQ(codec->SendSample(b, 8, 0, kSampleKeyFrame), kMediaFailed);

  VVelmoraMediaCodec first(VelmoraCreate, 0);
  ASSERT_TRUE(first);
  Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>> module = Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>>::Query(first.Object());
  ASSERT_TRUE(module);
  EXPECT_STREQ(module->GetModuleName(), "H264Decoder2");
}

// Which types are taken, the output layout each gives (Y, then Cr, then Cb, no edges)
// and the statistics text.
TEST_F(H264Decoder2Test, TakesUpperCaseAvc1AndH264AndDescribesTheOutput) {
  struct Case {
    int width, height;
    const char* fourcc;
    int aspectX, aspectY;
    int result;
    struct {
      int width, height, pitchY, pitchUV, offsetU, offsetV, aspectX, aspectY, bufferSize, sizeY, sizeUV;
    } want;
    const char* comments;
  };
  const Case cases[] = {
      {1280, 720, "AVC1", 0, 0, 0, {1280, 720, 1280, 640, 1152000, 921600, 0, 0, 1382400, 921600, 230400}, "Res: 1280x720 "},
      {175, 99, "H264", 16, 9, 0, {174, 98, 176, 88, 17424 + 4312, 17424, 16, 9, 26048, 17424, 4312}, "Res: 175x99 "},
      {1280, 720, "avc1", 0, 0, -1, {}, nullptr},
      {1280, 720, "h264", 0, 0, -1, {}, nullptr},
      {1280, 720, "XVID", 0, 0, -1, {}, nullptr},
      {0, 720, "AVC1", 0, 0, -1, {}, nullptr},
      {20000, 720, "AVC1", 0, 0, -1, {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fourcc) + " " + std::to_string(c.width) + "x" + std::to_string(c.height));
    Reset();
    EXPECT_EQ(codec->SetMediaType(VideoInfoType(c.width, c.height, c.fourcc, c.aspectX, c.aspectY)),
              c.result);
    VVelmoraMediaType out = codec->GetDestMediaType();
    if (c.result < 0) {
      EXPECT_FALSE(out);
      EXPECT_FALSE(codec->GetComments());
      continue;
    }
    ASSERT_TRUE(out);
    VVelmoraVideoType video = VVelmoraMediaTypeConstructor(VelmoraCreate)->QueryVideoType(out);
    ASSERT_TRUE(video);
    const SVelmoraYUVVideo& d = *video->GetVideoType();
    EXPECT_EQ(d.valid, 1);
    EXPECT_EQ(d.width, c.want.width);
    EXPECT_EQ(d.height, c.want.height);
    EXPECT_EQ(d.pitchY, c.want.pitchY);
    EXPECT_EQ(d.pitchUV, c.want.pitchUV);
    EXPECT_EQ(d.offsetU, c.want.offsetU);
    EXPECT_EQ(d.offsetV, c.want.offsetV);
    EXPECT_EQ(d.aspectX, c.want.aspectX);
    EXPECT_EQ(d.aspectY, c.want.aspectY);
    EXPECT_EQ(d.bufferSize, c.want.bufferSize);
    EXPECT_EQ(d.sizeY, c.want.sizeY);
    EXPECT_EQ(d.sizeUV, c.want.sizeUV);
    ASSERT_EQ(codec->GetDestSupportedMediaTypes()->Count(), 1);
    EXPECT_EQ(std::u16string(codec->GetComments().Text()), test::u16(c.comments));
    EXPECT_TRUE(dest->types.empty());  // the connecting stage reads the output type
  }
  // Neither an audio type nor no type at all.
  Reset();
  SWaveFormatEx wave;
  wave.wFormatTag = kWaveFormatTagPCM;
  wave.nChannels = 2;
  wave.nSamplesPerSec = 48000;
  EXPECT_EQ(codec->SetMediaType(records->CreateDShowAudioType(0, &wave, nullptr)), kMediaFailed);
  EXPECT_EQ(codec->SetMediaType(nullptr), kMediaFailed);
}

TEST_F(H264Decoder2Test, EveryPictureEqualsLibavcodecsApartFromTheGate) {
  struct Case {
    const char* name;
    bool annexB;
  };
  const Case cases[] = {{"h264_baseline.mp4", false}, {"h264_baseline.mp4", true}, {"h264_main_bf.mp4", false},
                        {"h264_main_bf.mp4", true},   {"h264_high_bf.mp4", false},  {"h264_high_bf.mp4", true},
                        {"h264_main_bf_nal2.mp4", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.annexB ? " as H264" : " as AVC1"));
    Reset();
    const Stream& s = Mp4(c.name, c.annexB);
    ASSERT_FALSE(s.reference.empty());
    Open(s);
    Send(s, 0, s.samples.size());
    EXPECT_EQ(codec->EndOfStream(), 0);
    const auto want = h264test::Gated(s.reference);
    const auto got = Got();
    EXPECT_EQ(h264test::Compare(got, want), "");
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().time, s.reference.back().pts) << "the last picture of the file";
    EXPECT_EQ(dest->Order().back(), 'E');
    EXPECT_TRUE(dest->types.empty());

    // Times: the container's presentation times in order (ffprobe's pts), without those
    // the gate withheld; flags: each picture's own sample's.
    test::AvFileInfo file;
    ASSERT_TRUE(test::AvReadFile(test::CodecFixturePath(c.name), &file));
    std::vector<int64_t> pts;
    for (const auto& p : file.packets)
      pts.push_back(h264test::ToMediaTime(p.pts, file.streams[0].timeBaseNum, file.streams[0].timeBaseDen));
    std::sort(pts.begin(), pts.end());
    const auto gotTimes = GotTimes();
    ASSERT_LE(gotTimes.size(), pts.size());
    EXPECT_TRUE(std::equal(gotTimes.begin(), gotTimes.end(), pts.end() - long(gotTimes.size())));
    EXPECT_TRUE(std::is_sorted(gotTimes.begin(), gotTimes.end()));
    std::map<int64_t, uint32_t> sampleFlags;
    for (const auto& x : s.samples) sampleFlags[x.time] = x.flags;
    for (const auto& r : got) {
      EXPECT_EQ(r.flags & (kSampleBPicture | kSampleKeyFrame), sampleFlags[r.time]) << r.time;
      EXPECT_EQ(r.size, VVelmoraMediaTypeConstructor(VelmoraCreate)->QueryVideoType(m_initial)->GetVideoType()->bufferSize);
    }
  }
}

TEST_F(H264Decoder2Test, StartsAtAKeySampleAndAgainAfterANewSegment) {
  const Stream& s = Mp4("h264_baseline.mp4", false);
  ASSERT_EQ(s.samples.size(), 25u);
  ASSERT_TRUE(s.samples[12].flags & kSampleKeyFrame);
  Open(s);
  Send(s, 1, 5);  // no key yet: dropped before the decoder sees them
  EXPECT_TRUE(dest->Samples().empty());
  Send(s, 0, 8);
  EXPECT_EQ(codec->NewSegment(), 0);
  Send(s, 8, s.samples.size());  // 8-11 wait for the key sample 12
  EXPECT_EQ(codec->EndOfStream(), 0);

  // Pictures 1-7 (0 is the first after the start), then 13-24 (12 the first after the
  // segment); the new segment went downstream between them.
  std::vector<test::AvPicture> want(s.reference.begin() + 1, s.reference.begin() + 8);
  want.insert(want.end(), s.reference.begin() + 13, s.reference.end());
  EXPECT_EQ(h264test::Compare(Got(), want), "");
  EXPECT_EQ(dest->Order(), "SSSSSSSNSSSSSSSSSSSSE");
}

// Samples lost before one that is not a key (it comes with 0x2, as a decoder manager that
// skipped some sends it): it and those after it wait for the next key sample, so nothing is
// decoded against the missing references; that key's picture carries the discontinuity.
TEST_F(H264Decoder2Test, AfterLostSamplesTheNextKeySampleStartsAgain) {
  const Stream& s = Mp4("h264_baseline.mp4", false);
  ASSERT_EQ(s.samples.size(), 25u);
  ASSERT_TRUE(s.samples[12].flags & kSampleKeyFrame);
  Open(s);
  Send(s, 0, 5);
  Send(s, 7, 8, kSampleDiscontinuity);  // 5 and 6 were lost
  Send(s, 8, s.samples.size());
  EXPECT_EQ(codec->EndOfStream(), 0);
  std::vector<test::AvPicture> want(s.reference.begin() + 1, s.reference.begin() + 5);
  want.insert(want.end(), s.reference.begin() + 12, s.reference.end());
  EXPECT_EQ(h264test::Compare(Got(), want), "");
  const std::vector<h264test::Received> got = Got();
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i)
    EXPECT_EQ((got[i].flags & kSampleDiscontinuity) != 0, i == 4) << "picture " << i;
}

TEST_F(H264Decoder2Test, DecodeOnlySamplesAreDecodedButNotShown) {
  const Stream& s = Mp4("h264_main_bf.mp4", false);
  Open(s);
  Send(s, 0, 6, kSampleDecodeOnly);
  Send(s, 6, s.samples.size());
  EXPECT_EQ(codec->EndOfStream(), 0);
  // The pictures of samples 6 on, bit-exact (their references were decoded), less the gate.
  std::vector<test::AvPicture> shown;
  for (const auto& p : s.reference)
    if (p.pts >= s.samples[6].time || std::none_of(s.samples.begin(), s.samples.begin() + 6,
                                                   [&](const h264test::Sample& x) { return x.time == p.pts; }))
      shown.push_back(p);
  EXPECT_EQ(h264test::Compare(Got(), h264test::Gated(shown)), "");
}

// B pictures right after the first picture are withheld until one that is not B; those
// withheld are not counted once a non-B picture has passed.
TEST_F(H264Decoder2Test, GateWithholdsLeadingBPicturesOnly) {
  const Stream& s = Mp4("h264_high_bf.mp4", false);
  const auto want = h264test::Gated(s.reference);
  ASSERT_EQ(s.reference[1].pictType, 'B');  // the gate has B pictures to withhold
  ASSERT_LT(want.size(), s.reference.size() - 1);
  ASSERT_TRUE(std::any_of(want.begin(), want.end(), [](const test::AvPicture& p) { return p.pictType == 'B'; }));
  Open(s);
  Send(s, 0, s.samples.size());
  codec->EndOfStream();
  const auto got = Got();
  EXPECT_EQ(h264test::Compare(got, want), "");
  // Without the source's B marks the same pictures arrive, save the B pictures the gate
  // would then have withheld: the mark decides, not the picture type.
  Reset();
  Open(s);
  for (const auto& x : s.samples) {
    auto bytes = x.bytes;
    codec->SendSample(bytes.data(), int(bytes.size()), x.time, x.flags & ~kSampleBPicture);
  }
  codec->EndOfStream();
  EXPECT_EQ(Got().size(), s.reference.size() - 1);
}

TEST_F(H264Decoder2Test, AFlushOrAnEmptySampleDrainsTheDelayedPictures) {
  const Stream& s = Mp4("h264_main_bf.mp4", false);
  const auto want = h264test::Gated(s.reference);
  Open(s);
  Send(s, 0, s.samples.size());
  const size_t before = Got().size();
  EXPECT_LT(before, want.size()) << "the decoder holds pictures back";
  EXPECT_EQ(codec->SendSample(nullptr, 0, 77, kSampleFlush), 0);
  EXPECT_EQ(h264test::Compare(Got(), want), "");
  // The flush follows the pictures it pushed out.
  const auto samples = dest->Samples();
  ASSERT_FALSE(samples.empty());
  EXPECT_EQ(samples.back().data, nullptr);
  EXPECT_EQ(samples.back().flags, kSampleFlush);
  EXPECT_EQ(samples.back().time, 77);
  // After a drain decoding starts again at a key sample.
  Send(s, 1, 3);
  EXPECT_EQ(dest->Samples().size(), samples.size());

  // An empty sample (no flush) drains as well and is not passed on.
  Reset();
  Open(s);
  Send(s, 0, s.samples.size());
  uint8_t none = 0;
  EXPECT_EQ(codec->SendSample(&none, 0, 0, 0), 0);
  EXPECT_EQ(h264test::Compare(Got(), want), "");
  EXPECT_EQ(dest->Order().find('E'), std::string::npos);
}

TEST_F(H264Decoder2Test, APictureOfAnotherSizeIsAnnouncedBeforeIt) {
  // 176x144, then 320x240 in one start-code stream.
  const Stream& s = Raw({"h264_high.h264", "h264_high_320.h264"});
  ASSERT_EQ(s.reference.size(), 35u);
  struct Case {
    int width, height;  // the container's claim; 0: the stream's own first size
    std::string order;  // T: a new type, S: a picture
  };
  const Case cases[] = {
      {0, 0, std::string(24, 'S') + "T" + std::string(10, 'S') + "E"},
      // A container that claims more than the pictures have: announced at once.
      {1280, 720, "T" + std::string(24, 'S') + "T" + std::string(10, 'S') + "E"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    Reset();
    Open(s, c.width, c.height);
    Send(s, 0, s.samples.size());
    codec->EndOfStream();
    EXPECT_EQ(dest->Order(), c.order);
    EXPECT_EQ(h264test::Compare(Got(), h264test::Gated(s.reference)), "");
    VVelmoraVideoType last = VVelmoraMediaTypeConstructor(VelmoraCreate)->QueryVideoType(codec->GetDestMediaType());
    ASSERT_TRUE(last);
    EXPECT_EQ(last->GetVideoType()->width, 320);
    EXPECT_EQ(last->GetVideoType()->height, 240);
    EXPECT_EQ(dest->Samples().back().size, last->GetVideoType()->bufferSize);
    // The statistics keep the container's size.
    EXPECT_EQ(std::u16string(codec->GetComments().Text()),
              c.width ? u"Res: 1280x720 " : u"Res: 176x144 ");
  }
}

// The pictures' aspect: the container's when it gives one; else the stream's own pixel
// aspect (16:15 pixels make a 176x144 picture 176:135), announced before the first picture.
TEST_F(H264Decoder2Test, ThePictureAspectIsTheContainersElseTheStreams) {
  const Stream& sar = Raw({"h264_sar.h264"});
  const Stream& square = Raw({"h264_high.h264"});
  const struct Case {
    const char* name;
    const Stream* stream;
    int aspectX, aspectY;  // the container's
    bool announced;
    SSize aspect;
  } cases[] = {
      {"stream 16:15, container none", &sar, 0, 0, true, {176, 135}},
      {"stream 16:15, container 4:3", &sar, 4, 3, false, {4, 3}},
      {"square stream, container none", &square, 0, 0, false, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    Open(*c.stream, 0, 0, c.aspectX, c.aspectY);
    Send(*c.stream, 0, c.stream->samples.size());
    codec->EndOfStream();
    EXPECT_EQ(dest->Order().rfind('T') != std::string::npos, c.announced) << dest->Order();
    EXPECT_EQ(dest->Order().find('T') == std::string::npos || dest->Order().find('T') == 0, true) << dest->Order();
    EXPECT_EQ(h264test::Compare(Got(), h264test::Gated(c.stream->reference)), "");
    VVelmoraVideoType last = VVelmoraMediaTypeConstructor(VelmoraCreate)->QueryVideoType(codec->GetDestMediaType());
    ASSERT_TRUE(last);
    EXPECT_EQ((SSize{last->GetVideoType()->aspectX, last->GetVideoType()->aspectY}), c.aspect);
  }
}

TEST_F(H264Decoder2Test, OnlyPlanar420PicturesAreCopied) {
  const Stream& full = Raw({"h264_yuvj420p.h264"});
  Open(full);
  Send(full, 0, full.samples.size());
  codec->EndOfStream();
  EXPECT_EQ(h264test::Compare(Got(), h264test::Gated(full.reference)), "");

  Reset();
  const Stream& s422 = Raw({"h264_high422.h264"});
  ASSERT_EQ(s422.reference.size(), 4u);
  Open(s422);
  Send(s422, 0, s422.samples.size());
  codec->EndOfStream();
  EXPECT_EQ(dest->Order(), "E");
}

TEST_F(H264Decoder2Test, ADamagedSampleActsAsANewSegment) {
  const Stream& s = Mp4("h264_baseline.mp4", false);
  Open(s);
  Send(s, 0, 5);
  // Every length field runs past the sample: nothing decodable.
  uint8_t bad[12] = {0x00, 0x00, 0x10, 0x00, 0x65, 1, 2, 3, 4, 5, 6, 7};
  EXPECT_EQ(codec->SendSample(bad, int(sizeof bad), s.samples[5].time, 0), kMediaFailed);
  EXPECT_EQ(dest->Order(), "SSSSN");
  Send(s, 5, s.samples.size());  // 5-11 wait for the key sample 12
  codec->EndOfStream();
  std::vector<test::AvPicture> want(s.reference.begin() + 1, s.reference.begin() + 5);
  want.insert(want.end(), s.reference.begin() + 13, s.reference.end());
  EXPECT_EQ(h264test::Compare(Got(), want), "");
}

// Random bytes and random cuts of real samples, as key samples of both packings: any
// result, no overrun, and the stream decodes again from its start afterwards.
TEST_F(H264Decoder2Test, SurvivesGarbage) {
  std::mt19937 rng(11);
  for (const bool annexB : {false, true}) {
    Reset();
    const Stream& s = Mp4("h264_main_bf.mp4", annexB);
    Open(s);
    for (int i = 0; i < 60; ++i) {
      std::vector<uint8_t> bytes;
      if (i % 2) {
        bytes.resize(1 + rng() % 300);
        for (auto& b : bytes) b = uint8_t(rng());
      } else {
        const auto& x = s.samples[rng() % s.samples.size()].bytes;
        bytes.assign(x.begin(), x.begin() + long(rng() % x.size()));
        if (!bytes.empty()) bytes[rng() % bytes.size()] ^= uint8_t(1 + rng() % 255);
      }
      const int r = codec->SendSample(bytes.data(), int(bytes.size()), i * h264test::kFrameTime, kSampleKeyFrame);
      EXPECT_TRUE(r == 0 || r == kMediaFailed) << r;
    }
    codec->NewSegment();
    dest = VelmoraNew<test::FakeDest>();
    codec->SetDestMedia(dest);
    Send(s, 0, s.samples.size());
    codec->EndOfStream();
    EXPECT_EQ(h264test::Compare(Got(), h264test::Gated(s.reference)), "");
  }
}

}  // namespace
