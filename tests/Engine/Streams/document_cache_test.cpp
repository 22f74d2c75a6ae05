#include "Engine/Streams/VelmoraSourceDocumentCache.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Engine/API/VelmoraSourceResults.h"
#include "Engine/VelmoraTimer/VelmoraTimer.h"
#include "tests/Engine/Streams/CountingSource.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/StreamKit.h"
#include "tests/support/WaitFor.h"

using namespace velmora;
using namespace velmora::test;

namespace {

typedef Var<IVelmoraSourceDocumentCache, CVIDTemplate<GID_IVelmoraSourceDocumentCache>> VCache;
typedef Var<IVelmoraSourceStreamParsing, CVIDTemplate<GID_IVelmoraSourceStreamParsing>> VParsing;
typedef Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> VDataBuffer;

class DocumentCacheTest : public ServicesTest {
 protected:
  VCache Make(IVelmoraSourceStream* source, int count = 8, int size = 65536, bool readAhead = false) {
    VCache c(VelmoraCreate);
    EXPECT_TRUE(c);
    EXPECT_EQ(c->SetCacheParams(count, size, readAhead, 1), kStreamOK);
    c->SetSourceStream(source);
    return c;
  }
  static std::string Block(IVelmoraSourceDocument* d, int size, int64_t at, int* result) {
    std::string out(size_t(size), '\0');
    *result = d->ReadBlock(out.data(), size, at);
    return out;
  }
};

}  // namespace

TEST_F(DocumentCacheTest, FacetsDefaultsAndSeekingType) {
  VCache c(VelmoraCreate);
  IVelmoraObject* o = c.Object();
  for (uint32_t id : {1u, 195u, 186u, 190u, 188u, 206u, 205u, 189u, 283u, 19u})
    EXPECT_NE(o->QueryInterfaceID(id), nullptr) << id;
  int count = 0, size = 0, shift = 0;
  bool readAhead = true;
  c->GetCacheParams(&count, &size, &readAhead, &shift);
  EXPECT_EQ(count, 8);
  EXPECT_EQ(size, 65536);
  EXPECT_FALSE(readAhead);
  EXPECT_EQ(shift, 1);
  VParsing parsing = VParsing::Query(o);
  EXPECT_EQ(parsing->GetSeekingType(), 0);  // no source yet
  Var<CountingSource> src(MakeKitObject<CountingSource>(std::string(10, 'x')));
  c->SetSourceStream(src.get());
  EXPECT_EQ(parsing->GetSeekingType(), kSeekRandomLocal);
  // A source that names its seeking type passes it on.
  VDataBuffer doc(VelmoraCreate);
  c->SetSourceStream(doc);
  EXPECT_EQ(parsing->GetSeekingType(), doc->GetSeekingType());
}

// The conformance kit over a stream source and over a document source, with a store
// small enough to evict while it reads.
TEST_F(DocumentCacheTest, PassesTheStreamKit) {
  const std::string data = OffsetBytes(300000);
  for (int documentSource = 0; documentSource < 2; ++documentSource) {
    for (int check = 0; check < 3; ++check) {
      SCOPED_TRACE(::testing::Message() << "document " << documentSource << " check " << check);
      VDataBuffer doc(VelmoraCreate);
      doc->InitFromBuffer(data.data(), int(data.size()));
      Var<CountingSource> stream(MakeKitObject<CountingSource>(data));
      IVelmoraSourceStream* source = documentSource ? static_cast<IVelmoraSourceStream*>(doc.get()) : stream.get();
      VCache c = Make(source, 3, 4096);
      if (check == 0) ExpectSourceContract(c, data);
      if (check == 1) ExpectSkipContract(c, data, 200001);
      if (check == 2) {
        c->SetBinPosition(123457);
        ExpectLockContract(VParsing::Query(c.Object()), data, 123457, kStreamFailed);
      }
    }
  }
}

// Random reads, block reads, seeks, steps back, skips and locks agree with the bytes,
// for block sizes that are and are not powers of two.
TEST_F(DocumentCacheTest, AgreesWithTheDocumentUnderRandomAccess) {
  const std::string data = OffsetBytes(100003);
  struct SCase {
    int count, size;
  } cases[] = {{3, 1000}, {4, 4096}, {2, 65536}, {64, 131072}};
  for (const SCase& k : cases) {
    SCOPED_TRACE(k.size);
    Var<CountingSource> src(MakeKitObject<CountingSource>(data));
    VCache c = Make(src.get(), k.count, k.size);
    VParsing parsing = VParsing::Query(c.Object());
    std::mt19937 rng(unsigned(k.size));
    int64_t pos = 0;
    for (int step = 0; step < 600; ++step) {
      const int len = int(rng() % 5000);
      const int64_t at = int64_t(rng() % data.size());
      switch (rng() % 5) {
        case 0: {
          std::string out(size_t(len), '\0');
          int got = -7;
          int r = c->ReadData(out.data(), len, &got);
          const int64_t expect = std::min<int64_t>(len, int64_t(data.size()) - pos);
          if (expect == 0 && len > 0) {
            ASSERT_EQ(r, kStreamEndOfData);
          } else {
            ASSERT_EQ(r, kStreamOK);
          }
          ASSERT_EQ(got, expect);
          ASSERT_EQ(out.substr(0, size_t(got)), data.substr(size_t(pos), size_t(got)));
          pos += got;
          break;
        }
        case 1: {
          int r = 0;
          std::string out = Block(c, len, at, &r);
          if (at + len <= int64_t(data.size())) {
            ASSERT_EQ(r, kStreamOK);
            ASSERT_EQ(out, data.substr(size_t(at), size_t(len)));
          } else {
            ASSERT_EQ(r, kStreamFailed);
          }
          break;
        }
        case 2:
          ASSERT_EQ(c->SetBinPosition(at), kStreamOK);
          pos = at;
          break;
        case 3: {
          int back = int(rng() % 3000);
          int r = c->SetPositionBack(back);
          ASSERT_EQ(r, back <= pos ? kStreamOK : kStreamFailed);
          if (r == kStreamOK) pos -= back;
          break;
        }
        case 4: {
          const void* p = nullptr;
          int locked = -7;
          int r = parsing->LockBuffer(len, &locked, &p, 31);
          const int64_t expect = std::min<int64_t>(len, int64_t(data.size()) - pos);
          if (expect == 0 && len > 0) {
            ASSERT_EQ(r, kStreamEndOfData);
          } else {
            ASSERT_EQ(r, kStreamOK);
            ASSERT_EQ(locked, expect);
            ASSERT_EQ(std::string(static_cast<const char*>(p), size_t(locked)), data.substr(size_t(pos), size_t(locked)));
            parsing->UnlockBuffer();
          }
          int skipped = -7;
          ASSERT_GE(parsing->SkipData(len / 2, &skipped), kStreamEndOfData);
          pos += skipped;
          break;
        }
      }
      ASSERT_EQ(c->GetBinPosition(), pos);
    }
  }
}

// With room for every block, each block is read from the source once, however often
// and in whatever order it is read; with less room, the block unused longest goes.
TEST_F(DocumentCacheTest, ResidentBlocksAreNeverReadAgainAndTheOldestGoes) {
  const std::string data = OffsetBytes(10 * 4096);
  Var<CountingSource> src(MakeKitObject<CountingSource>(data));
  VCache c = Make(src.get(), 16, 4096);
  std::mt19937 rng(1);
  for (int i = 0; i < 300; ++i) {
    int r = 0;
    const int64_t at = int64_t(rng() % (data.size() - 5000));
    ASSERT_EQ(Block(c, 5000, at, &r), data.substr(size_t(at), 5000));
  }
  for (int b = 0; b < 10; ++b) EXPECT_EQ(src->ReadsAt(b * 4096), 1) << b;
  EXPECT_EQ(src->TotalReads(), 10);
  EXPECT_EQ(c->GetCacheSize(), 10 * 4096);

  // Two blocks kept, and the one just loaded until the next load: loading block 3
  // evicts block 0, the longest unused; loading it again evicts block 1.
  Var<CountingSource> src2(MakeKitObject<CountingSource>(data));
  VCache lru = Make(src2.get(), 2, 4096);
  int r = 0;
  for (int b : {0, 1, 2}) Block(lru, 10, b * 4096, &r);
  EXPECT_EQ(lru->GetCacheSize(), 3 * 4096);
  for (int b : {3, 2, 3, 0, 2, 3, 1}) Block(lru, 10, b * 4096, &r);
  EXPECT_EQ(src2->ReadsAt(0), 2);
  EXPECT_EQ(src2->ReadsAt(4096), 2);
  EXPECT_EQ(src2->ReadsAt(2 * 4096), 1);
  EXPECT_EQ(src2->ReadsAt(3 * 4096), 1);
  EXPECT_EQ(lru->GetCacheSize(), 3 * 4096);
}

// A document of 150,000 bytes in 64 KiB blocks: the last block holds 18,928 bytes and
// is read only that far; ranges, positions and the end.
TEST_F(DocumentCacheTest, LastBlockAndTheEnd) {
  const std::string data = OffsetBytes(150000);
  Var<CountingSource> src(MakeKitObject<CountingSource>(data));
  VCache c = Make(src.get());
  int r = 0;
  EXPECT_EQ(Block(c, 100, 149900, &r), data.substr(149900));
  EXPECT_EQ(r, kStreamOK);
  Block(c, 100, 149901, &r);
  EXPECT_EQ(r, kStreamFailed);
  Block(c, 10, -1, &r);
  EXPECT_EQ(r, kStreamFailed);
  EXPECT_EQ(src->ReadsAt(131072), 1);
  EXPECT_EQ(c->GetCacheSize(), 65536);
  EXPECT_EQ(c->SetBinPosition(150000), kStreamFailed);
  EXPECT_EQ(c->SetBinPosition(149999), kStreamOK);
  char buf[10];
  int got = -7;
  EXPECT_EQ(c->ReadData(buf, 10, &got), kStreamOK);
  EXPECT_EQ(got, 1);
  EXPECT_EQ(c->ReadData(buf, 10, &got), kStreamEndOfData);
  EXPECT_EQ(got, 0);
  VParsing parsing = VParsing::Query(c.Object());
  EXPECT_TRUE(parsing->IsEOF(0));
  EXPECT_EQ(parsing->GetMaxLockBufferSize(), 0);
  EXPECT_EQ(c->GetCurrentMaxDistance(), 150000);
  c->MarkPosition();
  EXPECT_EQ(c->SetPositionBack(50), kStreamOK);
  EXPECT_EQ(c->GetMarkDistance(), -1);
  EXPECT_FALSE(parsing->IsEOF(49));
  EXPECT_TRUE(parsing->IsEOF(50));
  EXPECT_EQ(c->NotifyExpectance(149990, 10), kStreamOK);
  EXPECT_EQ(c->NotifyExpectance(149990, 11), kStreamFailed);
  EXPECT_EQ(c->NotifyExpectance(-1, 0), kStreamFailed);
}

// Blocks of 100,000 bytes are numbered by division: the source is read at multiples of
// 100,000. A new block size takes effect at once (blocks of the old size are not
// served for the new numbering); the count waits for ClearCache.
TEST_F(DocumentCacheTest, BlockSizesAndParameters) {
  const std::string data = OffsetBytes(350000);
  Var<CountingSource> src(MakeKitObject<CountingSource>(data));
  VCache c = Make(src.get(), 16, 100000);
  int r = 0;
  EXPECT_EQ(Block(c, 1000, 199500, &r), data.substr(199500, 1000));
  EXPECT_EQ(src->ReadsAt(100000), 1);
  EXPECT_EQ(src->ReadsAt(200000), 1);
  ASSERT_EQ(c->SetCacheParams(2, 65536, false, 1), kStreamOK);
  EXPECT_EQ(Block(c, 1000, 199500, &r), data.substr(199500, 1000));
  EXPECT_EQ(src->ReadsAt(196608), 1);
  EXPECT_EQ(c->GetCacheSize(), 3 * 65536);  // still 16 kept until ClearCache
  for (int b = 0; b < 5; ++b) Block(c, 10, b * 65536, &r);
  EXPECT_EQ(c->GetCacheSize(), 5 * 65536);  // blocks 1 and 2 of the old size were replaced
  c->ClearCache();
  EXPECT_EQ(c->GetCacheSize(), 0);
  for (int b = 0; b < 5; ++b) Block(c, 10, b * 65536, &r);
  EXPECT_EQ(c->GetCacheSize(), 3 * 65536);  // two, and the one just loaded

  struct SBad {
    int count, size, shift;
  } bad[] = {{0, 4096, 1}, {65537, 4096, 1}, {8, 0, 1}, {8, (1 << 30) + 1, 1}, {2048, 1 << 20, 1}, {8, 4096, -1},
             {8, 4096, 17}};
  for (const SBad& b : bad) EXPECT_EQ(c->SetCacheParams(b.count, b.size, true, b.shift), kStreamBadArgument);
  int count = 0;
  c->GetCacheParams(&count, nullptr, nullptr, nullptr);
  EXPECT_EQ(count, 2);
}

// A block whose read comes back short holds only the bytes really read: a block read
// whose bytes are missing fails with the source's code (the recycled memory of an
// earlier block is never shown), a read gets the bytes before the fault and then the
// code, nothing wrong is cached, and the next read tries the source again from where the
// block broke off.
TEST_F(DocumentCacheTest, ShortReadsNeverPassForTheDocument) {
  const std::string data = OffsetBytes(4 * 4096);
  Var<CountingSource> src(MakeKitObject<CountingSource>(data));
  VCache c = Make(src.get(), 1, 4096);  // one block: the next load reuses its memory
  int r = 0;
  EXPECT_EQ(Block(c, 4096, 0, &r), data.substr(0, 4096));
  src->FailFrom(2 * 4096 + 1000, kStreamReadError);
  EXPECT_EQ(Block(c, 100, 2 * 4096 + 900, &r), data.substr(2 * 4096 + 900, 100));  // before the fault
  Block(c, 100, 2 * 4096 + 950, &r);
  EXPECT_EQ(r, kStreamReadError);
  char buf[200];
  int got = -7;
  c->SetBinPosition(2 * 4096 + 950);
  EXPECT_EQ(c->ReadData(buf, 200, &got), kStreamOK);
  ASSERT_EQ(got, 50);
  EXPECT_EQ(std::string(buf, 50), data.substr(2 * 4096 + 950, 50));
  EXPECT_EQ(c->ReadData(buf, 200, &got), kStreamReadError);
  EXPECT_EQ(got, 0);
  EXPECT_EQ(c->GetBinPosition(), 2 * 4096 + 1000);
  // The source recovers: the same read now succeeds, the block read on from its break.
  src->FailFrom(-1, 0);
  const int before = src->ReadsAt(2 * 4096 + 1000);
  EXPECT_EQ(c->ReadData(buf, 200, &got), kStreamOK);
  ASSERT_EQ(got, 200);
  EXPECT_EQ(std::string(buf, 200), data.substr(2 * 4096 + 1000, 200));
  EXPECT_EQ(src->ReadsAt(2 * 4096 + 1000), before + 1);
  EXPECT_EQ(src->ReadsAt(2 * 4096), 1);

  // A source that announces more than it has: the missing tail is an error, the bytes
  // it does have are served.
  Var<CountingSource> liar(MakeKitObject<CountingSource>(data));
  liar->AnnounceLength(5 * 4096);
  VCache c2 = Make(liar.get(), 2, 4096);
  EXPECT_EQ(Block(c2, 4096, 3 * 4096, &r), data.substr(3 * 4096));
  Block(c2, 10, 4 * 4096 + 5, &r);
  EXPECT_EQ(r, kStreamFailed);
  // Short pieces with waits in between still fill a block.
  Var<CountingSource> drip(MakeKitObject<CountingSource>(data));
  drip->ServeInPieces(333);
  VCache c3 = Make(drip.get(), 2, 4096);
  EXPECT_EQ(Block(c3, 5000, 1000, &r), data.substr(1000, 5000));
}

// Without byte positioning a source is not kept: reads fail and getters answer 0 or
// none. URL information comes from the source, and none from one without it.
TEST_F(DocumentCacheTest, SourcesWithoutPositioningAndURLInfo) {
  Var<DripSource> drip(MakeKitObject<DripSource>("abcdef", 2, 0));
  VCache c = Make(drip.get());
  char buf[4];
  int got = -7;
  EXPECT_EQ(c->ReadData(buf, 4, &got), kStreamFailed);
  EXPECT_EQ(c->GetBinDuration(), 0);
  EXPECT_EQ(c->SetBinPosition(0), kStreamFailed);
  const void* p = nullptr;
  EXPECT_EQ(VParsing::Query(c.Object())->LockBuffer(2, &got, &p, 0), kStreamFailed);
  auto info = Var<IVelmoraURLInfo, CVIDTemplate<GID_IVelmoraURLInfo>>::Query(c.Object());
  EXPECT_FALSE(info->GetURLInfo());

  Var<MemorySource> mem(MakeKitObject<MemorySource>("abcdef"));
  VUString url;
  url.ConstructConst(u"http://127.0.0.1/a.mp4");
  mem->SetURL(url);
  c->SetSourceStream(mem.get());
  VUString got2 = info->GetURLInfo();
  ASSERT_TRUE(got2);
  EXPECT_TRUE(std::u16string(got2.Text(), size_t(got2.Length())) == u"http://127.0.0.1/a.mp4");
  Var<CountingSource> counting(MakeKitObject<CountingSource>("xyz"));
  c->SetSourceStream(counting.get());
  EXPECT_FALSE(info->GetURLInfo());
}

namespace {

// A source read forward only, as the HTTP source of a server that takes no ranges: seeking
// type 1, and a move to another place than where it stands is refused with -60.
class ForwardOnlySource
    : public CImplements3<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>, IVelmoraStreamBinSeek,
                          CVIDTemplate<GID_IVelmoraStreamBinSeek>, IVelmoraStreamSeekType,
                          CVIDTemplate<GID_IVelmoraStreamSeekType>, CVelmoraObject> {
 public:
  explicit ForwardOnlySource(CountingSource* inner) : m_inner(inner) {}
  int ReadData(void* dst, int size, int* read) override { return m_inner->ReadData(dst, size, read); }
  int64_t GetBinDuration() override { return m_inner->GetBinDuration(); }
  int SetBinPosition(int64_t p) override {
    if (p == m_inner->GetBinPosition()) return kStreamOK;
    ++m_refused;
    return kSourceNetworkNoRanges;
  }
  int64_t GetBinPosition() override { return m_inner->GetBinPosition(); }
  int GetSeekingType() override { return kSeekForwardOnly; }
  int Refused() const { return m_refused; }

 private:
  Var<CountingSource> m_inner;
  int m_refused = 0;
};

}  // namespace

// A source read forward only seeks, to the cache's readers, as a network source does: a
// place ahead is reached by reading on (each block on the way kept, so the way back is
// served from the store, as a reader that takes a file's index from its end then plays
// it from its start), the file reads front to back to its end, and a place the source
// cannot reach fails at once with -60: behind it and no longer held, or farther ahead
// than the store holds (nothing is read for it).
TEST_F(DocumentCacheTest, ASourceReadForwardOnlyIsReadOnAndAPlaceOutOfItsReachFailsWithItsCode) {
  const std::string data = OffsetBytes(20 * 4096 + 123);
  Var<CountingSource> inner(MakeKitObject<CountingSource>(data));
  Var<ForwardOnlySource> src(MakeKitObject<ForwardOnlySource>(inner.get()));
  VCache c = Make(src.get(), 8, 4096);
  VParsing parsing = VParsing::Query(c.Object());
  EXPECT_EQ(parsing->GetSeekingType(), kSeekRandomRemote);
  int r = 0;
  EXPECT_EQ(Block(c, 100, 10, &r), data.substr(10, 100));
  EXPECT_EQ(r, kStreamOK);
  EXPECT_EQ(Block(c, 300, 6 * 4096 + 50, &r), data.substr(6 * 4096 + 50, 300));
  EXPECT_EQ(r, kStreamOK);
  const int reads = inner->TotalReads();
  EXPECT_EQ(Block(c, 6 * 4096, 7, &r), data.substr(7, 6 * 4096));
  EXPECT_EQ(r, kStreamOK);
  EXPECT_EQ(inner->TotalReads(), reads);
  ASSERT_EQ(c->SetBinPosition(100), kStreamOK);
  std::string all;
  std::vector<char> buf(5000);
  for (int got = 0; (r = c->ReadData(buf.data(), 5000, &got)) == kStreamOK;) all.append(buf.data(), size_t(got));
  EXPECT_EQ(r, kStreamEndOfData);
  EXPECT_EQ(all, data.substr(100));
  EXPECT_EQ(src->Refused(), 0);
  // Eight blocks of twenty-one are kept: the first ones are gone, the last ones are not.
  EXPECT_EQ(Block(c, 10, 0, &r), std::string(10, '\0'));
  EXPECT_EQ(r, kSourceNetworkNoRanges);
  EXPECT_EQ(Block(c, 10, 15 * 4096, &r), data.substr(15 * 4096, 10));
  EXPECT_EQ(r, kStreamOK);

  Var<CountingSource> fresh(MakeKitObject<CountingSource>(data));
  Var<ForwardOnlySource> ahead(MakeKitObject<ForwardOnlySource>(fresh.get()));
  VCache small = Make(ahead.get(), 4, 4096);
  EXPECT_EQ(Block(small, 10, 10 * 4096, &r), std::string(10, '\0'));
  EXPECT_EQ(r, kSourceNetworkNoRanges);
  EXPECT_EQ(fresh->TotalReads(), 0);
  EXPECT_EQ(Block(small, 10, 3 * 4096, &r), data.substr(3 * 4096, 10));  // within its reach
  EXPECT_EQ(r, kStreamOK);
  EXPECT_EQ(ahead->Refused(), 0);
}

namespace {

// A stepping clock for the timers a cache creates: time moves only when a test says so.
int64_t g_fakeTime = 0;
int64_t FakeClock() { return g_fakeTime; }

class DocumentCacheReadAheadTest : public DocumentCacheTest {
 protected:
  void SetUp() override {
    DocumentCacheTest::SetUp();
    g_fakeTime = 1000000000;
    CVelmoraTimer::SetDefaultClock(&FakeClock);
  }
  void TearDown() override {
    CVelmoraTimer::SetDefaultClock(nullptr);
    DocumentCacheTest::TearDown();
  }
  // Waits (bounded) until the source has been read at position.
  static bool ReadEventually(CountingSource* src, int64_t position) {
    return WaitFor([&] { return src->ReadsAt(position) > 0; }, kHangBoundMs, 10);
  }
};

}  // namespace

// A reader that went through blocks 0 to 5 in order (expected block 5, run 6, m = 4)
// has blocks 6 to 9 loaded ahead of it, once each, and nothing beyond; it then reads
// them without touching the source. Before 5 s nothing starts.
TEST_F(DocumentCacheReadAheadTest, SequentialReaderGetsBlocksSixToNine) {
  const std::string data = OffsetBytes(16 * 65536);
  Var<CountingSource> src(MakeKitObject<CountingSource>(data));
  VCache c = Make(src.get(), 8, 65536, true);
  std::vector<char> buf(65536);
  int got = 0;
  c->ReadData(buf.data(), 100, &got);  // a miss before 5 s starts nothing
  g_fakeTime += 60000000;              // 6 s later
  c->SetBinPosition(65536);
  for (int b = 1; b < 6; ++b) ASSERT_EQ(c->ReadData(buf.data(), 65536, &got), kStreamOK);
  ASSERT_TRUE(ReadEventually(src.get(), 9 * 65536));
  g_pGlobal->Sleep(300);  // a further tick adds nothing
  for (int b = 0; b < 10; ++b) EXPECT_EQ(src->ReadsAt(b * 65536), 1) << b;
  EXPECT_EQ(src->ReadsAt(10 * 65536), 0);
  const int before = src->TotalReads();
  for (int b = 6; b < 10; ++b) ASSERT_EQ(c->ReadData(buf.data(), 65536, &got), kStreamOK);
  EXPECT_EQ(std::string(buf.data(), 65536), data.substr(9 * 65536, 65536));
  EXPECT_GE(src->TotalReads(), before);  // the thread may read on ahead of the new position
  EXPECT_EQ(src->ReadsAt(6 * 65536) + src->ReadsAt(7 * 65536), 2);
}

// A block is loaded once even when the reader asks for it while the read-ahead is
// loading it: the reader waits for that load and takes its bytes.
TEST_F(DocumentCacheReadAheadTest, AReaderTakesTheBlockTheReadAheadIsLoading) {
  const std::string data = OffsetBytes(16 * 65536);
  Var<CountingSource> src(MakeKitObject<CountingSource>(data));
  src->SlowAt(5 * 65536, 400);
  VCache c = Make(src.get(), 8, 65536, true);
  g_fakeTime += 60000000;
  std::vector<char> buf(65536);
  int got = 0;
  for (int b = 0; b < 5; ++b) ASSERT_EQ(c->ReadData(buf.data(), 65536, &got), kStreamOK);
  ASSERT_TRUE(ReadEventually(src.get(), 5 * 65536));  // the read-ahead is in block 5
  ASSERT_EQ(c->ReadData(buf.data(), 65536, &got), kStreamOK);
  EXPECT_EQ(got, 65536);
  EXPECT_EQ(std::string(buf.data(), 65536), data.substr(5 * 65536, 65536));
  EXPECT_EQ(src->ReadsAt(5 * 65536), 1);
}

// A reader that jumps around never has a run of three present blocks before the one it
// expects: no read-ahead.
TEST_F(DocumentCacheReadAheadTest, JumpingReaderGetsNoReadAhead) {
  const std::string data = OffsetBytes(16 * 65536);
  Var<CountingSource> src(MakeKitObject<CountingSource>(data));
  VCache c = Make(src.get(), 8, 65536, true);
  g_fakeTime += 60000000;
  int r = 0;
  for (int b : {0, 5, 2, 9, 14, 7}) Block(c, 100, b * 65536, &r);
  g_pGlobal->Sleep(300);  // more than one tick of the thread
  EXPECT_EQ(src->TotalReads(), 6);
}
