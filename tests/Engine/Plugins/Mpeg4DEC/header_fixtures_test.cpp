// The headers of every picture of the ffmpeg-made fixtures, against what libavcodec's
// decoders report for the same packets (size, time base, VOP type, quantiser, f_codes,
// time increment, rounding, resync markers, MS-MPEG4 table choices).
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cPictureHeaders.h"
#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cStreamHeaders.h"
#include "tests/support/AvTestKit.h"
#include "tests/support/CodecFixtures.h"

namespace {

using velmora::test::AvDecodeResult;
using velmora::test::AvLogField;
using velmora::test::AvVideoTrack;

// Reads only the first run of digits: leading non-digits are skipped and the first non-digit after
// a digit ends the scan, so "2,1" gives 2. A sign is dropped. Text without digits, such as an
// absent log field, gives -1.
int Number(const std::string& text) {
  std::string digits;
  for (char c : text)
    if (isdigit(static_cast<unsigned char>(c))) digits += c; else if (!digits.empty()) break;
  return digits.empty() ? -1 : std::stoi(digits);
}

// The log line of a packet that carries the picture header fields ("qp:", "qscale:").
std::string HeaderLine(const std::vector<std::string>& lines, const char* key) {
  // The last matching line wins when several lines of a packet carry the key. The result is empty
  // when none does, which callers take as "nothing logged for this packet".
  std::string found;
  for (const std::string& l : lines)
    if (!AvLogField(l, key).empty()) found = l;
  return found;
}

// One stream twice over: the raw packets that our parsers read, and what libavcodec made of the
// same packets. av.logPerPacket is indexed like track.packets.
struct Fixture {
  AvVideoTrack track;
  AvDecodeResult av;
};

// True only when the file was found, read and decoded and holds at least one packet, so a caller
// that asserts on it may use packets[0] without a further check.
bool Load(const std::string& name, Fixture* f) {
  std::string path = velmora::test::CodecFixturePath(name);
  return !path.empty() && velmora::test::AvReadVideoTrack(path, &f->track) &&
         velmora::test::AvDecodeTrack(f->track, &f->av) && !f->track.packets.empty();
}

class Mpeg4Fixture : public ::testing::TestWithParam<const char*> {};

// The stream headers are parsed once, then one context goes through the packets in decoding order,
// as each VOP header depends on fields that the stream headers set, such as the width of the time
// increment.
TEST_P(Mpeg4Fixture, EveryVopHeaderMatchesLibavcodec) {
  Fixture f;
  ASSERT_TRUE(Load(GetParam(), &f));
  _mp4c_Info info{};
  info.fourcc = Mp4cFourCC("XVID");
  info.codecKind = kMp4cKindMpeg4;
  info.visualObjectVerid = 1;
  // The stream headers come from the container's extradata if there is any, else from the start of
  // the first packet. That packet is parsed again as a VOP in the loop, from its first byte.
  const std::vector<uint8_t>& first = f.track.extradata.empty() ? f.track.packets[0].data : f.track.extradata;
  info.bs.Init(first.data(), int(first.size()));
  ASSERT_EQ(mp4c_ParseStreamHeaders(&info), kMp4cOk);
  Mp4cComputeGrid(&info);
  EXPECT_EQ(info.width, f.av.codedWidth);
  EXPECT_EQ(info.height, f.av.codedHeight);

  // Counts only the VOPs whose fields were compared; the check after the loop needs it to show
  // that the log was really matched.
  int vops = 0, packetsSeen = 0;
  for (size_t i = 0; i < f.track.packets.size(); ++i) {
    const std::vector<uint8_t>& data = f.track.packets[i].data;
    std::string line = HeaderLine(f.av.logPerPacket[i], "qp");
    for (const std::string& l : f.av.logPerPacket[i])
      if (!AvLogField(l, "tincrbits").empty()) {
        EXPECT_EQ(Number(AvLogField(l, "tincrbits")), info.timeIncrementBits);
        // Skips the five characters of "tb 1/", since Number would otherwise stop at the
        // numerator: "tb 1/25" must give 25, not 1.
        EXPECT_EQ(Number(l.substr(l.find("tb 1/") + 5)), info.timeIncrementResolution);
      }
    // Peek on a copy first: it must not change the context.
    _mp4c_Info peek = info;
    peek.bs.Init(data.data(), int(data.size()));
    ASSERT_EQ(mp4c_Seek_VOP(&peek), kMp4cOk) << "packet " << i;
    // The peek returns the picture type itself, whereas the full parse returns a status and leaves
    // the type in vopCodingType.
    int peekType = mp4c_Parse_VideoObjectPlane(&peek, true);

    info.bs.Init(data.data(), int(data.size()));
    ASSERT_EQ(mp4c_Seek_VOP(&info), kMp4cOk) << "packet " << i;
    ASSERT_EQ(mp4c_Parse_VideoObjectPlane(&info, false), kMp4cOk) << "packet " << i;
    EXPECT_EQ(peekType, info.vopCodingType);
    // Packets without a logged header and not-coded VOPs have no fields to compare. Their seek,
    // parse and peeked type have already been checked above.
    if (line.empty() || !info.vopCoded) continue;
    ++vops;
    const std::string type = "IPB";
    // Indexed by vopCodingType: 0 is I, 1 is P, 2 is B. The log shows the letter between two
    // spaces, hence typeAt + 1 below.
    size_t typeAt = line.find(" I ") != std::string::npos ? line.find(" I ")
                    : line.find(" P ") != std::string::npos ? line.find(" P ") : line.find(" B ");
    ASSERT_NE(typeAt, std::string::npos) << line;
    EXPECT_EQ(type[size_t(info.vopCodingType)], line[typeAt + 1]) << "packet " << i;
    EXPECT_EQ(info.quant, Number(AvLogField(line, "qp"))) << "packet " << i;
    // Holds both f_codes with a comma between them. For "2,1" Number stops at the comma and gives
    // the forward code 2; the text after the comma gives the backward code 1.
    std::string fc = AvLogField(line, "fc");
    if (info.vopCodingType != kMp4cPictureI) {
      EXPECT_EQ(info.fcodeForward, Number(fc)) << "packet " << i;
    }
    if (info.vopCodingType == kMp4cPictureB) {
      EXPECT_EQ(info.fcodeBackward, Number(fc.substr(fc.find(',') + 1))) << "packet " << i;
    }
    EXPECT_EQ(info.vopTimeIncrement, Number(AvLogField(line, "tincr"))) << "packet " << i;
    // The log's "rnd" is 1 - vop_rounding_type (it shows 1 on every I-VOP, where the
    // rounding type is 0).
    if (info.vopCodingType == kMp4cPictureP) {
      // A logged 0 therefore expects a rounding type of 1, and a logged 1 expects 0.
      EXPECT_EQ(info.roundingType, 1 - Number(AvLogField(line, "rnd"))) << "packet " << i;
    } else {
      EXPECT_EQ(Number(AvLogField(line, "rnd")), 1);
    }
    // The two flags have opposite senses: the log says that markers are in use, the header field
    // that they are disabled.
    EXPECT_EQ(info.resyncMarkerDisable, Number(AvLogField(line, "resync")) ? 0 : 1);
    // The header holds an index from 0 to 7, while the log prints the quantiser threshold it
    // selects: index 1 is logged as 13, index 7 as 0.
    static const int kThresholds[8] = {99, 13, 15, 17, 19, 21, 23, 0};
    EXPECT_EQ(kThresholds[info.intraDcVlcThr], Number(AvLogField(line, "dc")));

    // Video packets: every resync marker of the picture starts a packet header with a
    // later macroblock number and the picture's (constant) quantiser.
    if (!info.resyncMarkerDisable) {
      // Starts at 0 because the picture's first packet has no resync marker; its macroblocks
      // follow the VOP header directly. The first marker found must thus already name a macroblock
      // above 0.
      int lastMb = 0, packets = 0;
      // The search goes on from where the full parse left the bit reader, so this loop has to come
      // after it and work on info, not on peek.
      while (FSeekResyncMarker(&info) == 1) {
        ASSERT_EQ(mp4c_CheckDecodeVideoPacket(&info), 1) << "packet " << i;
        EXPECT_GT(info.packetMbNumber, lastMb);
        EXPECT_LT(info.packetMbNumber, info.mbCount);
        EXPECT_EQ(info.packetQuant, info.quant);
        lastMb = info.packetMbNumber;
        ++packets;
      }
      if (info.vopCodingType == kMp4cPictureI) {
        // Asked of I-VOPs only: each must hold at least two markers, that is three video packets.
        // P- and B-VOPs may have fewer, or none.
        EXPECT_GT(packets, 1) << "packet " << i;
      }
      packetsSeen += packets;
    }
  }
  // Without this lower bound the test would pass with nothing compared if the log lines were
  // missing or had changed their form.
  EXPECT_GE(vops, 6);
  // For the fixtures named after resync markers, proves that the marker loop above really ran.
  if (std::string(GetParam()).find("resync") != std::string::npos) {
    EXPECT_GT(packetsSeen, 4);
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Mpeg4Fixture,
                         ::testing::Values("mpeg4_xvid.avi", "mpeg4_xvid_bf.avi", "mpeg4_dx50_bf.avi",
                                           "mpeg4_xvid_mv4.avi", "mpeg4_xvid_mpegquant.avi", "mpeg4_xvid_matrix.avi",
                                           "mpeg4_xvid_odd.avi", "mpeg4_mp4v_bf.m4v", "mpeg4_resync.m4v",
                                           "mpeg4_resync_fcode.m4v"),
                         [](const auto& info) {
                           // GoogleTest accepts only letters, digits and underscores in a
                           // parameter name, so "mpeg4_xvid.avi" becomes "mpeg4_xvid_avi".
                           std::string n = info.param;
                           for (char& c : n) if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

TEST(Mpeg4FixtureHeaders, QuantiserMatricesAreTheEncodersAndInterlacingIsRefused) {
  Fixture f;
  ASSERT_TRUE(Load("mpeg4_xvid_matrix.avi", &f));
  _mp4c_Info info{};
  info.visualObjectVerid = 1;
  const auto& first = f.track.extradata.empty() ? f.track.packets[0].data : f.track.extradata;
  info.bs.Init(first.data(), int(first.size()));
  ASSERT_EQ(mp4c_ParseStreamHeaders(&info), kMp4cOk);
  EXPECT_EQ(info.quantType, 1);
  const int intraRow[8] = {8, 16, 19, 22, 26, 27, 29, 34};  // what the fixture script gave ffmpeg
  for (int i = 0; i < 64; ++i) {
    // The same eight values repeat through the matrix, so entry 9 is intraRow[1], 16. The
    // non-intra entries cycle through 16 to 22, so entry 7 is 16 again.
    EXPECT_EQ(info.intraMatrix[i], intraRow[i % 8]) << i;
    EXPECT_EQ(info.nonIntraMatrix[i], 16 + i % 7) << i;
  }
  Fixture d;
  ASSERT_TRUE(Load("mpeg4_xvid_mpegquant.avi", &d));
  // A cleared context, so that no matrix of the first stream can pass for one of the second.
  info = _mp4c_Info{};
  info.visualObjectVerid = 1;
  const auto& dfirst = d.track.extradata.empty() ? d.track.packets[0].data : d.track.extradata;
  info.bs.Init(dfirst.data(), int(dfirst.size()));
  ASSERT_EQ(mp4c_ParseStreamHeaders(&info), kMp4cOk);
  EXPECT_EQ(info.quantType, 1);
  // Tells the default matrix from the custom one above, whose entry 1 is 16.
  EXPECT_EQ(info.intraMatrix[1], 17);
  EXPECT_EQ(info.nonIntraMatrix[0], 16);

  Fixture il;
  ASSERT_TRUE(Load("mpeg4_interlaced.m4v", &il));
  info = _mp4c_Info{};
  info.bs.Init(il.track.packets[0].data.data(), int(il.track.packets[0].data.size()));
  // The refusal comes from the stream headers already, before any VOP is looked at.
  EXPECT_EQ(mp4c_ParseStreamHeaders(&info), kMp4cBadHeader);
}

// The parameter is the file name and the width its picture format must have.
class H263Fixture : public ::testing::TestWithParam<std::pair<const char*, int>> {};

TEST_P(H263Fixture, EveryPictureHeaderMatchesLibavcodec) {
  Fixture f;
  ASSERT_TRUE(Load(GetParam().first, &f));
  _mp4c_Info info{};
  info.codecKind = kMp4cKindH263;
  int intra = 0;
  for (size_t i = 0; i < f.track.packets.size(); ++i) {
    const auto& data = f.track.packets[i].data;
    info.bs.Init(data.data(), int(data.size()));
    // Unlike the MPEG-4 test, this peeks on the live context. The reader is then set back to the
    // start of the packet, because the full parse has to read the same header again.
    int peek = mp4c_Header_H263(&info, true);
    info.bs.Init(data.data(), int(data.size()));
    ASSERT_EQ(mp4c_Header_H263(&info, false), kMp4cOk) << "packet " << i;
    EXPECT_EQ(peek, info.vopCodingType);
    EXPECT_EQ(info.width, f.av.codedWidth);
    EXPECT_EQ(info.height, f.av.codedHeight);
    // Checked against a fixed number too, so a fixture of the wrong format fails even when both
    // decoders agree on its size.
    EXPECT_EQ(info.width, GetParam().second);
    std::string line = HeaderLine(f.av.logPerPacket[i], "qp");
    ASSERT_FALSE(line.empty());
    EXPECT_EQ(info.quant, Number(AvLogField(line, "qp")));
    EXPECT_NE(line.find(info.vopCodingType ? " P " : " I "), std::string::npos) << line;
    intra += info.vopCodingType == kMp4cPictureI;
  }
  EXPECT_GE(intra, 1);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, H263Fixture,
                         ::testing::Values(std::make_pair("h263_sqcif.h263", 128), std::make_pair("h263_qcif.h263", 176),
                                           std::make_pair("h263_cif.h263", 352)),
                         [](const auto& info) {
                           std::string n = info.param.first;
                           return n.substr(0, n.find('.'));
                         });

TEST(H263FixtureHeaders, ExtendedPtypeIsRefused) {
  Fixture f;
  ASSERT_TRUE(Load("h263p_qcif.h263", &f));
  for (const auto& p : f.track.packets) {
    // A new context for each packet, so every refusal stands on that packet alone.
    _mp4c_Info info{};
    info.bs.Init(p.data.data(), int(p.data.size()));
    EXPECT_EQ(mp4c_Header_H263(&info, true), kMp4cFail);
  }
}

class Flv1Fixture : public ::testing::TestWithParam<const char*> {};

TEST_P(Flv1Fixture, EveryPictureHeaderMatchesLibavcodec) {
  Fixture f;
  ASSERT_TRUE(Load(GetParam(), &f));
  // Equal counts are what allow pictures[i] to be compared with packet i below.
  ASSERT_EQ(f.av.pictures.size(), f.track.packets.size());  // no reordering in FLV1
  _mp4c_Info info{};
  info.codecKind = kMp4cKindFlv1;
  for (size_t i = 0; i < f.track.packets.size(); ++i) {
    const auto& data = f.track.packets[i].data;
    info.bs.Init(data.data(), int(data.size()));
    ASSERT_EQ(mp4c_Header_FLV1(&info, false), kMp4cOk) << "packet " << i;
    EXPECT_EQ(info.width, f.av.pictures[i].width);
    EXPECT_EQ(info.height, f.av.pictures[i].height);
    // Type 0 picks 'I' and 1 picks 'P'; a 2 would pick the string's terminating zero and fail the
    // comparison.
    EXPECT_EQ("IP"[info.vopCodingType], f.av.pictures[i].pictType) << "packet " << i;
    // The field holds the version plus one, so version 1 reads as 2.
    EXPECT_EQ(info.flvVersionPlus1, 2);  // ffmpeg writes format version 1
    EXPECT_GE(info.quant, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Flv1Fixture,
                         ::testing::Values("flv_200x150.flv", "flv_400x300.flv", "flv_qcif.flv"),
                         [](const auto& info) {
                           std::string n = info.param;
                           for (char& c : n) if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

class Msmpeg4Fixture : public ::testing::TestWithParam<const char*> {};

TEST_P(Msmpeg4Fixture, EveryPictureHeaderMatchesLibavcodec) {
  Fixture f;
  ASSERT_TRUE(Load(GetParam(), &f));
  EXPECT_EQ(Mp4cCodecKindFor(f.track.codecTag), kMp4cKindMsmpeg4);  // "MP43" or "DIV3"
  // No size is set or compared, as these picture headers carry none; the size comes from the media
  // type.
  _mp4c_Info info{};
  info.codecKind = kMp4cKindMsmpeg4;
  int inter = 0;
  for (size_t i = 0; i < f.track.packets.size(); ++i) {
    const auto& data = f.track.packets[i].data;
    info.bs.Init(data.data(), int(data.size()));
    ASSERT_EQ(mp4c_Header_MSMPEG4(&info, false), kMp4cOk) << "packet " << i;
    // The two picture types are logged with different fields: the quantiser is "qscale" on
    // I-pictures but "qp" on P-pictures, and "rl" is the intra luma table on the former, the inter
    // table on the latter.
    if (info.vopCodingType == kMp4cPictureI) {
      std::string line = HeaderLine(f.av.logPerPacket[i], "qscale");
      ASSERT_FALSE(line.empty()) << "packet " << i;
      EXPECT_EQ(info.quant, Number(AvLogField(line, "qscale")));
      EXPECT_EQ(info.msIntraChromaTable, Number(AvLogField(line, "rlc")));
      EXPECT_EQ(info.msIntraLumaTable, Number(AvLogField(line, "rl")));
      EXPECT_EQ(info.msDcTable, Number(AvLogField(line, "dc")));
      EXPECT_EQ(info.roundingType, 1);
    } else {
      // Looked up by "skip", a field of the P-picture line, so the line found is the one that also
      // holds the table choices.
      std::string line = HeaderLine(f.av.logPerPacket[i], "skip");
      ASSERT_FALSE(line.empty()) << "packet " << i;
      ++inter;
      EXPECT_EQ(info.quant, Number(AvLogField(line, "qp")));
      EXPECT_EQ(info.msSkipSwitch, Number(AvLogField(line, "skip")));
      EXPECT_EQ(info.msInterTable, Number(AvLogField(line, "rl")));
      EXPECT_EQ(info.msIntraChromaTable, Number(AvLogField(line, "rlc")));
      EXPECT_EQ(info.msDcTable, Number(AvLogField(line, "dc")));
      EXPECT_EQ(info.msMvTable, Number(AvLogField(line, "mv")));
    }
  }
  // Makes sure that the P-picture branch ran at least once.
  EXPECT_GT(inter, 0);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Msmpeg4Fixture, ::testing::Values("msmpeg4v3.avi", "msmpeg4v3_cif.avi"),
                         [](const auto& info) {
                           std::string n = info.param;
                           for (char& c : n) if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

}  // namespace
