// Services memory on several threads: blocks released on another thread than the one that
// took them (each thread keeps a small cache of free blocks in front of the shards, and
// small lists of free heap blocks for when the pool is full), and random traffic on four
// threads, with the statistics exact once they are done.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "Engine/VelmoraServices/MemoryManager2.h"
#include "tests/support/ServicesFixture.h"

namespace {

using velmora::test::ScopedServices;
constexpr int kBlocks = CVelmoraServices::kPoolBlockCount;

// One thread takes blocks, another releases them: the releasing thread's cache overflows
// and gives blocks back to their shards, from which the taking thread refills.
TEST(MemoryPoolThreads, BlocksReleasedOnAnotherThreadComeBackToThePool) {
  ScopedServices s(false);
  constexpr int kRounds = 20;
  constexpr int kPerRound = 3000;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<void*> blocks;
    std::thread producer([&] {
      for (int i = 0; i < kPerRound; ++i) {
        void* p = s->AllocMemN(1 + i % 64);
        ASSERT_TRUE(s->IsPoolBlock(p)) << round << " " << i;
        std::memset(p, round, size_t(1 + i % 64));
        blocks.push_back(p);
      }
    });
    producer.join();
    std::thread consumer([&] {
      for (size_t i = 0; i < blocks.size(); ++i) {
        const unsigned char* b = static_cast<const unsigned char*>(blocks[i]);
        ASSERT_EQ(b[0], uint8_t(round));
        s->FreeMemN(blocks[i]);
        s->FreeMemN(blocks[i]);  // a second release changes nothing
      }
    });
    consumer.join();
    ASSERT_EQ(s->GetPoolFree(), kBlocks) << round;
  }
  // Apart from what the finished threads' caches still hold, this thread gets every block.
  std::vector<void*> mine;
  for (int i = 0; i < kBlocks; ++i) {
    void* p = s->AllocMemN(8);
    if (!s->IsPoolBlock(p)) {
      s->FreeMemN(p);
      break;
    }
    mine.push_back(p);
  }
  EXPECT_GE(int(mine.size()), kBlocks - 2 * CMemoryPoolSet::kCacheBlocks);
  EXPECT_EQ(s->GetPoolFree(), kBlocks - int(mine.size()));
  for (void* p : mine) s->FreeMemN(p);
  EXPECT_EQ(s->GetPoolFree(), kBlocks);
}

// Four threads allocate, re-allocate and release at random, each checking its blocks'
// contents; no block is handed to two threads, and the counts add up afterwards.
TEST(MemoryPoolThreads, RandomTrafficOnFourThreads) {
  ScopedServices s(false);
  constexpr int kThreads = 4;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 rng(unsigned(t) * 7919u + 1);
      struct SBlock {
        unsigned char* p;
        int size;
      };
      std::vector<SBlock> live;
      auto filled = [&](const SBlock& b) {
        for (int i = 0; i < b.size; ++i)
          if (b.p[i] != uint8_t(t * 31 + b.size)) return false;
        return true;
      };
      for (int op = 0; op < 60000; ++op) {
        if (live.empty() || (rng() % 100 < 55 && live.size() < 8000)) {
          const int size = int(rng() % 100);  // mostly pool, some heap
          SBlock b{static_cast<unsigned char*>(s->AllocMemN(size)), size};
          ASSERT_NE(b.p, nullptr);
          std::memset(b.p, t * 31 + size, size_t(size));
          live.push_back(b);
        } else {
          const size_t k = rng() % live.size();
          SBlock b = live[k];
          ASSERT_TRUE(filled(b)) << "another thread wrote into a block of thread " << t;
          live[k] = live.back();
          live.pop_back();
          if (rng() % 4 == 0) {
            const int size = int(rng() % 100);
            unsigned char* q = static_cast<unsigned char*>(s->ReallocMemN(b.p, size, false));
            ASSERT_NE(q, nullptr);
            std::memset(q, t * 31 + size, size_t(size));
            live.push_back({q, size});
          } else {
            s->FreeMemN(b.p);
          }
        }
      }
      for (const SBlock& b : live) {
        ASSERT_TRUE(filled(b));
        s->FreeMemN(b.p);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(s->GetPoolFree(), kBlocks);
  EXPECT_LE(s->GetPoolMinFree(), kBlocks);
  SMemoryManagerInfo info;
  s->GetMemoryManagerInfo(&info, false);
  EXPECT_EQ(info.objects, 0);
}

// With the pool full, small requests are heap blocks. One thread takes them, another
// releases them into its small-block lists and takes them again for other sizes: every
// block it is given holds the request (a block listed for too small a size would be
// overrun), the lists keep their bound, go back to the heap when the thread ends, and the
// heap's statistics count every request exactly.
TEST(MemoryPoolThreads, SmallHeapBlocksReleasedOnAnotherThreadServeItsRequests) {
  ScopedServices s(false);
  std::vector<void*> held;  // every pool block
  for (;;) {
    void* p = s->AllocMemN(64);
    if (!s->IsPoolBlock(p)) {
      s->FreeMemN(p);
      break;
    }
    held.push_back(p);
  }
  ASSERT_EQ(s->GetPoolFree(), 0);
  SMemoryManagerInfo before;
  s->GetMemoryManagerInfo(&before, false);
  const int listedBefore = s->GetHeapListedBlocks();  // this thread's

  constexpr int kCount = 64 * 20;  // 20 of each size 1..64: more than any list holds
  auto sizeOf = [](int i, bool reversed) { return reversed ? 64 - i % 64 : 1 + i % 64; };
  int64_t requestedBytes = 0;
  std::vector<unsigned char*> blocks(kCount);
  std::thread taker([&] {
    for (int i = 0; i < kCount; ++i) {
      const int size = sizeOf(i, false);
      blocks[i] = static_cast<unsigned char*>(s->AllocMemN(size));
      ASSERT_FALSE(s->IsPoolBlock(blocks[i]));
      std::memset(blocks[i], i & 0xFF, size_t(size));
      requestedBytes += size;
    }
  });
  taker.join();
  int listedWhileRunning = -1;
  std::thread releaser([&] {
    for (int i = 0; i < kCount; ++i) {
      for (int k = 0; k < sizeOf(i, false); ++k) ASSERT_EQ(blocks[i][k], uint8_t(i)) << i;
      s->FreeMemN(blocks[i]);
    }
    listedWhileRunning = s->GetHeapListedBlocks();
    for (int i = 0; i < kCount; ++i) {
      const int size = sizeOf(i, true);
      blocks[i] = static_cast<unsigned char*>(s->AllocMemN(size));
      ASSERT_GE(CMemoryManager2::UsableSize(blocks[i]), size_t(size)) << i;
      std::memset(blocks[i], ~i & 0xFF, size_t(size));
      requestedBytes += size;
    }
    for (int i = 0; i < kCount; ++i) {
      for (int k = 0; k < sizeOf(i, true); ++k) ASSERT_EQ(blocks[i][k], uint8_t(~i)) << i;
    }
  });
  releaser.join();
  if (CMemoryManager2::kThreadLists) {
    EXPECT_GT(listedWhileRunning, listedBefore);
    EXPECT_LE(listedWhileRunning, listedBefore + CMemoryManager2::kClasses * CMemoryManager2::kListBlocks);
  } else {
    EXPECT_EQ(listedWhileRunning + listedBefore, 0);  // under AddressSanitizer every block goes to the heap
  }
  EXPECT_EQ(s->GetHeapListedBlocks(), listedBefore);  // the threads' lists went back when they ended

  SMemoryManagerInfo info;
  s->GetMemoryManagerInfo(&info, false);
  EXPECT_EQ(info.objects, before.objects + kCount);
  EXPECT_EQ(info.flowCount, before.flowCount + 2 * kCount);
  EXPECT_EQ(info.flowBytes, before.flowBytes + requestedBytes);
  for (unsigned char* p : blocks) s->FreeMemN(p);
  s->GetMemoryManagerInfo(&info, false);
  EXPECT_EQ(info.objects, before.objects);

  // A released small block is the next one given for a request of its size.
  for (int size = 1; size <= 64; ++size) {
    void* a = s->AllocMemN(size);
    s->FreeMemN(a);
    void* b = s->AllocMemN(size);
    if (CMemoryManager2::kThreadLists) {
      EXPECT_EQ(a, b) << size;
    }
    s->FreeMemN(b);
  }
  for (void* p : held) s->FreeMemN(p);
  EXPECT_EQ(s->GetPoolFree(), kBlocks);
}

}  // namespace
