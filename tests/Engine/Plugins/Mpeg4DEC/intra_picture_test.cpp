// Intra pictures on synthetic streams and on damaged fixtures: the DC coding choices of
// MPEG-4 (intra_dc_vlc_thr, the running quantiser, the DC clamp), H.263 / FLV1 INTRADC
// values and early ends, MS-MPEG4 coded-block prediction and negative DCs, pictures cut
// short and packets damaged in the middle (concealment, never a read outside the
// sample or a picture left unwritten).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cIntraPicture.h"
#include "Mp4cTestBits.h"
#include "Mp4cTestDecoder.h"
#include "tests/support/AvTestKit.h"
#include "tests/support/CodecFixtures.h"

namespace {

using mp4ctest::BitWriter;
using mp4ctest::Picture;
using mp4ctest::PutCode;
using mp4ctest::PutEvent;
using mp4ctest::PutIntraDc;
using mp4ctest::DcAsCoefficient;
using mp4ctest::IntraHeader;
using mp4ctest::MsDc;
using mp4ctest::MsIntra;
using mp4ctest::ShortIntra;

std::vector<uint8_t> Mpeg4Intra(int width, int height, int quant, int threshold,
                                const std::function<void(BitWriter&)>& macroblocks) {
  return mp4ctest::Mpeg4Intra(width, height, quant, threshold, false, macroblocks);
}

struct Decoded {
  int result = 0;
  std::vector<Picture> pictures;
  int64_t bitsLeft = 0;
};

// Opens a decoder on the sample and decodes it as the stream's only picture.
Decoded DecodeOne(int kind, uint32_t fourcc, int width, int height, const std::vector<uint8_t>& sample,
                  const std::function<void(_mp4c_Info&)>& inspect = nullptr) {
  Decoded d;
  mp4ctest::TestDecoder decoder;
  d.result = decoder.Open(kind, fourcc, width, height, sample.data(), sample.size());
  if (d.result < 0) return d;
  d.result = decoder.Decode(sample.data(), sample.size(), &d.pictures);
  decoder.Flush(&d.pictures);
  d.bitsLeft = decoder.Context().bs.BitsLeft();
  if (inspect) inspect(decoder.Context());
  return d;
}

// The picture's bits were read to the end, but for its stuffing byte.
bool UsedUp(const Decoded& d) { return d.bitsLeft >= 0 && d.bitsLeft <= 8; }

// The luma value at (x, y) of a decoded picture.
int Luma(const Picture& p, int x, int y) { return p.y[size_t(y) * p.width + x]; }

bool MacroblockIs(const Picture& p, int mb, int value) {
  const int mbw = (p.width + 15) / 16, x0 = 16 * (mb % mbw), y0 = 16 * (mb / mbw);
  for (int y = y0; y < y0 + 16; ++y)
    for (int x = x0; x < x0 + 16; ++x)
      if (Luma(p, x, y) != value) return false;
  return true;
}

// ---- MPEG-4 ----

constexpr uint32_t kXvid = Mp4cFourCC("XVID");

TEST(Mp4cIntraPicture, FlatGreyCodesZeroDifferentials) {
  // The first macroblock predicts from 1024 on every side.
  auto sample = Mpeg4Intra(32, 32, 4, 0, [](BitWriter& w) {
    for (int mb = 0; mb < 4; ++mb) {
      IntraHeader(w, 0);
      for (int b = 0; b < 6; ++b) PutIntraDc(w, b < 4, 0);
    }
  });
  Decoded d = DecodeOne(kMp4cKindMpeg4, kXvid, 32, 32, sample);
  ASSERT_EQ(d.result, kMp4cOk);
  ASSERT_EQ(d.pictures.size(), 1u);
  for (int mb = 0; mb < 4; ++mb) EXPECT_TRUE(MacroblockIs(d.pictures[0], mb, 128)) << mb;
  for (uint8_t c : d.pictures[0].u) ASSERT_EQ(c, 128);
}

// DC differentials of a 2 x 2 macroblock picture (none 0, so each can be a TCOEF level).
// -8..8 without 0: each has a regular last-coefficient code at run 0.
int Differential(int mb, int b) {
  const int v = ((mb * 6 + b) * 7) % 17 - 8;
  return v ? v : 5;
}

TEST(Mp4cIntraPicture, DcVlcThresholdChoosesWhereDcsAreCoded) {
  // intra_dc_vlc_thr 0: every DC has its own code; 7: every DC is a coefficient. The
  // same differentials give the same picture.
  auto withVlc = Mpeg4Intra(32, 32, 6, 0, [](BitWriter& w) {
    for (int mb = 0; mb < 4; ++mb) {
      IntraHeader(w, 0);
      for (int b = 0; b < 6; ++b) PutIntraDc(w, b < 4, Differential(mb, b));
    }
  });
  auto amongCoefficients = Mpeg4Intra(32, 32, 6, 7, [](BitWriter& w) {
    for (int mb = 0; mb < 4; ++mb) {
      IntraHeader(w, 63);
      for (int b = 0; b < 6; ++b) DcAsCoefficient(w, Differential(mb, b));
    }
  });
  Decoded a = DecodeOne(kMp4cKindMpeg4, kXvid, 32, 32, withVlc);
  Decoded b = DecodeOne(kMp4cKindMpeg4, kXvid, 32, 32, amongCoefficients);
  ASSERT_EQ(a.result, kMp4cOk);
  ASSERT_EQ(b.result, kMp4cOk);
  EXPECT_TRUE(UsedUp(a));
  EXPECT_TRUE(UsedUp(b));
  EXPECT_EQ(a.pictures[0].y, b.pictures[0].y);
  EXPECT_EQ(a.pictures[0].v, b.pictures[0].v);
  EXPECT_FALSE(MacroblockIs(a.pictures[0], 0, Luma(a.pictures[0], 0, 0)));  // not flat
}

TEST(Mp4cIntraPicture, PreviousMacroblockQuantiserDecidesDcCoding) {
  // Threshold 1 (13). Two macroblocks in a row: the first at quantiser 12, the second
  // raised to 14 by dquant still codes its DCs with the DC VLC (12 decides). The same
  // bits with threshold 0 (always the VLC) give the same picture.
  auto second = [](int threshold) {
    return Mpeg4Intra(32, 16, 12, threshold, [](BitWriter& w) {
      IntraHeader(w, 0);
      for (int b = 0; b < 6; ++b) PutIntraDc(w, b < 4, 3);
      IntraHeader(w, 0, 3);  // +2
      for (int b = 0; b < 6; ++b) PutIntraDc(w, b < 4, -4);
    });
  };
  Decoded a = DecodeOne(kMp4cKindMpeg4, kXvid, 32, 16, second(1));
  Decoded b = DecodeOne(kMp4cKindMpeg4, kXvid, 32, 16, second(0));
  ASSERT_EQ(a.result, kMp4cOk);
  ASSERT_EQ(b.result, kMp4cOk);
  EXPECT_TRUE(UsedUp(a));
  EXPECT_EQ(a.pictures[0].y, b.pictures[0].y);

  // The first macroblock of a picture is decided by its own new quantiser: 12 raised
  // to 14 codes the DCs among the coefficients, as threshold 7 would.
  auto first = [](int threshold) {
    return Mpeg4Intra(16, 16, 12, threshold, [](BitWriter& w) {
      IntraHeader(w, 63, 3);
      for (int b = 0; b < 6; ++b) DcAsCoefficient(w, b + 1);
    });
  };
  Decoded c = DecodeOne(kMp4cKindMpeg4, kXvid, 16, 16, first(1));
  Decoded e = DecodeOne(kMp4cKindMpeg4, kXvid, 16, 16, first(7));
  ASSERT_EQ(c.result, kMp4cOk);
  ASSERT_EQ(e.result, kMp4cOk);
  EXPECT_TRUE(UsedUp(c));
  EXPECT_EQ(c.pictures[0].y, e.pictures[0].y);
}

TEST(Mp4cIntraPicture, ReconstructedDcIsClampedTo2043) {
  // Quantiser 4 (scaler 8): prediction 128, differential +200 would give 2624.
  auto sample = Mpeg4Intra(16, 16, 4, 0, [](BitWriter& w) {
    IntraHeader(w, 0);
    PutIntraDc(w, true, 200);
    for (int b = 1; b < 6; ++b) PutIntraDc(w, b < 4, 0);
  });
  int stored = 0;
  Decoded d = DecodeOne(kMp4cKindMpeg4, kXvid, 16, 16, sample, [&](_mp4c_Info& ctx) {
    stored = ctx.intraPred[1].block[0].dc;  // row 0, first macroblock, Y0
  });
  ASSERT_EQ(d.result, kMp4cOk);
  EXPECT_EQ(stored, 2043);
  EXPECT_EQ(Luma(d.pictures[0], 0, 0), 255);
}

// ---- H.263 and FLV1 ----

TEST(Mp4cIntraPicture, ShortHeaderIntraDcValues) {
  struct Row {
    int kind;
    int intraDc;
    int result;
    int pixel;  // of the first block; -1: not checked
  };
  const Row rows[] = {
      {kMp4cKindH263, 255, kMp4cOk, 128},  // 255 is a DC of 1024
      {kMp4cKindH263, 1, kMp4cOk, 1},
      {kMp4cKindH263, 254, kMp4cOk, 254},
      {kMp4cKindH263, 0, kMp4cBadPicture, -1},
      {kMp4cKindH263, 128, kMp4cBadPicture, -1},
      {kMp4cKindFlv1, 255, kMp4cOk, 128},
      {kMp4cKindFlv1, 0, kMp4cBadPicture, -1},
      {kMp4cKindFlv1, 128, kMp4cBadPicture, -1},
  };
  for (const Row& r : rows) {
    const int count = r.kind == kMp4cKindH263 ? 48 : 4;
    auto sample = ShortIntra(r.kind, count, [&](int mb, int b) { return mb == 0 && b == 0 ? r.intraDc : 77; });
    Decoded d = DecodeOne(r.kind, Mp4cFourCC(r.kind == kMp4cKindH263 ? "H263" : "FLV1"), 0, 0, sample);
    SCOPED_TRACE(std::to_string(r.kind) + " INTRADC " + std::to_string(r.intraDc));
    EXPECT_EQ(d.result, r.result);
    ASSERT_EQ(d.pictures.size(), 1u);
    if (r.pixel >= 0) {
      EXPECT_EQ(Luma(d.pictures[0], 0, 0), r.pixel);
      EXPECT_EQ(Luma(d.pictures[0], 8, 0), 77);
    } else {
      EXPECT_TRUE(MacroblockIs(d.pictures[0], 0, 128)) << "a refused picture is concealed, not left unwritten";
    }
  }
}

TEST(Mp4cIntraPicture, ShortHeaderPictureEndingEarlyKeepsWhatItDecoded) {
  // Ten of 48 macroblocks, then the data ends: no error; the rest is concealed.
  auto sample = ShortIntra(kMp4cKindH263, 10, [](int, int) { return 50; });
  Decoded d = DecodeOne(kMp4cKindH263, Mp4cFourCC("H263"), 0, 0, sample);
  EXPECT_EQ(d.result, kMp4cOk);
  ASSERT_EQ(d.pictures.size(), 1u);
  for (int mb = 0; mb < 48; ++mb) EXPECT_TRUE(MacroblockIs(d.pictures[0], mb, mb < 10 ? 50 : 128)) << mb;
}

// ---- MS-MPEG4 ----

TEST(Mp4cIntraPicture, MsCodedBlockPredictionDecidesWhichLumaBlocksAreCoded) {
  // Each luma bit is sent against its prediction (left when above-left equals above,
  // else above; 0 outside the picture). The first macroblock codes its four luma
  // blocks with the bits 1, 0, 0, 0 (the last three predicted 1 from Y0). The second
  // sends the cbp code 0: its bits are the prediction, all 1 (Y0 from the first
  // macroblock's Y1 since above-left and above are both outside), so all four blocks
  // carry a coefficient.
  auto sample = MsIntra([](BitWriter& w) {
    for (int mb = 0; mb < 2; ++mb) {
      PutCode(w, kMp4cMsMbIntraCodes, mb == 0 ? 0x20 : 0);
      w.PutBit(0);  // ac_pred_flag
      for (int b = 0; b < 6; ++b) {
        MsDc(w, b, 0);
        if (b < 4) PutEvent(w, kMp4cMsRl0Codes, 0, mb == 0 ? 3 : -4, 1);  // coefficient 1
      }
    }
  });
  std::vector<uint8_t> coded;
  Decoded d = DecodeOne(kMp4cKindMsmpeg4, Mp4cFourCC("DIV3"), 32, 16, sample, [&](_mp4c_Info& ctx) {
    coded.assign(ctx.codedBlocks, ctx.codedBlocks + 8);
  });
  ASSERT_EQ(d.result, kMp4cOk);
  EXPECT_TRUE(UsedUp(d));
  EXPECT_EQ(coded, (std::vector<uint8_t>{1, 1, 1, 1, 1, 1, 1, 1}));
  // The first horizontal frequency in every luma block: falling in the first
  // macroblock (a positive coefficient), rising in the second.
  EXPECT_GT(Luma(d.pictures[0], 0, 0), Luma(d.pictures[0], 7, 0));
  EXPECT_LT(Luma(d.pictures[0], 16, 0), Luma(d.pictures[0], 23, 0));
  EXPECT_LT(Luma(d.pictures[0], 16, 8), Luma(d.pictures[0], 23, 8));
}

TEST(Mp4cIntraPicture, MsNegativeDcIsAnError) {
  // Prediction 128 (1024 / 8); a DC escape of -200 gives a negative DC, one of -120 a
  // DC of 64.
  auto picture = [](int differential) {
    return MsIntra([&](BitWriter& w) {
      for (int mb = 0; mb < 2; ++mb) {
        PutCode(w, kMp4cMsMbIntraCodes, 0);
        w.PutBit(0);
        for (int b = 0; b < 6; ++b) MsDc(w, b, mb == 0 && b == 0 ? differential : 0);
      }
    });
  };
  Decoded d = DecodeOne(kMp4cKindMsmpeg4, Mp4cFourCC("DIV3"), 32, 16, picture(-200));
  EXPECT_EQ(d.result, kMp4cBadPicture);
  ASSERT_EQ(d.pictures.size(), 1u);
  EXPECT_TRUE(MacroblockIs(d.pictures[0], 1, 128));

  Decoded e = DecodeOne(kMp4cKindMsmpeg4, Mp4cFourCC("DIV3"), 32, 16, picture(-120));
  EXPECT_EQ(e.result, kMp4cOk);
  EXPECT_TRUE(UsedUp(e));
  EXPECT_EQ(Luma(e.pictures[0], 0, 0), 8);
}

// ---- Damaged fixtures ----

struct FixtureCase {
  const char* fixture;
  int kind;
  uint32_t fourcc;
  int cutResult;  // of the first picture cut in half
};

const FixtureCase kIntraFixtures[] = {
    {"mpeg4_intra_q2.avi", kMp4cKindMpeg4, kXvid, kMp4cBadPicture},
    {"mpeg4_intra_resync.m4v", kMp4cKindMpeg4, Mp4cFourCC("MP4V"), kMp4cBadPicture},
    {"h263_qcif_q1.h263", kMp4cKindH263, Mp4cFourCC("H263"), kMp4cOk},
    {"flv_qcif_q1.flv", kMp4cKindFlv1, Mp4cFourCC("FLV1"), kMp4cOk},
    {"msmpeg4v3_q2.avi", kMp4cKindMsmpeg4, Mp4cFourCC("DIV3"), kMp4cBadPicture},
};

bool LoadFirst(const FixtureCase& c, velmora::test::AvVideoTrack* track) {
  const std::string path = velmora::test::CodecFixturePath(c.fixture);
  return !path.empty() && velmora::test::AvReadVideoTrack(path, track) && !track->packets.empty();
}

TEST(Mp4cIntraPicture, PictureCutShortEndsInConcealment) {
  for (const FixtureCase& c : kIntraFixtures) {
    SCOPED_TRACE(c.fixture);
    velmora::test::AvVideoTrack track;
    ASSERT_TRUE(LoadFirst(c, &track));
    const std::vector<uint8_t>& whole = track.packets[0].data;
    const std::vector<uint8_t> half(whole.begin(), whole.begin() + ptrdiff_t(whole.size() / 2));
    Decoded full = DecodeOne(c.kind, c.fourcc, track.width, track.height, whole);
    Decoded cut = DecodeOne(c.kind, c.fourcc, track.width, track.height, half);
    ASSERT_EQ(full.result, kMp4cOk);
    EXPECT_EQ(cut.result, c.cutResult);
    ASSERT_EQ(cut.pictures.size(), 1u);
    const Picture& p = cut.pictures[0];
    const Picture& f = full.pictures[0];
    const int mbw = (p.width + 15) / 16, mbh = (p.height + 15) / 16;
    EXPECT_TRUE(MacroblockIs(p, mbw * mbh - 1, 128)) << "the lost end is grey";
    // The top rows decoded as in the whole picture.
    EXPECT_TRUE(std::equal(p.y.begin(), p.y.begin() + 16 * p.width, f.y.begin()));

    // Every other length, under the sanitizers: an answer, never a crash or overread.
    for (size_t n = 4; n < whole.size(); n += 61) {
      const std::vector<uint8_t> part(whole.begin(), whole.begin() + ptrdiff_t(n));
      Decoded any = DecodeOne(c.kind, c.fourcc, track.width, track.height, part);
      EXPECT_TRUE(any.result == kMp4cOk || any.result == kMp4cBadPicture || any.result == kMp4cBadHeader)
          << n << ": " << any.result;
    }
  }
}

TEST(Mp4cIntraPicture, DamagedPacketIsConcealedAndLaterPacketsDecode) {
  velmora::test::AvVideoTrack track;
  ASSERT_TRUE(LoadFirst(kIntraFixtures[1], &track));
  const std::vector<uint8_t>& whole = track.packets[0].data;
  // Resync markers of the I-VOP: byte-aligned 16 zero bits and a one (17 bits).
  std::vector<size_t> markers;
  for (size_t i = 0; i + 2 < whole.size(); ++i)
    if (whole[i] == 0 && whole[i + 1] == 0 && (whole[i + 2] & 0x80) && whole[i + 2] != 1) markers.push_back(i);
  ASSERT_GE(markers.size(), 4u);
  // Zeros in the middle of the second packet (no 1 bit after them that could pose as
  // a marker or a start code).
  std::vector<uint8_t> damaged = whole;
  const size_t at = (markers[0] + markers[1]) / 2;
  ASSERT_LT(at + 5, markers[1]);
  for (size_t i = 0; i < 4; ++i) damaged[at + i] = 0;
  damaged[at + 4] = 0x7F;

  Decoded good = DecodeOne(kMp4cKindMpeg4, Mp4cFourCC("MP4V"), track.width, track.height, whole);
  Decoded bad = DecodeOne(kMp4cKindMpeg4, Mp4cFourCC("MP4V"), track.width, track.height, damaged);
  ASSERT_EQ(good.result, kMp4cOk);
  EXPECT_EQ(bad.result, kMp4cBadPicture);
  const Picture& g = good.pictures[0];
  const Picture& b = bad.pictures[0];
  EXPECT_NE(g.y, b.y);
  // The packets after the damaged one do not predict across packet boundaries, so the
  // bottom half is decoded exactly as in the intact picture.
  const size_t half = size_t(g.width) * (g.height / 2);
  EXPECT_TRUE(std::equal(g.y.begin() + ptrdiff_t(half), g.y.end(), b.y.begin() + ptrdiff_t(half)));
}

}  // namespace
