// The program-stream packet reader: packet positions against ffprobe on ffmpeg-made VOB
// and MPEG-PS files, the searches across block boundaries with random windows and short
// reads, the advance rules per packet kind, and the edges (widening, the end of the
// source, the limits, no buffer).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/API/IMPEGReadStream.h"
#include "Engine/Plugins/MPEGReadStream/MPEGReadStream.h"
#include "tests/support/CodecFixtures.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/StreamKit.h"
#include "tests/support/ToolOutputCache.h"

namespace velmora::test {
namespace {

typedef std::vector<uint8_t> Bytes;

// A seekable source that delivers at most `chunk` bytes per read.
class ChunkySource : public MemorySource {
 public:
  ChunkySource(std::string bytes, int chunk) : MemorySource(std::move(bytes)), m_chunk(chunk) {}
  int ReadData(void* dst, int size, int* read) override {
    return MemorySource::ReadData(dst, size < m_chunk ? size : m_chunk, read);
  }

 private:
  int m_chunk;
};

std::string Str(const Bytes& b) { return std::string(b.begin(), b.end()); }

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// Every position of 00 00 01 in the bytes.
std::vector<int64_t> StartCodes(const std::string& b) {
  std::vector<int64_t> v;
  for (size_t i = 0; i + 3 <= b.size(); ++i)
    if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) v.push_back(int64_t(i));
  return v;
}

// An MPEG-2 PES packet of the stream with `payload` bytes after a 3-byte header.
Bytes PES(uint8_t stream, int payload, uint8_t fill = 0xAA) {
  const int length = 3 + payload;
  Bytes b = {0, 0, 1, stream, uint8_t(length >> 8), uint8_t(length), 0x80, 0x00, 0x00};
  b.insert(b.end(), size_t(payload), fill);
  return b;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

const Bytes kPack2 = {0, 0, 1, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x43, 0x3B, 0x7B, 0xF8};
const Bytes kPack2Stuffed = {0, 0, 1, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x43, 0x3B, 0x7B, 0xFB, 0xFF, 0xFF, 0xFF};
const Bytes kPack1 = {0, 0, 1, 0xBA, 0x21, 0x00, 0x01, 0x00, 0x01, 0xA1, 0x9C, 0x6D};
const Bytes kSystem = {0, 0, 1, 0xBB, 0x00, 0x0C, 0xA1, 0x9D, 0xBD, 0x04, 0x21, 0xFF,
                       0xE0, 0xE0, 0xE6, 0xBD, 0xC0, 0x20};

class ReaderTest : public ServicesTest {
 protected:
  void TearDown() override {
    reader.Release();
    source.Release();
    ServicesTest::TearDown();
  }
  // A reader over the bytes (window 0: the buffer's default; chunk 0: whole reads).
  void Open(const std::string& bytes, int window = 0, int chunk = 0) {
    reader = VelmoraNew<CMPEGReadStream>();
    if (window > 0) {
      ASSERT_EQ(reader->SetBufferSize(window), 0);
    }
    source = chunk > 0 ? MakeKitObject<ChunkySource>(bytes, chunk) : MakeKitObject<MemorySource>(bytes);
    ASSERT_EQ(reader->SetSourceStream(source.get()), 0);
  }
  // Every packet read forwards from the start: (code, position, result).
  struct Packet {
    uint32_t code;
    int64_t position;
    int result;
  };
  std::vector<Packet> ReadForward(int* last) {
    std::vector<Packet> v;
    SMPEGPacketInfo info;
    for (int guard = 0; guard < 1000000; ++guard) {
      const int r = reader->GetPacketNext(&info, -1, -1);
      if (r == kStreamEndOfData || r == kMPEGNoSync) {
        *last = r;
        return v;
      }
      v.push_back({info.code, info.position, r});
    }
    *last = 1;
    return v;
  }

  Var<CMPEGReadStream> reader;
  Var<MemorySource> source;
};

TEST_F(ReaderTest, PESPositionsMatchFFprobe) {
  for (const char* name : {"av_dvd.vob", "av_lpcm.vob", "av_mpeg1.mpg"}) {
    SCOPED_TRACE(name);
    const std::string path = CodecFixturePath(name);
    ASSERT_FALSE(path.empty());
    // Without parsers and fill-in, ffprobe gives one packet per PES packet, at its start code.
    std::istringstream out(CachedCommandOutput(
        "ffprobe -v error -fflags +nofillin+noparse -show_entries packet=pos -of csv=p=0 '" + path + "'", {path}));
    std::vector<int64_t> expected;
    for (std::string line; std::getline(out, line);)
      if (!line.empty()) expected.push_back(std::stoll(line));
    std::sort(expected.begin(), expected.end());
    ASSERT_GT(expected.size(), 10u);

    Open(ReadFile(path));
    int last = 0;
    std::vector<int64_t> got;
    int packs = 0;
    for (const Packet& p : ReadForward(&last)) {
      EXPECT_EQ(p.result, 0) << "at " << p.position;
      if (p.code == 0xBD || (p.code >= 0xC0 && p.code <= 0xEF)) got.push_back(p.position);
      if (p.code == 0xBA) ++packs;
    }
    EXPECT_EQ(last, kStreamEndOfData);
    EXPECT_EQ(got, expected);
    EXPECT_GT(packs, 0);
    EXPECT_EQ(reader->GetBinPosition(), int64_t(ReadFile(path).size()));
  }
}

TEST_F(ReaderTest, SearchesFindEveryStartCodeWithRandomBlocks) {
  std::mt19937 rng(1234);
  for (int round = 0; round < 24; ++round) {
    SCOPED_TRACE(round);
    // Random bytes with start codes planted around every 4,096-byte boundary and at
    // random places; few zeros otherwise.
    std::string bytes(size_t(20000 + rng() % 20000), '\0');
    for (char& c : bytes) c = char(1 + rng() % 255);
    auto plant = [&](size_t at) {
      if (at + 3 <= bytes.size()) {
        bytes[at] = 0;
        bytes[at + 1] = 0;
        bytes[at + 2] = 1;
      }
    };
    for (size_t b = 4096; b < bytes.size(); b += 4096) plant(b - 3 + rng() % 7);
    for (int i = 0; i < 20; ++i) plant(rng() % bytes.size());
    plant(0);
    plant(bytes.size() - 3);
    const std::vector<int64_t> expected = StartCodes(bytes);

    const int window = 2048 * int(1 + rng() % 8);
    const int chunk = int(1 + rng() % 5000);
    Open(bytes, window, chunk);
    std::vector<int64_t> forward;
    int64_t found = 0;
    int r = 0;
    for (int64_t p = 0; (r = reader->FindNext(p, -1, &found)) == 0; p = found + 1) forward.push_back(found);
    EXPECT_EQ(r, kStreamEndOfData);
    EXPECT_EQ(forward, expected);

    // Backwards: every start code whose four bytes lie before the limit.
    std::vector<int64_t> backward;
    for (int64_t limit = int64_t(bytes.size()) + 1; limit >= 4 && (r = reader->FindPrev(limit, &found)) == 0;
         limit = found + 3)
      backward.push_back(found);
    std::reverse(backward.begin(), backward.end());
    // A start code in the last three bytes has no fourth byte to lie before any limit.
    std::vector<int64_t> whole = expected;
    if (!whole.empty() && whole.back() + 4 > int64_t(bytes.size())) whole.pop_back();
    EXPECT_EQ(backward, whole);
  }
}

TEST_F(ReaderTest, AdvancesPerPacketKind) {
  struct Row {
    const char* what;
    Bytes packet;
    int result;
    int64_t advance;
  };
  Bytes badPack = kPack2;
  badPack[12] = 0x78;  // the mux rate's two marker bits cleared
  Bytes badPES = PES(0xE0, 10);
  badPES[7] = 0x40;  // PTS/DTS flags 1: forbidden
  Bytes unbounded = PES(0xE0, 100);
  unbounded[4] = unbounded[5] = 0;
  const Row rows[] = {
      {"MPEG-2 pack", kPack2, 0, 14},
      {"MPEG-2 pack with 3 stuffing bytes", kPack2Stuffed, 0, 17},
      {"MPEG-1 pack", kPack1, 0, 12},
      {"system header with two streams", kSystem, 0, 18},
      {"video PES", PES(0xE0, 100), 0, 109},
      {"private stream 1", PES(0xBD, 7), 0, 16},
      {"padding", Cat({{0, 0, 1, 0xBE, 0x00, 0x20}, Bytes(32, 0xFF)}), 0, 38},
      {"private stream 2", Cat({{0, 0, 1, 0xBF, 0x00, 0x05}, Bytes(5, 0x11)}), 0, 11},
      {"end code", {0, 0, 1, 0xB9}, 0, 4},
      {"picture start code", {0, 0, 1, 0x00, 0x12, 0x34}, 0, 4},
      {"unbounded PES takes what is at hand", unbounded, 0, int64_t(unbounded.size()) + 70},
      {"malformed pack", badPack, kMPEGMalformed, 4},
      {"malformed PES", badPES, kMPEGMalformed, 4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The packet, then a padding packet so the packet is never cut by the end.
    Open(Str(Cat({Bytes(5, 0x77), row.packet, {0, 0, 1, 0xBE, 0x00, 0x40}, Bytes(64, 0xFF)})));
    SMPEGPacketInfo info;
    EXPECT_EQ(reader->GetPacketNext(&info, -1, -1), row.result);
    EXPECT_EQ(info.result, row.result);
    EXPECT_EQ(info.position, 5);
    EXPECT_EQ(info.code, row.packet[3]);
    EXPECT_EQ(reader->GetBinPosition(), 5 + row.advance);
  }
}

TEST_F(ReaderTest, WidensTheWindowForALongPacket) {
  const Bytes big = PES(0xE0, 20000 - 9);
  Open(Str(Cat({kPack2, big, kPack2, Bytes(100, 0x55)})));
  SMPEGPacketInfo info;
  ASSERT_EQ(reader->GetPacketNext(&info, -1, -1), 0);
  EXPECT_EQ(info.code, 0xBAu);
  ASSERT_EQ(reader->GetPacketNext(&info, -1, -1), 0);
  EXPECT_EQ(info.code, 0xE0u);
  EXPECT_EQ(info.position, 14);
  EXPECT_EQ(info.header.pes.packetLength, 20000 - 6);
  EXPECT_GE(info.size, 20000);
  EXPECT_EQ(reader->GetBinPosition(), 14 + 20000);
  ASSERT_EQ(reader->GetPacketNext(&info, -1, -1), 0);
  EXPECT_EQ(info.position, 14 + 20000);
}

TEST_F(ReaderTest, APacketCutByTheEndEndsTheRead) {
  Bytes cut = PES(0xE0, 30000);
  cut.resize(12000);
  const std::string bytes = Str(Cat({kPack2, cut}));
  Open(bytes);
  SMPEGPacketInfo info;
  ASSERT_EQ(reader->GetPacketNext(&info, -1, -1), 0);
  EXPECT_EQ(reader->GetPacketNext(&info, -1, -1), kStreamEndOfData);
  EXPECT_EQ(info.result, kMPEGNeedMore);
  EXPECT_EQ(reader->GetBinPosition(), int64_t(bytes.size()));
  EXPECT_EQ(reader->GetPacketNext(&info, -1, -1), kStreamEndOfData);
  // A start code in the last three bytes has no packet after it.
  Open(Str(Cat({kPack2, {0, 0, 1}})));
  ASSERT_EQ(reader->GetPacketNext(&info, -1, -1), 0);
  EXPECT_EQ(reader->GetPacketNext(&info, -1, -1), kStreamEndOfData);
}

TEST_F(ReaderTest, LimitsAndBackwardReads) {
  Bytes bytes(4000, 0x33);
  const Bytes pes = PES(0xC0, 50);
  std::copy(pes.begin(), pes.end(), bytes.begin() + 100);
  // A start code split between the first two 4,096-byte blocks.
  Bytes tail(5000, 0x44);
  tail[4094 - 4000] = 0;
  tail[4095 - 4000] = 0;
  tail[4096 - 4000] = 1;
  tail[4097 - 4000] = 0xB9;
  Open(Str(Cat({bytes, tail})));
  SMPEGPacketInfo info;
  EXPECT_EQ(reader->GetPacketPrev(&info, 3), kStreamBadArgument);
  EXPECT_EQ(reader->GetPacketPrev(nullptr, 2000), kStreamBadArgument);
  ASSERT_EQ(reader->GetPacketPrev(&info, 2000), 0);
  EXPECT_EQ(info.position, 100);
  EXPECT_EQ(info.code, 0xC0u);
  EXPECT_EQ(reader->GetBinPosition(), 100 + 59);  // the whole packet
  // The four bytes must lie before the limit.
  EXPECT_EQ(reader->GetPacketPrev(&info, 103), kStreamEndOfData);
  ASSERT_EQ(reader->GetPacketPrev(&info, 104), 0);
  EXPECT_EQ(info.position, 100);

  ASSERT_EQ(reader->GetPacketNext(&info, 200, -1), 0);
  EXPECT_EQ(info.position, 4094);
  EXPECT_EQ(info.code, 0xB9u);
  EXPECT_EQ(reader->GetBinPosition(), 4098);
  // The end limit: a start code must begin before it.
  EXPECT_EQ(reader->GetPacketNext(&info, 200, 4094), kMPEGNoSync);
  EXPECT_EQ(reader->GetPacketNext(&info, 200, 4095), 0);
  EXPECT_EQ(reader->GetPacketNext(&info, 300, 200), kStreamBadArgument);
  EXPECT_EQ(reader->GetPacketNext(&info, -2, -1), kStreamBadArgument);
  EXPECT_EQ(reader->GetPacketNext(nullptr, -1, -1), kStreamBadArgument);
  EXPECT_EQ(reader->GetPacketNext(&info, 4100, -1), kStreamEndOfData);

  // Positions move only on sources that can seek.
  EXPECT_EQ(reader->SetBinPosition(100), 0);
  EXPECT_EQ(reader->GetBinPosition(), 100);
  EXPECT_EQ(reader->GetSeekType(), 1);
  EXPECT_EQ(reader->GetBinDuration(), 9000);
}

TEST_F(ReaderTest, WithoutABuffer) {
  reader = VelmoraNew<CMPEGReadStream>();
  SMPEGPacketInfo info;
  EXPECT_EQ(reader->GetSeekType(), 3);
  EXPECT_EQ(reader->GetBinPosition(), -1);
  EXPECT_EQ(reader->GetBinDuration(), -1);
  EXPECT_EQ(reader->SetBinPosition(5), kStreamNotOpen);
  EXPECT_EQ(reader->CleanCache(), kStreamNotOpen);
  EXPECT_EQ(reader->GetPacketNext(&info, -1, -1), kStreamNotOpen);
  EXPECT_EQ(reader->GetPacketPrev(&info, 100), kStreamNotOpen);
  EXPECT_EQ(reader->SetSourceStream(nullptr), kStreamBadArgument);
  EXPECT_EQ(reader->SetBufferSize(8192), 0);
  EXPECT_EQ(reader->SetBufferSize(8192), kStreamNotOpen);
  VMPEGReadStream made(VelmoraCreate);
  ASSERT_TRUE(made);
  EXPECT_TRUE(made.Object()->QueryInterfaceID(GID_IVelmoraStreamBinSeek));
  EXPECT_TRUE(made.Object()->QueryInterfaceID(GID_IVelmoraSourceStreamUser));
}

}  // namespace
}  // namespace velmora::test
