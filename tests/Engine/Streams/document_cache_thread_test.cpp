// The document cache shared by reader threads while its read-ahead thread loads
// blocks: every byte served is the document's, and the cache goes cleanly while its
// thread is busy.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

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
