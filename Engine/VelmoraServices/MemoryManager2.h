// CMemoryManager2: the engine heap, a counting layer over the C heap for every request the
// pool does not serve. Needs no lock: the heap is thread-safe and the counters are
// per-thread statistics counters, so any thread may call at any time. The heap is glibc
// malloc, or mimalloc in optimised builds without sanitizers (see Libraries.cmake): a
// block from here goes back through FreeMemL/ReallocMemL, never to free().
#pragma once

#include <cstddef>
#include <cstdint>

#include "Engine/Linux/BlockOps.h"
#include "Engine/Linux/MemoryManager.h"
#include "Engine/VelmoraServices/StatCounter.h"

class CMemoryManager2 : public CMemoryManager {
 public:
  explicit CMemoryManager2(void* context = nullptr);
  ~CMemoryManager2() override;

  // malloc of size; whatever the result, live blocks + 1 and the flow grows by size.
  void* AllocMemL(int size);
  // free of a non-null pointer (live blocks - 1); returns 0.
  int FreeMemL(void* p);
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
  int GetTotalObjects() const { return int(m_liveBlocks.Get()); }
  int GetTotalGlobalObjects() const { return m_globalBlocks; }
  int64_t GetTotalLeakSize() const { return m_flowBytes.Get(); }
  int64_t GetTotalLeakObjects() const { return m_flowCount.Get(); }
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
  CBlockOps m_blockOps;
  int32_t m_totalSize = 0;
  int32_t m_maxTotalSize = 0;
  CStatCounter m_liveBlocks;
  int32_t m_globalSize = 0;
  int32_t m_maxGlobalSize = 0;
  int32_t m_globalBlocks = 0;
  CStatCounter m_flowBytes;
  CStatCounter m_flowCount;
};
