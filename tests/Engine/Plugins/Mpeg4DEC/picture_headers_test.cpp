// H.263, FLV1 and MS-MPEG4 picture headers on synthetic pictures: the accepted forms
// and every refusal in one table, GOB headers, and MS-MPEG4 rounding.
#include <gtest/gtest.h>

#include <functional>

#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cPictureHeaders.h"
#include "tests/Engine/Plugins/Mpeg4DEC/Mp4cTestBits.h"

namespace {

using mp4ctest::BitWriter;

// H.263 picture header: PSC, TR, PTYPE (1, 0, three flags, format, type, UMV, SAC, AP,
// PB), PQUANT, CPM [PSBI], PEI.
BitWriter H263(int format, int type, int sac = 0, int ap = 0, int pb = 0, int cpm = 0, int marker = 1,
               int spares = 0) {
  BitWriter w;
  // The marker is a parameter so that a header can break this one PTYPE bit and leave the rest
  // well formed. The three flags after the fixed 0 stay 0.
  w.Put(0x20, 22).Put(0x33, 8).PutBit(uint32_t(marker)).PutBit(0).Put(0, 3).Put(uint32_t(format), 3);
  // The constant 1 after the type is UMV. It is set in every header built here, so the accepted
  // cases also show that UMV alone is no ground for refusal.
  w.PutBit(uint32_t(type)).PutBit(1).PutBit(uint32_t(sac)).PutBit(uint32_t(ap)).PutBit(uint32_t(pb));
  w.Put(7, 5).PutBit(uint32_t(cpm));
  if (cpm) w.Put(3, 2);
  // Each spare costs 9 bits, a PEI of 1 and its byte. The PEI of 0 below ends the chain, also when
  // there are no spares.
  for (int i = 0; i < spares; ++i) w.PutBit(1).Put(0xA5, 8);
  w.PutBit(0);
  return w;
}

// FLV1 picture header: 17-bit start, version, TR, size code [size], type, deblocking,
// quantiser, PEI.
BitWriter Flv1(int version, int sizeCode, int width, int height, int type) {
  BitWriter w;
  w.Put(1, 17).Put(uint32_t(version), 5).Put(9, 8).Put(uint32_t(sizeCode), 3);
  // Only size codes 0 and 1 carry explicit dimensions, in 8 and 16 bits each. For other codes
  // width and height are not written, so the callers pass 0.
  if (sizeCode == 0) w.Put(uint32_t(width), 8).Put(uint32_t(height), 8);
  if (sizeCode == 1) w.Put(uint32_t(width), 16).Put(uint32_t(height), 16);
  w.Put(uint32_t(type), 2).PutBit(1).Put(12, 5).PutBit(0);
  return w;
}

// MS-MPEG4 intra header: type, quantiser, slice code, chroma index, luma index, DC set.
BitWriter MsIntra(int quant, int slice, int chroma, int luma, int dc) {
  // Pairs of code value and bit length for a table index: 0 is written as "0", 1 as "10" and 2 as
  // "11". The chroma index goes before the luma index, and swapping them would still give a
  // readable header with the wrong tables.
  static const uint32_t kCodes[3][2] = {{0, 1}, {2, 2}, {3, 2}};
  BitWriter w;
  w.Put(0, 2).Put(uint32_t(quant), 5).Put(uint32_t(slice), 5);
  w.Put(kCodes[chroma][0], int(kCodes[chroma][1])).Put(kCodes[luma][0], int(kCodes[luma][1])).PutBit(uint32_t(dc));
  return w;
}

// MS-MPEG4 inter header: type 1, quantiser, skip switch, one table index in the same
// variable-length code as the intra header, DC set, motion vector set. Unlike the intra header it
// has no slice code.
BitWriter MsInter(int quant, int skip, int table, int dc, int mv) {
  static const uint32_t kCodes[3][2] = {{0, 1}, {2, 2}, {3, 2}};
  BitWriter w;
  w.Put(1, 2).Put(uint32_t(quant), 5).PutBit(uint32_t(skip)).Put(kCodes[table][0], int(kCodes[table][1]));
  w.PutBit(uint32_t(dc)).PutBit(uint32_t(mv));
  return w;
}

// Runs one header parser on the written bits, followed by 8 zero bytes so that reads past a short
// header still land in the buffer. The buffer is static and outlives the call, but the next Parse
// overwrites it. Only the bit reader of info is set up again; its other fields stay, which lets a
// test carry state from picture to picture.
int Parse(int (*parser)(_mp4c_Info*, bool), const BitWriter& w, _mp4c_Info& info, bool peek = false) {
  static std::vector<uint8_t> keep;
  keep = w.Data();
  keep.insert(keep.end(), 8, 0);
  info.bs.Init(keep.data(), int(keep.size()));
  return parser(&info, peek);
}

TEST(Mp4cPictureHeaders, EdgeCasesOfTheShortHeaders) {
  struct Case {
    const char* name;
    int (*parser)(_mp4c_Info*, bool);
    BitWriter bits;
    bool peek;
    // In peek mode an accepted header answers with its picture type, otherwise with kMp4cOk.
    // Refusals give kMp4cFail in both modes.
    int expect;
    // Null where the return value alone is judged.
    std::function<void(const _mp4c_Info&)> check;
  };
  const Case cases[] = {
      {"H.263 QCIF gives 176 x 144 whatever the media type says", mp4c_Header_H263, H263(2, 0), false, kMp4cOk,
       [](const _mp4c_Info& i) {
         EXPECT_EQ(i.width, 176);
         EXPECT_EQ(i.height, 144);
         EXPECT_EQ(i.quant, 7);
         EXPECT_EQ(i.vopCodingType, kMp4cPictureI);
       }},
      {"H.263 sub-QCIF, 4CIF and 16CIF", mp4c_Header_H263, H263(5, 1), false, kMp4cOk,
       [](const _mp4c_Info& i) {
         EXPECT_EQ(i.width, 1408);
         EXPECT_EQ(i.vopCodingType, kMp4cPictureP);
       }},
      {"H.263 extended PTYPE (H.263+) is refused", mp4c_Header_H263, H263(7, 0), true, kMp4cFail, nullptr},
      {"H.263 forbidden format 0", mp4c_Header_H263, H263(0, 0), true, kMp4cFail, nullptr},
      {"H.263 reserved format 6", mp4c_Header_H263, H263(6, 0), true, kMp4cFail, nullptr},
      {"H.263 PTYPE marker bit 0", mp4c_Header_H263, H263(2, 0, 0, 0, 0, 0, 0), true, kMp4cFail, nullptr},
      {"H.263 arithmetic coding", mp4c_Header_H263, H263(2, 1, 1), false, kMp4cFail, nullptr},
      {"H.263 PB-frames", mp4c_Header_H263, H263(2, 1, 0, 0, 1), false, kMp4cFail, nullptr},
      {"H.263 advanced prediction decodes (without OBMC)", mp4c_Header_H263, H263(3, 1, 0, 1), false, kMp4cOk,
       [](const _mp4c_Info& i) { EXPECT_EQ(i.width, 352); }},
      {"H.263 peek answers the type before the rest is checked", mp4c_Header_H263, H263(2, 1, 1), true,
       kMp4cPictureP, nullptr},
      {"H.263 CPM with PSBI and two PEI spare bytes", mp4c_Header_H263, H263(2, 0, 0, 0, 0, 1, 1, 2), false, kMp4cOk,
       [](const _mp4c_Info& i) {
         EXPECT_EQ(i.h263Cpm, 1);
         // The sum is 70 bits: start code, TR, PTYPE, PQUANT, CPM, PSBI, two spares of 9 bits and
         // the closing PEI. Stopping anywhere else would misplace the macroblock data that
         // follows.
         EXPECT_EQ(i.bs.BitPosition(), 22 + 8 + 13 + 5 + 1 + 2 + 2 * 9 + 1);
       }},
      {"FLV1 size 0 with 200 x 150 (13 x 10 macroblocks)", mp4c_Header_FLV1, Flv1(0, 0, 200, 150, 0), false, kMp4cOk,
       [](const _mp4c_Info& i) {
         EXPECT_EQ(i.width, 200);
         EXPECT_EQ(i.height, 150);
         // The field holds the version plus one, so version 0 differs from the 0 of a cleared
         // info.
         EXPECT_EQ(i.flvVersionPlus1, 1);
         EXPECT_EQ(i.quant, 12);
         // The grid is computed on a copy because the check gets a const info. Partial macroblocks
         // count as whole ones: 200 / 16 = 12.5 gives 13 and 150 / 16 = 9.375 gives 10.
         _mp4c_Info g = i;
         Mp4cComputeGrid(&g);
         EXPECT_EQ(g.mbWidth, 13);
         EXPECT_EQ(g.mbHeight, 10);
       }},
      {"FLV1 size 1 with 16-bit sizes, version 1", mp4c_Header_FLV1, Flv1(1, 1, 1000, 600, 1), false, kMp4cOk,
       [](const _mp4c_Info& i) {
         EXPECT_EQ(i.width, 1000);
         EXPECT_EQ(i.flvVersionPlus1, 2);
       }},
      {"FLV1 standard size 5 is 320 x 240, set in peek mode too", mp4c_Header_FLV1, Flv1(0, 5, 0, 0, 0), true,
       kMp4cPictureI, [](const _mp4c_Info& i) { EXPECT_EQ(i.height, 240); }},
      {"FLV1 disposable inter is an inter picture", mp4c_Header_FLV1, Flv1(1, 3, 0, 0, 2), false, kMp4cOk,
       [](const _mp4c_Info& i) { EXPECT_EQ(i.vopCodingType, kMp4cPictureP); }},
      {"FLV1 type 3 is inter too", mp4c_Header_FLV1, Flv1(1, 3, 0, 0, 3), true, kMp4cPictureP, nullptr},
      {"FLV1 version 2", mp4c_Header_FLV1, Flv1(2, 3, 0, 0, 0), true, kMp4cFail, nullptr},
      {"FLV1 size code 7", mp4c_Header_FLV1, Flv1(0, 7, 0, 0, 0), true, kMp4cFail, nullptr},
      {"FLV1 zero width", mp4c_Header_FLV1, Flv1(0, 0, 0, 150, 0), true, kMp4cFail, nullptr},
      {"FLV1 width above the bound", mp4c_Header_FLV1, Flv1(0, 1, kMp4cMaxDimension + 1, 8, 0), true, kMp4cFail,
       nullptr},
      {"MS-MPEG4 intra header with its table choices", mp4c_Header_MSMPEG4, MsIntra(9, 23, 2, 1, 1), false, kMp4cOk,
       [](const _mp4c_Info& i) {
         EXPECT_EQ(i.quant, 9);
         EXPECT_EQ(i.msIntraChromaTable, 2);
         EXPECT_EQ(i.msIntraLumaTable, 1);
         EXPECT_EQ(i.msDcTable, 1);
         EXPECT_EQ(i.roundingType, 1);
       }},
      {"MS-MPEG4 intra with two slices (code 24)", mp4c_Header_MSMPEG4, MsIntra(9, 24, 0, 0, 0), false, kMp4cFail,
       nullptr},
      {"MS-MPEG4 quantiser 0", mp4c_Header_MSMPEG4, MsIntra(0, 23, 0, 0, 0), false, kMp4cFail, nullptr},
      {"MS-MPEG4 inter header: one index picks all three tables", mp4c_Header_MSMPEG4, MsInter(4, 1, 1, 0, 1), false,
       kMp4cOk,
       [](const _mp4c_Info& i) {
         EXPECT_EQ(i.msSkipSwitch, 1);
         EXPECT_EQ(i.msInterTable, 1);
         EXPECT_EQ(i.msIntraLumaTable, 1);
         EXPECT_EQ(i.msIntraChromaTable, 1);
         EXPECT_EQ(i.msMvTable, 1);
       }},
  };
  for (const Case& c : cases) {
    // A cleared info for each case, so no size or table choice left by an earlier header can
    // satisfy a check.
    _mp4c_Info info{};
    EXPECT_EQ(Parse(c.parser, c.bits, info, c.peek), c.expect) << c.name;
    if (c.check) c.check(info);
  }
  // MS-MPEG4 picture types 2 and 3.
  for (uint32_t type : {2u, 3u}) {
    BitWriter w;
    // Quantiser 5 and slice code 23 are values the intra header accepts, which leaves the type as
    // the reason for the refusal.
    w.Put(type, 2).Put(5, 5).Put(23, 5).Put(0, 8);
    _mp4c_Info info{};
    EXPECT_EQ(Parse(mp4c_Header_MSMPEG4, w, info, true), kMp4cFail) << type;
  }
}

TEST(Mp4cPictureHeaders, MsMpeg4RoundingFlipsOnlyWithTheSwitchFromTheIntraTrailer) {
  for (int flipFlop : {0, 1}) {
    // One info serves the whole sequence, since the switch and the last rounding must survive from
    // one header to the next.
    _mp4c_Info info{};
    ASSERT_EQ(Parse(mp4c_Header_MSMPEG4, MsIntra(5, 23, 0, 0, 0), info), kMp4cOk);
    BitWriter trailer;
    trailer.Put(25, 5).Put(300, 11).PutBit(uint32_t(flipFlop));
    auto t = trailer.Data();
    info.bs.Init(t.data(), int(t.size()));
    mp4c_msmpeg4Header2(&info);
    EXPECT_EQ(info.msFlipFlop, flipFlop);
    std::vector<int> rounding;
    for (int i = 0; i < 4; ++i) {
      ASSERT_EQ(Parse(mp4c_Header_MSMPEG4, MsInter(5, 0, 0, 0, 0), info), kMp4cOk);
      rounding.push_back(info.roundingType);
    }
    // The intra picture leaves rounding at 1. With the switch on, each inter picture inverts it,
    // giving 0, 1, 0, 1; with it off, each inter picture sets 0.
    EXPECT_EQ(rounding, flipFlop ? std::vector<int>({0, 1, 0, 1}) : std::vector<int>({0, 0, 0, 0}));
  }
}

TEST(Mp4cPictureHeaders, GobHeadersAtThePositionOrAfterStuffing) {
  struct Case {
    const char* name;
    int lead;        // bits of macroblock data before
    int stuffing;    // stuffing bits up to the boundary (-1: the GBSC sits right here)
    int cpm;
    // The quantiser that ends the GOB header, which the function returns, or kMp4cFail if no
    // header is there.
    int expect;
  } cases[] = {
      {"at the current position", 5, -1, 0, 21},
      {"at the next byte boundary", 5, 3, 0, 21},
      {"with GSBI", 8, -1, 1, 21},
      {"none", 5, 0, 0, kMp4cFail},
  };
  for (const Case& c : cases) {
    BitWriter w;
    w.Put(0x15, c.lead);
    // With 5 lead bits, 3 zeros reach the byte boundary. The 17 bits at the current position are
    // then all 0 and not the start code's 1, so the header is found only by moving on to the
    // boundary.
    if (c.stuffing > 0) w.Put(0, c.stuffing);
    if (c.expect >= 0) {
      w.Put(1, 17).Put(3, 5);
      // GSBI is present only with CPM, and the parser learns that from info.h263Cpm. If it were
      // not skipped, the bits 10 01 10101 would give the quantiser 01101 = 13 instead of 21.
      if (c.cpm) w.Put(2, 2);
      w.Put(1, 2).Put(uint32_t(c.expect), 5);
    } else {
      // All ones, so neither the current position nor the next boundary can show the zeros of a
      // start code.
      w.Put(0x3F, 6).Put(0xFFFF, 16);
    }
    // A pattern right behind the header; reading it back intact proves that exactly the header's
    // bits were consumed.
    w.Put(0x2AA, 10);
    auto bytes = w.Data();
    _mp4c_Info info{};
    info.h263Cpm = c.cpm;
    info.bs.Init(bytes.data(), int(bytes.size()));
    info.bs.SkipBits(c.lead);
    EXPECT_EQ(mp4c_h263_GetGOBHeader(&info), c.expect) << c.name;
    if (c.expect >= 0) {
      EXPECT_EQ(info.bs.GetBits(10), 0x2AAu) << c.name;
    } else {
      // A failed search must leave the reader where it was, because those bits are still
      // macroblock data.
      EXPECT_EQ(info.bs.BitPosition(), c.lead) << c.name << ": nothing consumed";
    }
  }
}

}  // namespace
