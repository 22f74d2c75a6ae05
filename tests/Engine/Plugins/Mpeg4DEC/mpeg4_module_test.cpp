// The codec module CMpeg4DEC on the video decoder base, through the stage protocol with
// a recording destination: its identity and row, the code table with the reordering
// switch, every fixture picture against libavcodec's in output order (planes read
// through the output description, so Cb and Cr must lie where it says), packed streams, the size announced before the first picture, size changes, and the loop
// that splits a sample into VOPs.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Apps/VelmoraTV/Linux/ModuleManager.h"
#include "Mpeg4ModuleKit.h"

using namespace velmora;
using mp4ctest::Bytes;
using mp4ctest::ExpectPictures;
using mp4ctest::Identity;
using mp4ctest::LoadFixture;
using mp4ctest::Mpeg4ModuleTest;
using mp4ctest::OutPicture;

namespace {

constexpr int kI = CVelmoraVideoDecoder::kFrameI, kP = CVelmoraVideoDecoder::kFrameP,
              kB = CVelmoraVideoDecoder::kFrameB;

TEST_F(Mpeg4ModuleTest, AnswersAsTheCodecModuleOfItsRow) {
  EXPECT_STREQ(codec->GetModuleName(), "Mpeg4DEC");
  EXPECT_EQ(codec->GetMainInterfaceID(), unsigned(GID_IVelmoraMediaCodec));
  for (uint32_t id : {GID_IVelmoraObject, GID_IVelmoraMediaPipe, GID_IVelmoraMediaCodec, GID_IVelmoraDestMedia,
                      GID_IVelmoraDestMediaDirect, GID_IVelmoraDestMediaKernel, GID_IVelmoraDestMediaUser,
                      GID_IVelmoraMediaStream, GID_IVelmoraSimpleMediaStream, GID_IVelmoraComments,
                      GID_IVelmoraModule, GID_IVelmoraPropertySet, GID_IVelmoraSkipToUser,
                      GID_IVelmoraMediaDynamicFormatChange})
    EXPECT_TRUE(codec->QueryInterfaceID(id)) << id;
  // Implementation index 4 of the codec interface: after the H.264, MP3 and AAC modules.
  Var<IVelmoraModuleManager, CVIDTemplate<GID_IVelmoraModuleManager>> registry = VelmoraCreateStaticModuleManager();
  ASSERT_TRUE(registry);
  Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>> module;
  module.QueryFrom(registry->GetModuleID(GID_IVelmoraMediaCodec, 4).get());
  ASSERT_TRUE(module);
  EXPECT_STREQ(module->GetModuleName(), "Mpeg4DEC");
}

TEST_F(Mpeg4ModuleTest, TakesTheCodesOfTheTableInAnyCase) {
  for (const char* code : {"DX50", "DIVX", "XVID", "3IVX", "MP4V", "H263", "FLV1", "MP43", "DIV3", "xvid", "div3"}) {
    Reset();
    EXPECT_GE(Open(176, 144, code), 0) << code;
    EXPECT_EQ(codec->OutputFormat().width, 176) << code;
  }
  for (const char* code : {"H264", "AVC1", "WMV3", "MP42"}) {
    Reset();
    EXPECT_EQ(Open(176, 144, code), kMediaFailed) << code;
    EXPECT_EQ(Send(Bytes(100, 0), 0), kMediaNotConnected) << code;
  }
  EXPECT_TRUE(CMpeg4DEC::ReordersFor(mp4ctest::FourCC("3IVX")));
  EXPECT_FALSE(CMpeg4DEC::ReordersFor(mp4ctest::FourCC("DIV3")));
}

struct Case {
  const char* fixture;
  const char* code;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.code << " " << c.fixture; }

class Mpeg4ModuleFixture : public Mpeg4ModuleTest, public ::testing::WithParamInterface<Case> {};

// Every picture in libavcodec's output order, with increasing times. Codes that leave
// reordering off show each picture at once, so the flush at the end repeats the newest.
TEST_P(Mpeg4ModuleFixture, EveryPictureMatchesLibavcodecInOrder) {
  const Case c = GetParam();
  const mp4ctest::Fixture& f = LoadFixture(c.fixture);
  ASSERT_FALSE(f.av.pictures.empty());
  ASSERT_GE(Open(f.track.width, f.track.height, c.code), 0);
  std::vector<int> results;
  SendTrack(f.track, &results);
  for (size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i], 0) << "sample " << i;
  const std::vector<OutPicture> got = Pictures();
  std::vector<size_t> order = Identity(f.av.pictures.size());
  if (!CMpeg4DEC::ReordersFor(mp4ctest::FourCC(c.code))) order.push_back(order.back());
  ExpectPictures(got, f.av, order, c.fixture);
  for (size_t i = 1; i < got.size(); ++i) EXPECT_GT(got[i].time, got[i - 1].time) << "picture " << i;
  // The output type: a 16-pixel edge, Cb right after the luma plane, then Cr.
  const SVelmoraYUVVideo& o = codec->OutputFormat();
  const int mbw = (f.track.width + 15) / 16, mbh = (f.track.height + 15) / 16;
  EXPECT_EQ(o.pitchY, 16 * mbw + 32);
  EXPECT_EQ(o.pitchUV, 8 * mbw + 16);
  EXPECT_EQ(codec->LumaOrigin(), 16 * o.pitchY + 16);
  EXPECT_EQ(codec->LumaOrigin() + o.offsetU, o.pitchY * (16 * mbh + 32) + 8 * o.pitchUV + 8);
  EXPECT_EQ(o.offsetV - o.offsetU, o.pitchUV * (8 * mbh + 16));
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  std::string n = std::string(info.param.code) + "_" + info.param.fixture;
  for (char& ch : n)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Formats, Mpeg4ModuleFixture,
                         ::testing::Values(Case{"mpeg4_xvid_bf.avi", "XVID"}, Case{"mpeg4_dx50_bf.avi", "DX50"},
                                           Case{"mpeg4_scroll.avi", "DIVX"}, Case{"mpeg4_xvid_odd.avi", "3IVX"},
                                           Case{"mpeg4_xvid.avi", "MP4V"}, Case{"h263_qcif.h263", "H263"},
                                           Case{"flv_200x150.flv", "FLV1"}, Case{"msmpeg4v3.avi", "DIV3"},
                                           Case{"msmpeg4v3.avi", "MP43"}),
                         CaseName);

// "MP4V" starts without reordering. A VOL whose low_delay is 0 (B-VOPs may come)
// switches it on before the first picture: every picture plays, in libavcodec's order.
// A VOL that says low_delay 1 leaves it off: the first B-picture is dropped and switches
// reordering on (the P-picture before it has already left), the rest play in order.
TEST_F(Mpeg4ModuleTest, AnMP4VStreamReordersWhenItsVolAnnouncesBPictures) {
  const mp4ctest::Fixture& f = LoadFixture("mpeg4_mp4v_bf.m4v");  // I0 P3 B1 B2 P6 B4 B5 ...
  ASSERT_GE(f.av.pictures.size(), 7u);
  ASSERT_EQ(f.av.pictures[1].pictType, 'B');
  ASSERT_GE(Open(f.track.width, f.track.height, "MP4V"), 0);
  SendTrack(f.track);
  ExpectPictures(Pictures(), f.av, Identity(f.av.pictures.size()), "MP4V, low_delay 0");

  // The same stream with the VOL's low_delay set (its bit after the object type, the
  // layer identifier, the aspect ratio, vol_control_parameters and chroma_format).
  velmora::test::AvVideoTrack lying = f.track;
  Bytes& first = lying.packets[0].data;
  const Bytes vol = {0, 0, 1, 0x20};
  const auto at = std::search(first.begin(), first.end(), vol.begin(), vol.end());
  ASSERT_NE(at, first.end());
  const size_t base = size_t(at - first.begin() + 4) * 8;
  auto bit = [&](size_t k) { return (first[k / 8] >> (7 - k % 8)) & 1; };
  size_t k = base + 1 + 8;
  k += bit(k) ? 8 : 1;             // is_object_layer_identifier, verid and priority
  const bool extended = bit(k) && bit(k + 1) && bit(k + 2) && bit(k + 3);
  k += extended ? 4 + 16 : 4;      // aspect_ratio_info
  ASSERT_EQ(bit(k), 1) << "vol_control_parameters";
  k += 1 + 2;                      // and chroma_format
  ASSERT_EQ(bit(k), 0) << "low_delay";
  first[k / 8] |= uint8_t(0x80 >> (k % 8));
  Reset();
  ASSERT_GE(Open(f.track.width, f.track.height, "MP4V"), 0);
  SendTrack(lying);
  std::vector<size_t> order = {0, 3, 2};
  for (size_t i = 4; i < f.av.pictures.size(); ++i) order.push_back(i);
  ExpectPictures(Pictures(), f.av, order, "MP4V, low_delay 1");
}

// The same MS-MPEG4 stream under both codes: the same pictures, but with reordering
// on ("MP43") each leaves one sample later.
TEST_F(Mpeg4ModuleTest, DIV3AndMP43DecodeAlikeOnePictureApart) {
  const mp4ctest::Fixture& f = LoadFixture("msmpeg4v3.avi");
  std::vector<size_t> counts[2];
  std::vector<OutPicture> pictures[2];
  const char* codes[2] = {"DIV3", "MP43"};
  for (int k = 0; k < 2; ++k) {
    Reset();
    ASSERT_GE(Open(f.track.width, f.track.height, codes[k]), 0);
    int64_t t = 0;
    for (const auto& p : f.track.packets) {
      ASSERT_EQ(Send(p.data, t), 0);
      t += kFrameTime;
      counts[k].push_back(dest->Samples().size());
    }
    Flush(t);
    pictures[k] = Pictures();
  }
  ASSERT_EQ(counts[0].size(), f.track.packets.size());
  EXPECT_EQ(counts[0][0], 1u);
  EXPECT_EQ(counts[1][0], 1u);  // the first picture after a start leaves at once
  for (size_t i = 1; i < counts[0].size(); ++i) {
    EXPECT_EQ(counts[0][i], i + 1) << i;
    EXPECT_EQ(counts[1][i], i) << i;
  }
  // DIV3's flush repeats its last picture; otherwise the same pictures, byte for byte.
  ASSERT_EQ(pictures[0].size(), pictures[1].size() + 1);
  for (size_t i = 0; i < pictures[1].size(); ++i) {
    EXPECT_TRUE(pictures[0][i].y == pictures[1][i].y && pictures[0][i].u == pictures[1][i].u &&
                pictures[0][i].v == pictures[1][i].v)
        << i;
  }
}

// A packed stream (user data "DivX503b1393p"; each P-VOP shares its sample with the
// B-VOP displayed before it, a not-coded placeholder sample follows): the P takes its
// sample's slot, the B the placeholder's, so every picture leaves at a time of its own,
// as the stream unpacked plays. Without the placeholder the pictures queue behind (two
// at most); a seek drops what waits, and so does the flush.
TEST_F(Mpeg4ModuleTest, APackedStreamGivesEachPictureASlotOfItsOwn) {
  const mp4ctest::Fixture& f = LoadFixture("mpeg4_dx50_bf.avi");  // I0 P2 B1 P4 B3 ... in decoding order
  const auto& packets = f.track.packets;
  ASSERT_GE(packets.size(), 9u);
  const Bytes placeholder = {0, 0, 1, 0xB6, 0x50, 0x00, 0x00};
  Bytes first = packets[0].data;
  const Bytes vop = {0, 0, 1, 0xB6};
  const auto at = std::search(first.begin(), first.end(), vop.begin(), vop.end());
  ASSERT_NE(at, first.end());
  const char* userData = "\0\0\1\xB2" "DivX503b1393p";
  first.insert(at, userData, userData + 17);
  // The packed samples: I0 | P2 B1 | N | P4 B3 | N | ...
  std::vector<Bytes> samples = {first};
  for (size_t i = 1; i + 1 < packets.size(); i += 2) {
    Bytes s = packets[i].data;
    s.insert(s.end(), packets[i + 1].data.begin(), packets[i + 1].data.end());
    samples.push_back(s);
    samples.push_back(placeholder);
  }
  ASSERT_GE(Open(f.track.width, f.track.height, "XVID"), 0);
  for (size_t j = 0; j < samples.size(); ++j)
    EXPECT_EQ(Send(samples[j], int64_t(j) * kFrameTime, j == 0 ? kSampleKeyFrame : 0), 0);
  Flush(int64_t(samples.size()) * kFrameTime);

  // One base call per slot: I, then per pair P at its sample's time and B at the
  // placeholder's, with the placeholder's flags.
  const auto& calls = codec->calls;
  ASSERT_EQ(calls.size(), samples.size() + 1) << "and the flush";
  for (size_t j = 0; j < samples.size(); ++j) {
    SCOPED_TRACE(j);
    EXPECT_EQ(calls[j].time, int64_t(j) * kFrameTime);
    EXPECT_EQ(calls[j].type, j == 0 ? kI : j % 2 ? kP : kB);
    EXPECT_EQ(calls[j].flags, j == 0 ? kSampleKeyFrame : 0u);
  }
  // The unpacked stream's pictures: libavcodec's, one slot each, in order.
  const std::vector<OutPicture> got = Pictures();
  ExpectPictures(got, f.av, Identity(got.size()), "packed");
  EXPECT_GE(got.size() + 1, f.av.pictures.size());
  for (size_t i = 1; i < got.size(); ++i) EXPECT_GT(got[i].time, got[i - 1].time) << "picture " << i;

  // No placeholders: I0 | P2 B1 | P4 B3 | P6 B5 | P8 B7 | P10 B9: each sample's slot goes
  // to the oldest waiting VOP, the sample waits behind; once two samples wait, a sample's
  // slot takes two VOPs.
  Reset();
  ASSERT_GE(Open(f.track.width, f.track.height, "XVID"), 0);
  ASSERT_EQ(Send(samples[0], 0, kSampleKeyFrame), 0);
  for (size_t j = 1; j <= 9; j += 2) ASSERT_EQ(Send(samples[j], int64_t(j) * kFrameTime), 0);
  std::vector<int> types;
  std::vector<int64_t> slots;
  for (const auto& c : codec->calls) {
    types.push_back(c.type);
    slots.push_back(c.time / kFrameTime);
  }
  EXPECT_EQ(types, (std::vector<int>{kI, kP, kB, kP, kB, kP, kB}));
  EXPECT_EQ(slots, (std::vector<int64_t>{0, 1, 3, 5, 7, 9, 9}));
  // A seek drops the waiting B: the key sample after it is decoded at once, alone.
  const size_t before = codec->calls.size();
  ASSERT_EQ(Send(samples[0], 100 * kFrameTime, kSampleKeyFrame | kSampleDiscontinuity), 0);
  ASSERT_EQ(codec->calls.size(), before + 1);
  EXPECT_EQ(codec->calls.back().type, kI);
  EXPECT_EQ(codec->calls.back().time, 100 * kFrameTime);
  ASSERT_EQ(Send(samples[1], 101 * kFrameTime), 0);  // P2, B1 waits
  Flush(102 * kFrameTime);                          // and is dropped
  ASSERT_EQ(codec->calls.size(), before + 3);
  EXPECT_EQ(codec->calls.back().size, 0);
}

// A size in the stream's headers other than the media type's is announced before the
// first picture, and the pictures are laid out for it.
TEST_F(Mpeg4ModuleTest, TheStreamsOwnSizeIsAnnouncedBeforeTheFirstPicture) {
  struct Sized {
    const char* fixture;
    const char* code;
    int width, height;  // in the media type
  } cases[] = {
      {"mpeg4_xvid.avi", "XVID", 64, 48},
      {"h263_qcif.h263", "H263", 352, 288},
      {"flv_200x150.flv", "FLV1", 176, 144},
  };
  for (const Sized& s : cases) {
    SCOPED_TRACE(s.code);
    Reset();
    const mp4ctest::Fixture& f = LoadFixture(s.fixture);
    ASSERT_GE(Open(s.width, s.height, s.code), 0);
    SendTrack(f.track);
    EXPECT_EQ(dest->Order().substr(0, 3), "TTS");
    const std::vector<OutPicture> got = Pictures();
    std::vector<size_t> order = Identity(f.av.pictures.size());
    if (!CMpeg4DEC::ReordersFor(mp4ctest::FourCC(s.code))) order.push_back(order.back());
    ExpectPictures(got, f.av, order, s.fixture);
    EXPECT_EQ(codec->OutputFormat().width, f.track.width);
    EXPECT_EQ(codec->OutputFormat().height, f.track.height);
  }
}

// A new media type with another size opens the codec again: the next stream's first
// picture is decoded by a fresh core from its own headers.
TEST_F(Mpeg4ModuleTest, ANewMediaTypeSizeOpensTheCodecAgain) {
  const mp4ctest::Fixture& a = LoadFixture("mpeg4_xvid.avi");
  const mp4ctest::Fixture& b = LoadFixture("mpeg4_resync_fcode.m4v");
  ASSERT_NE(a.track.width, b.track.width);
  ASSERT_GE(Open(a.track.width, a.track.height, "XVID"), 0);
  for (size_t i = 0; i < 5; ++i) ASSERT_EQ(Send(a.track.packets[i].data, int64_t(i) * kFrameTime), 0);
  const size_t before = Pictures().size();
  ASSERT_GE(codec->SetMediaType(VideoType(b.track.width, b.track.height, "XVID")), 0);
  SendTrack(b.track);
  std::vector<OutPicture> got = Pictures();
  got.erase(got.begin(), got.begin() + ptrdiff_t(before));
  ExpectPictures(got, b.av, Identity(b.av.pictures.size()), "after the new type");
}

// A stream whose headers change the size without a new media type: its pictures are
// refused (none leaves, nothing unwritten is sent) until a media type comes again;
// then the core starts afresh from the stream's headers and announces their size.
TEST_F(Mpeg4ModuleTest, AHeaderSizeChangeIsRefusedUntilANewMediaType) {
  const mp4ctest::Fixture& a = LoadFixture("mpeg4_xvid.avi");
  const mp4ctest::Fixture& b = LoadFixture("mpeg4_resync_fcode.m4v");
  ASSERT_GE(Open(a.track.width, a.track.height, "XVID"), 0);
  for (size_t i = 0; i < 5; ++i) ASSERT_EQ(Send(a.track.packets[i].data, int64_t(i) * kFrameTime), 0);
  const size_t sent = dest->Samples().size();
  for (size_t i = 0; i < b.track.packets.size(); ++i)
    EXPECT_LE(Send(b.track.packets[i].data, int64_t(10 + i) * kFrameTime), 0) << i;
  EXPECT_EQ(dest->Samples().size(), sent) << "nothing of the refused stream left";

  ASSERT_GE(codec->SetMediaType(VideoType(a.track.width, a.track.height, "XVID")), 0);  // the same type again
  const size_t before = Pictures().size();
  SendTrack(b.track);
  std::vector<OutPicture> got = Pictures();
  got.erase(got.begin(), got.begin() + ptrdiff_t(before));
  ExpectPictures(got, b.av, Identity(b.av.pictures.size()), "after the type came again");
  EXPECT_EQ(codec->OutputFormat().width, b.track.width);
}

// The splitting loop: one base call per VOP, on the bytes after the previous one; it
// ends at a failure, at the end, or when 8 bytes or fewer are left, whatever the core
// reported.
TEST_F(Mpeg4ModuleTest, ASampleIsSplitIntoItsVops) {
  const mp4ctest::Fixture& f = LoadFixture("mpeg4_xvid_bf.avi");  // I0 P3 B1 B2 P6 ...
  const auto& p = f.track.packets;
  auto join = [](std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& b : parts) out.insert(out.end(), b.begin(), b.end());
    return out;
  };
  const Bytes cut(p[4].data.begin(), p[4].data.begin() + ptrdiff_t(p[4].data.size() / 2));
  struct Split {
    const char* name;
    Bytes sample;
    std::vector<int> types;  // of the base calls
    int result;
    size_t pictures;  // that leave (after I0 left at once)
  } cases[] = {
      {"P, B and B in one sample", join({p[1].data, p[2].data, p[3].data}), {kP, kB, kB}, 0, 3},
      {"junk after a VOP", join({p[1].data, Bytes(40, 0xFF)}), {kP, -1}, 0, 1},
      // (the VOP's last byte, holding its stuffing, counts as unread)
      {"7 bytes after a VOP", join({p[1].data, Bytes(7, 0xFF)}), {kP}, 0, 1},
      {"a cut P-VOP fails and ends the sample", join({cut, p[2].data}), {kP}, kMediaFailed, 1},
  };
  for (const Split& s : cases) {
    SCOPED_TRACE(s.name);
    Reset();
    ASSERT_GE(Open(f.track.width, f.track.height, "XVID"), 0);
    ASSERT_EQ(Send(p[0].data, 0), 0);
    codec->calls.clear();
    EXPECT_EQ(Send(s.sample, kFrameTime), s.result);
    std::vector<int> types;
    for (const auto& call : codec->calls) types.push_back(call.type);
    EXPECT_EQ(types, s.types);
    Flush(2 * kFrameTime);
    EXPECT_EQ(Pictures().size(), 1 + s.pictures);
  }
}

}  // namespace
