// Coefficient codes and dequantisation: every code list builds and decodes back, the
// escape limits, each decoder's escapes on hand-made blocks, and the reconstruction
// rules with their saturation.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cCodeTables.h"
#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cCoefficients.h"
#include "tests/Engine/Plugins/Mpeg4DEC/Mp4cTestBits.h"

namespace {

using mp4ctest::BitWriter;

// Builds a table value: level in bits 0 to 7, run from bit 8, last in bit 14, so Pack(1, 2, 3) is
// 16384 + 512 + 3 = 16899. The level must be a magnitude below 256, since a negative one would
// overwrite the other fields; signs are written as a separate bit after the code.
int Pack(int last, int run, int level) { return level | run << 8 | last << 14; }

// Pairs a code list with the lookup table built from it, so that codes written from the one can be
// read back through the other.
struct CodeList {
  const char* name;
  const SMp4cVlcCode* codes;
  int count;
  const mp4c_VlcTable* table;
};

// The table pointers are used after this function returns, so they rely on Mp4cTables() handing
// out one lasting object. The counts of the coefficient lists take in the escape entry, which the
// block tests below look up by its value.
std::vector<CodeList> AllLists() {
  const SMp4cTables& t = Mp4cTables();
  return {
      {"TCOEF intra", kMp4cTcoefIntraCodes, 103, &t.tcoefIntra.vlc},
      {"TCOEF inter", kMp4cTcoefInterCodes, 103, &t.tcoefInter.vlc},
      {"MS coefficients 0", kMp4cMsRl0Codes, 133, &t.msRl[0].vlc},
      {"MS coefficients 1", kMp4cMsRl1Codes, 186, &t.msRl[1].vlc},
      {"MS coefficients 2", kMp4cMsRl2Codes, 149, &t.msRl[2].vlc},
      {"MS coefficients 3", kMp4cMsRl3Codes, 169, &t.msRl[3].vlc},
      {"MS intra macroblocks", kMp4cMsMbIntraCodes, 64, &t.msMbIntra},
      {"MS inter macroblocks", kMp4cMsMbInterCodes, 128, &t.msMbInter},
      {"MS DC luma 0", kMp4cMsDcLuma0Codes, 120, &t.msDcLuma[0]},
      {"MS DC chroma 0", kMp4cMsDcChroma0Codes, 120, &t.msDcChroma[0]},
      {"MS DC luma 1", kMp4cMsDcLuma1Codes, 120, &t.msDcLuma[1]},
      {"MS DC chroma 1", kMp4cMsDcChroma1Codes, 120, &t.msDcChroma[1]},
      {"MS vectors 0", kMp4cMsMv0Codes, 1100, &t.msMv[0]},
      {"MS vectors 1", kMp4cMsMv1Codes, 1100, &t.msMv[1]},
  };
}

TEST(Mp4cCodeTables, EveryCodeOfEveryListDecodesToItsValueAtAnyBitOffset) {
  ASSERT_TRUE(Mp4cTables().ok);
  for (const CodeList& list : AllLists()) {
    for (int offset = 0; offset < 8; ++offset) {
      BitWriter w;
      // Filler that moves the first code off the byte boundary by offset bits.
      w.Put(0x55, offset);
      for (int i = 0; i < list.count; ++i) w.Put(list.codes[i].code, list.codes[i].length);
      // Ones after the last code, so that it is not followed by the zeros a reader supplies past
      // the end.
      w.Put(0xFFFFFFFF, 32);
      auto bytes = w.Data();
      mp4c_BitStream bs;
      bs.Init(bytes.data(), int(bytes.size()));
      bs.SkipBits(offset);
      for (int i = 0; i < list.count; ++i) {
        int64_t before = bs.BitPosition();
        ASSERT_EQ(list.table->Decode(bs), list.codes[i].value) << list.name << " code " << i;
        // A wrong length would also spoil each code after it; checking it here names the code that
        // is at fault.
        ASSERT_EQ(bs.BitPosition() - before, list.codes[i].length) << list.name << " code " << i;
      }
    }
  }
  // A pattern that starts no code consumes nothing.
  std::vector<uint8_t> zeros(8, 0);
  mp4c_BitStream bs;
  // All zeros is a pattern without a code in the inter list. The position must stay at 0, so a
  // caller sees the failure before any bits are lost.
  bs.Init(zeros.data(), int(zeros.size()));
  EXPECT_EQ(Mp4cTables().tcoefInter.vlc.Decode(bs), kMp4cVlcInvalid);
  EXPECT_EQ(bs.BitPosition(), 0);
}

TEST(Mp4cCodeTables, EscapeLimitsOfTheTcoefTables) {
  const SMp4cTables& t = Mp4cTables();
  // Largest level with a regular code for last 0 and runs 0 to 15. Run 15 has none and answers 0,
  // which agrees with the largest run of 14 for level 1 checked below.
  const int intraFirstRow[] = {27, 10, 5, 4, 3, 3, 3, 3, 2, 2, 1, 1, 1, 1, 1, 0};
  for (int run = 0; run < 16; ++run) EXPECT_EQ(t.tcoefIntra.MaxLevel(0, run), intraFirstRow[run]) << run;
  // Largest run with a regular code (the escape adds one more).
  EXPECT_EQ(t.tcoefInter.MaxRun(0, 1) + 1, 27);
  EXPECT_EQ(t.tcoefInter.MaxRun(0, 2) + 1, 11);
  EXPECT_EQ(t.tcoefInter.MaxRun(1, 1) + 1, 41);
  EXPECT_EQ(t.tcoefIntra.MaxRun(0, 1) + 1, 15);
  EXPECT_EQ(t.tcoefIntra.MaxRun(0, 30), 0);  // no code for the level: no offset but the 1
}

// Writes one MPEG-4 event: a regular code, or escape type 1, 2 or 3.
void PutMpeg4(BitWriter& w, const SMp4cVlcCode* codes, int count, int escapeType, int last, int run, int level) {
  // Finds the code by its packed value, so the writer shares the list with the decoder's table but
  // none of its lookup.
  auto put = [&](int value) {
    for (int i = 0; i < count; ++i)
      if (codes[i].value == value) {
        w.Put(codes[i].code, codes[i].length);
        return;
      }
    // FAIL returns from the lambda alone: the test is marked as failed, but the caller goes on
    // writing the event. It also requires the lambda to return void.
    FAIL() << "no code for " << value;
  };
  if (escapeType == 3) {
    put(kMp4cVlcEscape);
    // After the escape code come 11, last, six bits of run, a marker 1, the level as 12-bit two's
    // complement and another marker 1. Level -2048 is written as 0x800; no separate sign bit
    // follows.
    w.Put(3, 2).PutBit(uint32_t(last)).Put(uint32_t(run), 6).PutBit(1).Put(uint32_t(level) & 0xFFF, 12).PutBit(1);
    return;
  }
  if (escapeType) {
    put(kMp4cVlcEscape);
    // Type 1 is announced by 0 and type 2 by 10. The regular code after it carries the reduced
    // level or run, to which the decoder adds the table's limit again.
    w.Put(escapeType == 1 ? 0 : 2, escapeType == 1 ? 1 : 2);
  }
  put(Pack(last, run, level < 0 ? -level : level));
  w.PutBit(level < 0);
}

// The reader in the result points into keep, so keep must outlive it and stay unchanged. A second
// call with the same keep replaces the bytes under an earlier result.
_mp4c_Info Reader(const BitWriter& w, std::vector<uint8_t>& keep) {
  keep = w.Data();
  _mp4c_Info info{};
  info.bs.Init(keep.data(), int(keep.size()));
  std::memcpy(info.intraMatrix, kMp4cDefaultIntraMatrix, 64);
  std::memcpy(info.nonIntraMatrix, kMp4cDefaultNonIntraMatrix, 64);
  return info;
}

TEST(Mp4cCoefficients, Mpeg4CodesWithTheThreeEscapes) {
  const SMp4cTables& t = Mp4cTables();
  const uint8_t* zz = mp4c_scan_tables[kMp4cScanZigzag];
  BitWriter w;
  PutMpeg4(w, kMp4cTcoefIntraCodes, 103, 0, 0, 0, 3);        // position 1: 3
  PutMpeg4(w, kMp4cTcoefIntraCodes, 103, 1, 0, 1, 2);        // position 3: 10 + 2 (LMAX of run 1)
  PutMpeg4(w, kMp4cTcoefIntraCodes, 103, 2, 0, 0, -1);       // position 4 + 15: -1 (RMAX 14, plus 1)
  PutMpeg4(w, kMp4cTcoefIntraCodes, 103, 3, 1, 2, -2048);    // position 22: -2048, fixed length
  std::vector<uint8_t> keep;
  _mp4c_Info info = Reader(w, keep);
  int16_t block[64];
  // The other 63 entries are left unset: the comparison with expect needs zeros there, which only
  // the decoder can have written.
  block[0] = 77;  // the intra DC set before: kept
  const int q = 4;
  // Start 1 leaves the DC alone. The runs lead to positions 1, 3, 19 and 22, and the answer is one
  // past the last of them, 23.
  ASSERT_EQ(mp4c_DecodeCoeffDeQuant_h263_mpeg4(&info, &t.tcoefIntra, zz, 1, block, q), 23);
  int16_t expect[64] = {};
  expect[0] = 77;
  // An even quantiser takes q - 1 as its offset: 2 x 4 x 3 + 3 = 27 here, 99 for level 12 and -11
  // for level -1.
  expect[zz[1]] = int16_t(2 * q * 3 + 3);
  expect[zz[3]] = int16_t(2 * q * 12 + 3);
  expect[zz[19]] = int16_t(-(2 * q * 1 + 3));
  expect[zz[22]] = -2048;  // -2048 x 8 - 3 saturates
  for (int i = 0; i < 64; ++i) EXPECT_EQ(block[i], expect[i]) << i;
  // Each bit written must be consumed, or the next block would start at the wrong place.
  EXPECT_EQ(info.bs.BitPosition(), int64_t(w.Bits()));

  // The same codes under MPEG reconstruction with the default intra matrix.
  info = Reader(w, keep);
  ASSERT_EQ(mp4c_DecodeCoeffDeQuant_mpeg(&info, &t.tcoefIntra, zz, 1, block, q), 23);
  EXPECT_EQ(block[zz[1]], (2 * 3 * kMp4cDefaultIntraMatrix[zz[1]] * q) >> 4);
  EXPECT_EQ(block[zz[3]], (2 * 12 * kMp4cDefaultIntraMatrix[zz[3]] * q) >> 4);
  EXPECT_EQ(block[zz[22]], -2048);

  // An invalid code fails the block; a run past the end wraps inside it.
  std::vector<uint8_t> zeros(8, 0);
  info = _mp4c_Info{};
  info.bs.Init(zeros.data(), int(zeros.size()));
  EXPECT_EQ(mp4c_DecodeCoeffDeQuant_h263_mpeg4(&info, &t.tcoefInter, zz, 0, block, q), kMp4cBadPicture);
  BitWriter wrap;
  // Start 1 plus run 63 gives position 64, which wraps to index 0. Last is 0, so the block ends
  // through its position alone, and the answer is 64 instead of 65.
  PutMpeg4(wrap, kMp4cTcoefInterCodes, 103, 3, 0, 63, 5);
  info = Reader(wrap, keep);
  EXPECT_EQ(mp4c_DecodeCoeffDeQuant_h263_mpeg4(&info, &t.tcoefInter, zz, 1, block, q), 64);
  EXPECT_EQ(block[zz[0]], 2 * q * 5 + 3);
}

TEST(Mp4cCoefficients, ReconstructionRulesAndSaturation) {
  struct Case {
    const char* name;
    int got, expect;
  } cases[] = {
      {"H.263, Q 4, L 1: 8 + 3", mp4c_DequantH263(1, 4), 11},
      {"H.263, Q 5, L 1: 10 + 5", mp4c_DequantH263(1, 5), 15},
      {"H.263, Q 4, L -1", mp4c_DequantH263(-1, 4), -11},
      {"H.263 escape level 0 subtracts the offset", mp4c_DequantH263(0, 4), -3},
      {"H.263, Q 31, L -2048 saturates", mp4c_DequantH263(-2048, 31), -2048},
      {"H.263, Q 31, L 2047 saturates", mp4c_DequantH263(2047, 31), 2047},
      {"H.263, Q 31, L 32 fits", mp4c_DequantH263(32, 31), 2 * 31 * 32 + 31},
      {"MPEG non-intra, W 16, Q 2, L 1: (3 x 16 x 2) >> 4", mp4c_DequantMpeg(1, 2, 16, true), 6},
      {"MPEG intra, W 17, Q 2, L -1: -((2 x 17 x 2) >> 4)", mp4c_DequantMpeg(-1, 2, 17, false), -4},
      {"MPEG saturates", mp4c_DequantMpeg(-2048, 31, 45, false), -2048},
      {"MS-MPEG4, intra and inter alike: 2QL with the offset", mp4c_DequantMsmpeg4(-3, 6), -41},
      {"MS-MPEG4 saturates", mp4c_DequantMsmpeg4(127, 31), 2047},
  };
  // In the MPEG intra case the magnitude is shifted before the sign returns: 68 >> 4 is 4, hence
  // -4, while shifting -68 would give -5. In the MS-MPEG4 case -3 at Q 6 gives -(36 + 5) = -41.
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expect) << c.name;

  // Through the decoder: one inter coefficient of 1 at position 0.
  BitWriter w;
  PutMpeg4(w, kMp4cTcoefInterCodes, 103, 0, 1, 0, 1);
  std::vector<uint8_t> keep;
  _mp4c_Info info = Reader(w, keep);
  int16_t block[64];
  ASSERT_EQ(mp4c_DecodeCoeffDeQuant_h263_mpeg4(&info, &Mp4cTables().tcoefInter, mp4c_scan_tables[0], 0, block, 5), 1);
  EXPECT_EQ(block[0], 15);
  // dcLevel holds the level as it was coded, before the quantiser made it 15.
  EXPECT_EQ(info.dcLevel, 1);
  info = Reader(w, keep);
  // The value expected here follows the non-intra rule: (3 x 16 x 2) >> 4 = 6, where the intra
  // rule would give 4.
  ASSERT_EQ(mp4c_DecodeCoeffDeQuant_mpeg(&info, &Mp4cTables().tcoefInter, mp4c_scan_tables[0], 0, block, 2), 1);
  EXPECT_EQ(block[0], 6);
}

TEST(Mp4cCoefficients, H263AndFlv1Escapes) {
  const SMp4cTables& t = Mp4cTables();
  const uint8_t* zz = mp4c_scan_tables[0];
  // Written by hand, not looked up in the list, so the escape pattern itself is checked too.
  auto escape = [](BitWriter& w) { w.Put(0x3, 7); };  // 0000 011
  struct Case {
    const char* name;
    // flvVersionPlus1 is 1 for version 0 and 2 for version 1. In version 1 a bit ahead of last
    // picks the level's width, 0 for 7 bits and 1 for 11; the other cases have no such bit.
    int kind, flvVersionPlus1;
    std::function<void(BitWriter&)> write;
    // Blocks start at 0 and hold one event, so the position equals the run that was written.
    int position, level;
  } cases[] = {
      {"H.263 8-bit level", kMp4cKindH263, 1,
       [&](BitWriter& w) { escape(w); w.PutBit(1).Put(5, 6).Put(uint32_t(-100) & 0xFF, 8); }, 5, -100},
      {"H.263 -128 then an 11-bit level", kMp4cKindH263, 1,
       [&](BitWriter& w) { escape(w); w.PutBit(1).Put(2, 6).Put(0x80, 8).Put(uint32_t(-1000) & 0x7FF, 11); }, 2, -1000},
      {"FLV1 version 0 as H.263", kMp4cKindFlv1, 1,
       [&](BitWriter& w) { escape(w); w.PutBit(1).Put(0, 6).Put(77, 8); }, 0, 77},
      {"FLV1 version 1, 7-bit level", kMp4cKindFlv1, 2,
       [&](BitWriter& w) { escape(w); w.PutBit(0).PutBit(1).Put(3, 6).Put(uint32_t(-60) & 0x7F, 7); }, 3, -60},
      {"FLV1 version 1, 11-bit level", kMp4cKindFlv1, 2,
       [&](BitWriter& w) { escape(w); w.PutBit(1).PutBit(1).Put(9, 6).Put(1000, 11); }, 9, 1000},
  };
  for (const Case& c : cases) {
    BitWriter w;
    c.write(w);
    std::vector<uint8_t> keep;
    _mp4c_Info info = Reader(w, keep);
    info.codecKind = c.kind;
    info.flvVersionPlus1 = c.flvVersionPlus1;
    int16_t block[64];
    ASSERT_EQ(mp4c_DecodeCoeffDeQuant_h263(&info, &t.tcoefInter, zz, 0, block, 1), c.position + 1) << c.name;
    // With quantiser 1 even level 1000 becomes only 2001, so saturation cannot hide a wrong level.
    EXPECT_EQ(block[zz[c.position]], mp4c_DequantH263(c.level, 1)) << c.name;
    EXPECT_EQ(info.bs.BitPosition(), int64_t(w.Bits())) << c.name;
  }
}

TEST(Mp4cCoefficients, MsMpeg4EscapesAndReconstruction) {
  const SMp4cTables& t = Mp4cTables();
  // Must be the table built from kMp4cMsRl3Codes, because put below writes its codes from that
  // list.
  const mp4c_RunLevelTable& table = *t.msInter[1];
  const uint8_t* zz = mp4c_scan_tables[0];
  auto put = [&](BitWriter& w, int value) {
    for (int i = 0; i < 169; ++i)
      if (kMp4cMsRl3Codes[i].value == value) {
        w.Put(kMp4cMsRl3Codes[i].code, kMp4cMsRl3Codes[i].length);
        return;
      }
    FAIL() << value;
  };
  // Both rounds write the same bits; only the inter flag differs, and it moves the coefficients
  // from the run escape onward by one position.
  for (bool inter : {false, true}) {
    BitWriter w;
    put(w, Pack(0, 0, 2));
    w.PutBit(0);                                                   // position 0: 2
    put(w, kMp4cVlcEscape);
    // A 1 after the escape code means a level escape, 01 a run escape and 00 the fixed form. The
    // first two are followed by a regular code and its sign bit; the fixed form carries its sign
    // in the 8-bit level.
    w.PutBit(1);                                                   // level escape
    put(w, Pack(0, 1, 1));
    w.PutBit(1);                                                   // position 2: -(1 + LMAX)
    put(w, kMp4cVlcEscape);
    w.Put(1, 2);                                                   // run escape
    put(w, Pack(0, 0, 1));
    w.PutBit(0);                                                   // run 0 + RMAX (+ 1 inter)
    put(w, kMp4cVlcEscape);
    w.Put(0, 2).PutBit(1).Put(1, 6).Put(uint32_t(-5) & 0xFF, 8);  // fixed: last, run 1, -5
    std::vector<uint8_t> keep;
    _mp4c_Info info = Reader(w, keep);
    int16_t block[64];
    const int q = 3;
    // The coefficient before it sits at position 2, so counting resumes at 3; the coded run is 0,
    // which leaves only the table's limit and the inter step to add.
    int runEscape = 3 + table.MaxRun(0, 1) + (inter ? 1 : 0);
    int end = mp4c_DecodeCoeffDeQuant_msmpeg4(&info, &table, zz, 0, block, q, inter);
    // The fixed event skips one position after the run escape and so lands at runEscape + 2; the
    // answer is one more.
    ASSERT_EQ(end, runEscape + 2 + 1) << inter;
    EXPECT_EQ(block[zz[0]], mp4c_DequantMsmpeg4(2, q));
    EXPECT_EQ(block[zz[2]], mp4c_DequantMsmpeg4(-(1 + table.MaxLevel(0, 1)), q));
    EXPECT_EQ(block[zz[runEscape]], mp4c_DequantMsmpeg4(1, q));
    EXPECT_EQ(block[zz[runEscape + 2]], mp4c_DequantMsmpeg4(-5, q));
    EXPECT_EQ(info.bs.BitPosition(), int64_t(w.Bits()));
  }
}

}  // namespace
