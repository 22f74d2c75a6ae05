// The document cache shared by reader threads while its read-ahead thread loads
// blocks: every byte served is the document's, and the cache goes cleanly while its
// thread is busy; a read waiting for a source that stopped holds no query and ends on a
// hold or a cancel from another thread; two readers at two places of a slow source have
// each place asked for once; a source that knows no length for a moment leaves the
// document as long as it was.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Engine/API/IVelmoraMedia.h"
#include "Engine/API/IVelmoraStreamBuffers.h"
#include "Engine/VelmoraTimer/VelmoraTimer.h"
#include "tests/Engine/Streams/CountingSource.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/StreamKit.h"

using namespace velmora;
using namespace velmora::test;

namespace {

typedef Var<IVelmoraSourceDocumentCache, CVIDTemplate<GID_IVelmoraSourceDocumentCache>> VCache;

// Timers made during the test read this clock, so the read-ahead may start at once.
std::atomic<int64_t> g_clock{1000000000};
int64_t Clock() { return g_clock.load(); }

// A source with a cancel facet: once cancelled, every read fails with -11, as a
// cancelled network connection's reads do.
class CancellableSource
    : public CImplements3<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>, IVelmoraStreamBinSeek,
                          CVIDTemplate<GID_IVelmoraStreamBinSeek>, IVelmoraCancelAction,
                          CVIDTemplate<GID_IVelmoraCancelAction>, CVelmoraObject> {
 public:
  explicit CancellableSource(CountingSource* inner) : m_inner(inner) {}
  int ReadData(void* dst, int size, int* read) override {
    if (!m_cancelled.load()) return m_inner->ReadData(dst, size, read);
    if (read) *read = 0;
    return kStreamNotOpen;
  }
  int64_t GetBinDuration() override { return m_inner->GetBinDuration(); }
  int SetBinPosition(int64_t p) override { return m_inner->SetBinPosition(p); }
  int64_t GetBinPosition() override { return m_inner->GetBinPosition(); }
  int CancelAction() override {
    m_cancelled = true;
    return kStreamOK;
  }

 private:
  Var<CountingSource> m_inner;
  std::atomic<bool> m_cancelled{false};
};

}  // namespace

TEST(DocumentCacheThreads, ReadersAndReadAheadServeTheDocument) {
  ScopedServices services;
  CVelmoraTimer::SetDefaultClock(&Clock);
  const std::string data = OffsetBytes(2 << 20);
  Var<CountingSource> src(MakeKitObject<CountingSource>(data));
  src->ServeInPieces(5000);  // positioned reads take several calls under the source lock
  {
    VCache cache(VelmoraCreate);
    ASSERT_EQ(cache->SetCacheParams(8, 16384, true, 1), kStreamOK);
    cache->SetSourceStream(src.get());
    g_clock += 60000000;  // past the read-ahead delay
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    // One sequential reader that the read-ahead follows...
    readers.emplace_back([&] {
      std::vector<char> buf(3000);
      int64_t pos = 0;
      for (int got = 0; cache->ReadData(buf.data(), 3000, &got) == kStreamOK && got > 0; pos += got)
        if (std::string(buf.data(), size_t(got)) != data.substr(size_t(pos), size_t(got))) ++wrong;
    });
    // ...and block readers elsewhere, which do not move the position.
    for (unsigned t = 0; t < 3; ++t) {
      readers.emplace_back([&, t] {
        std::mt19937 rng(t);
        std::vector<char> buf(7000);
        for (int i = 0; i < 400; ++i) {
          const int64_t at = int64_t(rng() % (data.size() - 7000));
          if (cache->ReadBlock(buf.data(), 7000, at) != kStreamOK ||
              std::string(buf.data(), 7000) != data.substr(size_t(at), 7000))
            ++wrong;
        }
      });
    }
    for (auto& th : readers) th.join();
    EXPECT_EQ(wrong, 0);
    // Released while the read-ahead thread runs.
  }
  CVelmoraTimer::SetDefaultClock(nullptr);
}

// A source that stops delivering (here 100 bytes into block 3, "not ready" from then on):
// a read gets everything before that at once; a block read that needs more waits, and
// meanwhile every query answers at once; a new segment (play state 6) or a stop ends the
// wait with -6 and holds reads until play goes on; a cancel ends a wait for good, with
// -6 too, whatever the cancelled source answers the read it was in.
TEST(DocumentCacheThreads, AStalledSourceHoldsNoQueryAndItsWaitsEndOnAHoldOrACancel) {
  ScopedServices services;
  const std::string data = OffsetBytes(8 * 4096);
  const int64_t stall = 3 * 4096 + 100;
  Var<CountingSource> src(MakeKitObject<CountingSource>(data));
  src->FailFrom(stall, kStreamNotReady);
  Var<CancellableSource> cancellable(MakeKitObject<CancellableSource>(src.get()));
  VCache c(VelmoraCreate);
  ASSERT_EQ(c->SetCacheParams(8, 4096, false, 1), kStreamOK);
  c->SetSourceStream(cancellable.get());
  auto parsing = Var<IVelmoraSourceStreamParsing, CVIDTemplate<GID_IVelmoraSourceStreamParsing>>::Query(c.Object());
  auto state = Var<IVelmoraPlayStateControl, CVIDTemplate<GID_IVelmoraPlayStateControl>>::Query(c.Object());
  auto cancel = Var<IVelmoraCancelAction, CVIDTemplate<GID_IVelmoraCancelAction>>::Query(c.Object());
  // Each wait is bounded for a cache that would wait the source out (the test then fails).
  auto within = [](std::future<int>& f) { return f.wait_for(std::chrono::seconds(3)) == std::future_status::ready; };

  std::vector<char> buf(8192);
  ASSERT_EQ(c->SetBinPosition(2 * 4096 + 10), kStreamOK);
  std::future<int> first = std::async(std::launch::async, [&] {
    int got = -7;
    return c->ReadData(buf.data(), 8192, &got) == kStreamOK ? got : -100;
  });
  ASSERT_TRUE(within(first)) << "the read waited for bytes the source does not have";
  const int got = first.get();
  ASSERT_EQ(got, int(stall) - (2 * 4096 + 10));
  EXPECT_EQ(std::string(buf.data(), size_t(got)), data.substr(2 * 4096 + 10, size_t(got)));

  for (const bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "stop" : "new segment");
    std::future<int> waiting = std::async(std::launch::async, [&] { return c->ReadBlock(buf.data(), 200, stall - 50); });
    EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    std::future<bool> queries = std::async(std::launch::async, [&] {
      return c->GetBinDuration() == int64_t(data.size()) && c->GetBinPosition() == stall &&
             parsing->GetSeekingType() == kSeekRandomLocal && c->GetCacheSize() > 0 && !parsing->IsEOF(0) &&
             c->NotifyExpectance(0, 10) == kStreamOK;
    });
    ASSERT_EQ(queries.wait_for(std::chrono::seconds(3)), std::future_status::ready) << "a query waited for the read";
    EXPECT_TRUE(queries.get());
    ASSERT_TRUE(state);
    state->SetPlayState(stop ? ePlayStateStopped : ePlayStateNewSegment);
    ASSERT_TRUE(within(waiting));
    EXPECT_EQ(waiting.get(), kStreamReadError);
    EXPECT_EQ(c->ReadBlock(buf.data(), 10, 0), kStreamReadError);  // held, even where nothing is missing
    state->SetPlayState(ePlayStatePlaying);
    EXPECT_EQ(c->ReadBlock(buf.data(), 10, 0), kStreamOK);
  }

  std::future<int> waiting = std::async(std::launch::async, [&] { return c->ReadBlock(buf.data(), 200, stall - 50); });
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  ASSERT_TRUE(cancel);
  cancel->CancelAction();
  ASSERT_TRUE(within(waiting));
  EXPECT_EQ(waiting.get(), kStreamReadError);
  state->SetPlayState(ePlayStatePlaying);
  EXPECT_EQ(c->ReadBlock(buf.data(), 10, 0), kStreamReadError);  // for good
}

// Two streams of a file read by two threads from two far places of a source that
// trickles (a slow server): the source stands at one place at a time, and a reader that
// needs the other place lets the answer the other reader needs come to its block's end
// before it moves the source. Each place is so asked for once: every move goes to the
// start of a block that no answer brought before (an answer dropped half-way would be
// asked for again from where it stopped, inside its block, over and over).
TEST(DocumentCacheThreads, TwoReadersAtTwoPlacesOfASlowSourceHaveEachPlaceAskedForOnce) {
  ScopedServices services;
  constexpr int kBlock = 4096;
  const std::string data = OffsetBytes(64 * kBlock);
  Var<CountingSource> src(MakeKitObject<CountingSource>(data));
  src->ServeInPieces(512);
  src->Trickle(2);
  VCache c(VelmoraCreate);
  ASSERT_EQ(c->SetCacheParams(64, kBlock, false, 1), kStreamOK);
  c->SetSourceStream(src.get());
  // The streams' frames of 1,000 bytes alternate, one of each in turn.
  std::atomic<int> wrong{0}, turn{0};
  auto frames = [&](int me, int64_t from) {
    std::vector<char> buf(1000);
    for (int64_t at = from; at < from + 6 * kBlock; at += 1000) {
      while (turn.load() % 2 != me) std::this_thread::yield();
      if (c->ReadBlock(buf.data(), 1000, at) != kStreamOK || std::string(buf.data(), 1000) != data.substr(size_t(at), 1000))
        ++wrong;
      ++turn;
    }
  };
  std::thread head(frames, 0, 0), far(frames, 1, 32 * kBlock);
  head.join();
  far.join();
  EXPECT_EQ(wrong, 0);
  const std::vector<int64_t> moves = src->Moves();
  std::set<int64_t> asked;
  for (const int64_t at : moves) {
    EXPECT_EQ(at % kBlock, 0) << "an answer dropped inside block " << at / kBlock;
    EXPECT_TRUE(asked.insert(at / kBlock).second) << "block " << at / kBlock << " asked for again";
  }
}

// A network source asking for another range knows no length until the answer's head is
// in. The read-ahead thread's refresh meeting that moment keeps the length it knew: the
// document stays as long as it was and every part of it is read as before.
TEST(DocumentCacheThreads, ASourceBetweenTwoAnswersKeepsTheDocumentsLength) {
  ScopedServices services;
  CVelmoraTimer::SetDefaultClock(&Clock);
  const std::string data = OffsetBytes(8 * 4096);
  Var<CountingSource> src(MakeKitObject<CountingSource>(data));
  {
    VCache c(VelmoraCreate);
    ASSERT_EQ(c->SetCacheParams(8, 4096, true, 1), kStreamOK);
    c->SetSourceStream(src.get());
    g_clock += 60000000;  // past the read-ahead delay
    std::vector<char> buf(300);
    ASSERT_EQ(c->ReadBlock(buf.data(), 100, 0), kStreamOK);  // a miss: the thread starts
    src->LengthUnknown(true);
    // Two refreshes asked the source: the first one's answer is in the cache's hands.
    const int asked = src->LengthAsked();
    const auto start = std::chrono::steady_clock::now();
    while (src->LengthAsked() < asked + 2 && std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
      g_clock += 10000000;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GE(src->LengthAsked(), asked + 2) << "the read-ahead thread asked no length";
    EXPECT_EQ(c->GetBinDuration(), int64_t(data.size()));
    for (const int64_t at : {int64_t(5 * 4096 + 7), int64_t(data.size() - 300)}) {
      EXPECT_EQ(c->ReadBlock(buf.data(), 300, at), kStreamOK) << at;
      EXPECT_TRUE(std::string(buf.data(), 300) == data.substr(size_t(at), 300)) << at;
    }
    ASSERT_EQ(c->SetBinPosition(6 * 4096), kStreamOK);
    int got = 0;
    EXPECT_EQ(c->ReadData(buf.data(), 300, &got), kStreamOK);
    EXPECT_EQ(got, 300);
  }
  CVelmoraTimer::SetDefaultClock(nullptr);
}
