#include "Engine/Streams/SourceStreamBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>

#include "tests/Engine/Streams/CountingSource.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/StreamKit.h"

using namespace velmora;
using namespace velmora::test;

namespace {

typedef Var<IVelmoraSourceStreamBuffer, CVIDTemplate<GID_IVelmoraSourceStreamBuffer>> VAligned;
typedef Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> VDataBuffer;
typedef Var<IVelmoraStreamBinSeek, CVIDTemplate<GID_IVelmoraStreamBinSeek>> VSeek;

class AlignedBufferTest : public ServicesTest {
 protected:
  VAligned Make(IVelmoraSourceStream* source, int window = 0) {
    VAligned b(VelmoraCreate);
    EXPECT_TRUE(b);
    if (window > 0) {
      EXPECT_EQ(b->SetBufferSize(window), kStreamOK);
    }
    EXPECT_EQ(b->SetSourceStream(source), kStreamOK);
    return b;
  }
  // GetBuffer's bytes (up to `size` of them) or its failure code in *result.
  static std::string Get(IVelmoraSourceStreamBuffer* b, int64_t position, int size, int* result,
                         int* available = nullptr) {
    const void* p = nullptr;
    int avail = -7;
    *result = b->GetBuffer(position, size, &avail, &p);
    if (available) *available = avail;
    if (*result < 0) return {};
    return std::string(static_cast<const char*>(p), size_t(avail < size ? avail : size));
  }
};

}  // namespace

TEST_F(AlignedBufferTest, FacetsAndSeekTypes) {
  VAligned b(VelmoraCreate);
  for (uint32_t id : {1u, 194u, 210u, 206u, 19u}) EXPECT_NE(b.Object()->QueryInterfaceID(id), nullptr) << id;
  EXPECT_EQ(b->GetSeekType(), kBufferSeekNoSource);
  int r = 0;
  Get(b, 0, 1, &r);
  EXPECT_EQ(r, kStreamNotOpen);
  EXPECT_EQ(b->SetSourceStream(nullptr), kStreamBadArgument);

  VDataBuffer doc(VelmoraCreate);
  doc->InitFromBuffer("0123456789", 10);
  Var<MemorySource> mem(MakeKitObject<MemorySource>("0123456789"));
  Var<DripSource> drip(MakeKitObject<DripSource>("0123456789", 3, 0));
  struct SCase {
    IVelmoraSourceStream* source;
    int type;
    int64_t duration;
  } cases[] = {{doc, kBufferSeekDocument, 10}, {mem.get(), kBufferSeekPositioned, 10},
               {drip.get(), kBufferSeekForwardOnly, -1}};
  for (const SCase& k : cases) {
    VAligned a = Make(k.source);
    EXPECT_EQ(a->GetSeekType(), k.type);
    VSeek seek = VSeek::Query(a.Object());
    EXPECT_EQ(seek->GetBinDuration(), k.duration);
    EXPECT_EQ(seek->SetBinPosition(0), kStreamNotThisFS);
    EXPECT_EQ(seek->GetBinPosition(), -1);
    EXPECT_EQ(a->SetBufferSize(4096), kStreamNotOpen);
    EXPECT_EQ(Get(a, 3, 4, &r), "3456");
  }
}

// The first request reads the first sector only; a request running past it keeps the
// sector and reads on to the window's size; every source read starts on a sector.
TEST_F(AlignedBufferTest, ReadsWholeSectors) {
  const std::string data = OffsetBytes(300000);
  Var<CountingSource> src(MakeKitObject<CountingSource>(data));
  VAligned b = Make(src.get());
  int r = 0, avail = 0;
  EXPECT_EQ(Get(b, 100, 100, &r, &avail), data.substr(100, 100));
  EXPECT_EQ(avail, 1948);
  EXPECT_EQ(src->ReadsAt(0), 1);
  EXPECT_EQ(Get(b, 2000, 100, &r, &avail), data.substr(2000, 100));
  EXPECT_EQ(avail, 131072 - 2000);
  EXPECT_EQ(src->ReadsAt(2048), 1);
  EXPECT_EQ(src->TotalReads(), 2);
  EXPECT_EQ(Get(b, 130000, 1000, &r, &avail), data.substr(130000, 1000));
  EXPECT_EQ(src->TotalReads(), 2);  // inside
  EXPECT_EQ(Get(b, 131000, 1000, &r, &avail), data.substr(131000, 1000));
  EXPECT_EQ(src->ReadsAt(131072), 1);  // slid: the sector of 131,000 kept
  b->CleanCache();
  EXPECT_EQ(Get(b, 131000, 10, &r), data.substr(131000, 10));
  EXPECT_EQ(src->ReadsAt(129024), 1);
}

// Random ranges agree with the bytes for every kind of source and window sizes that
// force each way of moving the window, including going back by more than the window
// holds (the gap then exceeds the bytes that can be kept).
TEST_F(AlignedBufferTest, AgreesWithTheSourceForRandomRanges) {
  const std::string data = OffsetBytes(150001);
  for (int window : {2048, 5000, 131072}) {
    for (int kind = 0; kind < 2; ++kind) {
      SCOPED_TRACE(::testing::Message() << "window " << window << " kind " << kind);
      VDataBuffer doc(VelmoraCreate);
      doc->InitFromBuffer(data.data(), int(data.size()));
      Var<MemorySource> mem(MakeKitObject<MemorySource>(data));
      VAligned b = Make(kind ? static_cast<IVelmoraSourceStream*>(doc.get()) : mem.get(), window);
      std::mt19937 rng(unsigned(window + kind));
      int64_t at = 0;
      for (int i = 0; i < 1500; ++i) {
        const int size = 1 + int(rng() % 9000);
        // Mostly near the last place (slides both ways), sometimes anywhere.
        if (rng() % 4 == 0)
          at = int64_t(rng() % data.size());
        else
          at = std::clamp<int64_t>(at + int64_t(rng() % 12001) - 6000, 0, int64_t(data.size()) - 1);
        int r = 0, avail = 0;
        std::string got = Get(b, at, size, &r, &avail);
        ASSERT_EQ(r, kStreamOK) << at << " " << size;
        const size_t expect = std::min(size_t(size), data.size() - size_t(at));
        ASSERT_EQ(got.size(), expect);
        ASSERT_EQ(got, data.substr(size_t(at), expect));
        ASSERT_GE(size_t(avail), expect);
        ASSERT_LE(size_t(avail), data.size() - size_t(at));
      }
    }
  }
}

// A forward-only source is read forward: requests may move on (the bytes between are
// skipped, even with short reads and "not ready"), never back before the window.
TEST_F(AlignedBufferTest, ForwardOnlySources) {
  const std::string data = OffsetBytes(60000);
  Var<DripSource> drip(MakeKitObject<DripSource>(data, 2000, 1));
  VAligned b = Make(drip.get(), 4096);
  int r = 0;
  EXPECT_EQ(Get(b, 4096, 10, &r), data.substr(4096, 10));
  EXPECT_EQ(Get(b, 5000, 3000, &r), data.substr(5000, 3000));
  Get(b, 0, 10, &r);
  EXPECT_EQ(r, kStreamNotThisFS);
  EXPECT_EQ(Get(b, 40000, 100, &r), data.substr(40000, 100));
  EXPECT_EQ(Get(b, 39000, 100, &r), data.substr(39000, 100));  // in the window: its sector was read
  Get(b, 38000, 100, &r);
  EXPECT_EQ(r, kStreamNotThisFS);
  // Its end: a shorter answer, then -4 past it.
  int avail = 0;
  EXPECT_EQ(Get(b, 59990, 100, &r, &avail), data.substr(59990));
  EXPECT_EQ(avail, 10);
  Get(b, 70000, 100, &r);
  EXPECT_EQ(r, kStreamEndOfData);
}

// A source that stops delivering is waited for once a stall: the request that meets it
// answers "not ready" after the stall time, every later one at once with a single read,
// also one whose fill reads again the bytes before the stall (a request that begins
// before it, asked again); a source that delivers again is read again, and its next
// stall is waited for again.
TEST_F(AlignedBufferTest, EachStallOfASourceIsWaitedForOnce) {
  const std::string data = OffsetBytes(8 * kSectorSize);
  const int64_t stall = 4 * kSectorSize, second = 6 * kSectorSize;
  struct Row {
    const char* what;
    int64_t before;  // where requests begin, before the stall
  } rows[] = {{"asked at the stall", 0}, {"asked from just before it", 8}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Var<CountingSource> source(MakeKitObject<CountingSource>(data));
    source->FailFrom(stall, kStreamNotReady);
    VAligned b = Make(source.get(), 2 * kSectorSize);
    static_cast<CSourceStreamBuffer*>(b.get())->SetStallTimeout(100);
    int r = 0;
    EXPECT_EQ(Get(b.get(), 0, 16, &r), data.substr(0, 16));
    ASSERT_EQ(r, kStreamOK);
    // Waited: asked again until the stall time had passed (how often depends on the
    // machine's pace, that it asked again and the time do not; the time with a margin for
    // the engine's clock, which is the wall clock).
    auto begun = std::chrono::steady_clock::now();
    Get(b.get(), stall - row.before, 16, &r);
    EXPECT_EQ(r, kStreamNotReady);
    EXPECT_GE(std::chrono::steady_clock::now() - begun, std::chrono::milliseconds(90)) << "waited";
    EXPECT_GE(source->ReadsAt(stall), 2) << "asked again while waiting";
    source->ForgetReads();
    for (int i = 0; i < 10; ++i) {
      Get(b.get(), stall - row.before + i, 16, &r);
      EXPECT_EQ(r, kStreamNotReady);
    }
    EXPECT_EQ(source->TotalReads(), 10) << "one read a request, no more waits";
    // With the window dropped, the fill reads the bytes before the stall again: nothing
    // new came, so no wait.
    b->CleanCache();
    source->ForgetReads();
    Get(b.get(), stall - row.before, 16, &r);
    EXPECT_EQ(r, kStreamNotReady);
    EXPECT_EQ(source->ReadsAt(stall), 1) << "the same stall is not waited for again";
    // It delivers again up to a second pause.
    source->FailFrom(second, kStreamNotReady);
    EXPECT_EQ(Get(b.get(), 5 * kSectorSize, 16, &r), data.substr(5 * kSectorSize, 16));
    EXPECT_EQ(r, kStreamOK);
    source->ForgetReads();
    begun = std::chrono::steady_clock::now();
    Get(b.get(), second - row.before, 16, &r);
    EXPECT_EQ(r, kStreamNotReady);
    EXPECT_GE(std::chrono::steady_clock::now() - begun, std::chrono::milliseconds(90))
        << "the second stall is waited for too";
    EXPECT_GE(source->ReadsAt(second), 2);
    source->FailFrom(-1, kStreamNotReady);
    EXPECT_EQ(Get(b.get(), 7 * kSectorSize, 16, &r), data.substr(7 * kSectorSize, 16));
    EXPECT_EQ(r, kStreamOK);
  }
}

TEST_F(AlignedBufferTest, BadRequests) {
  VDataBuffer doc(VelmoraCreate);
  doc->InitFromBuffer("0123456789", 10);
  VAligned b = Make(doc);
  const void* p = nullptr;
  int avail = 0;
  struct SCase {
    int64_t position;
    int size;
    bool pointer;
  } cases[] = {{10, 1, true}, {11, 1, true}, {-1, 1, true}, {0, 0, true}, {0, -5, true}, {0, 1, false},
               {0, kStreamBufferMaxWindow + 1, true}};
  for (const SCase& k : cases)
    EXPECT_EQ(b->GetBuffer(k.position, k.size, &avail, k.pointer ? &p : nullptr), kStreamBadArgument) << k.position;
  // Past the end of a source that is not a document: the source refuses the position,
  // or (within its last sector) ends first.
  Var<MemorySource> mem(MakeKitObject<MemorySource>("0123456789"));
  VAligned m = Make(mem.get());
  EXPECT_EQ(m->GetBuffer(5000, 10, &avail, &p), kStreamFailed);
  EXPECT_EQ(m->GetBuffer(20, 10, &avail, &p), kStreamEndOfData);
  // A source that fails: its code.
  Var<FailingSource> failing(MakeKitObject<FailingSource>("abc", kStreamReadError));
  VAligned f = Make(failing.get());
  EXPECT_EQ(f->GetBuffer(0, 10, &avail, &p), kStreamReadError);
}
