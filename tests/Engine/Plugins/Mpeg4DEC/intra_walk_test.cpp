// The coefficient codes on real pictures: every macroblock of the fixtures' H.263,
// FLV1 and MS-MPEG4 intra pictures is read through the core's code tables and
// coefficient decoders (the pixels are not rebuilt), and each picture must be used up
// exactly: no invalid code, no read past its end, at most a byte of padding left. The
// finest-quantiser fixtures carry every kind of escape.
#include <gtest/gtest.h>

#include <string>

#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cCodeTables.h"
#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cCoefficients.h"
#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cPictureHeaders.h"
#include "tests/support/AvTestKit.h"
#include "tests/support/CodecFixtures.h"

namespace {

// Each packet of a fixture goes, in order, to one of two walkers picked by codec kind. A walker
// parses the picture header, computes the macroblock grid, then follows the macroblock syntax
// itself, calling the core's decoders for the codes and coefficients. One Walk gathers the counts
// of a whole fixture; a walker reports failure only by setting error, which stops the test.
// Pictures that are not intra return early, uncounted and without error. A picture is counted only
// after the end-of-data check, while macroblocks and coded blocks are counted as they are read.
struct Walk {
  int pictures = 0;
  int macroblocks = 0;
  int codedBlocks = 0;
  int maxLevel = 0;  // largest |F| / (2Q) seen: shows that escapes were exercised
  std::string error;
};

// Index 0, the DC, is skipped. Dequantising adds less than 2Q to 2Q times the level, so the
// integer division gives the level back: level 30 at quantiser 2 becomes 2 * 61 - 1 = 121, and 121
// / 4 = 30.
int LargestLevel(const int16_t* block, int quant) {
  int m = 0;
  for (int i = 1; i < 64; ++i) m = std::max(m, std::abs(block[i]) / (2 * quant));
  return m;
}

// One H.263 or FLV1 intra picture.
void WalkShortHeaderIntra(const std::vector<uint8_t>& data, int kind, Walk& w) {
  const SMp4cTables& t = Mp4cTables();
  _mp4c_Info info{};
  info.codecKind = kind;
  info.bs.Init(data.data(), int(data.size()));
  int r = kind == kMp4cKindH263 ? mp4c_Header_H263(&info, false) : mp4c_Header_FLV1(&info, false);
  if (r != kMp4cOk) { w.error = "header"; return; }
  if (info.vopCodingType != kMp4cPictureI) return;
  Mp4cComputeGrid(&info);
  int quant = info.quant;
  for (int mb = 0; mb < info.mbCount; ++mb) {
    int mcbpc;
    do mcbpc = t.mcbpcIntra.Decode(info.bs); while (mcbpc == kMp4cMcbpcStuffing);
    int cbpy = t.cbpy.Decode(info.bs);
    if (mcbpc < 0 || cbpy < 0) { w.error = "mcbpc/cbpy at macroblock " + std::to_string(mb); return; }
    // Values from 4 up carry a quantiser change. It applies from this macroblock on and is
    // clamped: 30 with +2 gives 31, not 32.
    if (mcbpc >= 4) {
      static const int kDquant[4] = {-1, -2, 1, 2};
      quant = std::clamp(quant + kDquant[info.bs.GetBits(2)], 1, 31);
    }
    // Four luma bits above two chroma bits, block 0 in bit 5. For example cbpy 9 and mcbpc 5 give
    // 36 | 1 = 37 (100101), so blocks 0, 3 and 5 have coefficients.
    int cbp = cbpy << 2 | (mcbpc & 3);
    for (int b = 0; b < 6; ++b) {
      // The DC is sent even for a block without coefficients, so it must be read before the cbp
      // test.
      uint32_t dc = info.bs.GetBits(8);
      if (dc == 0 || dc == 128) { w.error = "INTRADC at macroblock " + std::to_string(mb); return; }
      if (!((cbp >> (5 - b)) & 1)) continue;
      int16_t block[64];
      // Starts at position 1 because the DC has already been read. The array is uninitialised, so
      // LargestLevel relies on the decoder writing all of positions 1 to 63.
      if (mp4c_DecodeCoeffDeQuant_h263(&info, &t.tcoefInter, mp4c_scan_tables[0], 1, block, quant) < 0) {
        w.error = "coefficients at macroblock " + std::to_string(mb);
        return;
      }
      ++w.codedBlocks;
      w.maxLevel = std::max(w.maxLevel, LargestLevel(block, quant));
    }
    ++w.macroblocks;
    // A GOB header can only stand between rows, so none is looked for after the last one. A
    // negative result leaves the running quantiser alone.
    if ((mb + 1) % info.mbWidth == 0 && mb + 1 < info.mbCount) {
      int gquant = mp4c_h263_GetGOBHeader(&info);
      if (gquant >= 0) quant = gquant;
    }
  }
  // Up to 7 unread bits pass as padding; 8 or more mean that a whole byte was not used.
  if (info.bs.Overrun() || info.bs.BitsLeft() >= 8) {
    w.error = "picture not used up: " + std::to_string(info.bs.BitsLeft()) + " bits left";
    return;
  }
  ++w.pictures;
}

// One MS-MPEG4 intra picture of width x height.
void WalkMsmpeg4Intra(const std::vector<uint8_t>& data, int width, int height, Walk& w) {
  const SMp4cTables& t = Mp4cTables();
  _mp4c_Info info{};
  info.codecKind = kMp4cKindMsmpeg4;
  info.bs.Init(data.data(), int(data.size()));
  if (mp4c_Header_MSMPEG4(&info, false) != kMp4cOk) { w.error = "header"; return; }
  if (info.vopCodingType != kMp4cPictureI) return;
  // The size comes from the caller and must be set before the grid is computed from it.
  info.width = width;
  info.height = height;
  Mp4cComputeGrid(&info);
  const int bw = 2 * info.mbWidth;
  // One flag per luma block of the picture, two per macroblock each way, kept across macroblocks
  // for the prediction.
  std::vector<uint8_t> coded(size_t(bw) * 2 * info.mbHeight, 0);
  auto at = [&](int x, int y) -> int { return x < 0 || y < 0 ? 0 : coded[size_t(y) * bw + x]; };
  for (int mb = 0; mb < info.mbCount; ++mb) {
    const int mx = mb % info.mbWidth, my = mb / info.mbWidth;
    int code = t.msMbIntra.Decode(info.bs);
    if (code < 0) { w.error = "macroblock code at " + std::to_string(mb); return; }
    int cbp = code & 3;
    for (int k = 0; k < 4; ++k) {  // luma bits against their prediction
      int x = 2 * mx + (k & 1), y = 2 * my + (k >> 1);
      int a = at(x - 1, y), b = at(x - 1, y - 1), c = at(x, y - 1);
      // Code 0x20 in the first macroblock: Y0 is 1 ^ 0 = 1, then the other three bits are 0 ^ 1 =
      // 1, so all four blocks are coded.
      int bit = ((code >> (5 - k)) & 1) ^ (b == c ? a : c);
      // Stored before the next k, since later blocks of the same macroblock predict from it.
      coded[size_t(y) * bw + x] = uint8_t(bit);
      cbp |= bit << (5 - k);
    }
    info.bs.GetBit();  // ac_pred_flag
    for (int b = 0; b < 6; ++b) {
      const mp4c_VlcTable& dcTable = b < 4 ? t.msDcLuma[info.msDcTable] : t.msDcChroma[info.msDcTable];
      int dc = dcTable.Decode(info.bs);
      if (dc < 0) { w.error = "DC at macroblock " + std::to_string(mb); return; }
      // The DC value itself is not needed; it only tells whether a sign bit follows.
      if (dc == kMp4cMsDcEscape) dc = int(info.bs.GetBits(8));
      if (dc) info.bs.GetBit();  // sign
      if (!((cbp >> (5 - b)) & 1)) continue;
      const mp4c_RunLevelTable* table =
          b < 4 ? t.msIntraLuma[info.msIntraLumaTable] : t.msIntraChroma[info.msIntraChromaTable];
      int16_t block[64];
      // The scan order only moves levels around, and LargestLevel takes a maximum over them, so
      // ac_pred_flag can be ignored here.
      if (mp4c_DecodeCoeffDeQuant_msmpeg4(&info, table, mp4c_scan_tables[0], 1, block, info.quant, false) < 0) {
        w.error = "coefficients at macroblock " + std::to_string(mb);
        return;
      }
      ++w.codedBlocks;
      w.maxLevel = std::max(w.maxLevel, LargestLevel(block, info.quant));
    }
    ++w.macroblocks;
  }
  // This trailing header follows the last macroblock; unless it is read first, its bits would
  // count as left over below.
  mp4c_msmpeg4Header2(&info);
  if (info.bs.Overrun() || info.bs.BitsLeft() >= 8) {
    w.error = "picture not used up: " + std::to_string(info.bs.BitsLeft()) + " bits left";
    return;
  }
  ++w.pictures;
}

struct WalkCase {
  const char* fixture;
  int kind;
  int minIntra;     // intra pictures expected
  int minLevel;     // a level this large needs an escape (H.263 baseline levels stop at 127)
};

class Mp4cIntraWalk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(Mp4cIntraWalk, EveryIntraPictureIsUsedUpExactly) {
  const WalkCase c = GetParam();
  velmora::test::AvVideoTrack track;
  std::string path = velmora::test::CodecFixturePath(c.fixture);
  ASSERT_FALSE(path.empty());
  ASSERT_TRUE(velmora::test::AvReadVideoTrack(path, &track));
  Walk w;
  for (size_t i = 0; i < track.packets.size() && w.error.empty(); ++i) {
    if (c.kind == kMp4cKindMsmpeg4)
      WalkMsmpeg4Intra(track.packets[i].data, track.width, track.height, w);
    else
      WalkShortHeaderIntra(track.packets[i].data, c.kind, w);
    ASSERT_TRUE(w.error.empty()) << c.fixture << " packet " << i << ": " << w.error;
  }
  // Skipped pictures raise no error, so without this minimum a fixture with no intra picture would
  // get through the loop unnoticed.
  EXPECT_GE(w.pictures, c.minIntra);
  EXPECT_GT(w.codedBlocks, 100);
  EXPECT_GE(w.maxLevel, c.minLevel) << "no escape exercised";
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, Mp4cIntraWalk,
    ::testing::Values(WalkCase{"h263_qcif.h263", kMp4cKindH263, 1, 1}, WalkCase{"h263_cif.h263", kMp4cKindH263, 1, 1},
                      WalkCase{"h263_qcif_q1.h263", kMp4cKindH263, 3, 100},
                      WalkCase{"flv_200x150.flv", kMp4cKindFlv1, 1, 1}, WalkCase{"flv_qcif_q1.flv", kMp4cKindFlv1, 3, 64},
                      WalkCase{"msmpeg4v3.avi", kMp4cKindMsmpeg4, 2, 1},
                      WalkCase{"msmpeg4v3_cif.avi", kMp4cKindMsmpeg4, 1, 1},
                      WalkCase{"msmpeg4v3_q2.avi", kMp4cKindMsmpeg4, 3, 30}),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores: "h263_cif.h263" becomes
      // "h263_cif_h263".
      std::string n = info.param.fixture;
      for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

}  // namespace
