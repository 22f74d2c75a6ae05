/*
 * Checks a growable byte array, its typed form and a block pool through their observable sizes,
 * capacities, block counts and contents. The array tests fix the growth policy with exact
 * capacities, then run random edits on the array and on a std::vector in step, comparing size and
 * bytes after each edit. The pool tests fill, empty and refill blocks in a set order, since the
 * release of a block depends on what was emptied before. The final stress test keeps its own list
 * of live elements.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "Engine/Common/LiteArray.h"
#include "Engine/Common/LitePool.h"

using namespace velmora;

namespace {

// Different seeds give different patterns, so bytes left from an earlier step do not pass for new
// ones.
std::vector<unsigned char> Bytes(int n, int seed = 0) {
  std::vector<unsigned char> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) v[size_t(i)] = static_cast<unsigned char>(i * 7 + seed);
  return v;
}

TEST(LiteArray, CapacityPolicyTable) {
  // Flags 8, fresh array: +20 -> 36 and power-of-two mode; +20 -> 64; 80 -> 128; 20 keeps 128.
  CLiteArrayBase a(0, kLitePowerOfTwoLater);
  EXPECT_EQ(a.GetCapacity(), 16);
  auto b = Bytes(20);
  a.Append(b.data(), 20);
  // The first growth adds 16 spare bytes to the needed size, 20 + 16 = 36. Only later growths
  // round up to a power of two: 40 needs 64.
  EXPECT_EQ(a.GetCapacity(), 36);
  EXPECT_EQ(a.GetActiveInternal(), unsigned(kLitePowerOfTwo));
  a.Append(b.data(), 20);
  EXPECT_EQ(a.GetCapacity(), 64);
  a.ResizeReal(80);
  EXPECT_EQ(a.GetCapacity(), 128);
  a.ResizeReal(20);
  EXPECT_EQ(a.GetCapacity(), 128);
  EXPECT_EQ(a.GetSize(), 20);
  EXPECT_EQ(0, std::memcmp(a.GetPtr(), b.data(), 20));

  // Power-of-two mode, capacity 4096: shrinking to 500 reallocates to 512 unless bit 2 is set.
  struct Case { unsigned flags; int expect; };
  for (Case c : {Case{kLitePowerOfTwo, 512}, Case{kLitePowerOfTwo | kLiteKeepBelow2MiB, 4096}}) {
    CLiteArrayBase p(0, c.flags);
    p.ResizeReal(4096);
    // The shrink below means nothing unless the capacity really stood at 4096 first.
    ASSERT_EQ(p.GetCapacity(), 4096);
    p.ResizeReal(500);
    EXPECT_EQ(p.GetCapacity(), c.expect) << c.flags;
  }
}

TEST(LiteArray, SixteenBytesFitThe17thGrows) {
  CLiteArrayBase a(0, kLitePowerOfTwoLater);
  unsigned char* before = a.GetPtr();
  auto b = Bytes(17);
  a.Append(b.data(), 16);
  // An unchanged pointer proves that 16 bytes fit without a new buffer. The next byte grows it to
  // 17 + 16 = 33.
  EXPECT_EQ(a.GetPtr(), before);
  EXPECT_EQ(a.GetCapacity(), 16);
  a.Append(b.data() + 16, 1);
  EXPECT_EQ(a.GetCapacity(), 33);
  EXPECT_TRUE(a.GetActiveInternal() & kLitePowerOfTwo);
  EXPECT_EQ(0, std::memcmp(a.GetPtr(), b.data(), 17));
}

TEST(LiteArray, NoReallocationWithinSlackOrBelow1024) {
  CLiteArrayBase a(100, 0);  // capacity 116
  ASSERT_EQ(a.GetCapacity(), 116);
  for (int n = 100; n <= 116; ++n) {
    a.ResizeReal(n);
    EXPECT_EQ(a.GetCapacity(), 116);
  }
  for (int n : {99, 50, 0}) {
    a.ResizeReal(n);
    EXPECT_EQ(a.GetCapacity(), 116) << n;  // never shrunk at or below 1024
  }
  // The capacity starts above 1024, so this time shrinking does reallocate, to 10 + 16 = 26.
  CLiteArrayBase big(2000, 0);
  big.ResizeReal(10);
  EXPECT_EQ(big.GetCapacity(), 26);
}

TEST(LiteArray, SizesAbove1GiBAreRefusedAndChangeNothing) {
  CLiteArrayBase a(10, kLitePowerOfTwo);
  const int cap = a.GetCapacity();
  EXPECT_FALSE(a.ResizeReal((1 << 30) + 1));
  // The size check has to come before the copy, as the source is null, and must not overflow when
  // INT32_MAX is added to the 10 bytes present.
  EXPECT_FALSE(a.Append(nullptr, INT32_MAX));
  EXPECT_FALSE(a.Create(INT32_MAX));
  EXPECT_EQ(a.GetSize(), 10);
  EXPECT_EQ(a.GetCapacity(), cap);
}

TEST(LiteArray, GetOptSize) {
  // The result is the smallest power of two that holds the size, but not below 16.
  EXPECT_EQ(CLiteArrayBase::GetOptSize(1), 16);
  EXPECT_EQ(CLiteArrayBase::GetOptSize(17), 32);
  EXPECT_EQ(CLiteArrayBase::GetOptSize(64), 64);
  EXPECT_EQ(CLiteArrayBase::GetOptSize(0), 16);
}

TEST(LiteArray, InsertAndDeleteAtEdges) {
  auto b = Bytes(10);
  CLiteArrayBase a(b.data(), 10);
  const unsigned char x[3] = {1, 2, 3};
  // Inserting at the front shifts the old bytes up by three, and deleting the same three must
  // restore them exactly.
  a.Insert(0, 3, x);
  ASSERT_EQ(a.GetSize(), 13);
  EXPECT_EQ(0, std::memcmp(a.GetPtr(), x, 3));
  EXPECT_EQ(0, std::memcmp(a.GetPtr() + 3, b.data(), 10));
  a.Delete(0, 3);
  EXPECT_EQ(0, std::memcmp(a.GetPtr(), b.data(), 10));
  a.Delete(0, 10);
  EXPECT_EQ(a.GetSize(), 0);
}

TEST(LiteArray, CleanCreateIsZeroAndScratchKeepsSize) {
  CLiteArrayBase a(40, 0);
  // The loop runs to the capacity, not the size of 40, so the spare bytes must be zero too.
  for (int i = 0; i < a.GetCapacity(); ++i) ASSERT_EQ(a.GetPtr()[i], 0);
  CLiteArrayBase s(0, kLiteScratch);
  s.ResizeReal(5000);
  EXPECT_EQ(s.GetSize(), 5000);
  EXPECT_GE(s.GetCapacity(), 5000);
}

// Random operations against std::vector<unsigned char>, in every policy.
TEST(LiteArray, ModelAgainstVector) {
  std::mt19937 rng(7);
  // The policies are given as plain bit values, so changing a flag's value also changes what this
  // loop covers.
  for (unsigned flags : {0u, 2u, 4u, 6u, 8u}) {
    CLiteArrayBase a(0, flags);
    std::vector<unsigned char> m;
    for (int step = 0; step < 4000; ++step) {
      const int op = int(rng() % 4);
      const int n = int(rng() % 300);
      auto b = Bytes(n, step);
      if (op == 0) {
        a.Append(b.data(), n);
        m.insert(m.end(), b.begin(), b.end());
      } else if (op == 1) {
        // The position may equal the size, which inserts at the end. Deletion below needs an
        // existing position but may remove zero bytes.
        const int pos = m.empty() ? 0 : int(rng() % (m.size() + 1));
        a.Insert(pos, n, b.data());
        m.insert(m.begin() + pos, b.begin(), b.end());
      } else if (op == 2 && !m.empty()) {
        const int pos = int(rng() % m.size());
        const int k = int(rng() % (m.size() - size_t(pos) + 1));
        a.Delete(pos, k);
        m.erase(m.begin() + pos, m.begin() + pos + k);
      } else if (op == 3) {
        const int sz = int(rng() % 2000);
        const size_t old = m.size();
        a.ResizeReal(sz);
        m.resize(size_t(sz));
        // Grown bytes are undefined; give both the same value.
        for (size_t i = old; i < m.size(); ++i) a.GetPtr()[i] = m[i] = 0;
      }
      ASSERT_EQ(size_t(a.GetSize()), m.size());
      ASSERT_LE(a.GetSize(), a.GetCapacity());
      // This looks at the starting flags only, so an array that switches to power-of-two mode
      // later is not held to it. A capacity that equals its own optimal size is a power of two.
      if (flags & kLitePowerOfTwo) {
        ASSERT_EQ(a.GetCapacity(), CLiteArrayBase::GetOptSize(a.GetCapacity()));
      }
      // The empty case is split off because data() of an empty vector may be null, which memcmp
      // must not receive.
      ASSERT_TRUE(m.empty() || 0 == std::memcmp(a.GetPtr(), m.data(), m.size()));
    }
  }
}

TEST(LiteArray, TypedArray) {
  CLiteArray<int> a;
  for (int i = 0; i < 100; ++i) a.Add(i % 10);
  EXPECT_EQ(a.Count(), 100);
  // The argument is a value, not an index, and only the first match goes. The values repeat 0..9,
  // so the next 3 moves from index 13 to 12.
  EXPECT_TRUE(a.Delete(3));
  EXPECT_EQ(a.Count(), 99);
  EXPECT_EQ(a[3], 4);
  EXPECT_EQ(a.Find(3), 12);
  EXPECT_FALSE(a.Delete(42));
  a.InsertAt(0, -1);
  EXPECT_EQ(a[0], -1);
  a.DeleteAt(0, 10);
  EXPECT_EQ(a.Count(), 90);
  a.Clear();
  EXPECT_EQ(a.Count(), 0);
}

TEST(LitePool, NodeSizesFor64BitPointers) {
  // A node is the element rounded up to 8 bytes plus 8 more, and an empty element still takes 8: a
  // size of 9 gives 16 + 8 = 24.
  EXPECT_EQ(CLitePoolBase::NodeSizeFor(0), 16);
  EXPECT_EQ(CLitePoolBase::NodeSizeFor(8), 16);
  EXPECT_EQ(CLitePoolBase::NodeSizeFor(9), 24);
  EXPECT_EQ(CLitePoolBase::NodeSizeFor(16), 24);
}

TEST(LitePool, BlocksDoubleAndElementsNeverMove) {
  CLitePoolBase pool(12, 16);
  std::vector<void*> got;
  const int expectBlocks[] = {1, 2, 3};
  int handed = 0;
  for (int b = 0; b < 3; ++b) {
    // The blocks hold 16, 32 and 64 nodes. Filling each one exactly means that the next allocation
    // must open another.
    const int n = 16 << b;
    for (int i = 0; i < n; ++i) {
      void* p = pool.AllocBase();
      ASSERT_NE(p, nullptr);
      ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
      // Overwriting the full 12 bytes would destroy any bookkeeping that the pool kept inside an
      // element in use.
      std::memset(p, 0xAB, 12);
      got.push_back(p);
      ++handed;
    }
    EXPECT_EQ(pool.BlockCount(), expectBlocks[b]) << "after " << handed;
  }
  EXPECT_EQ(std::set<void*>(got.begin(), got.end()).size(), got.size());
  EXPECT_EQ(pool.UsedCount(), 16 + 32 + 64);
  pool.AllocBase();
  EXPECT_EQ(pool.BlockCount(), 4);
}

TEST(LitePool, EmptyBlockReleasedAtSecondEmptying) {
  CLitePoolBase pool(8, 16);
  std::vector<void*> first, second, third;
  for (int i = 0; i < 16; ++i) first.push_back(pool.AllocBase());
  for (int i = 0; i < 32; ++i) second.push_back(pool.AllocBase());
  for (int i = 0; i < 64; ++i) third.push_back(pool.AllocBase());
  ASSERT_EQ(pool.BlockCount(), 3);
  for (void* p : second) pool.FreeBase(p);  // first emptying: only marked
  EXPECT_EQ(pool.BlockCount(), 3);
  for (void* p : third) pool.FreeBase(p);  // second emptying: the second block goes
  EXPECT_EQ(pool.BlockCount(), 2);
  // The third block is the one being emptied during the cleanup; it stays for now.
  // Everything still allocates from valid nodes.
  std::vector<void*> again;
  // The third block has 64 free nodes and the first is full, so 100 allocations must also open a
  // new block. The count becomes 16 + 100 = 116.
  for (int i = 0; i < 100; ++i) {
    void* p = pool.AllocBase();
    std::memset(p, 0x11, 8);
    again.push_back(p);
  }
  EXPECT_EQ(pool.UsedCount(), 116);
  for (void* p : again) pool.FreeBase(p);
  for (void* p : first) pool.FreeBase(p);
  EXPECT_EQ(pool.UsedCount(), 0);
}

TEST(LitePool, FreeAllKeepsExactlyTheFirstBlock) {
  CLitePoolBase pool(24, 16);
  // With blocks of 16, 32, 64 and 128 nodes, 200 elements take four blocks. After the reset the
  // 17th allocation opens a second one again.
  for (int i = 0; i < 200; ++i) pool.AllocBase();
  EXPECT_GT(pool.BlockCount(), 1);
  pool.FreeAllBase();
  EXPECT_EQ(pool.BlockCount(), 1);
  EXPECT_EQ(pool.UsedCount(), 0);
  for (int i = 0; i < 16; ++i) pool.AllocBase();
  EXPECT_EQ(pool.BlockCount(), 1);
  pool.AllocBase();
  EXPECT_EQ(pool.BlockCount(), 2);
  pool.FreeBase(nullptr);
}

// Random alloc/free against a shadow set: no element handed out twice, contents survive.
TEST(LitePool, StressAgainstShadow) {
  struct Rec { uint64_t a, b, c; };
  CLitePool<Rec> pool;
  std::mt19937 rng(3);
  std::vector<Rec*> live;
  uint64_t tag = 0;
  for (int step = 0; step < 200000; ++step) {
    if (live.empty() || rng() % 100 < 55) {
      ++tag;
      // The other two fields derive from the tag, so a stray write into a live element breaks the
      // relation checked before deletion.
      Rec* r = pool.New(Rec{tag, ~tag, tag * 3});
      live.push_back(r);
    } else {
      const size_t i = rng() % live.size();
      Rec* r = live[i];
      ASSERT_EQ(r->b, ~r->a);
      ASSERT_EQ(r->c, r->a * 3);
      pool.Delete(r);
      // The last entry fills the gap, which keeps removal cheap; the order of the list does not
      // matter.
      live[i] = live.back();
      live.pop_back();
    }
  }
  ASSERT_EQ(pool.UsedCount(), int(live.size()));
  // An element handed out twice would still satisfy the field relation. Only this set, which folds
  // equal pointers together, reveals it.
  std::set<Rec*> uniq(live.begin(), live.end());
  EXPECT_EQ(uniq.size(), live.size());
  for (Rec* r : live) pool.Delete(r);
  EXPECT_EQ(pool.UsedCount(), 0);
}

}  // namespace
