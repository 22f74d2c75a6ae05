// The two-round seek over a positionable source, on an xgen.py file whose INDEX chunks
// are loaded lazily: the source lands on the seek point, a missing sub-index is read on
// the way, and a failed chunk read leaves the source where it was.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraMediaXSeeking.h"
#include "Engine/Media/XContainer/XSeekByIndex.h"
#include "tests/Engine/Media/XContainer/XTestKit.h"

using namespace velmora;
using namespace velmora::test;

namespace {

typedef Var<IVelmoraMediaXSeeking, CVIDTemplate<GID_IVelmoraMediaXSeeking>> VSeeking;

// One stream, a packet every second from 0 to 150 s, a key packet (seek point) every 2 s
// from 2 s; INDEX windows of 60 s (points 2..58 s, 60..118 s, 120..150 s), each INDEX
// chunk right after its window's last point.
struct IndexedFile {
  std::string bytes;
  std::vector<XUnitText> manifest;
  IndexedFile() {
    ScratchDir dir;
    std::string units;
    for (int s = 0; s <= 150; ++s) {
      if (!units.empty()) units += ",";
      units += "{\"kind\":\"packet\",\"form\":\"packetex\",\"stream\":1,\"size\":" + std::to_string(20 + s % 7) +
               ",\"time_ms\":" + std::to_string(s * 1000) + ",\"flags\":" + (s > 0 && s % 2 == 0 ? "4" : "0") + "}";
    }
    std::ofstream(dir.file("plan.json")) << "{\"seed\":5,\"index_every_ms\":60000,\"streams\":[{\"number\":1}],"
                                            "\"units\":[" + units + ",{\"kind\":\"segmentend\"}]}";
    EXPECT_TRUE(RunXGen("plan " + dir.file("plan.json") + " -o " + dir.file("f.x") + " -l " + dir.file("f.txt")));
    bytes = ReadFileBytes(dir.file("f.x"));
    manifest = ParseXManifest(dir.file("f.txt"));
  }
  int64_t Offset(const std::string& kind, const std::string& key, const std::string& value) const {
    for (const XUnitText& u : manifest) {
      if (u.kind == kind && u.fields.count(key) && u.fields.at(key) == value) return std::stoll(u.fields.at("offset"));
    }
    ADD_FAILURE() << "no " << kind << " with " << key << "=" << value;
    return -1;
  }
  int64_t PacketAt(int seconds) const { return Offset("packet", "time", std::to_string(int64_t(seconds) * 10000000)); }
  int64_t IndexChunk(int k) const { return Offset("index", "number", std::to_string(k)); }
};

const IndexedFile& File() {
  static const IndexedFile file;
  return file;
}

class XSeekByIndexTest : public ::testing::Test {
 protected:
  // Opens bytes (arrived: how many are there, -1 all) and reads the header phase: the
  // SUPERINDEX goes to the seeking object; the source is left at the first data unit.
  void Open(const std::string& bytes, int64_t arrived = -1) {
    source = Var<ArrivingSource>(VelmoraNew<ArrivingSource>(bytes, arrived));
    reader.SetSource(source);
    ASSERT_TRUE(seeking.Create());
    seeking->Clear();
    for (;;) {
      ASSERT_EQ(reader.LockChunk(), kXOK);
      const SXUnit u = reader.Unit();
      if (u.kind == EXChunkKind::SuperIndex) {
        ASSERT_EQ(seeking->Init(u.data, u.span), kXIndexTaken);
      }
      ASSERT_EQ(reader.SkipChunk(), kXOK);
      if (u.kind == EXChunkKind::SegmentStart) break;
    }
    dataStart = source->Position();
  }
  int Seek(int seconds10, int mode, int64_t* found) {
    return XSeekByIndex(seeking, reader, source, int64_t(seconds10) * 1000000, mode, found);
  }
  // The packet the source stands at.
  SXPacket NextPacket() {
    SXUnit u;
    EXPECT_EQ(reader.LockUnit(0, &u), kXOK);
    EXPECT_EQ(u.kind, EXChunkKind::PacketEx);
    reader.Unlock();
    return u.packet;
  }

  Var<ArrivingSource> source;
  CXChunkReader reader;
  VSeeking seeking;
  int64_t dataStart = 0;
};

}  // namespace

TEST_F(XSeekByIndexTest, LandsOnTheSeekPointLoadingTheMissingSubIndexOnTheWay) {
  Open(File().bytes);
  int64_t found = 0;
  // 70 s: sub-index 1 is read from the file, then the 70 s point is found.
  ASSERT_EQ(Seek(700, 0, &found), kXSeekFound);
  EXPECT_EQ(found, 700000000);
  EXPECT_EQ(source->Position(), File().PacketAt(70));
  SXPacket p = NextPacket();
  EXPECT_EQ(p.time, 700000000);
  EXPECT_EQ(p.flags, kSampleKeyFrame);

  // 71 s in mode 1: the next point, 72 s, from the sub-index now loaded.
  ASSERT_EQ(Seek(710, 1, &found), kXSeekFound);
  EXPECT_EQ(found, 720000000);
  EXPECT_EQ(source->Position(), File().PacketAt(72));

  // 30 s in mode 1 with sub-index 0 missing: loaded, then 32 s.
  ASSERT_EQ(Seek(300, 1, &found), kXSeekFound);
  EXPECT_EQ(source->Position(), File().PacketAt(32));
  EXPECT_FALSE(source->IsLocked());
}

TEST_F(XSeekByIndexTest, TwoRoundsCanEndAtAnIndexChunkStill) {
  // Mode 1 past the last point of sub-index 0: round one loads sub-index 0, round two finds
  // that the first point of sub-index 1 is needed and loads it; the rounds end there.
  Open(File().bytes);
  int64_t found = 0;
  EXPECT_EQ(Seek(585, 1, &found), kXSeekLoadIndex);
  EXPECT_EQ(source->Position(), File().IndexChunk(1));
  EXPECT_EQ(found, 585000000);
  // A third lookup has everything it needs.
  EXPECT_EQ(Seek(585, 1, &found), kXSeekFound);
  EXPECT_EQ(source->Position(), File().PacketAt(60));
}

TEST_F(XSeekByIndexTest, AFailedIndexReadPutsTheSourceBack) {
  const std::string& bytes = File().bytes;
  const int64_t index2 = File().IndexChunk(2);
  int64_t found = 0;

  // Not arrived yet: -28, and the same seek works once the bytes are there.
  Open(bytes, index2 + 20);
  EXPECT_EQ(Seek(1300, 0, &found), kXNoDataYet);
  EXPECT_EQ(source->Position(), dataStart);
  EXPECT_EQ(found, 1300000000);
  EXPECT_FALSE(source->IsLocked());
  source->ArriveAll();
  EXPECT_EQ(Seek(1300, 0, &found), kXSeekFound);
  EXPECT_EQ(source->Position(), File().PacketAt(130));

  // A damaged INDEX chunk: -1.
  std::string damaged = bytes;
  damaged[size_t(File().IndexChunk(1)) + 20] ^= 0x40;
  Open(damaged);
  EXPECT_EQ(Seek(700, 0, &found), kXMalformed);
  EXPECT_EQ(source->Position(), dataStart);

  // The content ends inside the INDEX chunk: -4.
  Open(bytes.substr(0, size_t(index2 + 20)));
  EXPECT_EQ(Seek(1300, 0, &found), kXEndOfData);
  EXPECT_EQ(source->Position(), dataStart);

  // No index at all: -1, the source untouched.
  Open(bytes);
  seeking->Clear();
  EXPECT_EQ(Seek(700, 0, &found), kXSeekNoPoint);
  EXPECT_EQ(source->Position(), dataStart);
}
