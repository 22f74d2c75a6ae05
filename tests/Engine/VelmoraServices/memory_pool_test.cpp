// Services memory: which requests the pool serves, exhaustion, releases that must be
// ignored, moves between pool and heap, the statistics record, and a random model of
// allocation traffic checked against a shadow map.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "Engine/VelmoraServices/MemoryPool.h"
#include "tests/support/ServicesFixture.h"

#include "Engine/Common/SanitizerBuild.h"

#if VELMORA_ASAN_BUILD
#include <sanitizer/asan_interface.h>
// Lets the corruption test write to guard bytes, which AddressSanitizer would otherwise report if
// the pool has poisoned them.
#define TEST_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
// Evaluates both arguments and does nothing else, so calls compile the same way in either build.
#define TEST_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

using velmora::test::ScopedServices;
constexpr int kBlocks = CVelmoraServices::kPoolBlockCount;

TEST(MemoryPool, SmallRequestsComeFromThePoolLargerOnesFromTheHeap) {
  ScopedServices s(false);
  // The limit is the 64-byte block: 64 still fits and 65 goes to the heap. A request for 0 bytes
  // also takes a real block, so it must be freed like the others. A negative size gets null.
  const struct {
    int size;
    bool pool;
  } cases[] = {{0, true}, {1, true}, {63, true}, {64, true}, {65, false}, {4096, false}};
  for (const auto& c : cases) {
    void* p = s->AllocMemN(c.size);
    ASSERT_NE(p, nullptr) << c.size;
    EXPECT_EQ(s->IsPoolBlock(p), c.pool) << c.size;
    std::memset(p, 0xAB, size_t(c.size));
    s->FreeMemN(p);
  }
  EXPECT_EQ(s->GetPoolFree(), kBlocks);
  EXPECT_EQ(s->AllocMemN(-1), nullptr);
}

TEST(MemoryPool, ExhaustionFallsOverToTheHeapAndOneReleaseRefillsIt) {
  ScopedServices s(false);
  std::vector<void*> blocks;
  for (int i = 0; i < kBlocks; ++i) {
    blocks.push_back(s->AllocMemN(16));
    ASSERT_TRUE(s->IsPoolBlock(blocks.back())) << i;
  }
  EXPECT_EQ(s->GetPoolFree(), 0);
  EXPECT_EQ(s->GetPoolMinFree(), 0);
  void* heap = s->AllocMemN(16);
  EXPECT_FALSE(s->IsPoolBlock(heap));
  s->FreeMemN(blocks[100]);
  void* again = s->AllocMemN(8);
  // The block just released is the only free one, so the next small request must get exactly that
  // address.
  EXPECT_EQ(again, blocks[100]);
  blocks[100] = again;
  s->FreeMemN(heap);
  for (void* p : blocks) s->FreeMemN(p);
  EXPECT_EQ(s->GetPoolFree(), kBlocks);
  // The minimum is a low-water mark and stays at 0 after the whole pool has been returned.
  EXPECT_EQ(s->GetPoolMinFree(), 0);
}

TEST(MemoryPool, ASecondReleaseIsIgnoredAndNeverHandsABlockOutTwice) {
  ScopedServices s(false);
  // A block in the middle of the free list.
  void* a = s->AllocMemN(32);
  void* b = s->AllocMemN(32);
  s->FreeMemN(a);
  s->FreeMemN(b);
  s->FreeMemN(a);  // already free, followed by another free block
  // If the repeated release were counted, this would be one more than the pool holds.
  EXPECT_EQ(s->GetPoolFree(), kBlocks);

  // The last free block of an otherwise full pool.
  std::vector<void*> blocks;
  for (int i = 0; i < kBlocks; ++i) blocks.push_back(s->AllocMemN(32));
  void* last = blocks.back();
  blocks.pop_back();
  s->FreeMemN(last);
  // Were this release accepted, the free count would be 2 and the two requests below would share
  // one block. Instead the second one finds the pool empty and is served from the heap.
  s->FreeMemN(last);
  EXPECT_EQ(s->GetPoolFree(), 1);
  void* first = s->AllocMemN(32);
  void* second = s->AllocMemN(32);
  EXPECT_EQ(first, last);
  EXPECT_NE(second, last);
  EXPECT_FALSE(s->IsPoolBlock(second));
  s->FreeMemN(first);
  s->FreeMemN(second);
  for (void* p : blocks) s->FreeMemN(p);
  EXPECT_EQ(s->GetPoolFree(), kBlocks);
}

TEST(MemoryPool, ReallocationMovesBetweenPoolAndHeap) {
  ScopedServices s(false);
  unsigned char* p = static_cast<unsigned char*>(s->AllocMemN(20));
  for (int i = 0; i < 20; ++i) p[i] = uint8_t(i + 1);
  EXPECT_EQ(s->ReallocMemN(p, 40, true), p);  // a pool block keeps its 64 bytes
  for (int i = 20; i < 64; ++i) {
    // Growing up to the full 64 bytes must keep the block's contents; each round adds one byte of
    // the 1, 2, 3... pattern that is checked after the moves.
    p = static_cast<unsigned char*>(s->ReallocMemN(p, 64, true));
    p[i] = uint8_t(i + 1);
  }
  // 200 bytes no longer fit a block, so the contents move to the heap and the pool block is given
  // back, as the full free count below confirms.
  unsigned char* grown = static_cast<unsigned char*>(s->ReallocMemN(p, 200, true));
  ASSERT_NE(grown, nullptr);
  EXPECT_FALSE(s->IsPoolBlock(grown));
  for (int i = 0; i < 64; ++i) ASSERT_EQ(grown[i], uint8_t(i + 1)) << i;
  EXPECT_EQ(s->GetPoolFree(), kBlocks);
  // Shrinking to a size that fits moves the data back into the pool, keeping the first 30 bytes.
  unsigned char* shrunk = static_cast<unsigned char*>(s->ReallocMemN(grown, 30, true));
  EXPECT_TRUE(s->IsPoolBlock(shrunk));
  for (int i = 0; i < 30; ++i) ASSERT_EQ(shrunk[i], uint8_t(i + 1)) << i;
  s->FreeMemN(shrunk);

  // A null pointer turns re-allocation into a plain allocation, with pool or heap chosen by size
  // as usual.
  void* fromNull = s->ReallocMemN(nullptr, 10, true);
  EXPECT_TRUE(s->IsPoolBlock(fromNull));
  s->FreeMemN(fromNull);
  void* largeFromNull = s->ReallocMemN(nullptr, 1000, true);
  EXPECT_FALSE(s->IsPoolBlock(largeFromNull));
  s->FreeMemN(largeFromNull);
}

TEST(MemoryPool, AHeapBlockMovingIntoThePoolCopiesNoMoreThanItHeld) {
  ScopedServices s(false);
  std::vector<void*> blocks;
  for (int i = 0; i < kBlocks; ++i) blocks.push_back(s->AllocMemN(64));
  unsigned char* small = static_cast<unsigned char*>(s->AllocMemN(10));  // pool full: heap
  ASSERT_FALSE(s->IsPoolBlock(small));
  std::memset(small, 0x5A, 10);
  // Frees one block so that the re-allocation below finds room in the pool. The 10 old bytes are
  // the ones that can be copied; the other 50 of the new size have no defined content.
  s->FreeMemN(blocks.back());
  blocks.pop_back();
  // Under AddressSanitizer an over-read of the 10-byte block would stop here.
  unsigned char* moved = static_cast<unsigned char*>(s->ReallocMemN(small, 60, true));
  ASSERT_TRUE(s->IsPoolBlock(moved));
  for (int i = 0; i < 10; ++i) EXPECT_EQ(moved[i], 0x5A);
  s->FreeMemN(moved);
  for (void* p : blocks) s->FreeMemN(p);
}

TEST(MemoryPool, StatisticsRecord) {
  ScopedServices s(false);
  SMemoryManagerInfo info;
  s->GetMemoryManagerInfo(&info, true);
  EXPECT_EQ(info.objects, 0);
  // 1843200 / 72 = 25600 blocks, each 64 usable bytes plus an 8-byte guard. The idle figure leaves
  // the guards out: 25600 * 64 = 1638400.
  EXPECT_EQ(info.totalSize, 1843200);
  EXPECT_EQ(info.peakSize, 0);
  EXPECT_EQ(info.idleBytes, 1638400);
  EXPECT_EQ(info.banks, 1);
  void* a = s->AllocMemN(10);
  void* b = s->AllocMemN(30);
  void* h = s->AllocMemN(1000);
  s->GetMemoryManagerInfo(&info, true);
  EXPECT_EQ(info.objects, 2);
  // The peak counts whole blocks, 2 * 64 = 128, whereas the flow counts the bytes asked for, 10 +
  // 30 = 40.
  EXPECT_EQ(info.peakSize, 128);
  EXPECT_EQ(info.flowBytes, 40);
  EXPECT_EQ(info.flowCount, 2);
  EXPECT_EQ(info.idleBytes, int64_t(kBlocks - 2) * 64);
  // With false the record describes the heap, where the 1000-byte request went, instead of the
  // pool.
  s->GetMemoryManagerInfo(&info, false);
  EXPECT_EQ(info.objects, 1);
  EXPECT_EQ(info.flowBytes, 1000);
  EXPECT_EQ(info.flowCount, 1);
  EXPECT_EQ(info.banks, 0);
  s->FreeMemN(a);
  s->FreeMemN(b);
  s->FreeMemN(h);
  s->GetMemoryManagerInfo(&info, false);
  EXPECT_EQ(info.objects, 0);
}

TEST(MemoryPool, ACorruptGuardIsNeverHandedOutOrTakenBack) {
  // Room for four blocks of 72 bytes, each an 8-byte guard followed by 64 bytes of data.
  std::vector<unsigned char> area(72 * 4);
  CMemoryPool pool;
  pool.Init(area.data(), 64, 4);
  unsigned char* a = static_cast<unsigned char*>(pool.PoolAlloc(8));
  unsigned char* b = static_cast<unsigned char*>(pool.PoolAlloc(8));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Damage the guard of the next free block and of block a.
  unsigned char* next = b + 72;
  TEST_UNPOISON(next - 8, 8);
  TEST_UNPOISON(a - 8, 8);
  // XOR with 0xFF flips each bit of the byte, so the guard is sure to differ whatever it held.
  next[-1] ^= 0xFF;
  a[-1] ^= 0xFF;
  // The request fails although two blocks are still counted as free, and the failed attempt
  // doesn't change that count.
  EXPECT_EQ(pool.PoolAlloc(8), nullptr);
  EXPECT_EQ(pool.GetFree(), 2);
  EXPECT_TRUE(pool.PoolFree(a));  // inside the pool, but not taken back
  EXPECT_EQ(pool.GetFree(), 2);
  EXPECT_EQ(pool.PoolRealloc(a, 10), nullptr);
  // The guard of b is intact, so it is taken back normally and the count rises from 2 to 3.
  EXPECT_TRUE(pool.PoolFree(b));
  EXPECT_EQ(pool.GetFree(), 3);
  // One past the end is outside the pool. The false result tells a caller that the address isn't
  // the pool's, unlike the true for the damaged block above.
  EXPECT_FALSE(pool.PoolFree(area.data() + area.size()));
  TEST_UNPOISON(area.data(), area.size());
}

// 10^6 random allocations, re-allocations and releases; every live block carries a
// pattern derived from its tag, so an overlap or a lost byte shows up as a mismatch.
TEST(MemoryPool, RandomTrafficAgainstAShadowMap) {
  ScopedServices s(false);
  struct SBlock {
    int size;
    uint8_t tag;
  };
  std::map<unsigned char*, SBlock> live;
  // The fixed seed repeats the same sequence of operations in each run, so a failure can be
  // reproduced.
  std::mt19937 rng(12345);
  auto fill = [](unsigned char* p, const SBlock& b) {
    // Byte i is tag + 7 * i modulo 256: tag 10 gives 10, 17, 24 and so on. As 7 is odd, the values
    // don't repeat within 256 bytes, so shifted data is noticed too.
    for (int i = 0; i < b.size; ++i) p[i] = uint8_t(b.tag + i * 7);
  };
  auto check = [](const unsigned char* p, const SBlock& b, int n) {
    for (int i = 0; i < n; ++i)
      if (p[i] != uint8_t(b.tag + i * 7)) return false;
    return true;
  };
  // About 70 percent of the sizes are 0 to 64 and fit a pool block, 25 percent are 65 to 364, and
  // the rest range from 0 to 4999.
  auto randomSize = [&]() {
    const unsigned r = rng() % 100;
    if (r < 70) return int(rng() % 65);
    if (r < 95) return int(65 + rng() % 300);
    return int(rng() % 5000);
  };
  std::vector<unsigned char*> keys;
  for (int op = 0; op < 1000000; ++op) {
    const unsigned r = rng() % 100;
    // Below 20 live blocks it allocates regardless of the draw. Otherwise the split is 45 percent
    // allocations, 30 percent re-allocations and 25 percent releases. The ceiling of 40000 is
    // above the pool's block count, so the traffic can outgrow the pool; at the ceiling the
    // allocation share turns into re-allocations.
    if (live.size() < 20 || (r < 45 && live.size() < 40000)) {
      SBlock b{randomSize(), uint8_t(rng())};
      unsigned char* p = static_cast<unsigned char*>(s->AllocMemN(b.size));
      ASSERT_NE(p, nullptr);
      ASSERT_TRUE(live.find(p) == live.end()) << "handed out twice";
      fill(p, b);
      live[p] = b;
    } else {
      // Picks a victim by a random address: the first live block at or above it, or the lowest one
      // if there is none.
      auto it = live.lower_bound(reinterpret_cast<unsigned char*>(uintptr_t(rng()) * uintptr_t(rng())));
      if (it == live.end()) it = live.begin();
      unsigned char* p = it->first;
      SBlock b = it->second;
      ASSERT_TRUE(check(p, b, b.size)) << "contents changed";
      // Removed before the call because re-allocation may return the same address, which the
      // "handed out twice" check would otherwise report.
      live.erase(it);
      if (r < 75) {
        // The size is new but the tag stays. The old bytes are compared up to the smaller of both
        // sizes before the block is filled to its new length.
        SBlock n{randomSize(), b.tag};
        unsigned char* q = static_cast<unsigned char*>(s->ReallocMemN(p, n.size, true));
        ASSERT_NE(q, nullptr);
        ASSERT_TRUE(check(q, b, std::min(b.size, n.size))) << "re-allocation lost bytes";
        ASSERT_TRUE(live.find(q) == live.end()) << "handed out twice";
        fill(q, n);
        live[q] = n;
      } else {
        s->FreeMemN(p);
      }
    }
  }
  for (auto& [p, b] : live) {
    ASSERT_TRUE(check(p, b, b.size));
    s->FreeMemN(p);
  }
  EXPECT_EQ(s->GetPoolFree(), kBlocks);
  SMemoryManagerInfo info;
  s->GetMemoryManagerInfo(&info, false);
  EXPECT_EQ(info.objects, 0);
}

}  // namespace
