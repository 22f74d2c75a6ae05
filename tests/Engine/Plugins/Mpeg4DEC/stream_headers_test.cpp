// MPEG-4 stream headers on synthetic streams: every refused tool, the fields of the
// accepted ones, and the video packet and resync searches at every alignment.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cCodeTables.h"
#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cCoefficients.h"
#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cStreamHeaders.h"
#include "tests/Engine/Plugins/Mpeg4DEC/Mp4cTestBits.h"

namespace {

using mp4ctest::BitWriter;
using mp4ctest::VolSpec;

// The bytes stay beside the info because info.bs was initialised on them. Returning or moving a
// Parsed moves the vector's storage without relocating it, so the address given to Init stays
// good.
struct Parsed {
  _mp4c_Info info{};
  std::vector<uint8_t> bytes;
  int result = 0;
};

// Writes one layer and parses it from its first bit. The start code is part of what
// mp4c_Parse_VideoObjectLayer reads, unlike the VOP parser, which is called behind the code. The
// version is preset to 1 because no visual object header comes first in these bytes.
Parsed ParseVol(const VolSpec& spec) {
  Parsed p;
  BitWriter w;
  spec.Write(w);
  p.bytes = w.Data();
  p.info.visualObjectVerid = 1;
  p.info.bs.Init(p.bytes.data(), int(p.bytes.size()));
  p.result = mp4c_Parse_VideoObjectLayer(&p.info);
  return p;
}

TEST(Mp4cStreamHeaders, AcceptedVolGivesItsFields) {
  VolSpec spec;
  // Neither 170 nor 98 is a multiple of 16, so the checks below also show that the exact size is
  // kept and not rounded up to whole macroblocks.
  spec.width = 170;
  spec.height = 98;
  spec.resolution = 30000;
  spec.fixedRate = true;
  spec.fixedIncrement = 1001;
  // Code 15 is MPEG-4's extended pixel aspect ratio, where width and height follow in the stream.
  // The 12:11 expected below is what VolSpec writes when the test sets nothing else.
  spec.aspect = 15;
  spec.control = true;
  spec.vbv = true;
  spec.resyncDisable = 1;
  Parsed p = ParseVol(spec);
  ASSERT_EQ(p.result, kMp4cOk);
  EXPECT_EQ(p.info.width, 170);
  EXPECT_EQ(p.info.height, 98);
  EXPECT_EQ(p.info.timeIncrementResolution, 30000);
  EXPECT_EQ(p.info.timeIncrementBits, 15);
  EXPECT_EQ(p.info.fixedVopRate, 1);
  EXPECT_EQ(p.info.fixedVopTimeIncrement, 1001);
  EXPECT_EQ(p.info.parWidth, 12);
  EXPECT_EQ(p.info.parHeight, 11);
  EXPECT_EQ(p.info.resyncMarkerDisable, 1);
  EXPECT_EQ(p.info.quantType, 0);
  EXPECT_EQ(p.info.coeffDecode, &mp4c_DecodeCoeffDeQuant_h263_mpeg4);
  EXPECT_EQ(p.info.volVerid, 1);
  // Matching fields alone would not show that the parser stayed inside the buffer, so the reader
  // is asked as well.
  EXPECT_FALSE(p.info.bs.Overrun());

  // Version 2 layers carry the wider sprite field and quarter_sample, newpred, RRV.
  spec.verid = 2;
  p = ParseVol(spec);
  ASSERT_EQ(p.result, kMp4cOk);
  EXPECT_EQ(p.info.volVerid, 2);
}

// An increment runs from 0 to resolution - 1, so the field needs the bits of resolution - 1, and
// at least one. For 32768 the largest value is 32767, which fits 15 bits; 32769 allows 32768 and
// needs 16. Resolution 1 needs no bits by that rule and still gets one.
TEST(Mp4cStreamHeaders, TimeIncrementBitsFollowTheResolution) {
  const int cases[][2] = {{1, 1}, {2, 1}, {3, 2}, {25, 5}, {30000, 15}, {32768, 15}, {32769, 16}, {65535, 16}};
  for (const auto& c : cases) {
    VolSpec spec;
    spec.resolution = c[0];
    Parsed p = ParseVol(spec);
    ASSERT_EQ(p.result, kMp4cOk) << c[0];
    EXPECT_EQ(p.info.timeIncrementBits, c[1]) << c[0];
  }
}

TEST(Mp4cStreamHeaders, EveryUnsupportedToolRefusesTheVol) {
  // Each change is applied to a fresh default VolSpec, which the parser accepts. Some entries set
  // a second field to get the refused one into the stream: chroma needs control, the estimation
  // marker needs estimation enabled, and quarterSample, newpred and reducedResolution need a
  // version 2 layer.
  const std::pair<const char*, std::function<void(VolSpec&)>> cases[] = {
      {"not a VOL start code", [](VolSpec& s) { s.code = 0x30; }},
      {"object layer version 3", [](VolSpec& s) { s.verid = 3; }},
      {"chroma format 4:2:2", [](VolSpec& s) { s.control = true; s.chroma = 2; }},
      {"binary shape", [](VolSpec& s) { s.shape = 1; }},
      {"marker before the resolution", [](VolSpec& s) { s.markerBeforeResolution = 0; }},
      {"zero time increment resolution", [](VolSpec& s) { s.resolution = 0; }},
      {"marker after the resolution", [](VolSpec& s) { s.markerAfterResolution = 0; }},
      {"marker before the width", [](VolSpec& s) { s.markerWidth = 0; }},
      {"zero width", [](VolSpec& s) { s.width = 0; }},
      {"width above the bound", [](VolSpec& s) { s.width = kMp4cMaxDimension + 16; }},
      {"interlaced", [](VolSpec& s) { s.interlaced = 1; }},
      {"OBMC", [](VolSpec& s) { s.obmcDisable = 0; }},
      {"sprites", [](VolSpec& s) { s.sprite = 1; }},
      {"GMC in a version 2 layer", [](VolSpec& s) { s.verid = 2; s.sprite = 2; }},
      {"not 8 bit", [](VolSpec& s) { s.not8Bit = 1; }},
      {"quarter-pel", [](VolSpec& s) { s.verid = 2; s.quarterSample = 1; }},
      {"complexity estimation marker", [](VolSpec& s) { s.complexityDisable = 0; s.complexityMarker = 0; }},
      {"data partitioning", [](VolSpec& s) { s.dataPartitioned = 1; }},
      {"NEWPRED", [](VolSpec& s) { s.verid = 2; s.newpred = 1; }},
      {"reduced-resolution VOPs", [](VolSpec& s) { s.verid = 2; s.reducedResolution = 1; }},
      {"scalability", [](VolSpec& s) { s.scalability = 1; }},
  };
  for (const auto& [name, change] : cases) {
    VolSpec spec;
    change(spec);
    Parsed p = ParseVol(spec);
    EXPECT_EQ(p.result, kMp4cBadHeader) << name;
    // info starts out zeroed, so a width of 0 shows that nothing was stored before the refusal,
    // even when the refused field comes after the width in the stream.
    EXPECT_EQ(p.info.width, 0) << name << ": a refused VOL changes nothing";
  }
  // A short video header where a VOL should start.
  BitWriter w;
  // 0x20 in 22 bits is sixteen zeros followed by 100000, so the bytes begin 00 00 80 where a start
  // code would have 00 00 01.
  w.Put(0x20, 22).Put(0, 18);
  auto bytes = w.Data();
  _mp4c_Info info{};
  info.bs.Init(bytes.data(), int(bytes.size()));
  EXPECT_EQ(mp4c_Parse_VideoObjectLayer(&info), kMp4cBadHeader);
}

TEST(Mp4cStreamHeaders, QuantiserMatricesLoadInZigzagOrderAndRepeatAfterAnEarlyZero) {
  const uint8_t* zigzag = mp4c_scan_tables[kMp4cScanZigzag];
  VolSpec spec;
  spec.quantType = 1;
  spec.intraMatrix = {8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 0};  // ends after ten values
  std::vector<int> full;
  // The values run from 20 to 83. None of them is 0, so this matrix has no early end and all 64
  // are read.
  for (int i = 0; i < 64; ++i) full.push_back(20 + i);
  spec.nonIntraMatrix = full;
  Parsed p = ParseVol(spec);
  ASSERT_EQ(p.result, kMp4cOk);
  EXPECT_EQ(p.info.coeffDecode, &mp4c_DecodeCoeffDeQuant_mpeg);
  for (int i = 0; i < 64; ++i) {
    // The i-th value in the stream belongs at position zigzag[i]. The 0 at index 10 ends the list,
    // and positions 10 to 63 repeat the last value before it, 17.
    EXPECT_EQ(p.info.intraMatrix[zigzag[i]], i < 10 ? 8 + i : 17) << i;
    EXPECT_EQ(p.info.nonIntraMatrix[zigzag[i]], 20 + i) << i;
  }
  // With 0 as the first value there is no earlier one to repeat. The empty non-intra list leaves
  // that matrix out of the layer, and the default table is expected in its place; ParseVol starts
  // from a new info, so nothing carries over from the parse above.
  spec.intraMatrix = {0};
  spec.nonIntraMatrix = {};
  p = ParseVol(spec);
  ASSERT_EQ(p.result, kMp4cOk);
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(p.info.intraMatrix[i], 0) << "a matrix that starts with 0 is all 0";
    EXPECT_EQ(p.info.nonIntraMatrix[i], kMp4cDefaultNonIntraMatrix[i]);
  }
}

// Builds a whole VOP header with its four-byte start code in front. The closing stuffing ends it
// on a byte boundary, so it can be appended to other headers as bytes; callers that test the VOP
// parser alone skip the first four bytes.
std::vector<uint8_t> VopHeader(int type, int modulo, int increment, int bits, bool coded, int rounding,
                               int threshold, int quant, int fForward, int fBackward) {
  BitWriter w;
  mp4ctest::VopSpec v{type, modulo, increment, bits, coded, rounding, threshold, quant, fForward, fBackward};
  v.Write(w);
  w.Stuffing();
  return w.Data();
}

TEST(Mp4cStreamHeaders, HeaderSearchParsesEveryHeaderUpToTheVop) {
  BitWriter w;
  w.StartCode(kMp4cVisualObjectSequence).Put(0xF5, 8);
  // Version 2, priority 1 and type 1 (video), then a video signal type with four bits of format
  // and range and a 24-bit colour description. The optional parts are present so that the parser
  // has to step over them.
  w.StartCode(kMp4cVisualObject).PutBit(1).Put(2, 4).Put(1, 3).Put(1, 4).PutBit(1).Put(5, 4).PutBit(1).Put(0, 24).Stuffing();
  w.StartCode(0x00);
  VolSpec vol;
  vol.resolution = 30;
  // vol.verid is left alone; the 2 passed here agrees with the version in the visual object header
  // above, and volVerid is expected to be 2.
  vol.Write(w, 2);
  w.StartCode(kMp4cUserData).Bytes({'D', 'i', 'v', 'X', '5', '0', '3'});
  w.StartCode(0xB4).Put(0x1234, 16);  // unknown: skipped
  w.StartCode(kMp4cGroupOfVop).Put(1, 5).Put(2, 6).PutBit(1).Put(3, 6).PutBit(1).PutBit(0).Stuffing();
  // The increment is written in 5 bits because the layer's resolution of 30 allows values up to
  // 29. A width that differs from the parsed layer's would shift the fields behind it.
  auto vop = VopHeader(kMp4cPictureP, 2, 17, 5, true, 1, 3, 9, 2, 0);
  w.Bytes(vop);
  auto bytes = w.Data();

  _mp4c_Info info{};
  info.fourcc = Mp4cFourCC("XVID");
  info.bs.Init(bytes.data(), int(bytes.size()));
  // The search stops behind the VOP start code, so mp4c_Parse_VideoObjectPlane can follow directly
  // on the same reader.
  ASSERT_EQ(mp4c_Seek_VOP(&info), kMp4cOk);
  EXPECT_EQ(info.profileLevel, 0xF5);
  EXPECT_EQ(info.visualObjectVerid, 2);
  EXPECT_EQ(info.volVerid, 2);
  EXPECT_EQ(info.timeIncrementResolution, 30);
  // The DivX503 user data replaces the XVID code that was set before the search.
  EXPECT_EQ(info.fourcc, kMp4cFourCCDivXUserData);
  // The GOV time is stored in ticks of the layer's resolution: 1:02:03 is 3723 seconds, times 30
  // gives 111690. The VOL therefore has to be parsed before the GOV.
  EXPECT_EQ(info.govTime, int64_t(1 * 3600 + 2 * 60 + 3) * 30);
  EXPECT_EQ(info.closedGov, 1);
  ASSERT_EQ(mp4c_Parse_VideoObjectPlane(&info, false), kMp4cOk);
  EXPECT_EQ(info.vopCodingType, kMp4cPictureP);
  EXPECT_EQ(info.moduloTimeBase, 2);
  EXPECT_EQ(info.vopTimeIncrement, 17);
  EXPECT_EQ(info.roundingType, 1);
  EXPECT_EQ(info.intraDcVlcThr, 3);
  EXPECT_EQ(info.quant, 9);
  EXPECT_EQ(info.fcodeForward, 2);

  // Init's search wants a VOL before any VOP.
  _mp4c_Info init{};
  init.bs.Init(bytes.data(), int(bytes.size()));
  EXPECT_EQ(mp4c_ParseStreamHeaders(&init), kMp4cOk);
  EXPECT_EQ(init.timeIncrementResolution, 30);
  init = _mp4c_Info{};
  init.bs.Init(vop.data(), int(vop.size()));
  EXPECT_EQ(mp4c_ParseStreamHeaders(&init), kMp4cBadHeader);
}

TEST(Mp4cStreamHeaders, RefusedHeadersOnTheWayFailTheSearch) {
  struct Case {
    const char* name;
    std::function<void(BitWriter&)> write;
    int expect;
  } cases[] = {
      {"no VOP", [](BitWriter& w) { w.StartCode(kMp4cVisualObjectSequence).Put(1, 8); }, kMp4cBadHeader},
      {"GOV marker", [](BitWriter& w) { w.StartCode(kMp4cGroupOfVop).Put(0, 11).PutBit(0).Put(0, 8); }, kMp4cBadHeader},
      {"visual object version 3", [](BitWriter& w) { w.StartCode(kMp4cVisualObject).PutBit(1).Put(3, 4).Put(0, 8); },
       kMp4cBadHeader},
      {"still texture object", [](BitWriter& w) { w.StartCode(kMp4cVisualObject).PutBit(0).Put(2, 4).Put(0, 8); },
       kMp4cBadHeader},
      {"interlaced VOL", [](BitWriter& w) { VolSpec v; v.interlaced = 1; v.Write(w); }, kMp4cBadHeader},
  };
  for (const Case& c : cases) {
    BitWriter w;
    c.write(w);
    // A good VOP follows the refused header, so a failure comes from that header and not from a
    // missing VOP.
    w.Bytes(VopHeader(kMp4cPictureI, 0, 0, 5, true, 0, 0, 4, 0, 0));
    // This case is about the missing VOP itself, so its stream is written again without one.
    if (std::string(c.name) == "no VOP") w = BitWriter(), c.write(w);
    auto bytes = w.Data();
    _mp4c_Info info{};
    info.timeIncrementBits = 5;
    info.bs.Init(bytes.data(), int(bytes.size()));
    EXPECT_EQ(mp4c_Seek_VOP(&info), c.expect) << c.name;
  }
  // The visual object parser itself tells a non-video object apart.
  BitWriter w;
  // No start code is written because the parser is called behind it. The first bit 0 means that no
  // version follows, and type 2 is not video. The parser answers kMp4cUnsupported here, while the
  // search above reports the same object as kMp4cBadHeader.
  w.PutBit(0).Put(2, 4).Put(0, 8);
  auto bytes = w.Data();
  _mp4c_Info info{};
  info.bs.Init(bytes.data(), int(bytes.size()));
  EXPECT_EQ(mp4c_Parse_VisualObject(&info), kMp4cUnsupported);
}

TEST(Mp4cStreamHeaders, VopHeaderFieldsAndRefusals) {
  // An f_code of 0 is refused where the picture type uses it: forward for P, both directions for
  // B. The P-VOP in the header search test has a backward f_code of 0 and is accepted.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int expect;
  } cases[] = {
      {"S-VOP", VopHeader(kMp4cPictureS, 0, 0, 5, true, 0, 0, 4, 1, 1), kMp4cBadHeader},
      {"zero forward f_code", VopHeader(kMp4cPictureP, 0, 0, 5, true, 0, 0, 4, 0, 1), kMp4cBadHeader},
      {"zero backward f_code", VopHeader(kMp4cPictureB, 0, 0, 5, true, 0, 0, 4, 1, 0), kMp4cBadHeader},
      {"B-VOP", VopHeader(kMp4cPictureB, 0, 3, 5, true, 0, 2, 7, 3, 4), kMp4cOk},
  };
  for (const Case& c : cases) {
    _mp4c_Info info{};
    // These two fields normally come from a VOL. The increment width must match the 5 bits
    // VopHeader writes, and with estimation left enabled the parser would expect extra bits, as
    // the last part of this test shows.
    info.timeIncrementBits = 5;
    info.complexityEstimationDisable = 1;
    info.bs.Init(c.bytes.data(), int(c.bytes.size()));
    ASSERT_TRUE(info.bs.FSeekStartCodePtr());
    // FSeekStartCodePtr leaves the reader on the code byte behind the 00 00 01 prefix. Taking 8
    // bits puts it where the VOP parser begins.
    info.bs.GetBits(8);
    EXPECT_EQ(mp4c_Parse_VideoObjectPlane(&info, false), c.expect) << c.name;
  }
  // A VOP that is not coded ends after vop_coded and keeps quantiser and f_codes.
  auto bytes = VopHeader(kMp4cPictureP, 0, 9, 5, false, 0, 0, 0, 0, 0);
  _mp4c_Info info{};
  info.timeIncrementBits = 5;
  info.complexityEstimationDisable = 1;
  // Values that differ from the zeros given to VopHeader, so an overwrite would show.
  info.quant = 11;
  info.fcodeForward = 3;
  info.bs.Init(bytes.data() + 4, int(bytes.size()) - 4);
  ASSERT_EQ(mp4c_Parse_VideoObjectPlane(&info, false), kMp4cOk);
  EXPECT_EQ(info.vopCoded, 0);
  EXPECT_EQ(info.vopTimeIncrement, 9);
  EXPECT_EQ(info.quant, 11);
  EXPECT_EQ(info.fcodeForward, 3);
  // Peek mode stops after the type.
  info.bs.Init(bytes.data() + 4, int(bytes.size()) - 4);
  // In peek mode the return value is the picture type and not a status. The two bits of the type
  // are consumed, so a caller that wants the full header must set the reader back.
  EXPECT_EQ(mp4c_Parse_VideoObjectPlane(&info, true), kMp4cPictureP);
  EXPECT_EQ(info.bs.BitPosition(), 2);

  // Complexity estimation method 0 adds a fixed 164 bits to a P-VOP header.
  BitWriter w;
  w.Put(kMp4cPictureP, 2).PutBit(0).PutBit(1).Put(4, 5).PutBit(1).PutBit(1).PutBit(0);
  // The filler is all ones so that a wrong skip shows. Skipping 163 bits would read the threshold
  // as 110, which is 6 and not 5.
  for (int i = 0; i < 164; ++i) w.PutBit(1);
  w.Put(5, 3).Put(13, 5).Put(2, 3);
  auto ce = w.Data();
  // The reset also puts complexityEstimationDisable back to 0, which turns the estimation fields
  // on for this parse.
  info = _mp4c_Info{};
  info.timeIncrementBits = 5;
  info.bs.Init(ce.data(), int(ce.size()));
  ASSERT_EQ(mp4c_Parse_VideoObjectPlane(&info, false), kMp4cOk);
  EXPECT_EQ(info.intraDcVlcThr, 5);
  EXPECT_EQ(info.quant, 13);
  EXPECT_EQ(info.fcodeForward, 2);
}

// A context in the middle of a VOP of 176 x 144 (99 macroblocks, 7-bit numbers).
_mp4c_Info PacketContext(int type, int fForward, int fBackward) {
  _mp4c_Info info{};
  info.width = 176;
  info.height = 144;
  // The grid is computed from width and height, so those must be set first. 176 x 144 gives 11 x 9
  // macroblocks, numbered 0 to 98.
  Mp4cComputeGrid(&info);
  info.vopCodingType = type;
  info.fcodeForward = fForward;
  info.fcodeBackward = fBackward;
  info.timeIncrementBits = 5;
  return info;
}

TEST(Mp4cStreamHeaders, VideoPacketMarkerLengthsAndHeadersAtEveryAlignment) {
  struct Case {
    int type, fForward, fBackward, length;
  } cases[] = {
      {kMp4cPictureI, 1, 1, 17}, {kMp4cPictureP, 1, 1, 17}, {kMp4cPictureP, 3, 1, 19},
      {kMp4cPictureB, 1, 1, 18}, {kMp4cPictureB, 1, 3, 19}, {kMp4cPictureB, 2, 1, 18},
  };
  for (const Case& c : cases) {
    _mp4c_Info base = PacketContext(c.type, c.fForward, c.fBackward);
    // The expected lengths are 17 for I, 16 plus the forward f_code for P (3 gives 19), and 16
    // plus the larger f_code for B, but at least 18. So B with 1 and 1 gives 18, and with 1 and 3
    // gives 19.
    ASSERT_EQ(mp4c_ResyncMarkerLength(&base), c.length);
    for (int lead = 0; lead < 8; ++lead) {
      BitWriter w;
      w.Put(0x5, 3).Put(0, lead);  // macroblock data, then the packet
      // start runs from bit 3 to bit 10, which covers each position within a byte. At bit 8 the
      // data already ends on a boundary, and the stuffing is then a whole byte, 0x7F.
      size_t start = w.Bits();
      w.Stuffing().Put(1, c.length).Put(42, 7).Put(17, 5).PutBit(0);
      // A pattern right behind the header; reading it back shows that the check consumed exactly
      // the packet header.
      w.Put(0x2A5, 10);
      auto bytes = w.Data();
      _mp4c_Info info = base;
      info.bs.Init(bytes.data(), int(bytes.size()));
      info.bs.SkipBits(int64_t(start));
      ASSERT_EQ(mp4c_CheckDecodeVideoPacket(&info), 1) << c.length << " lead " << lead;
      EXPECT_EQ(info.packetMbNumber, 42);
      EXPECT_EQ(info.packetQuant, 17);
      EXPECT_EQ(info.bs.GetBits(10), 0x2A5u);

      // One zero more or less in the marker is no packet, and nothing is consumed.
      for (int wrong : {c.length - 1, c.length + 1}) {
        BitWriter x;
        x.Put(0x5, 3).Put(0, lead);
        x.Stuffing().Put(1, wrong).Put(42, 7).Put(17, 5).PutBit(0);
        auto other = x.Data();
        info = base;
        info.bs.Init(other.data(), int(other.size()));
        info.bs.SkipBits(int64_t(start));
        EXPECT_EQ(mp4c_CheckDecodeVideoPacket(&info), 0) << c.length << " as " << wrong;
        // The decoder may call the check between macroblocks, so an answer of 0 must leave the
        // reader on the macroblock data.
        EXPECT_EQ(info.bs.BitPosition(), int64_t(start));
      }
    }
  }
}

TEST(Mp4cStreamHeaders, VideoPacketHeaderExtensionAndRefusals) {
  _mp4c_Info base = PacketContext(kMp4cPictureB, 1, 1);
  BitWriter w;
  w.Stuffing().Put(1, 18).Put(98, 7).Put(6, 5).PutBit(1);
  // The header extension: one whole second (1, 0), a marker, increment 7, a marker, type 2 for B,
  // threshold 0, then f_codes 4 and 2. These replace the 1 and 1 of the context.
  w.PutBit(1).PutBit(0).PutBit(1).Put(7, 5).PutBit(1).Put(2, 2).Put(0, 3).Put(4, 3).Put(2, 3);
  auto bytes = w.Data();
  _mp4c_Info info = base;
  info.bs.Init(bytes.data(), int(bytes.size()));
  ASSERT_EQ(mp4c_CheckDecodeVideoPacket(&info), 1);
  EXPECT_EQ(info.packetMbNumber, 98);
  EXPECT_EQ(info.fcodeForward, 4);
  EXPECT_EQ(info.fcodeBackward, 2);

  // Here the marker matches and the content is bad, so the answer is kMp4cBadHeader and not the 0
  // that means no packet. 99 is the first number past the last macroblock, 98.
  struct Case {
    const char* name;
    int mb;
    int fForward;
  } refusals[] = {{"macroblock number past the picture", 99, 1}, {"zero f_code", 3, 0}};
  for (const Case& c : refusals) {
    BitWriter x;
    x.Stuffing().Put(1, 18).Put(uint32_t(c.mb), 7).Put(6, 5).PutBit(1);
    x.PutBit(0).PutBit(1).Put(7, 5).PutBit(1).Put(2, 2).Put(0, 3).Put(uint32_t(c.fForward), 3).Put(1, 3);
    auto other = x.Data();
    info = base;
    info.bs.Init(other.data(), int(other.size()));
    EXPECT_EQ(mp4c_CheckDecodeVideoPacket(&info), kMp4cBadHeader) << c.name;
  }
  // A 1 bit where the stuffing should start: no packet.
  BitWriter y;
  y.PutBit(1).Put(0x7F, 7).Put(1, 18);
  auto one = y.Data();
  info = base;
  info.bs.Init(one.data(), int(one.size()));
  EXPECT_EQ(mp4c_CheckDecodeVideoPacket(&info), 0);
}

TEST(Mp4cStreamHeaders, ResyncSearchStandsOnTheStuffingAtAnyAlignment) {
  for (int type : {kMp4cPictureI, kMp4cPictureP, kMp4cPictureB}) {
    _mp4c_Info base = PacketContext(type, 1, 1);
    const int length = mp4c_ResyncMarkerLength(&base);
    for (int lead = 0; lead < 16; ++lead) {
      BitWriter w;
      // lead / 2 adds 0 to 7 zeros, so the stuffing starts at bit 17 to 24 and meets each
      // alignment. The closing 11 keeps the inserted zeros apart from the stuffing's own 0.
      w.Put(0x1B, 5).Put(0x3FF, 10).Put(0, lead / 2).Put(0x3, 2);  // damaged data
      size_t stuffing = w.Bits();
      // The 32 ones at the end keep enough bytes behind the marker, since the search gives up when
      // fewer than seven are left.
      w.Stuffing().Put(1, length).Put(5, 7).Put(9, 5).PutBit(0).Put(0xFFFF, 16).Put(0xFFFF, 16);
      auto bytes = w.Data();
      _mp4c_Info info = base;
      info.bs.Init(bytes.data(), int(bytes.size()));
      info.bs.SkipBits(3);
      ASSERT_EQ(FSeekResyncMarker(&info), 1) << length << " lead " << lead;
      // The search stops on the stuffing and not on the marker, because
      // mp4c_CheckDecodeVideoPacket expects to read the stuffing first.
      EXPECT_EQ(info.bs.BitPosition(), int64_t(stuffing));
      ASSERT_EQ(mp4c_CheckDecodeVideoPacket(&info), 1);
      EXPECT_EQ(info.packetMbNumber, 5);
    }
  }
  // A 0xFF byte in front of the marker is read as the stuffing 0x7F.
  _mp4c_Info base = PacketContext(kMp4cPictureB, 1, 1);
  // 00 00 40 holds 17 zeros and a 1, the 18-bit marker of a B-VOP with both f_codes 1.
  std::vector<uint8_t> bytes = {0x12, 0xFF, 0x00, 0x00, 0x40, 0x05 << 1, 0x48, 0xFF, 0xFF, 0xFF, 0xFF};
  _mp4c_Info info = base;
  info.bs.Init(bytes.data(), int(bytes.size()));
  ASSERT_EQ(FSeekResyncMarker(&info), 1);
  EXPECT_EQ(info.bs.BitPosition(), 8);
  EXPECT_EQ(info.bs.ShowBits(8), 0x7Fu);
  // The reader shows 0x7F while the caller's buffer keeps its 0xFF. The packet check needs that
  // changed view, since by itself it takes a leading 1 bit for no packet.
  EXPECT_EQ(bytes[1], 0xFF);
  ASSERT_EQ(mp4c_CheckDecodeVideoPacket(&info), 1);

  // A start code ends the search, and so does a tail of fewer than seven bytes.
  std::vector<uint8_t> start = {0x12, 0x34, 0x00, 0x00, 0x01, 0xB6, 0x7F, 0x00, 0x00, 0x80, 0, 0, 0, 0};
  info = base;
  info.bs.Init(start.data(), int(start.size()));
  EXPECT_EQ(FSeekResyncMarker(&info), 0);
  // 0x7F 00 00 40 is stuffing and a full 18-bit marker, so the length of six bytes is what makes
  // the search answer 0.
  std::vector<uint8_t> tail = {0x12, 0x7F, 0x00, 0x00, 0x40, 0x05};
  info = base;
  info.bs.Init(tail.data(), int(tail.size()));
  EXPECT_EQ(FSeekResyncMarker(&info), 0);
}

}  // namespace
