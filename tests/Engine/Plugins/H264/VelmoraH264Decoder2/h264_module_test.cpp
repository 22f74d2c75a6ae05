// The own H.264 decoder's codec module through its codec interfaces with a recording
// destination: facets and types, the x264 CAVLC clips in both subtypes picture by
// picture against libavcodec (times included, the last pictures pushed out at the end),
// wait-for-key after a discontinuity, flushes, refused pictures (the sample fails, nothing
// predicted from them comes out) and the statistics text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <regex>
#include <string_view>
#include <string>
#include <tuple>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "Engine/API/VelmoraSmartT.h"
#include "Engine/API/VelmoraText.h"
#include "Engine/Common/VelmoraClock.h"
#include "Engine/Core/VelmoraStringComparator.h"
#include "Engine/Plugins/H264/VelmoraH264Decoder2/VelmoraH264Decoder.h"
#include "tests/Engine/Plugins/H264/ffmpegH264Decoder/H264StreamKit.h"

using namespace velmora;
using h264test::Stream;

namespace {

// The clip, with libavcodec's pictures deblocked as the stream says or with its
// skip_loop_filter (an AVDiscard) as the reference.
const Stream& Clip(const std::string& name, bool annexB, int skipLoopFilter = 0) {
  static std::map<std::tuple<std::string, bool, int>, Stream> cache;
  auto it = cache.find({name, annexB, skipLoopFilter});
  if (it == cache.end()) {
    Stream s;
    EXPECT_TRUE(h264test::LoadMp4(name, annexB, &s, skipLoopFilter)) << name;
    it = cache.emplace(std::make_tuple(name, annexB, skipLoopFilter), std::move(s)).first;
  }
  return it->second;
}

class VelmoraH264DecoderTest : public test::CodecFixture<CVelmoraH264Decoder> {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(test::PrepareCodecFixtures({"h264_cavlc_main_bf_wb0.mp4", "h264_cavlc_main_bf_wb1.mp4",
                                            "h264_cavlc_nodeblock.mp4", "h264_cavlc_main_temporal.mp4"}));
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
  // A video-information type of that size and subtype, without parameter sets: the
  // stream's own SPS sizes the decoder.
  void OpenWithoutParameterSets(int width, int height, uint32_t fourcc) {
    SBitmapInfoHeader h = test::BitmapHeader(width, height, fourcc, 24);
    VVelmoraMediaType type = records->CreateDShowVideoType(0, &h, 0, 0);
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

// [16-bit length][SPS][16-bit length][PPS], as a format block carries the parameter sets.
std::string Narrow(const VUString& text) {
  return text ? U16ToUtf8ForPrint(std::u16string_view(text->GetText(), size_t(text->GetLength()))) : "<null>";
}

std::vector<uint8_t> SequenceHeader(const Stream& s) {
  std::vector<uint8_t> h;
  for (const std::vector<uint8_t>* set : {&s.sps, &s.pps}) {
    h.push_back(uint8_t(set->size() >> 8));
    h.push_back(uint8_t(set->size()));
    h.insert(h.end(), set->begin(), set->end());
  }
  return h;
}

// The stream's type with an MPEG-1 video format block: the video-information header (its
// bitmap header at 48) and the sequence header from byte 96. format keeps the block.
VVelmoraMediaType Mpeg1Type(const Stream& s, const std::vector<uint8_t>& header, IVelmoraDSTypeConstructor* records,
                            std::vector<uint8_t>* format) {
  SAMMediaType record;
  std::vector<uint8_t> mpeg2;
  if (!CH264Ops::BuildMediaTypeRecord(s.fourcc, s.sps.data(), int(s.sps.size()), s.pps.data(), int(s.pps.size()),
                                      &record, &mpeg2))
    return nullptr;
  SVideoInfoHeader info;
  info.bmiHeader = test::BitmapHeader(s.width, s.height, s.fourcc, 24);
  format->assign(size_t(kMpeg1SequenceHeaderOffset) + header.size(), 0);
  std::memcpy(format->data(), &info, sizeof info);
  const uint32_t length = uint32_t(header.size());
  std::memcpy(format->data() + offsetof(SMpeg1VideoInfo, cbSequenceHeader), &length, 4);
  if (!header.empty()) std::memcpy(format->data() + kMpeg1SequenceHeaderOffset, header.data(), header.size());
  record.formattype = SGUID_FORMAT_MPEGVideo;
  record.cbFormat = uint32_t(format->size());
  record.pbFormat = format->data();
  return records->CreateDShowType(&record);
}

// The stream fed one NAL unit per sample, each with the time of the sample it came from
// and no key flag, so that only the units themselves tell where decoding can start.
// Length-prefixed samples start with the parameter sets as units of their own; a byte
// stream's start codes become 3-byte ones when asked.
std::vector<h264test::Sample> UnitPerSample(const Stream& s, bool annexB, bool shortStartCodes) {
  std::vector<h264test::Sample> out;
  auto add = [&out](const uint8_t* begin, const uint8_t* end, const std::vector<uint8_t>& prefix, int64_t time) {
    h264test::Sample unit;
    unit.bytes = prefix;
    unit.bytes.insert(unit.bytes.end(), begin, end);
    unit.time = time;
    out.push_back(std::move(unit));
  };
  auto length = [](size_t n) {
    return std::vector<uint8_t>{uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
  };
  if (!annexB) {
    add(s.sps.data(), s.sps.data() + s.sps.size(), length(s.sps.size()), s.samples[0].time);
    add(s.pps.data(), s.pps.data() + s.pps.size(), length(s.pps.size()), s.samples[0].time);
  }
  const std::vector<uint8_t> startCode = shortStartCodes ? std::vector<uint8_t>{0, 0, 1} : std::vector<uint8_t>{0, 0, 0, 1};
  for (const h264test::Sample& sample : s.samples) {
    const uint8_t* p = sample.bytes.data();
    const uint8_t* end = p + sample.bytes.size();
    if (!annexB) {
      while (end - p > 4) {
        const size_t n = size_t(p[0]) << 24 | size_t(p[1]) << 16 | size_t(p[2]) << 8 | p[3];
        const uint8_t* unit = p + 4;
        p = unit + std::min<size_t>(n, size_t(end - unit));
        add(unit, p, length(size_t(p - unit)), sample.time);
      }
      continue;
    }
    // Units between start codes (the zero byte before a 4-byte start code is not theirs).
    auto next = [end](const uint8_t* from) {
      for (const uint8_t* q = from; end - q >= 3; ++q)
        if (q[0] == 0 && q[1] == 0 && q[2] == 1) return q;
      return end;
    };
    for (const uint8_t* code = next(p); code < end;) {
      const uint8_t* unit = code + 3;
      code = next(unit);
      const uint8_t* last = code < end && code[-1] == 0 ? code - 1 : code;
      add(unit, last, startCode, sample.time);
    }
  }
  return out;
}

// A string-to-string bank of the given records.
VSmartTBank<VUString, VUString> Bank(const std::vector<std::pair<std::u16string, std::u16string>>& records) {
  VSmartTBank<VUString, VUString> bank;
  Var<IUStringComparator, CVIDTemplate<GID_IUStringComparator>> comparator(VelmoraCreate);
  bank->SetKeyComparator(comparator);
  for (const auto& [key, value] : records)
    bank->AddRecord(CStringOperator::UFromBuffer(key.c_str(), int(key.size())).Object(),
                    CStringOperator::UFromBuffer(value.c_str(), int(value.size())).Object());
  return bank;
}

}  // namespace

TEST_F(VelmoraH264DecoderTest, FacetsAndName) {
  for (unsigned id : {GID_IVelmoraMediaCodec, GID_IVelmoraComments, GID_IVelmoraModule, GID_IVelmoraQualityResource,
                      GID_IVelmoraMediaDynamicFormatChange, GID_IVelmoraSkipToUser, GID_ISimpleModuleSetup})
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

// Parameter sets that arrive alone (a picture parameter set and its length or start code
// can be 8 bytes) are never dropped for their size, and the first unit's type is read
// behind 4-byte lengths and behind start codes of either width: fed one unit per sample
// without key flags, the stream decodes as it does whole.
TEST_F(VelmoraH264DecoderTest, UnitsFedOnePerSampleDecodeAsTheWholeStream) {
  const struct {
    const char* what;
    bool annexB;
    bool shortStartCodes;
  } cases[] = {
      {"AVC1, 4-byte lengths", false, false},
      {"H264, 4-byte start codes", true, false},
      {"H264, 3-byte start codes", true, true},
  };
  for (const char* name : {"h264_cavlc_main_bf_wb0.mp4", "h264_cavlc_nodeblock.mp4"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(name) + ", " + c.what);
      Reset();
      const Stream& s = Clip(name, c.annexB);
      OpenWithoutParameterSets(s.width, s.height, s.fourcc);
      const std::vector<h264test::Sample> units = UnitPerSample(s, c.annexB, c.shortStartCodes);
      ASSERT_GT(units.size(), s.samples.size());
      size_t smallest = SIZE_MAX;
      for (const h264test::Sample& u : units) {
        smallest = std::min(smallest, u.bytes.size());
        auto bytes = u.bytes;
        ASSERT_EQ(codec->SendSample(bytes.data(), int(bytes.size()), u.time, u.flags), 0);
      }
      ASSERT_EQ(codec->EndOfStream(), 0);
      EXPECT_EQ(h264test::Compare(Got(), s.reference), "");
      if (c.shortStartCodes) {
        // The clips' picture parameter set (5 bytes) behind a 3-byte start code.
        EXPECT_LE(smallest, size_t(CVelmoraH264Decoder::kMaxNonPictureBytes)) << "a set as short as a dropped sample";
      }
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
  OpenWithoutParameterSets(320, 240, VelmoraFourCC("H264"));
  Send(s, 0, s.samples.size());
  ASSERT_EQ(codec->EndOfStream(), 0);
  EXPECT_EQ(h264test::Compare(Got(), s.reference), "");
  VVelmoraMediaTypeConstructor types(VelmoraCreate);
  VVelmoraVideoType video = types->QueryVideoType(codec->GetDestMediaType().get());
  ASSERT_TRUE(video);
  EXPECT_EQ(video->GetVideoType()->pitchY, 176 + 64);
}

// The MPEG-1 video format block: the parameter sets from byte 96 size the decoder, which
// then decodes as libavcodec does; a sequence header that is short or whose lengths are 0
// or run past its end is refused.
TEST_F(VelmoraH264DecoderTest, Mpeg1FormatBlockAndItsSequenceHeader) {
  const Stream& s = Clip("h264_cavlc_main_bf_wb0.mp4", false);
  const std::vector<uint8_t> good = SequenceHeader(s);
  const size_t sps = s.sps.size();
  struct SCase {
    const char* what;
    std::vector<uint8_t> header;
    bool taken;
  };
  auto with = [&](size_t at, uint8_t hi, uint8_t lo) {
    std::vector<uint8_t> h = good;
    h[at] = hi, h[at + 1] = lo;
    return h;
  };
  const SCase cases[] = {
      {"both sets", good, true},
      {"five bytes", std::vector<uint8_t>(good.begin(), good.begin() + 5), false},
      {"SPS length 0", with(0, 0, 0), false},
      {"PPS length 0", with(sps + 2, 0, 0), false},
      {"SPS past the end", with(0, uint8_t(good.size() >> 8), uint8_t(good.size())), false},
      {"PPS past the end", with(sps + 2, 0, uint8_t(s.pps.size() + 1)), false},
      {"no PPS", std::vector<uint8_t>(good.begin(), good.begin() + long(sps) + 4), false},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    std::vector<uint8_t> format;
    VVelmoraMediaType type = Mpeg1Type(s, c.header, records.get(), &format);
    ASSERT_TRUE(type);
    codec->SetDestMedia(dest);
    const int r = codec->SetMediaType(type);
    if (!c.taken) {
      EXPECT_LT(r, 0);
      EXPECT_FALSE(codec->GetDestMediaType());
      continue;
    }
    ASSERT_EQ(r, 0);
    m_initial = codec->GetDestMediaType();
    ASSERT_TRUE(m_initial);
    Send(s, 0, s.samples.size());
    ASSERT_EQ(codec->EndOfStream(), 0);
    EXPECT_EQ(h264test::Compare(Got(), s.reference), "");
  }
}

// The settings bank: "DeblockingMode" 0 to 2 and "ForceNoDirect" are taken from a clone
// (the caller's bank keeps them) and change the next pictures; a mode out of range or a
// value that is no number stays, as does an unknown key, and the answer says so. The
// pictures of each mode are libavcodec's with its loop filter skipped alike: mode 1 for
// non-reference pictures (AVDISCARD_NONREF), mode 2 for all (AVDISCARD_ALL). (Whether
// skipping changes a picture depends on the encoder's choices, which depend on the
// processor it ran on.)
TEST_F(VelmoraH264DecoderTest, SettingsAreTakenFromTheBank) {
  const Stream& s = Clip("h264_cavlc_main_bf_wb0.mp4", false);
  auto* setup = VelmoraFromObject<ISimpleModuleSetup>(codec->QueryInterfaceID(GID_ISimpleModuleSetup));
  ASSERT_TRUE(setup);
  EXPECT_EQ(setup->SetParameters(nullptr, nullptr), 0);
  struct SCase {
    const char* what;
    std::vector<std::pair<std::u16string, std::u16string>> records;
    int answer;
    int loopFilterSkipped;  // the AVDiscard of libavcodec's equal pictures
  };
  constexpr int kAsTheStreamSays = AVDISCARD_DEFAULT, kNonReference = AVDISCARD_NONREF, kAll = AVDISCARD_ALL;
  const SCase cases[] = {
      {"mode 0", {{u"DeblockingMode", u"0"}}, 0, kAsTheStreamSays},
      {"mode 2: never deblocked", {{u"DeblockingMode", u"2"}}, 0, kAll},
      {"mode 1: B pictures undeblocked", {{u"DeblockingMode", u"1"}}, 0, kNonReference},
      {"mode 3 refused", {{u"DeblockingMode", u"3"}}, 1, kAsTheStreamSays},
      {"mode not a number", {{u"DeblockingMode", u"never"}}, 1, kAsTheStreamSays},
      {"mode 0 and a key of another module", {{u"DeblockingMode", u"0"}, {u"Threads", u"4"}}, 1, kAsTheStreamSays},
      {"no direct, mode 0", {{u"ForceNoDirect", u"0"}, {u"DeblockingMode", u"0"}}, 0, kAsTheStreamSays},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    setup = VelmoraFromObject<ISimpleModuleSetup>(codec->QueryInterfaceID(GID_ISimpleModuleSetup));
    VSmartTBank<VUString, VUString> bank = Bank(c.records);
    EXPECT_EQ(setup->SetParameters(bank.get(), nullptr), c.answer);
    EXPECT_EQ(bank->Count(), int(c.records.size()));  // the caller's bank as it was
    Open(s);
    Send(s, 0, s.samples.size());
    ASSERT_EQ(codec->EndOfStream(), 0);
    const std::vector<h264test::Received> got = Got();
    const Stream& expected = Clip("h264_cavlc_main_bf_wb0.mp4", false, c.loopFilterSkipped);
    EXPECT_EQ(got.size(), expected.reference.size());
    EXPECT_EQ(h264test::Compare(got, expected.reference), "");
  }
}

// "ForceNoDirect" set before the media type: the decoder keeps no co-located motion. On
// the temporal-direct clip B pictures then come out unlike libavcodec's; I pictures stay
// exact, and the first picture to differ is a B picture (P pictures may follow it when
// they refer to a B picture of the pyramid). On the spatial-direct clip no vector changes
// (its direct blocks get the same vectors without co-located motion); 0 changes nothing.
TEST_F(VelmoraH264DecoderTest, ForceNoDirectChangesDirectPredictedPictures) {
  struct SCase {
    const char* clip;
    bool annexB;
    const char16_t* value;
    bool differs;
  };
  const SCase cases[] = {
      {"h264_cavlc_main_temporal.mp4", false, u"1", true},
      {"h264_cavlc_main_temporal.mp4", true, u"1", true},
      {"h264_cavlc_main_temporal.mp4", false, u"0", false},
      {"h264_cavlc_main_bf_wb0.mp4", false, u"1", false},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(std::string(c.clip) + (c.annexB ? " H264 " : " AVC1 ") +
                 Narrow(CStringOperator::UFromBufferConst(c.value)));
    Reset();
    const Stream& s = Clip(c.clip, c.annexB);
    auto* setup = VelmoraFromObject<ISimpleModuleSetup>(codec->QueryInterfaceID(GID_ISimpleModuleSetup));
    ASSERT_TRUE(setup);
    ASSERT_EQ(setup->SetParameters(Bank({{u"ForceNoDirect", c.value}}).get(), nullptr), 0);
    Open(s);
    Send(s, 0, s.samples.size());
    ASSERT_EQ(codec->EndOfStream(), 0);
    const std::vector<h264test::Received> got = Got();
    ASSERT_EQ(got.size(), s.reference.size());
    std::string types;  // the type of each differing picture, in output order
    for (size_t i = 0; i < got.size(); ++i) {
      if (!h264test::Compare({got[i]}, {s.reference[i]}).empty()) types += s.reference[i].pictType;
    }
    if (c.differs) {
      ASSERT_FALSE(types.empty());
      EXPECT_EQ(types[0], 'B') << types;
      EXPECT_EQ(types.find('I'), std::string::npos) << types;
    } else {
      EXPECT_EQ(types, "");
    }
  }
}

// A stepped engine clock for the statistics windows (they are timed by it).
int64_t g_clock = 0;
int64_t SteppedClock() { return g_clock; }
struct SClockGuard {
  SClockGuard() { SetGlobalTimeSourceForTests(&SteppedClock); }
  ~SClockGuard() { SetGlobalTimeSourceForTests(nullptr); }
};

// The statistics text after a whole clip fed one sample every 80 ms of the engine clock
// (the sample times play no part). Each kind's window spans its first to its last
// sample: key samples, other (P) samples, B samples, each "fps: <count / span, one
// decimal>" and the bit rate of its bytes over the span, in "kbps" from 10,240 bit/s and
// in "bps" below. (With x264's choices at the processor's instruction sets, for instance
// 3 key samples in 1,920 ms, 8,752 bytes: "fps: 1.6 kbps: 36"; 14 B samples in 1,680 ms,
// 268 bytes: "fps: 8.3 bps: 1276".)
TEST_F(VelmoraH264DecoderTest, StatisticsTextAfterAClip) {
  const Stream& s = Clip("h264_cavlc_main_bf_wb0.mp4", false);
  SClockGuard clock;
  g_clock = 1000000000;
  Open(s);
  EXPECT_EQ(Narrow(codec->GetComments()), "i: , p: , b: ");
  struct SKind {
    int count = 0;
    int64_t bytes = 0;
    size_t first = 0, last = 0;
  } kinds[3];  // key, other, B
  for (size_t i = 0; i < s.samples.size(); ++i) {
    auto bytes = s.samples[i].bytes;
    ASSERT_EQ(codec->SendSample(bytes.data(), int(bytes.size()), s.samples[i].time, s.samples[i].flags), 0);
    g_clock += 800000;
    SKind& kind = kinds[(s.samples[i].flags & kSampleKeyFrame) ? 0 : (s.samples[i].flags & kSampleBPicture) ? 2 : 1];
    if (kind.count++ == 0) kind.first = i;
    kind.last = i;
    kind.bytes += int64_t(bytes.size());
  }
  ASSERT_EQ(s.samples.size(), 25u);
  const std::string text = Narrow(codec->GetComments());
  std::smatch m;
  ASSERT_TRUE(std::regex_match(text, m, std::regex("i: (.*), p: (.*), b: (.*)"))) << text;
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(text + ", kind " + std::to_string(k));
    const double span = double(kinds[k].last - kinds[k].first) * 0.08;
    const std::string figures = m[k + 1];
    if (kinds[k].count == 0 || span <= 1.0) {
      EXPECT_EQ(figures, "");
      continue;
    }
    std::smatch f;
    ASSERT_TRUE(std::regex_match(figures, f, std::regex("fps: ([0-9]+\\.[0-9]) (k?)bps: ([0-9]+)")));
    EXPECT_NEAR(std::stod(f[1]), kinds[k].count / span, 0.06);
    const double rate = double(kinds[k].bytes) * 8 / span;
    EXPECT_EQ(f[2] == "k", rate >= 10240);
    EXPECT_NEAR(std::stod(f[3]), rate >= 10240 ? rate / 1024 : rate, 0.6);
  }
  // A window spanning a second or less gives no figures: three samples 40 ms apart.
  Reset();
  Open(s);
  for (size_t i = 0; i < 3; ++i) {
    auto bytes = s.samples[i].bytes;
    ASSERT_EQ(codec->SendSample(bytes.data(), int(bytes.size()), s.samples[i].time, s.samples[i].flags), 0);
    g_clock += 400000;
  }
  EXPECT_EQ(Narrow(codec->GetComments()), "i: , p: , b: ");
}

// The clip encoded with one and with four slices a picture, spliced: the IDR picture 12
// and the P picture 30 have four slices (tools/make_codec_fixtures.py). The sample in
// which the core refuses each of them answers -1, every other sample 0; the destination
// gets libavcodec's pictures 0-11, 24-29 and 36-47 with their times, none of those
// predicted from a refused picture. As whole access units of the byte stream ('H264'),
// and one NAL unit a sample behind its length ('AVC1').
TEST_F(VelmoraH264DecoderTest, ARefusedPictureFailsItsSampleAndNothingPredictedFromItComesOut) {
  ASSERT_TRUE(test::PrepareCodecFixtures({"h264_cavlc_mixed_slices.h264"}));
  Stream s;
  ASSERT_TRUE(h264test::LoadAnnexB({"h264_cavlc_mixed_slices.h264"}, &s));
  ASSERT_EQ(s.samples.size(), 48u);
  ASSERT_EQ(s.reference.size(), 48u);
  std::vector<velmora::test::AvPicture> want;
  for (size_t i = 0; i < s.reference.size(); ++i)
    if (i < 12 || (i >= 24 && i < 30) || i >= 36) want.push_back(s.reference[i]);
  for (bool unitPerSample : {false, true}) {
    SCOPED_TRACE(unitPerSample ? "AVC1, one unit a sample" : "H264, access units");
    Reset();
    std::vector<h264test::Sample> samples = s.samples;
    if (unitPerSample) {
      samples = UnitPerSample(s, true, false);
      for (h264test::Sample& unit : samples) {  // the 4-byte start code becomes the length
        const size_t n = unit.bytes.size() - 4;
        unit.bytes[0] = uint8_t(n >> 24), unit.bytes[1] = uint8_t(n >> 16), unit.bytes[2] = uint8_t(n >> 8);
        unit.bytes[3] = uint8_t(n);
      }
    }
    OpenWithoutParameterSets(s.width, s.height, VelmoraFourCC(unitPerSample ? "AVC1" : "H264"));
    std::vector<int64_t> failed;  // the access units of the failed samples
    for (const h264test::Sample& sample : samples) {
      auto bytes = sample.bytes;
      const int r = codec->SendSample(bytes.data(), int(bytes.size()), sample.time, sample.flags);
      if (r != 0) {
        EXPECT_EQ(r, kMediaFailed);
        failed.push_back(sample.time / h264test::kFrameTime);
      }
    }
    ASSERT_EQ(codec->EndOfStream(), 0);
    EXPECT_EQ(failed, (std::vector<int64_t>{12, 30}));
    EXPECT_EQ(h264test::Compare(Got(), want), "");
  }
}
