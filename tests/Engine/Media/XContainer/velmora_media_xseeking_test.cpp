// The X container's two-level index: the lookup table of sub-index choice and modes,
// lazily loaded sub-indexes, and the refusal of malformed or repeated INDEX chunks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/API/IVelmoraMediaXSeeking.h"
#include "Engine/API/VelmoraVar.h"
#include "Engine/Media/XContainer/XFormat.h"

using namespace velmora;

namespace {

// The seeking object is created by id and driven only through its interface. Seek answers with a
// point, with the place of an INDEX chunk to fetch, or with no point. The tests hand such a chunk
// to LoadIndex and seek again, and the state they check is the SUPERINDEX given to Init plus the
// sub-indexes loaded since.
typedef Var<IVelmoraMediaXSeeking, CVIDTemplate<GID_IVelmoraMediaXSeeking>> VSeeking;

std::vector<uint8_t> Chunk(const CXFormatWriter& w) { return std::vector<uint8_t>(w.Data(), w.Data() + w.Size()); }

// Sub-indexes starting at 2 s, 60 s and 120 s, their INDEX chunks at 1000, 2000, 3000; the
// last field of each point is its time in seconds.
struct Index3 {
  // Each entry is offset, time in milliseconds, third field. A found point reports the third field
  // as its value, so the table below can derive the expected time from it.
  std::vector<std::vector<SXIndexEntry>> points = {
      {{100, 2000, 2}, {110, 10000, 10}, {120, 12000, 12}, {130, 30000, 30}, {140, 50000, 50}},
      {{200, 60000, 60}, {210, 68000, 68}, {220, 75000, 75}},
      {{300, 120000, 120}, {310, 130000, 130}},
  };
  std::vector<uint8_t> super, sub[3];
  Index3() {
    std::vector<SXIndexEntry> supers;
    for (int k = 0; k < 3; ++k) {
      CXFormatWriter w;
      w.Index(k, points[size_t(k)].data(), int32_t(points[size_t(k)].size()));
      sub[k] = Chunk(w);
      // The third field of a SUPERINDEX entry is the size of the INDEX chunk: 40 + 16 * 5 = 120
      // bytes for the first, then 88 and 72. Seek hands it out as the value when that chunk has to
      // be loaded.
      supers.push_back({1000 * (k + 1), points[size_t(k)][0].time, int32_t(kXIndexFixedSize + 16 * points[size_t(k)].size())});
    }
    CXFormatWriter w;
    // The duration is in units of 100 ns, so 1500000000 is 150 s.
    w.SuperIndex(1500000000, supers.data(), 3);
    super = Chunk(w);
  }
};

class XSeekingTest : public ::testing::Test {
 protected:
  // Each test starts with the SUPERINDEX taken and no sub-index loaded. A fatal failure here keeps
  // the test body from running on a null object.
  void SetUp() override {
    ASSERT_TRUE(seeking.Create());
    ASSERT_EQ(seeking->Init(index.super.data(), int(index.super.size())), kXIndexTaken);
  }
  int Load(int k) { return seeking->LoadIndex(index.sub[k].data(), int(index.sub[k].size())); }

  Index3 index;
  VSeeking seeking;
};

}  // namespace

TEST_F(XSeekingTest, LookupTable) {
  struct Row {
    const char* what;
    int loaded;  // bit k: sub-index k loaded
    int64_t seconds10;  // the time in tenths of a second
    int mode;
    int result;
    // For kXSeekFound this is the point's offset and the value is its third field. For
    // kXSeekLoadIndex they are the INDEX chunk's offset and size: 2000 and 88 for the second
    // sub-index.
    int64_t offset;
    int value;
  } rows[] = {
      {"70 s, its sub-index missing", 0b001, 700, 0, kXSeekLoadIndex, 2000, 40 + 48},
      {"70 s, loaded: the last point at or before", 0b011, 700, 0, kXSeekFound, 210, 68},
      {"exactly 10 s, mode 0: that point", 0b001, 100, 0, kXSeekFound, 110, 10},
      {"exactly 10 s, mode 1: the next one", 0b001, 100, 1, kXSeekFound, 120, 12},
      {"before the first point, mode 0", 0b001, 10, 0, kXSeekFound, 100, 2},
      {"before the first point, mode 1", 0b001, 10, 1, kXSeekFound, 100, 2},
      {"negative time", 0b001, -50, 0, kXSeekFound, 100, 2},
      {"mode 1 past a sub-index, the next loaded", 0b011, 550, 1, kXSeekFound, 200, 60},
      {"mode 1 past a sub-index, the next missing", 0b001, 550, 1, kXSeekLoadIndex, 2000, 40 + 48},
      {"mode 0 past a sub-index stays in it", 0b001, 550, 0, kXSeekFound, 140, 50},
      {"mode 1 past the last point of the last", 0b100, 2000, 1, kXSeekFound, 310, 130},
      {"mode 0 far past the end", 0b100, 99999999, 0, kXSeekFound, 310, 130},
      {"the third sub-index missing", 0b011, 1250, 0, kXSeekLoadIndex, 3000, 40 + 32},
  };
  for (const Row& row : rows) {
    ASSERT_EQ(seeking->Init(index.super.data(), int(index.super.size())), kXIndexTaken);  // unloads all
    for (int k = 0; k < 3; ++k) {
      // The sub-indexes are independent: mask 0b100 loads the third alone, and a seek that falls
      // there needs neither of the others.
      if (row.loaded & (1 << k)) {
        ASSERT_EQ(Load(k), kXIndexTaken);
      }
    }
    // No row expects -7, so a value left unwritten shows up. For found it is also the expected
    // result when a sub-index must be loaded, because Seek then leaves that output alone.
    int64_t offset = -7, found = -7;
    int value = -7;
    // A tenth of a second is 1000000 units of 100 ns: row value 550 becomes 550000000, or 55 s.
    // That lies after sub-index 0's last point at 50 s and before sub-index 1's start at 60 s, so
    // the mode decides which one answers.
    const int64_t time = row.seconds10 * 1000000;
    EXPECT_EQ(seeking->Seek(time, row.mode, &offset, &value, &found), row.result) << row.what;
    EXPECT_EQ(offset, row.offset) << row.what;
    EXPECT_EQ(value, row.value) << row.what;
    if (row.result == kXSeekFound) {
      EXPECT_EQ(found, int64_t(value) * 10000000) << row.what;  // the point's time in 100 ns
    } else {
      EXPECT_EQ(found, -7) << row.what;
    }
    // Every out pointer may be null.
    EXPECT_EQ(seeking->Seek(time, row.mode, nullptr, nullptr, nullptr), row.result) << row.what;
  }
}

TEST_F(XSeekingTest, SubIndexesLoadOnceAndOnlyIntoTheirSlot) {
  ASSERT_EQ(Load(1), kXIndexTaken);
  // The same sub-index again, even with other entries, changes nothing.
  std::vector<SXIndexEntry> other = {{999, 60000, 1}};
  CXFormatWriter w;
  w.Index(1, other.data(), 1);
  EXPECT_EQ(seeking->LoadIndex(w.Data(), int(w.Size())), kXIndexIgnored);
  int64_t offset = 0;
  // 70 s still finds the point at 68 s from the first load. Had the second chunk replaced it, the
  // offset would be 999.
  EXPECT_EQ(seeking->Seek(700000000, 0, &offset, nullptr, nullptr), kXSeekFound);
  EXPECT_EQ(offset, 210);
  // Numbers outside the SUPERINDEX's list.
  for (int32_t number : {3, -1, 1 << 30}) {
    CXFormatWriter out;
    out.Index(number, other.data(), 1);
    // The chunk itself is well-formed, so a number without a slot is ignored, not reported as
    // malformed. 3 is the first number past the list.
    EXPECT_EQ(seeking->LoadIndex(out.Data(), int(out.Size())), kXIndexIgnored) << number;
  }
}

TEST_F(XSeekingTest, MalformedIndexChunksAreRefusedAndLoadNothing) {
  auto edited = [&](size_t at, uint8_t x) {
    std::vector<uint8_t> c = index.sub[0];
    c[at] = uint8_t(c[at] ^ x);
    return c;
  };
  // Writes the entry count at byte 32 in little-endian order. The check sum is computed from the
  // GUID and size ahead of it, so it still matches and the count alone causes the refusal.
  // Sub-index 0 has 120 bytes, and 6 entries would need 136.
  auto withCount = [&](uint32_t n) {
    std::vector<uint8_t> c = index.sub[0];
    for (int i = 0; i < 4; ++i) c[32 + size_t(i)] = uint8_t(n >> (8 * i));
    return c;
  };
  struct Row {
    const char* what;
    std::vector<uint8_t> bytes;
    int given;  // bytes handed over; -1: all
  } rows[] = {
      {"check sum", edited(20, 1), -1},
      {"sync word", edited(28, 1), -1},
      {"kind (a SUPERINDEX)", index.super, -1},
      {"fewer bytes than its size", index.sub[0], 100},
      {"fewer bytes than a header", index.sub[0], 20},
      {"count beyond the chunk", withCount(6), -1},
      {"negative count", withCount(0x80000000u), -1},
  };
  for (const Row& row : rows) {
    const int given = row.given < 0 ? int(row.bytes.size()) : row.given;
    EXPECT_EQ(seeking->LoadIndex(row.bytes.data(), given), kXIndexMalformed) << row.what;
  }
  EXPECT_EQ(seeking->LoadIndex(nullptr, 100), kXIndexMalformed);
  // An INDEX chunk above the cap, well-formed otherwise.
  std::vector<SXIndexEntry> many(size_t(kXMaxIndexChunkSize / 16));
  // The division by 16 drops at most 15 bytes and the fixed part adds 40, so the size is above the
  // cap whatever its remainder. The bytes after the header stay zero, which makes the entry count
  // 0.
  std::vector<uint8_t> big(size_t(kXIndexFixedSize + 16 * many.size()));
  CByteWriter b;
  WriteXGUID(b, SGUID_XFORMAT_INDEX);
  b.LE32(uint32_t(big.size()));
  // The GUID and size must already be written, since the check sum is computed from them.
  b.LE32(XChunkCheckSum(b.Data()));
  b.LE32(kXSyncWord1);
  b.LE32(kXSyncWord2);
  std::copy(b.Data(), b.Data() + b.Size(), big.begin());
  EXPECT_EQ(seeking->LoadIndex(big.data(), int(big.size())), kXIndexMalformed);
  // Still nothing loaded.
  EXPECT_EQ(seeking->Seek(100000000, 0, nullptr, nullptr, nullptr), kXSeekLoadIndex);
}

TEST_F(XSeekingTest, EmptySubIndexOffersNoSeekPoint) {
  CXFormatWriter w;
  w.Index(1, nullptr, 0);
  ASSERT_EQ(seeking->LoadIndex(w.Data(), int(w.Size())), kXIndexTaken);
  // An empty sub-index counts as loaded. Answering kXSeekLoadIndex here would send the caller back
  // for the same chunk without end.
  EXPECT_EQ(seeking->Seek(700000000, 0, nullptr, nullptr, nullptr), kXSeekNoPoint);
  // Mode 1 past the end of sub-index 0 needs sub-index 1's first point: none either.
  ASSERT_EQ(Load(0), kXIndexTaken);
  EXPECT_EQ(seeking->Seek(550000000, 1, nullptr, nullptr, nullptr), kXSeekNoPoint);
  // Mode 0 stays in sub-index 0 and finds its point at 50 s, so the empty neighbour does not
  // matter.
  EXPECT_EQ(seeking->Seek(550000000, 0, nullptr, nullptr, nullptr), kXSeekFound);
}

TEST_F(XSeekingTest, InitReplacesClearsAndKeepsTheHint) {
  EXPECT_EQ(seeking->GetTimeDuration(), 1500000000);
  EXPECT_EQ(seeking->GetHintTimeDuration(), -1);
  // 5400 s, a value that does not fit in 32 bits.
  seeking->SetHintTimeDuration(54000000000);
  ASSERT_EQ(Load(0), kXIndexTaken);

  // A malformed SUPERINDEX changes nothing.
  std::vector<uint8_t> bad = index.super;
  // Changes the low byte of the count: 200 entries would need 48 + 3200 bytes, and the chunk has
  // 96.
  bad[40] = 200;  // count beyond the chunk
  EXPECT_EQ(seeking->Init(bad.data(), int(bad.size())), kXIndexMalformed);
  EXPECT_EQ(seeking->Seek(100000000, 0, nullptr, nullptr, nullptr), kXSeekFound);

  // A second SUPERINDEX drops the loaded sub-indexes.
  EXPECT_EQ(seeking->Init(index.super.data(), int(index.super.size())), kXIndexTaken);
  EXPECT_EQ(seeking->Seek(100000000, 0, nullptr, nullptr, nullptr), kXSeekLoadIndex);

  seeking->Clear();
  EXPECT_EQ(seeking->GetTimeDuration(), -1);
  EXPECT_EQ(seeking->GetHintTimeDuration(), 54000000000);
  // Without a SUPERINDEX there is no chunk to ask for, so the answer is no point, not a request to
  // load.
  EXPECT_EQ(seeking->Seek(0, 0, nullptr, nullptr, nullptr), kXSeekNoPoint);
  EXPECT_EQ(Load(0), kXIndexIgnored);  // no slot any more

  ASSERT_EQ(seeking->Init(index.super.data(), int(index.super.size())), kXIndexTaken);
  // An empty SUPERINDEX is accepted and works like Clear, whereas LoadIndex refuses a null pointer
  // as malformed.
  EXPECT_EQ(seeking->Init(nullptr, 0), kXIndexTaken);
  EXPECT_EQ(seeking->GetTimeDuration(), -1);

  auto module = Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>>::Query(seeking.Object());
  ASSERT_TRUE(module);
  EXPECT_STREQ(module->GetModuleName(), "VelmoraMediaXSeeking");
  EXPECT_EQ(module->GetMainInterfaceID(), unsigned(GID_IVelmoraMediaXSeeking));
}
