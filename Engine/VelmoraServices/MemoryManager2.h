// CMemoryManager2: the engine heap, a counting layer over the C heap for every request the
// pool does not serve. Not locked: the services object holds its allocation lock around
// every call.
#pragma once

#include <cstdint>

#include "Engine/Linux/BlockOps.h"
#include "Engine/Linux/MemoryManager.h"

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

  int64_t GetTotalSize() const { return m_totalSize; }
  int64_t GetMaxTotalSize() const { return m_maxTotalSize; }
  int64_t GetTotalGlobalSize() const { return m_globalSize; }
  int64_t GetMaxTotalGlobalSize() const { return m_maxGlobalSize; }
  int GetTotalObjects() const { return m_liveBlocks; }
  int GetTotalGlobalObjects() const { return m_globalBlocks; }
  int64_t GetTotalLeakSize() const { return m_flowBytes; }
  int64_t GetTotalLeakObjects() const { return m_flowCount; }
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
  int32_t m_liveBlocks = 0;
  int32_t m_globalSize = 0;
  int32_t m_maxGlobalSize = 0;
  int32_t m_globalBlocks = 0;
  int64_t m_flowBytes = 0;
  int64_t m_flowCount = 0;
};
