// CMemoryManager2: the engine heap, a counting layer over the C heap for every request the
// pool does not serve. Needs no lock: the heap is thread-safe and the counters are
// per-thread slots (CStatCounter's), so any thread may call at any time. The heap is glibc
// malloc, or mimalloc in optimised builds without sanitizers (see Libraries.cmake): a
// block from here goes back through FreeMemL/ReallocMemL, never to free().
//
// Small blocks (up to 64 bytes) are kept per thread: a released heap block that holds 8
// to 80 bytes goes onto its thread's list for its size (eight lists, by 8 bytes, at most
// kListBlocks each; a full list sends the block to the heap), and a request of 1 to 64
// bytes takes a block from the list of its rounded size, or from one of the next two,
// before asking the heap for a block of that rounded size. So a thread that allocates and
// releases small blocks while the pool is full takes no lock and makes no heap call. A block released on another thread than the one that took it
// joins the releasing thread's lists. A thread's lists go back to the heap when the
// thread ends (or, for lists left behind, when the manager is destroyed). Under
// AddressSanitizer there are no lists: every block goes straight to the heap, so overruns,
// leaks and uses after release are still found. The counters count requests, whichever
// way they are served.
//
// The first manager made sets the heaps' process-wide settings: mimalloc keeps the pages
// it is given back committed, and glibc malloc returns blocks of kMemoryHeapMmapThreshold
// bytes or more to the system and trims its heap at kMemoryHeapTrimThreshold bytes free.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "Engine/Common/SanitizerBuild.h"
#include "Engine/Linux/BlockOps.h"
#include "Engine/Linux/MemoryManager.h"
#include "Engine/VelmoraServices/StatCounter.h"

inline constexpr int kMemoryHeapMmapThreshold = 32 << 20;
inline constexpr int kMemoryHeapTrimThreshold = 64 << 20;

class CMemoryManager2 : public CMemoryManager {
 public:
  explicit CMemoryManager2(void* context = nullptr);
  ~CMemoryManager2() override;

  static constexpr bool kThreadLists = !VELMORA_ASAN_BUILD;
  static constexpr int kClassStep = 8;
  static constexpr int kClasses = 8;            // 8, 16, ... 64 bytes
  static constexpr int kListBlocks = 64;        // per list
  static constexpr size_t kLargestCached = 80;  // usable bytes; a larger block is never kept

  // malloc of size; whatever the result, live blocks + 1 and the flow grows by size.
  void* AllocMemL(int size) {
    if (const unsigned k = CStatCounter::OwnedSlotPlus1(); k && size >= 0) {
      if (void* p = AllocListed(k, size)) return p;
      CountAlloc(m_threads[k - 1], size);
      // A small block is made the size of its list, so that it returns to that list.
      const unsigned c = ListOf(size);
      return m_heapAlloc(kThreadLists && c < unsigned(kClasses) ? size_t(kClassStep) * (c + 1) : size_t(size));
    }
    return AllocSlow(size);
  }
  // AllocMemL's first step, for a caller holding the thread's own slot k
  // (CStatCounter::OwnedSlotPlus1()): a block from the thread's list for size (counted as
  // AllocMemL counts), or null when the list is empty (nothing counted).
  void* AllocListed(unsigned k, int size) {
    if (!kThreadLists) return nullptr;
    SThreadHeap& t = m_threads[k - 1];
    const unsigned c = ListOf(size);
    if (c >= unsigned(kClasses)) return nullptr;
    void* p = t.heads[c];
    if (!p) [[unlikely]]
      return AllocFromLarger(t, c, size);
    t.heads[c] = *static_cast<void**>(p);
    t.counts[c].store(t.counts[c].load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    CountAlloc(t, size);
    return p;
  }
  // free of a non-null pointer (live blocks - 1); returns 0.
  int FreeMemL(void* p) {
    if (!p) return 0;
    if (const unsigned k = CStatCounter::OwnedSlotPlus1()) {
      SThreadHeap& t = m_threads[k - 1];
      Bump(t.frees, 1);
      if (kThreadLists) {
        const size_t usable = m_heapUsable(p);
        if (usable >= size_t(kClassStep) && usable <= kLargestCached) {
          const size_t c = (usable < size_t(kClassStep * kClasses) ? usable : size_t(kClassStep * kClasses)) / kClassStep - 1;
          const int32_t n = t.counts[c].load(std::memory_order_relaxed);
          if (n < kListBlocks) {
            *static_cast<void**>(p) = t.heads[c];
            t.heads[c] = p;
            t.counts[c].store(n + 1, std::memory_order_relaxed);
            return 0;
          }
        }
      }
      m_heapFree(p);
      return 0;
    }
    FreeSlow(p);
    return 0;
  }
  // calloc of size (the heap skips filling pages it takes fresh from the system); counted
  // as AllocMemL counts. Never a block of the small-block lists.
  void* AllocZeroedL(int size);
  // realloc (contents are always kept); no counter changes. A size of 0 keeps a
  // 1-byte block rather than freeing the old one.
  void* ReallocMemL(void* p, int size, bool keepContents);
  // Bytes the heap block p can hold (0 for null).
  static size_t UsableSize(void* p);
  // "mimalloc" or "glibc": which heap this build uses.
  static const char* HeapName();

  int64_t GetTotalSize() const { return m_totalSize; }
  int64_t GetMaxTotalSize() const { return m_maxTotalSize; }
  int64_t GetTotalGlobalSize() const { return m_globalSize; }
  int64_t GetMaxTotalGlobalSize() const { return m_maxGlobalSize; }
  int GetTotalObjects() const { return int(Sum(&SThreadHeap::flowCount) - Sum(&SThreadHeap::frees)); }
  int GetTotalGlobalObjects() const { return m_globalBlocks; }
  int64_t GetTotalLeakSize() const { return Sum(&SThreadHeap::flowBytes); }
  int64_t GetTotalLeakObjects() const { return Sum(&SThreadHeap::flowCount); }
  // Blocks the threads' small-block lists hold now (free, counted as released).
  int GetListedBlocks() const;
  int GetFragmentation() const { return 0; }
  int GetFragmentationLeak() const { return 0; }
  int GetUnused() const { return 0; }
  int GetNumBanks() const { return 0; }
  int GetFreePhysicalL() { return GetFreePhysicalG(); }
  int GetFreeVirtualL() { return GetFreeVirtualG(); }
  int GetMemUsageL() { return GetMemUsageG(); }
  void GarbageCollector() {}
  void Statistics() {}
  void Statistics(char* text) {
    if (text) text[0] = 0;
  }
  // Stops the process at once (for code that detects an overrun; the services object
  // never calls it).
  [[noreturn]] virtual void MemoryOverrunDetected();

  CBlockOps& BlockOps() { return m_blockOps; }

 private:
  // One thread slot: its counters (written by the owner only, read by anyone) and its
  // small-block lists (touched by the owner only). The shared slot of threads without one
  // of their own has no lists and is counted with locked additions.
  struct alignas(64) SThreadHeap {
    std::atomic<int64_t> flowBytes{0};
    std::atomic<int64_t> flowCount{0};  // allocations; live blocks = allocations - releases
    std::atomic<int64_t> frees{0};
    void* heads[kClasses] = {};  // each block's first word links to the next
    std::atomic<int32_t> counts[kClasses] = {};  // read by anyone (GetListedBlocks)
  };
  __attribute__((always_inline)) static void Bump(std::atomic<int64_t>& v, int64_t d) {
    v.store(v.load(std::memory_order_relaxed) + d, std::memory_order_relaxed);
  }
  __attribute__((always_inline)) static void CountAlloc(SThreadHeap& t, int size) {
    Bump(t.flowBytes, size);
    Bump(t.flowCount, 1);
  }
  int64_t Sum(std::atomic<int64_t> SThreadHeap::*field) const {
    int64_t sum = 0;
    for (const SThreadHeap& t : m_threads) sum += (t.*field).load(std::memory_order_relaxed);
    return sum;
  }
  // The list for a request: 1-8 bytes list 0, ... 57-64 bytes list 7; kClasses or more for
  // other sizes.
  static unsigned ListOf(int size) { return (unsigned(size) - 1) / kClassStep; }
  // A block from one of the next two larger lists (a heap whose blocks hold more than asked,
  // as glibc's 24, 40, 56 and 72 bytes, fills only some lists), or null.
  void* AllocFromLarger(SThreadHeap& t, unsigned c, int size);
  void* AllocSlow(int size);
  // Counts a heap request of size made on any thread.
  void CountSlow(int size);
  void FreeSlow(void* p);
  // Gives slot's lists back to the heap (on the slot's thread, or with no thread left on it).
  void ReleaseLists(unsigned slot);
  static void OnThreadEnd(void* context, unsigned slot);

  CBlockOps m_blockOps;
  int32_t m_totalSize = 0;
  int32_t m_maxTotalSize = 0;
  int32_t m_globalSize = 0;
  int32_t m_maxGlobalSize = 0;
  int32_t m_globalBlocks = 0;
  // The heap's calls, reached without a hop through this library's linkage table.
  void* (*m_heapAlloc)(size_t);
  void (*m_heapFree)(void*);
  size_t (*m_heapUsable)(const void*);
  SThreadHeap m_threads[CStatCounter::kSlots];
};
