// Services memory on several threads: blocks released on another thread than the one that
// took them (each thread keeps a small cache of free blocks in front of the shards), and
// random traffic on four threads, with the pool's statistics exact once they are done.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>
#include <vector>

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

}  // namespace
