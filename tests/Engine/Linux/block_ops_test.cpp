// Block copy, fill and compare against glibc's memmove/memset/memcmp and the phase rule;
// the fast versions and the plain reference versions side by side; feature bits; the
// platform heap's fixed figures; the wall clock; library import.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <random>
#include <vector>

#include "Engine/Linux/BlockOps.h"
#include "Engine/Linux/ImportDLL.h"
#include "Engine/Linux/MemoryManager.h"
#include "Engine/Linux/SysTimer.h"

namespace {

constexpr unsigned kPattern = 0x44332211u;  // bytes 11 22 33 44, lowest first

uint8_t PatternByte(uintptr_t address) { return uint8_t(kPattern >> ((address & 3u) * 8u)); }

// Copies of every length up to 300 at every destination offset up to 63, from several
// source offsets, both overlapping directions and disjoint buffers.
TEST(BlockOps, CopyMatchesMemmove) {
  CBlockOps ops;
  alignas(64) static uint8_t buf[1024], expect[1024];
  const int srcShifts[] = {-65, -33, -32, -1, 1, 31, 32, 64, 400};
  for (int len = 0; len <= 300; ++len) {
    for (int dstOff = 0; dstOff < 64; ++dstOff) {
      for (int shift : srcShifts) {
        const int dst = 200 + dstOff, src = dst + shift;
        for (int version = 0; version < 2; ++version) {
          for (int i = 0; i < 1024; ++i) buf[i] = uint8_t(i * 13 + 7);
          std::memcpy(expect, buf, sizeof buf);
          std::memmove(expect + dst, expect + src, size_t(len));
          if (version == 0)
            ops.CopyDataG(buf + dst, buf + src, len);
          else
            ops.CopyDataRef(buf + dst, buf + src, len);
          ASSERT_EQ(std::memcmp(buf, expect, sizeof buf), 0)
              << "version " << version << " len " << len << " dst " << dst << " src " << src;
        }
      }
    }
  }
}

TEST(BlockOps, LargeCopiesMatchMemmove) {
  CBlockOps ops;
  std::mt19937 rng(7);
  std::vector<uint8_t> a(1 << 20), b;
  for (auto& x : a) x = uint8_t(rng());
  for (int trial = 0; trial < 40; ++trial) {
    const int len = int(rng() % 300000);
    const int src = int(rng() % (a.size() - size_t(len))), dst = int(rng() % (a.size() - size_t(len)));
    b = a;
    std::memmove(b.data() + dst, b.data() + src, size_t(len));
    std::vector<uint8_t> c = a, d = a;
    ops.CopyDataG(c.data() + dst, c.data() + src, len);
    ops.CopyDataRef(d.data() + dst, d.data() + src, len);
    ASSERT_EQ(c, b) << trial;
    ASSERT_EQ(d, b) << trial;
  }
}

// Every byte written holds the pattern byte of its address modulo 4; nothing outside is
// touched.
TEST(BlockOps, FillKeepsThePatternInPhaseWithTheAddress) {
  CBlockOps ops;
  alignas(64) static uint8_t buf[4096];
  std::vector<int> lengths;
  for (int len = 0; len <= 300; ++len) lengths.push_back(len);
  for (int len : {511, 512, 1000, 2047, 3000}) lengths.push_back(len);
  for (int len : lengths) {
    for (int off = 0; off < 64; ++off) {
      for (int version = 0; version < 2; ++version) {
        std::memset(buf, 0xEE, sizeof buf);
        uint8_t* dst = buf + 64 + off;
        if (version == 0)
          ops.FillDataG(dst, len, kPattern);
        else
          ops.FillDataRef(dst, len, kPattern);
        for (int i = 0; i < int(sizeof buf); ++i) {
          const bool inside = i >= 64 + off && i < 64 + off + len;
          const uint8_t want = inside ? PatternByte(reinterpret_cast<uintptr_t>(buf + i)) : 0xEE;
          ASSERT_EQ(buf[i], want) << "version " << version << " len " << len << " off " << off << " at " << i;
        }
      }
    }
  }
  // The examples: 200 bytes from an address 4k+1 read 22 33 44 11 ...; one byte at 4k+2 is 33.
  uint8_t* at1 = buf + 65;
  ops.FillDataG(at1, 200, kPattern);
  EXPECT_EQ(at1[0], 0x22);
  EXPECT_EQ(at1[1], 0x33);
  EXPECT_EQ(at1[2], 0x44);
  EXPECT_EQ(at1[3], 0x11);
  std::memset(buf, 0, 8);
  ops.FillDataG(buf + 2, 1, kPattern);
  EXPECT_EQ(buf[2], 0x33);
  EXPECT_EQ(buf[3], 0);
  // A uniform pattern is a memset.
  ops.FillDataG(buf + 3, 100, 0x7F7F7F7Fu);
  for (int i = 3; i < 103; ++i) ASSERT_EQ(buf[i], 0x7F);
}

TEST(BlockOps, CompareIsMemcmpAndChecksAlwaysPass) {
  CBlockOps ops;
  const char a[] = "abcdef", b[] = "abcxef";
  EXPECT_EQ(ops.CompareDataG(a, b, 3), 0);
  EXPECT_LT(ops.CompareDataG(a, b, 6), 0);
  EXPECT_GT(ops.CompareDataG(b, a, 6), 0);
  EXPECT_EQ(ops.CompareDataG(a, b, 0), 0);
  EXPECT_EQ(ops.CheckWriteAbilitiesG(nullptr, 10), 0);
  EXPECT_EQ(ops.CheckReadAbilitiesG(nullptr, 10), 0);
}

TEST(BlockOps, FeatureBits) {
  CBlockOps ops;
#if defined(__x86_64__)
  EXPECT_EQ(CBlockOps::HasCpuID(), 1);
  const unsigned want = CBlockOps::kMMX | CBlockOps::kSSE | CBlockOps::kSSE2;
  EXPECT_EQ(ops.GetCPUInfoG() & want, want);
#endif
  const unsigned sseNoSse2[4] = {0, 0, 0, (1u << 23) | (1u << 25)};
  EXPECT_EQ(CBlockOps::FeaturesFromCpuId(1, sseNoSse2, nullptr), 0x07u);
  const unsigned none[4] = {0, 0, 0, 0};
  EXPECT_EQ(CBlockOps::FeaturesFromCpuId(0, sseNoSse2, nullptr), 0u);  // leaf 1 not available
  const unsigned amd[4] = {0, 0, 0, (1u << 31) | (1u << 30) | (1u << 22)};
  EXPECT_EQ(CBlockOps::FeaturesFromCpuId(1, none, amd), 0x32u);
}

TEST(PlatformHeap, FixedFiguresAndPlainAllocation) {
  CMemoryManager heap;
  EXPECT_EQ(heap.GetFreePhysicalG(), 33554432);
  EXPECT_EQ(heap.GetFreeVirtualG(), 33554432);
  EXPECT_EQ(heap.GetMemUsageG(), 33554432);
  int size = 5;
  EXPECT_EQ(heap.GetBlockInfo(nullptr, 0, &size, nullptr, nullptr), 0);
  EXPECT_EQ(size, 5);
  void* p = heap.AllocMemG(100);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(heap.FreeMemG(p), 0);
  EXPECT_EQ(heap.AllocMemG(-1), nullptr);
}

TEST(SysTimer, WallClockIn100NanosecondUnits) {
  EXPECT_EQ(CSysTimer::FromSecondsMicros(1, 1), 10000010);
  // Bounds from the precise wall clock: time() reads a coarse clock that may lag by a
  // tick, which made the upper bound fall just short of a reading near a second's edge.
  auto wall = [] {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) * 10000000 + ts.tv_nsec / 100;
  };
  const int64_t before = wall() - 10000;  // 1 ms either side
  const int64_t now = CSysTimer::GetGlobalTime();
  const int64_t after = wall() + 10000;
  EXPECT_GE(now, before);
  EXPECT_LE(now, after);
  EXPECT_NE(VelmoraAtomicThreadID(), 0u);
  EXPECT_EQ(VelmoraAtomicWait(), 0);
}

TEST(ImportDLL, LoadsALibraryAndFindsItsExports) {
  CImportDLL libm("libm.so.6");
  ASSERT_TRUE(libm.IsLoaded());
  EXPECT_NE(libm.GetProc("cos"), nullptr);
  EXPECT_EQ(libm.GetProc("no_such_function_here"), nullptr);
  EXPECT_EQ(libm.GetProcIndex(1), nullptr);
  CImportDLL missing("/nonexistent/libnothing.so");
  EXPECT_FALSE(missing.IsLoaded());
  EXPECT_EQ(missing.GetProc("cos"), nullptr);
}

}  // namespace
