// The parameter-set collector: the five packings, repacking, and the sets of a media
// type's format block.
#include <gtest/gtest.h>

#include <cstring>

#include "Engine/Common/VelmoraImplements.h"
#include "Engine/Plugins/MPEGCommon/H264ParameterParser.h"
#include "tests/Engine/Plugins/MPEGCommon/H264TestSupport.h"
#include "tests/support/ServicesFixture.h"

using velmora::test::Hex;

namespace {

// The low five bits of a unit's first byte give its H.264 type: 0x67 is 7 (SPS), 0x68 is 8 (PPS),
// 0x06 is 6 (SEI) and 0x65 is 5 (IDR slice). The 00 00 03 runs in this SPS are escapes, and the
// tests expect them kept, since sets are compared as raw bytes.
const std::vector<uint8_t> kSps = Hex("67 64 00 1F AC D9 40 50 05 BB 01 10 00 00 03 00 10 00 00 03 03 20 F1 83 19 60");
const std::vector<uint8_t> kPps = Hex("68 EB E3 CB 22 C0");
const std::vector<uint8_t> kSei = Hex("06 05 02 AA BB 80");
const std::vector<uint8_t> kIdr = Hex("65 88 84 00 2B FF FE F5 DB F3 2C");

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// Writes the low size bytes of n, high byte first, as length-prefixed H.264 wants: Len(26, 2)
// gives 00 1A and Len(6, 4) gives 00 00 00 06. Higher bytes of n are dropped, so n must fit.
std::vector<uint8_t> Len(size_t n, int size) {
  std::vector<uint8_t> out;
  for (int i = size - 1; i >= 0; --i) out.push_back(uint8_t(n >> (8 * i)));
  return out;
}
// Flattens the parser's sets in their stored order. The 0xEE mark occurs in none of the units used
// here, so two sets run together cannot compare equal to two separate ones. Separated() builds the
// expected side the same way, and both must use the same mark.
std::vector<uint8_t> Sets(const CH264ParameterParser& p) {
  std::vector<uint8_t> out;
  for (int i = 0; i < p.NumParamSets(); ++i) {
    int size = 0;
    const uint8_t* set = p.GetParamSet(i, &size);
    out.insert(out.end(), set, set + size);
    out.push_back(0xEE);  // a separator, so that the split between the sets counts
  }
  return out;
}
std::vector<uint8_t> Separated(std::initializer_list<std::vector<uint8_t>> sets) {
  std::vector<uint8_t> out;
  for (const auto& s : sets) {
    out.insert(out.end(), s.begin(), s.end());
    out.push_back(0xEE);
  }
  return out;
}

const std::vector<uint8_t> kStart4 = Hex("00 00 00 01");
const std::vector<uint8_t> kStart3 = Hex("00 00 01");

}  // namespace

TEST(H264ParameterParser, FindsTheSetsOfEveryPacking) {
  // A record with one SPS and one PPS: version 1, the SPS's three profile bytes 64 00 1F, FF whose
  // low two bits mean 4-byte lengths, and E1 whose low five bits count one SPS. The set lengths
  // inside the record are 2 bytes whatever FF says. Offset 5, the E1 byte, is where the headerless
  // lists case begins.
  const std::vector<uint8_t> avcc = Join({Hex("01 64 00 1F FF E1"), Len(kSps.size(), 2), kSps, Hex("01"),
                                          Len(kPps.size(), 2), kPps});
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
    EH264StreamFormat asked;
    int result;
    EH264StreamFormat found;
    std::vector<uint8_t> sets;
  };
  const std::vector<uint8_t> both = Separated({kSps, kPps});
  // Guessing has to tell packings apart by their first bytes. The 2-byte case starts 00 1A 67 64,
  // which as a 4-byte length would be 0x001A6764, far past the 36 bytes given. An overrunning unit
  // is dropped with 2-byte lengths, where 15 is announced and 6 bytes remain, but the record keeps
  // the 4 bytes left of its cut PPS. Two start codes in a row enclose an empty unit, which adds no
  // set.
  const Case cases[] = {
      {"Annex B with other units", Join({kStart4, Hex("09 10"), kStart4, kSps, kStart3, kPps, kStart3, kSei,
                                         kStart4, kIdr}),
       eH264FormatAnnexB, 0, eH264FormatAnnexB, both},
      {"Annex B guessed", Join({kStart4, kSps, kStart4, kPps}), eH264FormatUnspecified, 0, eH264FormatAnnexB, both},
      {"Annex B from a 3-byte start code", Join({kStart3, kSps, kStart4, kStart4, kPps}), eH264FormatAnnexB, 0,
       eH264FormatAnnexB, both},
      {"Annex B without a start code first", Join({kSps, kStart4, kPps}), eH264FormatAnnexB, -1,
       eH264FormatUnspecified, {}},
      {"4-byte lengths", Join({Len(kSei.size(), 4), kSei, Len(kSps.size(), 4), kSps, Len(kPps.size(), 4), kPps}),
       eH264FormatLength4, 0, eH264FormatLength4, both},
      {"4-byte lengths guessed", Join({Len(kSps.size(), 4), kSps, Len(kPps.size(), 4), kPps}),
       eH264FormatUnspecified, 0, eH264FormatLength4, both},
      {"2-byte lengths guessed", Join({Len(kSps.size(), 2), kSps, Len(kPps.size(), 2), kPps}), eH264FormatUnspecified,
       0, eH264FormatLength2, both},
      {"2-byte lengths, the last one overruns", Join({Len(kSps.size(), 2), kSps, Len(kPps.size() + 9, 2), kPps}),
       eH264FormatLength2, 0, eH264FormatLength2, Separated({kSps})},
      {"decoder configuration record", avcc, eH264FormatAvcC, 0, eH264FormatAvcC, both},
      {"decoder configuration record is never guessed", avcc, eH264FormatUnspecified, -1, eH264FormatUnspecified, {}},
      {"record with a bad version", Join({Hex("02"), std::vector<uint8_t>(avcc.begin() + 1, avcc.end())}),
       eH264FormatAvcC, -1, eH264FormatUnspecified, {}},
      {"record lists without the header", std::vector<uint8_t>(avcc.begin() + 5, avcc.end()), eH264FormatAvcCLists, 0,
       eH264FormatAvcCLists, both},
      {"record with a cut PPS", std::vector<uint8_t>(avcc.begin(), avcc.end() - 2), eH264FormatAvcC, 0,
       eH264FormatAvcC, Separated({kSps, std::vector<uint8_t>(kPps.begin(), kPps.end() - 2)})},
      {"no parameter set", Join({kStart4, kSei, kStart4, kIdr}), eH264FormatUnspecified, -1, eH264FormatUnspecified,
       {}},
      {"too short", Hex("00 00 00 01"), eH264FormatAnnexB, -13, eH264FormatUnspecified, {}},
  };
  for (const Case& c : cases) {
    // A new parser for each case, so that sets or a format left by an earlier parse cannot satisfy
    // a failing one. Failed cases must leave the format unspecified and the list empty.
    CH264ParameterParser p;
    EXPECT_EQ(p.Parse(c.data.data(), int(c.data.size()), c.asked), c.result) << c.what;
    EXPECT_EQ(p.GetSourceFormat(), c.found) << c.what;
    EXPECT_EQ(Sets(p), c.sets) << c.what;
  }
  CH264ParameterParser p;
  EXPECT_EQ(p.Parse(nullptr, 100, eH264FormatAnnexB), -13);
  // The size starts at 7 to show that asking for a missing index writes 0 rather than leaving the
  // caller's value alone.
  int size = 7;
  EXPECT_EQ(p.GetParamSet(0, &size), nullptr);
  EXPECT_EQ(size, 0);
}

TEST(H264ParameterParser, GivesTheFirstSpsAndPpsAndRepacksThem) {
  // The PPS comes before the SPS, and a second, different set of each kind follows. The first of
  // each kind must be chosen by type, not by position, and the output puts the SPS first although
  // the input did not.
  const auto data = Join({kStart4, kPps, kStart4, kSps, kStart4, Hex("67 42 00 0A F8"), kStart4, Hex("68 CE")});
  CH264ParameterParser p(data.data(), int(data.size()), eH264FormatAnnexB);
  ASSERT_EQ(p.NumParamSets(), 4);
  SH264SpsPps_ s;
  p.GetSpsPps(&s);
  EXPECT_EQ(std::vector<uint8_t>(s.sps, s.sps + s.spsSize), kSps);
  EXPECT_EQ(std::vector<uint8_t>(s.pps, s.pps + s.ppsSize), kPps);

  struct Case {
    EH264StreamFormat format;
    std::vector<uint8_t> expected;
  };
  // A rebuilt record counts one SPS and one PPS even though the source holds two of each, and
  // takes 64 00 1F from bytes 1 to 3 of the chosen SPS. The headerless lists can be parsed but not
  // written, so that format yields nothing, as does the unspecified one.
  const Case cases[] = {
      {eH264FormatAnnexB, Join({kStart4, kSps, kStart4, kPps})},
      {eH264FormatLength4, Join({Len(kSps.size(), 4), kSps, Len(kPps.size(), 4), kPps})},
      {eH264FormatLength2, Join({Len(kSps.size(), 2), kSps, Len(kPps.size(), 2), kPps})},
      {eH264FormatAvcC, Join({Hex("01 64 00 1F FF E1"), Len(kSps.size(), 2), kSps, Hex("01"), Len(kPps.size(), 2),
                              kPps})},
      {eH264FormatAvcCLists, {}},
      {eH264FormatUnspecified, {}},
  };
  for (const Case& c : cases) {
    velmora::CLiteArray<unsigned char> out;
    p.GetSpsPps(&out, c.format);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()), c.expected) << c.format;
    // Formats that write nothing have nothing to read back, and parsing an empty buffer would fail
    // the comparison below.
    if (c.expected.empty()) continue;
    // What was written parses back to the same two sets.
    CH264ParameterParser back(out.GetPtr(), out.Count(), c.format);
    EXPECT_EQ(Sets(back), Separated({kSps, kPps})) << c.format;
  }

  // A record needs an SPS to copy its profile bytes from.
  const auto ppsOnly = Join({kStart4, kPps});
  CH264ParameterParser q(ppsOnly.data(), int(ppsOnly.size()), eH264FormatAnnexB);
  velmora::CLiteArray<unsigned char> out;
  q.GetSpsPps(&out, eH264FormatAvcC);
  EXPECT_EQ(out.Count(), 0);
  // Both outputs start with a plausible value, so the checks below hold only if the call clears
  // them when there is no SPS. The PPS outputs are optional and may be null.
  const uint8_t* sps = kPps.data();
  int spsSize = 9;
  q.GetSpsPps(&sps, &spsSize, nullptr, nullptr);
  EXPECT_EQ(sps, nullptr);
  EXPECT_EQ(spsSize, 0);
}

namespace {

// A media type in record form only (what the type constructor would make).
class RecordType : public CImplements1<IVelmoraDShowType, CVIDTemplate<GID_IVelmoraDShowType>, CVelmoraObject> {
 public:
  // The block is moved in before the record points at it, so pbFormat refers to storage this
  // object owns. It stays valid as long as the object lives and m_block is not resized. An empty
  // block gives a null pointer and size 0, replacing whatever the passed record held.
  RecordType(const SAMMediaType& r, std::vector<uint8_t> block) : m_block(std::move(block)), m_record(r) {
    m_record.pbFormat = m_block.empty() ? nullptr : m_block.data();
    m_record.cbFormat = uint32_t(m_block.size());
  }
  VVelmoraDShowType CreateDShowType() override { return this; }
  // The record stays owned by this object, so the pointer must not outlive it.
  const SAMMediaType* GetDShowType() override { return &m_record; }
  SGUID GetMajorType() override { return m_record.majortype; }
  SGUID GetSubType() override { return m_record.subtype; }
  SGUID GetFormatType() override { return m_record.formattype; }
  bool IsAudioType() override { return false; }
  bool IsVideoType() override { return true; }

 private:
  std::vector<uint8_t> m_block;
  SAMMediaType m_record;
};

// The cast restores the array type that a const char* parameter has lost: four characters and the
// terminator. So fourcc must be a four-character literal, and a shorter one would be read past its
// end. The format pointer and size of r are filled in by RecordType.
VVelmoraDShowType MakeType(SGUID major, const char* fourcc, SGUID format, std::vector<uint8_t> block) {
  SAMMediaType r;
  r.majortype = major;
  r.subtype = VelmoraFourCCGUID(VelmoraFourCC(*reinterpret_cast<const char(*)[5]>(fourcc)));
  r.formattype = format;
  return VVelmoraDShowType(VelmoraNew<RecordType>(r, std::move(block)));
}

// Builds dataAt zero bytes, writes the length field at headerAt in the host's byte order, and
// appends the data. The field must end at or before dataAt, as with 116 + 4 <= 132 and 92 + 4 =
// 96. The length is given apart from the data so that a case can make the two disagree.
std::vector<uint8_t> Block(size_t headerAt, size_t dataAt, uint32_t length, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> block(dataAt, 0);
  std::memcpy(block.data() + headerAt, &length, 4);
  block.insert(block.end(), data.begin(), data.end());
  return block;
}

}  // namespace

TEST(H264ParameterParser, ExtractsTheSetsOfAnH264MediaType) {
  // Declared before the cases, so the type objects in the table are released while these services
  // still exist.
  velmora::test::ScopedServices services;
  const auto sequence = Join({Len(kSps.size(), 2), kSps, Len(kPps.size(), 2), kPps});
  // 2 + 26 + 2 + 6 = 36 bytes. The case that announces 1036 must still give both sets, so an
  // excessive length is cut to what the block holds, while 5 is refused as too small.
  const uint32_t n = uint32_t(sequence.size());
  struct Case {
    const char* what;
    VVelmoraDShowType type;
    int result;
  };
  const Case cases[] = {
      {"MPEG-2 video info", MakeType(SGUID_MEDIATYPE_Video, "AVC1", SGUID_FORMAT_MPEG2Video, Block(116, 132, n, sequence)),
       0},
      {"lower-case subtype", MakeType(SGUID_MEDIATYPE_Video, "avc1", SGUID_FORMAT_MPEG2Video,
                                      Block(116, 132, n, sequence)), 0},
      {"MPEG-1 video info", MakeType(SGUID_MEDIATYPE_Video, "H264", SGUID_FORMAT_MPEGVideo, Block(92, 96, n, sequence)),
       0},
      {"length beyond the block", MakeType(SGUID_MEDIATYPE_Video, "AVC1", SGUID_FORMAT_MPEG2Video,
                                           Block(116, 132, n + 1000, sequence)), 0},
      {"no sequence header", MakeType(SGUID_MEDIATYPE_Video, "H264", SGUID_FORMAT_MPEG2Video, Block(116, 132, 0, {})),
       -24},
      {"sequence header under 6 bytes", MakeType(SGUID_MEDIATYPE_Video, "AVC1", SGUID_FORMAT_MPEG2Video,
                                                 Block(116, 132, 5, sequence)), -24},
      {"video info", MakeType(SGUID_MEDIATYPE_Video, "AVC1", SGUID_FORMAT_VideoInfo, Block(116, 132, n, sequence)),
       -24},
      {"another coding", MakeType(SGUID_MEDIATYPE_Video, "MP4V", SGUID_FORMAT_MPEG2Video,
                                  Block(116, 132, n, sequence)), -24},
      {"audio", MakeType(SGUID_MEDIATYPE_Audio, "AVC1", SGUID_FORMAT_MPEG2Video, Block(116, 132, n, sequence)), -24},
      {"no block", MakeType(SGUID_MEDIATYPE_Video, "AVC1", SGUID_FORMAT_MPEG2Video, {}), -24},
      {"a block too short", MakeType(SGUID_MEDIATYPE_Video, "AVC1", SGUID_FORMAT_MPEG2Video,
                                     std::vector<uint8_t>(120, 0)), -24},
  };
  for (const Case& c : cases) {
    CH264ParameterParser p;
    EXPECT_EQ(p.ExtractFromMediatype(c.type), c.result) << c.what;
    if (c.result == 0) {
      EXPECT_EQ(p.GetSourceFormat(), eH264FormatLength2) << c.what;
      EXPECT_EQ(Sets(p), Separated({kSps, kPps})) << c.what;
    }
  }
  CH264ParameterParser p;
  // A null type has its own result, -1, distinct from the -24 for a type that is present but
  // unsuitable.
  EXPECT_EQ(p.ExtractFromMediatype(nullptr), -1);
}
