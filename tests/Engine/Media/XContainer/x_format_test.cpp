// X-container byte layout: the worked examples of the format as golden bytes, the
// bit-packed header's time widths and flag codings, and the record readers' refusal of
// fields that do not fit their chunk.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Engine/Media/XContainer/XFormat.h"
#include "Engine/Media/XContainer/XPacketHeader.h"
#include "tests/Engine/Media/XContainer/XTestKit.h"

using namespace velmora;
using velmora::test::Hex;

namespace {

// Takes ints so that the tests can list byte values without a cast for each. The worked headers
// built this way are parsed, written again and compared as hex text, so the reader and the writer
// are checked against fixed bytes and not just against each other.
std::vector<uint8_t> Bytes(std::initializer_list<int> v) { return std::vector<uint8_t>(v.begin(), v.end()); }

// GetSize counts a partly filled last byte as a whole one: a header of 53 bits prints as 7 bytes.
std::string Written(const CXBitBufferW& w) { return Hex(w.GetData(), w.GetSize()); }

}  // namespace

TEST(XFormat, HeaderChunkHeaderIsTheGoldenBytes) {
  CXFormatWriter w;
  const uint8_t flags[16] = {};
  ASSERT_TRUE(w.Chunk(SGUID_XFORMAT_HEADER, flags, sizeof flags));  // a HEADER of size 48
  ASSERT_EQ(w.Size(), 48u);
  // The adjacent literals join into one string: GUID, size, check sum and the two sync words.
  // Numbers are little-endian, so size 48 reads 30000000 and the check sum cd4ced44 is 0x44ed4ccd.
  EXPECT_EQ(Hex(w.Data(), 32), "79ecb29699d8594da9dd188ce2a9c7d4" "30000000" "cd4ced44" "1f664eae" "340d0000");

  SXFormatPacket h;
  ASSERT_EQ(ReadXChunkHeader(w.Data(), w.Size(), &h), kXOK);
  EXPECT_EQ(XChunkKindOf(h.kind), EXChunkKind::Header);
  EXPECT_EQ(h.size, 48);
  EXPECT_EQ(h.checkSum, 0x44ed4ccdu);
}

TEST(XFormat, EveryKindGUIDStartsWithAByteWhoseLowNibbleIsNotTwo) {
  // What lets a reader of a compressed stream tell a chunk from a bit-packed header.
  for (int k = int(EXChunkKind::Header); k <= int(EXChunkKind::SegmentEnd); ++k) {
    CByteWriter w;
    WriteXGUID(w, XChunkGUID(EXChunkKind(k)));
    // 2 is the magic in the low nibble of a bit-packed header's first byte, as in 0x12 below. A
    // kind GUID starting that way would make the two ambiguous.
    EXPECT_NE(w.Data()[0] & 15, 2) << XChunkKindName(EXChunkKind(k));
    CByteReader r(w.Data(), w.Size());
    EXPECT_EQ(XChunkKindOf(ReadXGUID(r)), EXChunkKind(k));
  }
}

TEST(XFormat, WorkedCompactExamplesDecodeAndEncodeBack) {
  const auto first = Bytes({0x12, 0x99, 0x81, 0x38, 0x01, 0x00, 0x14});
  SXCompactHeader h;
  ASSERT_EQ(ParseXCompactHeader(first.data(), int(first.size()), kXFlagCompressed, &h), kXCompactOK);
  EXPECT_EQ(h.stream, 1u);
  EXPECT_EQ(h.payloadSize, 100u);
  EXPECT_EQ(h.flags, kSampleKeyFrame);
  EXPECT_EQ(h.coding, EXTimeCoding::Absolute);
  EXPECT_EQ(h.timeMS, 40000);
  EXPECT_EQ(h.length, 7);
  CXBitBufferW w;
  // Encoding the parsed header must give back the same bytes, so nothing the format stores is lost
  // in SXCompactHeader.
  ASSERT_TRUE(WriteXCompactHeader(w, kXFlagCompressed, h));
  EXPECT_EQ(Written(w), "12998138010014");
  // The time takes 32 of these bits, and the last 3 bits of the seventh byte are padding.
  EXPECT_EQ(w.GetBitCount(), 53);

  const auto second = Bytes({0x12, 0xab, 0x00, 0x40, 0x69});
  // The same h is parsed into again, so the flags of 0 expected below also show that the key frame
  // flag of the first header does not linger.
  ASSERT_EQ(ParseXCompactHeader(second.data(), int(second.size()), kXFlagCompressed, &h), kXCompactOK);
  EXPECT_EQ(h.stream, 1u);
  EXPECT_EQ(h.payloadSize, 300u);
  EXPECT_EQ(h.flags, 0u);
  EXPECT_EQ(h.coding, EXTimeCoding::Delta);
  EXPECT_EQ(h.timeMS, -40);  // 39960 ms after the first packet's 40000
  EXPECT_EQ(h.length, 5);
  // The buffer still holds the first header. The write starts it afresh, since only 5 bytes and 39
  // bits are there afterwards.
  ASSERT_TRUE(WriteXCompactHeader(w, kXFlagCompressed, h));
  EXPECT_EQ(Written(w), "12ab004069");
  EXPECT_EQ(w.GetBitCount(), 39);
}

TEST(XFormat, AbsoluteTimesAreSignExtendedFromTheWidthTheHeaderFlagsGive) {
  struct Row {
    uint32_t headerFlags;
    // The rows bracket widths of 32 bits, 46 with kXFlagExtended and 51 with kXFlagExtended2,
    // which wins when both are set. In 46 bits, 2^45 sets just the top bit and reads as 2^45 -
    // 2^46 = -2^45.
    int64_t written, read;
  } rows[] = {
      {kXFlagCompressed, int64_t(1) << 31, -(int64_t(1) << 31)},  // 2^31 ms reads negative
      {kXFlagCompressed, -7, -7},
      {kXFlagCompressed | kXFlagExtended, int64_t(1) << 31, int64_t(1) << 31},
      {kXFlagCompressed | kXFlagExtended, (int64_t(1) << 45) - 1, (int64_t(1) << 45) - 1},
      {kXFlagCompressed | kXFlagExtended, int64_t(1) << 45, -(int64_t(1) << 45)},
      {kXFlagCompressed | kXFlagExtended2 | kXFlagExtended, int64_t(1) << 45, int64_t(1) << 45},
      {kXFlagCompressed | kXFlagExtended2, -(int64_t(1) << 50), -(int64_t(1) << 50)},
      {kXFlagCompressed | kXFlagExtended2, int64_t(1) << 50, -(int64_t(1) << 50)},
      {kXFlagCompressed | kXFlagExtended2 | kXFlagType2, -123456789012345, -123456789012345},
  };
  for (const Row& row : rows) {
    SXCompactHeader h;
    h.stream = 3;
    h.payloadSize = 9;
    h.coding = EXTimeCoding::Absolute;
    h.timeMS = row.written;
    CXBitBufferW w;
    // The writer accepts a time too wide for its field and keeps the low bits, so choosing header
    // flags wide enough is up to the caller.
    ASSERT_TRUE(WriteXCompactHeader(w, row.headerFlags, h));
    SXCompactHeader back;
    ASSERT_EQ(ParseXCompactHeader(w.GetData(), w.GetSize(), row.headerFlags, &back), kXCompactOK);
    EXPECT_EQ(back.timeMS, row.read) << std::hex << row.headerFlags << " " << row.written;
    EXPECT_EQ(back.length, w.GetSize());
  }
}

TEST(XFormat, SecondFlagCodingCarriesAnyFlagWordAndNoCheckNibble) {
  const uint32_t words[] = {0, kSampleKeyFrame, kSampleBPicture | kSampleNoTime, kSampleKeyFrame | kSampleBPicture,
                            kSampleDecodeOnly, 0x80000000u | kSampleKeyFrame, kSampleDiscontinuity};
  for (uint32_t flags : words) {
    SXCompactHeader h;
    h.stream = 77;
    h.payloadSize = 5000;
    h.flags = flags;
    h.coding = EXTimeCoding::Delta;
    h.timeMS = -1;
    CXBitBufferW w;
    ASSERT_TRUE(WriteXCompactHeader(w, kXFlagCompressed | kXFlagType2, h)) << flags;
    SXCompactHeader back;
    ASSERT_EQ(ParseXCompactHeader(w.GetData(), w.GetSize(), kXFlagCompressed | kXFlagType2, &back), kXCompactOK);
    EXPECT_EQ(back.flags, flags);
    EXPECT_EQ(back.stream, 77u);
    // kSampleNoTime overrides the coding asked for: the header was given Delta with -1, yet it
    // reads back as having no time.
    EXPECT_EQ(back.coding, (flags & kSampleNoTime) ? EXTimeCoding::None : EXTimeCoding::Delta);
    // Without flag 0x10 only 0x1, 0x4 and 0x40 (not with 0x4) can be coded.
    const bool shortOK = (flags & ~0x45u) == 0 && (flags & 0x44u) != 0x44u;
    CXBitBufferW plain;
    // A flag word that the short coding cannot express makes the write fail; no flag is dropped
    // silently.
    EXPECT_EQ(WriteXCompactHeader(plain, kXFlagCompressed, h), shortOK) << flags;
  }
  // The same header is 4 bits longer with its check nibble.
  SXCompactHeader h;
  h.flags = kSampleNoTime;
  CXBitBufferW a, b;
  ASSERT_TRUE(WriteXCompactHeader(a, kXFlagCompressed, h));
  ASSERT_TRUE(WriteXCompactHeader(b, kXFlagCompressed | kXFlagType2, h));
  // The check nibble adds 4 bits to the first header and the escape bit adds 1 to the second, so
  // they differ by 3.
  EXPECT_EQ(a.GetBitCount(), b.GetBitCount() + 4 - 1);  // the second coding's escape bit
}

TEST(XFormat, CompactHeadersThatAreNotOneOrNotComplete) {
  SXCompactHeader h;
  // A wrong magic.
  const auto magic3 = Bytes({0x13, 0x99, 0x81, 0x38, 0x01, 0x00, 0x14});
  EXPECT_EQ(ParseXCompactHeader(magic3.data(), 7, kXFlagCompressed, &h), kXCompactNotCompact);
  // A wrong check nibble (the last nibble of the worked example).
  const auto badNibble = Bytes({0x12, 0x99, 0x81, 0x38, 0x01, 0x00, 0x15});
  EXPECT_EQ(ParseXCompactHeader(badNibble.data(), 7, kXFlagCompressed, &h), kXCompactNotCompact);
  // Cut short: more data would complete it.
  EXPECT_EQ(ParseXCompactHeader(badNibble.data(), 6, kXFlagCompressed, &h), kXCompactNeedMore);
  // A stream number whose continuation bits never end: past 128 bytes it is not a header.
  std::vector<uint8_t> endless(200, 0xFF);
  // The low nibble keeps the magic 2, so the parser gets past it and runs into the stream number.
  // With 0xFF here it would refuse at once and the 128-byte limit would go untested.
  endless[0] = 0xF2;
  EXPECT_EQ(ParseXCompactHeader(endless.data(), 100, kXFlagCompressed, &h), kXCompactNeedMore);
  EXPECT_EQ(ParseXCompactHeader(endless.data(), 128, kXFlagCompressed, &h), kXCompactNotCompact);
  EXPECT_EQ(ParseXCompactHeader(endless.data(), 200, kXFlagCompressed, &h), kXCompactNotCompact);
  // A payload larger than any chunk.
  SXCompactHeader big;
  // The writer does not check the payload size against the chunk cap; the parser does.
  big.payloadSize = uint32_t(kXMaxChunkSize) + 1;
  big.flags = kSampleNoTime;
  CXBitBufferW w;
  ASSERT_TRUE(WriteXCompactHeader(w, kXFlagCompressed, big));
  EXPECT_EQ(ParseXCompactHeader(w.GetData(), w.GetSize(), kXFlagCompressed, &h), kXCompactNotCompact);
}

// Record readers on chunks whose fields do not fit: each row writes one chunk and edits
// a field; the reader must refuse it rather than hand out bytes beyond the chunk.
TEST(XFormat, RecordFieldsThatLeaveTheirChunkAreMalformed) {
  // Overwrites a little-endian field in place. The record readers are called directly with a size,
  // so the check sum plays no part in these rows.
  auto le32 = [](std::vector<uint8_t>& c, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) c[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  auto chunk = [](const std::function<void(CXFormatWriter&)>& write) {
    CXFormatWriter w;
    write(w);
    return std::vector<uint8_t>(w.Data(), w.Data() + w.Size());
  };
  const uint8_t payload[100] = {1, 2, 3};
  // Serves both index kinds. Three entries of 16 bytes give a SUPERINDEX of 48 + 48 = 96 bytes and
  // an INDEX of 40 + 48 = 88, the sizes passed below.
  const SXIndexEntry entries[3] = {{100, 0, 0}, {200, 1000, 0}, {300, 2000, 0}};
  SXStreamType st;
  const uint8_t header[4] = {9, 9, 9, 9};
  const uint8_t format[18] = {};
  // SXStreamType holds pointers, so these arrays must live until the last chunk has been written
  // from it.
  st.packetHeader = header;
  st.packetHeaderSize = 4;
  st.format = format;
  st.formatSize = 18;

  struct Row {
    const char* what;
    // The size is passed explicitly, which lets a row claim fewer bytes than were written. The
    // record pointer is null throughout, so the checks must not depend on having somewhere to
    // store the result.
    std::function<int(std::vector<uint8_t>&)> read;  // edits, then reads with the size field
  } rows[] = {
      {"streamtype of 119 bytes",
       [&](std::vector<uint8_t>& c) { return ReadXStreamType(c.data(), 119, nullptr); }},
      {"streamtype packet header beyond the chunk",
       [&](std::vector<uint8_t>& c) {
         // The chunk has 120 fixed bytes, 4 of packet header and 18 of format, 142 in all. Only 22
         // follow the fixed part, so 30 cannot fit there.
         le32(c, 40, 30);
         return ReadXStreamType(c.data(), 142, nullptr);
       }},
      {"streamtype negative packet header length",
       [&](std::vector<uint8_t>& c) {
         le32(c, 40, 0xFFFFFFFF);
         return ReadXStreamType(c.data(), 142, nullptr);
       }},
      {"streamtype format beyond the chunk",
       [&](std::vector<uint8_t>& c) {
         // Reads as -16 when signed and as almost 2^32 when unsigned; neither may pass.
         le32(c, 116, 0xFFFFFFF0);
         return ReadXStreamType(c.data(), 142, nullptr);
       }},
      {"packetex of 55 bytes", [&](std::vector<uint8_t>& c) { return ReadXPacketEx(c.data(), 55, nullptr); }},
      {"packetex payload beyond the chunk",
       [&](std::vector<uint8_t>& c) {
         // One byte too many: 56 + 101 = 157 in a chunk of 156.
         le32(c, 40, 101);
         return ReadXPacketEx(c.data(), 156, nullptr);
       }},
      {"packetex negative payload size",
       [&](std::vector<uint8_t>& c) {
         le32(c, 40, 0x80000000);
         return ReadXPacketEx(c.data(), 156, nullptr);
       }},
      {"packetex payload offset past the end",
       [&](std::vector<uint8_t>& c) {
         // In 32 bits, 0xFFFFFFF0 + 100 wraps round to 84, which looks as if it were inside the
         // 156 bytes. The bounds check has to hold without that wrap.
         le32(c, 36, 0xFFFFFFF0);
         return ReadXPacketEx(c.data(), 156, nullptr);
       }},
      {"packet whose advance leaves the chunk",
       [&](std::vector<uint8_t>& c) {
         le32(c, 36, 0);  // the payload inside, but 56 + size is past the chunk
         return ReadXPacket(c.data(), 100, nullptr);
       }},
      {"superindex count beyond the chunk",
       [&](std::vector<uint8_t>& c) {
         // Four entries need 48 + 64 = 112 bytes, and the chunk has 96.
         le32(c, 40, 4);
         return ReadXSuperIndex(c.data(), 96, nullptr);
       }},
      {"superindex negative count",
       [&](std::vector<uint8_t>& c) {
         le32(c, 40, 0xFFFFFFFF);
         return ReadXSuperIndex(c.data(), 96, nullptr);
       }},
      {"index count beyond the chunk",
       [&](std::vector<uint8_t>& c) {
         le32(c, 32, 4);
         return ReadXIndex(c.data(), 88, nullptr);
       }},
      {"index count overflowing a multiplication",
       [&](std::vector<uint8_t>& c) {
         // 0x10000001 * 16 is 2^32 + 16, which in 32 bits leaves 16. The chunk would then seem to
         // need 56 of its 88 bytes, so the count must be checked without overflow.
         le32(c, 32, 0x10000001);
         return ReadXIndex(c.data(), 88, nullptr);
       }},
      {"index larger than the index cap",
       [&](std::vector<uint8_t>& c) { return ReadXIndex(c.data(), kXMaxIndexChunkSize + 16, nullptr); }},
      {"overflow of 39 bytes", [&](std::vector<uint8_t>& c) { return ReadXTimeChunk(c.data(), 39, nullptr); }},
      {"info of 55 bytes", [&](std::vector<uint8_t>& c) { return ReadXInfo(c.data(), 55, nullptr); }},
  };
  // As large as the size claimed for it and zero throughout, so its entry count is 0 and only the
  // cap can refuse it.
  std::vector<uint8_t> bigIndex(size_t(kXMaxIndexChunkSize) + 16);
  for (const Row& row : rows) {
    std::vector<uint8_t> c;
    const std::string what = row.what;
    // rfind with position 0 tests for a prefix. The order matters: "packetex" must come before
    // "packet", and the full name of the cap row before "index", or the shorter prefix would build
    // the wrong chunk.
    if (what.rfind("streamtype", 0) == 0)
      c = chunk([&](CXFormatWriter& w) { w.StreamType(st); });
    else if (what.rfind("packetex", 0) == 0)
      c = chunk([&](CXFormatWriter& w) { w.PacketEx(1, 0, 0, payload, 100); });
    else if (what.rfind("packet", 0) == 0)
      c = chunk([&](CXFormatWriter& w) { w.Packet(1, 0, 0, payload, 100); });
    else if (what.rfind("superindex", 0) == 0)
      c = chunk([&](CXFormatWriter& w) { w.SuperIndex(0, entries, 3); });
    else if (what == "index larger than the index cap")
      c = bigIndex;
    else if (what.rfind("index", 0) == 0)
      c = chunk([&](CXFormatWriter& w) { w.Index(0, entries, 3); });
    else if (what.rfind("overflow", 0) == 0)
      c = chunk([&](CXFormatWriter& w) { w.Overflow(5); });
    else
      c = chunk([&](CXFormatWriter& w) { w.Info({1, 2, 3}); });
    EXPECT_EQ(row.read(c), kXMalformed) << row.what;
  }
}

TEST(XFormat, RecordsReadBackWhatTheWriterWrote) {
  CXFormatWriter w;
  const uint8_t header[3] = {0xAA, 0xBB, 0xCC};
  const uint8_t format[5] = {1, 2, 3, 4, 5};
  SXStreamType st;
  st.stream = 7;
  st.bitrate = 64000;
  st.majorType = SGUID_XFORMAT_INFO;  // any GUIDs
  st.subType = SGUID_XFORMAT_INDEX;
  st.formatType = SGUID_XFORMAT_PACKET;
  st.fixedSizeSamples = 1;
  // Neither 0 nor 1, so it shows that the field is carried as a number and not reduced to a truth
  // value.
  st.temporalCompression = -2;
  st.sampleSize = 4096;
  st.packetHeader = header;
  st.packetHeaderSize = 3;
  st.format = format;
  st.formatSize = 5;
  // The second argument selects the STREAMTYPE2 kind; the record behind it is read by the same
  // function.
  ASSERT_TRUE(w.StreamType(st, true));
  SXFormatPacket h;
  ASSERT_EQ(ReadXChunkHeader(w.Data(), w.Size(), &h), kXOK);
  EXPECT_EQ(XChunkKindOf(h.kind), EXChunkKind::StreamType2);
  // 120 fixed bytes + 3 of packet header + 5 of format.
  EXPECT_EQ(h.size, 128);
  SXStreamType back;
  ASSERT_EQ(ReadXStreamType(w.Data(), h.size, &back), kXOK);
  EXPECT_EQ(back.stream, 7u);
  EXPECT_EQ(back.bitrate, 64000);
  EXPECT_EQ(back.majorType, SGUID_XFORMAT_INFO);
  EXPECT_EQ(back.subType, SGUID_XFORMAT_INDEX);
  EXPECT_EQ(back.formatType, SGUID_XFORMAT_PACKET);
  EXPECT_EQ(back.fixedSizeSamples, 1);
  EXPECT_EQ(back.temporalCompression, -2);
  EXPECT_EQ(back.sampleSize, 4096u);
  EXPECT_EQ(Hex(back.packetHeader, back.packetHeaderSize), "aabbcc");
  EXPECT_EQ(Hex(back.format, back.formatSize), "0102030405");

  // A STREAMTYPE with neither: lengths of 0 hand out no pointers whatever the offsets say.
  CXFormatWriter plain;
  ASSERT_TRUE(plain.StreamType(SXStreamType()));
  // back still holds the pointers of the previous record, so the nulls below prove that the reader
  // resets them.
  ASSERT_EQ(ReadXStreamType(plain.Data(), 120, &back), kXOK);
  EXPECT_EQ(back.packetHeader, nullptr);
  EXPECT_EQ(back.format, nullptr);

  // A PACKET with 100 payload bytes spans 160 (56 + 100 rounded up to 16).
  CXFormatWriter p;
  const uint8_t payload[100] = {};
  ASSERT_TRUE(p.Packet(2, -40, kSampleKeyFrame, payload, 100));
  SXPacket packet;
  // 156 is the size without padding. The span of 160 may exceed it by the rounding, but 56 + the
  // payload size may not.
  ASSERT_EQ(ReadXPacket(p.Data(), 156, &packet), kXOK);
  EXPECT_EQ(packet.span, 160);
  // Written as -40 ms and read in units of 100 ns, so the factor is 10000 and the sign survives.
  EXPECT_EQ(packet.time, -400000);
  EXPECT_EQ(packet.flags, kSampleKeyFrame);
  EXPECT_EQ(packet.payloadOffset, 56);
}
