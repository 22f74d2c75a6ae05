// Whole pictures against libavcodec: every picture of the ffmpeg-made fixtures is
// decoded by the core (through the test driver, in the order the video decoder base
// would drive it) and compared plane by plane with libavcodec's picture. The IDCTs
// differ (and MPEG quantisation has no mismatch control here), so the measure is PSNR:
// intra pictures at 45 dB or more, every picture of a 12-picture GOP at 40 dB or more.
// The first picture below its bound is named.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Mp4cTestDecoder.h"
#include "tests/support/AvTestKit.h"
#include "tests/support/CodecFixtures.h"

namespace {

using velmora::test::AvDecodeResult;
using velmora::test::AvPicture;
using velmora::test::AvVideoTrack;

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 0.0;
  double sse = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double d = double(a[i]) - double(b[i]);
    sse += d * d;
  }
  if (sse == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 * double(a.size()) / sse);
}

struct Case {
  const char* fixture;
  int kind;
  uint32_t fourcc;
  int minPictures;
};

// Intra pictures at 45 dB or more, predicted ones at 40 dB or more, in every plane.
constexpr double kIntraPsnr = 45.0;
constexpr double kInterPsnr = 40.0;

std::string Name(const ::testing::TestParamInfo<Case>& info) {
  std::string n = info.param.fixture;
  for (char& ch : n)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
}

class Mp4cDecodeFixture : public ::testing::TestWithParam<Case> {};

TEST_P(Mp4cDecodeFixture, EveryPictureMatchesLibavcodec) {
  const Case c = GetParam();
  AvVideoTrack track;
  const std::string path = velmora::test::CodecFixturePath(c.fixture);
  ASSERT_FALSE(path.empty());
  ASSERT_TRUE(velmora::test::AvReadVideoTrack(path, &track));
  AvDecodeResult av;
  ASSERT_TRUE(velmora::test::AvDecodeTrack(track, &av, true));
  ASSERT_FALSE(track.packets.empty());

  mp4ctest::TestDecoder decoder;
  const std::vector<uint8_t>& first = track.extradata.empty() ? track.packets[0].data : track.extradata;
  ASSERT_EQ(decoder.Open(c.kind, c.fourcc, track.width, track.height, first.data(), first.size()), kMp4cOk);
  std::vector<mp4ctest::Picture> pictures;
  for (size_t i = 0; i < track.packets.size(); ++i) {
    const int r = decoder.Decode(track.packets[i].data.data(), track.packets[i].data.size(), &pictures);
    EXPECT_EQ(r, kMp4cOk) << "packet " << i;
  }
  decoder.Flush(&pictures);
  ASSERT_EQ(pictures.size(), av.pictures.size());
  EXPECT_GE(int(pictures.size()), c.minPictures);
  for (size_t i = 0; i < pictures.size(); ++i) {
    const mp4ctest::Picture& p = pictures[i];
    const AvPicture& a = av.pictures[i];
    ASSERT_EQ(p.width, a.width);
    ASSERT_EQ(p.height, a.height);
    ASSERT_EQ(p.type, a.pictType == 'I' ? kMp4cPictureI : a.pictType == 'P' ? kMp4cPictureP : kMp4cPictureB)
        << "picture " << i;
    EXPECT_EQ(p.result, kMp4cOk) << "picture " << i;
    const double py = Psnr(p.y, a.y), pu = Psnr(p.u, a.u), pv = Psnr(p.v, a.v);
    EXPECT_GE(std::min(py, std::min(pu, pv)), p.type == kMp4cPictureI ? kIntraPsnr : kInterPsnr)
        << c.fixture << " picture " << i << " (" << a.pictType << "): Y " << py << " U " << pu << " V " << pv
        << " dB";
  }
}

// Intra-only streams of every syntax at fine quantisers: escapes of every kind, AC
// prediction, MPEG quantisation with a matrix, video packets, FLV1 version 1 escapes,
// MS-MPEG4 DC escapes and coded-block prediction.
INSTANTIATE_TEST_SUITE_P(
    Intra, Mp4cDecodeFixture,
    ::testing::Values(Case{"mpeg4_intra_q2.avi", kMp4cKindMpeg4, Mp4cFourCC("XVID"), 3},
                      Case{"mpeg4_intra_mpegquant.avi", kMp4cKindMpeg4, Mp4cFourCC("XVID"), 3},
                      Case{"mpeg4_intra_resync.m4v", kMp4cKindMpeg4, Mp4cFourCC("MP4V"), 3},
                      Case{"h263_qcif_q1.h263", kMp4cKindH263, Mp4cFourCC("H263"), 3},
                      Case{"flv_qcif_q1.flv", kMp4cKindFlv1, Mp4cFourCC("FLV1"), 3},
                      Case{"msmpeg4v3_q2.avi", kMp4cKindMsmpeg4, Mp4cFourCC("DIV3"), 3}),
    Name);

// GOPs: B-VOPs (one and two in a row, with packets and larger f_codes), four vectors,
// vectors out of the picture, MPEG quantisation, per-macroblock quantisers, an odd
// size; H.263 at three sizes and with GOB headers; FLV1 at custom sizes; MS-MPEG4
// with detailed content (intra and inter run escapes).
INSTANTIATE_TEST_SUITE_P(
    Gop, Mp4cDecodeFixture,
    ::testing::Values(Case{"mpeg4_xvid.avi", kMp4cKindMpeg4, Mp4cFourCC("XVID"), 12},
                      Case{"mpeg4_xvid_bf.avi", kMp4cKindMpeg4, Mp4cFourCC("XVID"), 12},
                      Case{"mpeg4_dx50_bf.avi", kMp4cKindMpeg4, Mp4cFourCC("DX50"), 12},
                      Case{"mpeg4_xvid_mv4.avi", kMp4cKindMpeg4, Mp4cFourCC("XVID"), 12},
                      Case{"mpeg4_xvid_mpegquant.avi", kMp4cKindMpeg4, Mp4cFourCC("XVID"), 12},
                      Case{"mpeg4_xvid_matrix.avi", kMp4cKindMpeg4, Mp4cFourCC("XVID"), 12},
                      Case{"mpeg4_xvid_odd.avi", kMp4cKindMpeg4, Mp4cFourCC("XVID"), 6},
                      Case{"mpeg4_mp4v_bf.m4v", kMp4cKindMpeg4, Mp4cFourCC("MP4V"), 12},
                      Case{"mpeg4_resync.m4v", kMp4cKindMpeg4, Mp4cFourCC("MP4V"), 12},
                      Case{"mpeg4_resync_fcode.m4v", kMp4cKindMpeg4, Mp4cFourCC("MP4V"), 6},
                      Case{"mpeg4_dquant.avi", kMp4cKindMpeg4, Mp4cFourCC("XVID"), 12},
                      Case{"mpeg4_scroll.avi", kMp4cKindMpeg4, Mp4cFourCC("XVID"), 12},
                      Case{"h263_sqcif.h263", kMp4cKindH263, Mp4cFourCC("H263"), 12},
                      Case{"h263_qcif.h263", kMp4cKindH263, Mp4cFourCC("H263"), 12},
                      Case{"h263_cif_gob.h263", kMp4cKindH263, Mp4cFourCC("H263"), 6},
                      Case{"flv_200x150.flv", kMp4cKindFlv1, Mp4cFourCC("FLV1"), 12},
                      Case{"flv_400x300.flv", kMp4cKindFlv1, Mp4cFourCC("FLV1"), 6},
                      Case{"flv_qcif.flv", kMp4cKindFlv1, Mp4cFourCC("FLV1"), 12},
                      Case{"msmpeg4v3.avi", kMp4cKindMsmpeg4, Mp4cFourCC("DIV3"), 12},
                      Case{"msmpeg4v3_cif.avi", kMp4cKindMsmpeg4, Mp4cFourCC("DIV3"), 6},
                      Case{"msmpeg4v3_mandel.avi", kMp4cKindMsmpeg4, Mp4cFourCC("DIV3"), 12}),
    Name);

}  // namespace

