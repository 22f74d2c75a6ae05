// CMemoryManager: the platform heap under the engine's counting heap (CMemoryManager2).
// A plain class with no state; every operation is reentrant.
#pragma once

class CMemoryManager {
 public:
  // The context argument is ignored.
  explicit CMemoryManager(void* context = nullptr);
  virtual ~CMemoryManager();

  // malloc of size (null on failure or for a negative size).
  void* AllocMemG(int size);
  // free; returns 0.
  int FreeMemG(void* p);
  // No figures on this platform: 0x2000000 (32 MiB), always.
  int GetFreePhysicalG();
  int GetFreeVirtualG();
  int GetMemUsageG();
  // No block information on this platform: returns 0 and writes nothing.
  int GetBlockInfo(void* block, int flags, int* size, bool* used, bool* valid);
};
