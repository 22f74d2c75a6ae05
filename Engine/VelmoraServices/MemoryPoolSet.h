// CMemoryPoolSet: the services pool, split into shards that lock separately so that
// threads allocating small blocks at once do not queue on one lock. The one pool area is
// cut into equal shards (each a CMemoryPool); a thread allocates from its home shard and
// moves on to the others when it is empty, so every block of the area is used before a
// request falls over to the heap. A block goes back to the shard its address lies in.
// Every operation may be called from any thread.
//
// Free count, requests and flow are exact sums over the shards; the lowest free count is
// the sum of the shards' lowest counts (never above the true lowest).
#pragma once

#include <atomic>
#include <cstdint>

#include "Engine/VelmoraServices/MemoryPool.h"

class CMemoryPoolSet {
 public:
  static constexpr int kMaxShards = 8;

  CMemoryPoolSet() = default;
  ~CMemoryPoolSet();
  CMemoryPoolSet(const CMemoryPoolSet&) = delete;
  CMemoryPoolSet& operator=(const CMemoryPoolSet&) = delete;

  // blockCount blocks of blockSize + 8 bytes over area, in `shards` equal shards
  // (blockCount must divide evenly; otherwise one shard is used).
  void Init(void* area, int blockSize, int blockCount, int shards);

  void* Alloc(int size);
  // As CMemoryPool::PoolRealloc for a block of this pool (null p allocates).
  void* Realloc(void* p, int size);
  // True when p lies inside the pool area (whether or not it was taken back).
  bool Free(void* p);
  bool IsInPool(const void* p) const {
    const uintptr_t a = reinterpret_cast<uintptr_t>(p), start = reinterpret_cast<uintptr_t>(m_area);
    return m_area && a >= start && a < start + uintptr_t(m_length);
  }
  void ExposePayload(void* p);

  int GetFree();
  int GetMinFree();
  int GetLPool() const { return m_length; }
  int GetBlockCount() const { return m_blockCount; }
  void GetFlow(int64_t& bytes, int64_t& count);

 private:
  // A shard's lock: its sections are a few instructions long, so a waiter spins, and
  // yields the processor only when the holder seems to have been preempted.
  struct alignas(64) SShard {
    void lock() {
      if (!busy.exchange(true, std::memory_order_acquire)) return;
      LockSlow();
    }
    void unlock() { busy.store(false, std::memory_order_release); }
    void LockSlow();
    std::atomic<bool> busy{false};
    CMemoryPool pool;
  };
  SShard& ShardOf(const void* p) {
    return m_shards[(reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(m_area)) / uintptr_t(m_shardLength)];
  }

  unsigned char* m_area = nullptr;
  int m_length = 0;
  int m_shardLength = 1;
  int m_blockSize = 0;
  int m_blockCount = 0;
  int m_shardCount = 0;
  SShard m_shards[kMaxShards];
};
