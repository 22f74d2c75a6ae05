/*
 * Exercises a stream that stands between a reader and a source and keeps the last bytes read in a
 * ring, so that the reader can step back and get them again. Make sets the ring size and attaches
 * a source, Read pulls bytes through the buffer, and the results are compared with slices of the
 * same data the source was built from. The tests track the reader's position themselves, so a
 * wrong byte, count or move shows in the next comparison.
 */
#include "Engine/Streams/SourceStreamBackBuffer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/Engine/Streams/CountingSource.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/StreamKit.h"

using namespace velmora;
using namespace velmora::test;

namespace {

typedef Var<IVelmoraSourceStreamBackBuffer, CVIDTemplate<GID_IVelmoraSourceStreamBackBuffer>> VBack;
typedef Var<IVelmoraBuffer, CVIDTemplate<GID_IVelmoraBuffer>> VBuffer;
typedef Var<IVelmoraSourceStreamUser, CVIDTemplate<GID_IVelmoraSourceStreamUser>> VUser;

class BackBufferTest : public ServicesTest {
 protected:
  // The ring is sized before the source is attached. A ring of 0 must be accepted too.
  VBack Make(IVelmoraSourceStream* source, int ring) {
    VBack b(VelmoraCreate);
    EXPECT_TRUE(b);
    EXPECT_EQ(VBuffer::Query(b.Object())->SetBufferSize(ring), kStreamOK);
    VUser::Query(b.Object())->SetSourceStream(source);
    return b;
  }
  // The count starts at -7, so a call that leaves it unset, or sets it negative, gives an empty
  // string rather than a wrong length.
  static std::string Read(IVelmoraSourceStream* s, int n, int* result = nullptr) {
    std::string out(size_t(n), '\0');
    int got = -7;
    int r = s->ReadData(out.data(), n, &got);
    if (result) *result = r;
    out.resize(size_t(got < 0 ? 0 : got));
    return out;
  }
};

}  // namespace

TEST_F(BackBufferTest, FacetsAndRingSizes) {
  VBack b(VelmoraCreate);
  for (uint32_t id : {1u, 191u, 186u, 190u, 45u, 210u, 283u, 19u}) EXPECT_NE(b.Object()->QueryInterfaceID(id), nullptr) << id;
  VBuffer buf = VBuffer::Query(b.Object());
  EXPECT_EQ(buf->GetBufferSize(), 0);
  EXPECT_EQ(buf->SetBufferSize(8), kStreamOK);  // at least 8,192
  EXPECT_EQ(buf->GetBufferSize(), 8192);
  EXPECT_EQ(b->GetAbsoluteMaxDistance(), 8192);
  EXPECT_EQ(buf->SetBufferSize(20000), kStreamOK);
  EXPECT_EQ(buf->GetBufferSize(), 20000);
  EXPECT_EQ(buf->SetBufferSize(-1), kStreamBadArgument);
  EXPECT_EQ(buf->SetBufferSize(kBackBufferMaxRing + 1), kStreamBadArgument);
  // A ring is set here but no source, and the read must report just that.
  char c;
  EXPECT_EQ(b->ReadData(&c, 1, nullptr), kStreamNotOpen);
}

// The kit, with and without a ring, over a plain source and one with short reads and
// "not ready" answers.
TEST_F(BackBufferTest, PassesTheStreamKit) {
  const std::string data = OffsetBytes(50000);
  for (int ring : {0, 8192}) {
    SCOPED_TRACE(ring);
    Var<MemorySource> mem(MakeKitObject<MemorySource>(data));
    ExpectSourceContract(Make(mem.get(), ring), data);
    Var<DripSource> drip(MakeKitObject<DripSource>(data, 1000, 3));
    ExpectSourceContract(Make(drip.get(), ring), data);
    Var<MemorySource> mem2(MakeKitObject<MemorySource>(data));
    ExpectSkipContract(Make(mem2.get(), ring), data, 30001);
  }
}

// A ring of 8,192: 8,190 bytes, then 8 more (the ring wraps), a step back of 7 serves
// the same 7 bytes again; a step back beyond what is kept is refused and changes
// nothing; a read of 20,000 keeps only its last 8,192 bytes.
TEST_F(BackBufferTest, StepsBackAcrossTheRingsEnd) {
  const std::string data = OffsetBytes(40000);
  Var<MemorySource> mem(MakeKitObject<MemorySource>(data));
  VBack b = Make(mem.get(), 8);
  EXPECT_EQ(b->SetPositionBack(1), kStreamFailed);
  EXPECT_EQ(Read(b, 3), data.substr(0, 3));
  // Only 3 bytes have been read, so 5 back is refused. The next read going on at offset 3 shows
  // that the position did not move.
  EXPECT_EQ(b->SetPositionBack(5), kStreamFailed);
  // 3 + 8187 = 8190, two bytes short of the ring's end, so the next 8 are split 2 and 6.
  EXPECT_EQ(Read(b, 8187), data.substr(3, 8187));
  EXPECT_EQ(Read(b, 8), data.substr(8190, 8));
  EXPECT_EQ(b->SetPositionBack(7), kStreamOK);
  EXPECT_EQ(b->GetCurrentMaxDistance(), 8192 - 7);
  EXPECT_EQ(Read(b, 7), data.substr(8191, 7));
  // The whole ring back, across its end, and forward again through source and backlog.
  EXPECT_EQ(b->SetPositionBack(8192), kStreamOK);
  // The position is now 8198 - 8192 = 6, the oldest byte kept.
  EXPECT_EQ(b->SetPositionBack(1), kStreamFailed);
  // Offsets 6 to 8197 come from the ring, the other 808 bytes from the source.
  EXPECT_EQ(Read(b, 9000), data.substr(8198 - 8192, 9000));
  EXPECT_EQ(Read(b, 20000), data.substr(8198 - 8192 + 9000, 20000));
  EXPECT_EQ(VBuffer::Query(b.Object())->GetActualDataSize(), 8192);
  EXPECT_EQ(b->SetPositionBack(8193), kStreamFailed);
  EXPECT_EQ(b->SetPositionBack(8192), kStreamOK);
  // The reads ended at 6 + 29000 = 29006, and 8192 back from there is 20814.
  EXPECT_EQ(Read(b, 10), data.substr(8198 - 8192 + 29000 - 8192, 10));
}

TEST_F(BackBufferTest, MarkDistance) {
  const std::string data = OffsetBytes(1000);
  Var<MemorySource> mem(MakeKitObject<MemorySource>(data));
  VBack b = Make(mem.get(), 8192);
  Read(b, 100);
  EXPECT_EQ(b->MarkPosition(), 0);
  Read(b, 10);
  // From 110 back to 106, which is 6 past the mark at 100.
  EXPECT_EQ(b->SetPositionBack(4), kStreamOK);
  EXPECT_EQ(b->GetMarkDistance(), 6);
  EXPECT_EQ(b->SetPositionBack(7), kStreamOK);  // back over the mark: lost
  EXPECT_EQ(b->GetMarkDistance(), -1);
  // Reading from 99 to 149 passes the old mark again but must not revive it.
  Read(b, 50);
  EXPECT_EQ(b->GetMarkDistance(), -1);
  b->MarkPosition();
  Read(b, 5);
  EXPECT_EQ(b->GetMarkDistance(), 5);
}

// Random reads, skips and steps back over a source with short reads agree with the
// bytes, with a ring just above its minimum.
TEST_F(BackBufferTest, AgreesWithTheSourceUnderRandomSteps) {
  const std::string data = OffsetBytes(200000);
  Var<DripSource> drip(MakeKitObject<DripSource>(data, 1500, 1));
  VBack b = Make(drip.get(), 8200);
  std::mt19937 rng(4);
  size_t pos = 0;
  // Counts reads in a row that gave nothing, so a stalled buffer fails the test instead of hanging
  // it.
  int idle = 0;
  while (pos < data.size()) {
    ASSERT_LT(idle, 1000);
    const int n = 1 + int(rng() % 4000);
    switch (rng() % 3) {
      case 0: {
        int r = 0;
        std::string got = Read(b, n, &r);
        ASSERT_TRUE(r == kStreamOK || r == kStreamNotReady || r == kStreamEndOfData) << r;
        // Reads may come back short, so only the bytes delivered are compared.
        ASSERT_EQ(got, data.substr(pos, got.size()));
        pos += got.size();
        idle = got.empty() ? idle + 1 : 0;
        break;
      }
      case 1: {
        int skipped = 0;
        // A null destination skips bytes. The count is trusted here, and a wrong one makes a later
        // read differ.
        b->ReadData(nullptr, n, &skipped);
        pos += size_t(skipped);
        break;
      }
      case 2: {
        // Up to 8999, more than the ring of 8200, so refusals occur even when it is full.
        const int back = int(rng() % 9000);
        const int can = b->GetCurrentMaxDistance();
        ASSERT_LE(can, int(pos));
        int r = b->SetPositionBack(back);
        ASSERT_EQ(r, back <= can ? kStreamOK : kStreamFailed);
        if (r == kStreamOK) pos -= size_t(back);
        break;
      }
    }
  }
}

TEST_F(BackBufferTest, URLInfoComesFromTheSource) {
  Var<MemorySource> mem(MakeKitObject<MemorySource>("abc"));
  VUString url;
  url.ConstructConst(u"/media/a.txt");
  mem->SetURL(url);
  VBack b = Make(mem.get(), 0);
  auto info = Var<IVelmoraURLInfo, CVIDTemplate<GID_IVelmoraURLInfo>>::Query(b.Object());
  EXPECT_TRUE(std::u16string(info->GetURLInfo().Text()) == u"/media/a.txt");
  Var<DripSource> drip(MakeKitObject<DripSource>("abc", 1, 0));
  // The facet was queried before the source changed, and must not go on answering with the former
  // source's URL.
  VUser::Query(b.Object())->SetSourceStream(drip.get());
  EXPECT_FALSE(info->GetURLInfo());
}
