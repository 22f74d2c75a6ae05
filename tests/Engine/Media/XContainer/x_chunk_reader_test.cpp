// Taking X-container units from a buffered source: malformed chunk headers, lack of data
// and the end of the source, the PACKET advance, and the compressed data phase where
// bit-packed packets and chunks interleave.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Media/XContainer/XChunkReader.h"
#include "Engine/Media/XContainer/XPacketHeader.h"
#include "tests/Engine/Media/XContainer/XTestKit.h"
#include "tests/support/ServicesFixture.h"

using namespace velmora;
using velmora::test::ArrivingSource;

// One started services object for every test of this program (the sources are engine
// objects; the seeking object is created by id).
static auto* const kServices = ::testing::AddGlobalTestEnvironment(new velmora::test::ServicesEnvironment);

namespace {

typedef Var<ArrivingSource> VSource;

VSource MakeSource(const std::string& bytes, int64_t arrived = -1) {
  return VSource(VelmoraNew<ArrivingSource>(bytes, arrived));
}

std::string AsString(const CXFormatWriter& w) { return std::string(reinterpret_cast<const char*>(w.Data()), w.Size()); }

// A chunk header with the given size and a correct check sum.
std::string HeaderOfSize(int32_t size) {
  CByteWriter b;
  WriteXGUID(b, SGUID_XFORMAT_INFO);
  b.LE32(uint32_t(size));
  b.LE32(XChunkCheckSum(b.Data()));
  b.LE32(kXSyncWord1);
  b.LE32(kXSyncWord2);
  return std::string(reinterpret_cast<const char*>(b.Data()), b.Size());
}

std::string Compact(uint32_t headerFlags, uint32_t stream, const std::string& payload, uint32_t flags,
                    EXTimeCoding coding, int64_t ms) {
  SXCompactHeader h;
  h.stream = stream;
  h.payloadSize = uint32_t(payload.size());
  h.flags = flags;
  h.coding = coding;
  h.timeMS = ms;
  CXFormatWriter w;
  EXPECT_TRUE(w.Compact(headerFlags, h, payload.data()));
  return AsString(w);
}

}  // namespace

TEST(XChunkReader, MalformedChunkHeadersAreRefusedWithoutConsumingOrHoldingALock) {
  CXFormatWriter good;
  good.Info({1, 2, 3});
  const std::string info = AsString(good);
  struct Row {
    std::string what, bytes;
  };
  std::vector<Row> rows;
  auto edited = [&](const char* what, size_t at, uint8_t x) {
    std::string b = info;
    b[at] = char(b[at] ^ x);
    rows.push_back({what, b});
  };
  edited("check sum", 20, 0x01);
  edited("kind GUID (check sum then wrong)", 3, 0x80);
  edited("first sync word", 24, 0x10);
  edited("second sync word", 31, 0x01);
  for (int32_t size = 0; size < 32; ++size) rows.push_back({"size " + std::to_string(size), HeaderOfSize(size) + info});
  rows.push_back({"negative size", HeaderOfSize(-16) + info});
  rows.push_back({"size above the chunk cap", HeaderOfSize(kXMaxChunkSize + 1) + info});
  for (const Row& row : rows) {
    VSource source = MakeSource(row.bytes);
    CXChunkReader reader;
    reader.SetSource(source);
    EXPECT_EQ(reader.LockChunk(), kXMalformed) << row.what;
    EXPECT_EQ(source->Position(), 0) << row.what;
    EXPECT_FALSE(source->IsLocked()) << row.what;
    EXPECT_EQ(reader.SkipChunk(), kXMalformed) << row.what;  // nothing was taken
    EXPECT_EQ(source->Position(), 0) << row.what;
  }
}

TEST(XChunkReader, LackOfDataWaitsAndTheEndOfTheSourceEnds) {
  CXFormatWriter w;
  const uint8_t flags[16] = {};
  w.Chunk(SGUID_XFORMAT_HEADER, flags, 16);  // 48 bytes
  const std::string chunk = AsString(w);
  struct Row {
    const char* what;
    int64_t arrived;
    bool finished;
    int expected;
  } rows[] = {
      {"nothing yet", 0, false, kXNoDataYet},
      {"20 of the header's 32 bytes", 20, false, kXNoDataYet},
      {"the header but 20 of 48 bytes", 40, false, kXNoDataYet},
      {"all but the last padding byte", 47, false, kXNoDataYet},
      {"source ended inside the header", 20, true, kXEndOfData},
      {"source ended inside the padding", 47, true, kXEndOfData},
      {"source ended before anything", 0, true, kXEndOfData},
      {"whole chunk", 48, false, kXOK},
  };
  for (const Row& row : rows) {
    VSource source = MakeSource(chunk.substr(0, size_t(row.finished ? row.arrived : 48)), row.arrived);
    if (row.finished) source->Finish();
    CXChunkReader reader;
    reader.SetSource(source);
    EXPECT_EQ(reader.LockChunk(), row.expected) << row.what;
    EXPECT_EQ(source->Position(), 0) << row.what;
    if (row.expected != kXOK) {
      EXPECT_FALSE(source->IsLocked()) << row.what;
    }
    if (row.expected == kXNoDataYet) {
      // Nothing was consumed: the same chunk is taken once it is all there.
      source->ArriveAll();
      EXPECT_EQ(reader.LockChunk(), kXOK) << row.what;
    }
  }
  // A lock that the source answers with 14 (fewer bytes, a byte range's end) waits too.
  VSource ranged = MakeSource(chunk, 40);
  ranged->SetPartialResult(true);
  CXChunkReader reader;
  reader.SetSource(ranged);
  EXPECT_EQ(reader.LockChunk(), kXNoDataYet);
  EXPECT_FALSE(ranged->IsLocked());
  // Once the source has ended, the chunk never completes: the end, not a wait for ever.
  VSource ended = MakeSource(chunk.substr(0, 40));
  ended->SetPartialResult(true);
  reader.SetSource(ended);
  EXPECT_EQ(reader.LockChunk(), kXEndOfData);
  EXPECT_FALSE(ended->IsLocked());
}

TEST(XChunkReader, ChunksAdvanceByTheirPaddedSizeAndPacketsByTheirOwnRule) {
  // A chunk of size 33 occupies 48 bytes; a PACKET with 100 payload bytes 160.
  std::string bytes = HeaderOfSize(33) + std::string(16, '\x5e');
  CXFormatWriter w;
  const uint8_t payload[100] = {7};
  w.Packet(4, 1234, kSampleKeyFrame, payload, 100);
  w.SegmentEnd();
  bytes += AsString(w);
  VSource source = MakeSource(bytes);
  CXChunkReader reader;
  reader.SetSource(source);
  SXUnit u;
  ASSERT_EQ(reader.LockUnit(0, &u), kXOK);
  EXPECT_EQ(u.kind, EXChunkKind::Info);
  EXPECT_EQ(u.size, 33);
  EXPECT_EQ(u.span, 48);
  ASSERT_EQ(reader.ConsumeUnit(), kXOK);
  EXPECT_EQ(source->Position(), 48);
  ASSERT_EQ(reader.LockUnit(0, &u), kXOK);
  EXPECT_EQ(u.kind, EXChunkKind::Packet);
  EXPECT_EQ(u.span, 160);
  EXPECT_EQ(u.packet.stream, 4u);
  EXPECT_EQ(u.packet.time, 12340000);
  EXPECT_EQ(u.packet.payload[0], 7);
  ASSERT_EQ(reader.ConsumeUnit(), kXOK);
  ASSERT_EQ(reader.LockUnit(0, &u), kXOK);
  EXPECT_EQ(u.kind, EXChunkKind::SegmentEnd);
  ASSERT_EQ(reader.ConsumeUnit(), kXOK);
  EXPECT_EQ(reader.LockUnit(0, &u), kXEndOfData);
}

TEST(XChunkReader, MalformedPacketsAndAMissingFinalPadding) {
  const uint8_t payload[100] = {};
  CXFormatWriter w;
  w.PacketEx(1, 0, 0, payload, 100);
  std::string packetEx = AsString(w);
  // The payload size field claims more than the chunk holds.
  packetEx[40] = char(101);
  VSource a = MakeSource(packetEx);
  CXChunkReader reader;
  reader.SetSource(a);
  EXPECT_EQ(reader.LockUnit(0, nullptr), kXMalformed);
  EXPECT_FALSE(a->IsLocked());
  EXPECT_EQ(a->Position(), 0);

  // A PACKETEX of 48 bytes, too short for its fields, in a well-formed chunk.
  const uint8_t body[16] = {};
  CXFormatWriter s;
  s.Chunk(SGUID_XFORMAT_PACKETEX, body, 16);
  VSource b = MakeSource(AsString(s));
  reader.SetSource(b);
  EXPECT_EQ(reader.LockUnit(0, nullptr), kXMalformed);

  // The last chunk without its padding ends with -4 at that chunk.
  CXFormatWriter end;
  end.SegmentSeek(5);  // 40 bytes + 8 of padding
  std::string cut = AsString(end);
  cut.resize(40);
  VSource c = MakeSource(cut);
  reader.SetSource(c);
  EXPECT_EQ(reader.LockUnit(0, nullptr), kXEndOfData);
  EXPECT_EQ(c->Position(), 0);
}

TEST(XChunkReader, CompressedPhaseInterleavesBitPackedPacketsAndChunks) {
  const uint32_t hf = kXFlagCompressed;
  CXFormatWriter info;
  info.Info({1000, 10, 5});
  CXFormatWriter tail;
  tail.Overflow(10000000);
  tail.SegmentEnd();
  const std::string bytes = Compact(hf, 1, "delta-first", 0, EXTimeCoding::Delta, 25) +
                            Compact(hf, 1, std::string(100, 'k'), kSampleKeyFrame, EXTimeCoding::Absolute, 40000) +
                            AsString(info) + Compact(hf, 1, std::string(300, 'd'), 0, EXTimeCoding::Delta, -40) +
                            Compact(hf, 2, "", kSampleNoTime, EXTimeCoding::None, 0) + AsString(tail);
  VSource source = MakeSource(bytes);
  CXChunkReader reader;
  reader.SetSource(source);
  std::vector<SXUnit> units;
  std::vector<std::string> payloads;  // copied while locked
  for (;;) {
    SXUnit u;
    const int r = reader.LockUnit(hf, &u);
    if (r == kXEndOfData) break;
    ASSERT_EQ(r, kXOK) << "unit " << units.size();
    if (u.kind == EXChunkKind::CompactPacket && u.packet.coding == EXTimeCoding::Absolute)
      reader.SetTimeReference(u.packet.absoluteMS);
    units.push_back(u);
    payloads.emplace_back(reinterpret_cast<const char*>(u.packet.payload), size_t(u.packet.payloadSize));
    ASSERT_EQ(reader.ConsumeUnit(), kXOK);
  }
  ASSERT_EQ(units.size(), 7u);
  // A delta before any absolute time: no time, decode only.
  EXPECT_EQ(units[0].packet.flags, kSampleNoTime | kSampleDecodeOnly);
  EXPECT_EQ(units[0].packet.time, 0);
  EXPECT_EQ(units[1].packet.time, 400000000);
  EXPECT_EQ(units[1].packet.headerLength, 7);
  EXPECT_EQ(units[1].packet.payloadSize, 100);
  EXPECT_EQ(units[2].kind, EXChunkKind::Info);
  EXPECT_EQ(units[3].packet.time, 399600000);  // 39960 ms
  EXPECT_EQ(payloads[3], std::string(300, 'd'));
  EXPECT_EQ(units[4].packet.stream, 2u);
  EXPECT_EQ(units[4].packet.payloadSize, 0);
  EXPECT_EQ(units[5].kind, EXChunkKind::Overflow);
  EXPECT_EQ(units[6].kind, EXChunkKind::SegmentEnd);
}

TEST(XChunkReader, BitPackedHeadersThatFailFallBackToAChunkAndThenFail) {
  const uint32_t hf = kXFlagCompressed;
  // The check nibble wrong: no chunk stands there either.
  std::string bad = Compact(hf, 1, std::string(100, 'x'), kSampleKeyFrame, EXTimeCoding::Absolute, 40000);
  bad[6] = char(bad[6] ^ 0x10);
  VSource a = MakeSource(bad);
  CXChunkReader reader;
  reader.SetSource(a);
  EXPECT_EQ(reader.LockUnit(hf, nullptr), kXMalformed);
  EXPECT_EQ(a->Position(), 0);

  // A header that has not ended after 128 bytes: -1 once 128 bytes are there, never -28
  // for ever; before that the reader waits, and at the end of the source it ends.
  std::string endless(200, '\xff');
  endless[0] = '\xf2';
  struct Row {
    int64_t arrived;
    bool finished;
    int expected;
  } rows[] = {{100, false, kXNoDataYet}, {100, true, kXEndOfData}, {128, false, kXMalformed}, {200, true, kXMalformed}};
  for (const Row& row : rows) {
    VSource s = MakeSource(endless.substr(0, size_t(row.arrived)), row.finished ? -1 : row.arrived);
    reader.SetSource(s);
    EXPECT_EQ(reader.LockUnit(hf, nullptr), row.expected) << row.arrived << " " << row.finished;
    EXPECT_FALSE(s->IsLocked());
  }

  // A complete header whose payload has not all arrived waits; a source that ended there ends.
  const std::string packet = Compact(hf, 1, std::string(50, 'p'), 0, EXTimeCoding::Absolute, 1);
  VSource waiting = MakeSource(packet, 20);
  reader.SetSource(waiting);
  EXPECT_EQ(reader.LockUnit(hf, nullptr), kXNoDataYet);
  VSource ended = MakeSource(packet.substr(0, 20));
  reader.SetSource(ended);
  EXPECT_EQ(reader.LockUnit(hf, nullptr), kXEndOfData);
}
