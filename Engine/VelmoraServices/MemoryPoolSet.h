// CMemoryPoolSet: the services pool, split into shards that lock separately, with a
// small cache of free blocks per thread in front of them, so that a thread allocating
// and releasing small blocks takes no lock and touches no shared cache line.
//
// The one pool area is cut into equal shards (each a CMemoryPool). A thread allocates
// from its cache; an empty cache takes a batch from the thread's home shard, or from any
// other shard that still has free blocks (one word tells which do); when none has, the
// request goes to the heap at once. A released block goes into the releasing thread's
// cache; a full cache gives its older half back to the shards the blocks belong to.
// Blocks in a cache are free (a second release of one is ignored) but only that thread
// hands them out: with several threads the heap may serve a request while other threads'
// caches still hold free blocks (at most kCacheBlocks each). Threads beyond the
// statistics slots (CStatCounter) have no cache and go to the shards directly.
// Every operation may be called from any thread.
//
// Free count, requests and flow are exact sums over the threads; the lowest free count
// is the sum of each thread slot's lowest running balance (exact with one thread, never
// above the true lowest with several).
#pragma once

#include <atomic>
#include <cstdint>

#include "Engine/VelmoraServices/MemoryPool.h"
#include "Engine/VelmoraServices/StatCounter.h"

class CMemoryPoolSet {
 public:
  static constexpr int kMaxShards = 8;
  static constexpr int kCacheBlocks = 64;  // per thread
  static constexpr int kBatch = kCacheBlocks / 2;

  CMemoryPoolSet() = default;
  ~CMemoryPoolSet();
  CMemoryPoolSet(const CMemoryPoolSet&) = delete;
  CMemoryPoolSet& operator=(const CMemoryPoolSet&) = delete;

  // blockCount blocks of blockSize + 8 bytes over area, in `shards` equal shards
  // (blockCount must divide evenly; otherwise one shard is used).
  void Init(void* area, int blockSize, int blockCount, int shards);

  // A block for size <= the block size, or null (too large, or no free block left).
  void* Alloc(int size) {
    // The fast path: a block from the calling thread's cache.
    if (const unsigned k = CStatCounter::OwnedSlotPlus1(); k && unsigned(size) <= unsigned(m_blockSize)) {
      if (void* p = AllocCached(k, size)) return p;
      if (Full(k)) return nullptr;  // the heap serves at once
    }
    return AllocSlow(size);
  }
  // The parts of Alloc's fast path, for a caller that has checked size <= the block size
  // and holds the thread's own slot k (CStatCounter::OwnedSlotPlus1()): a block from the
  // thread's cache, or null when it has none ready; and whether the pool is full as far as
  // this thread can tell (its cache empty, no shard with free blocks).
  void* AllocCached(unsigned k, int size) {
    SThreadCache& c = m_caches[k - 1];
    if (c.count > 0) {
      unsigned char* p = c.blocks[c.count - 1];
      const CMemoryPool& pool = m_shards[0].pool;  // every shard marks blocks alike
      if (pool.Cached(p)) {
        --c.count;
        pool.MarkInUse(p, size);
        CountTaken(c, size);
        return p;
      }
    }
    return nullptr;
  }
  bool Full(unsigned k) const { return m_caches[k - 1].count == 0 && m_withFree.load(std::memory_order_relaxed) == 0; }
  // As CMemoryPool::PoolRealloc for a block of this pool (null p allocates).
  void* Realloc(void* p, int size);
  // True when p lies inside the pool area (whether or not it was taken back).
  bool Free(void* p) {
    if (!IsInPool(p)) return false;
    unsigned char* block = static_cast<unsigned char*>(p);
    const CMemoryPool& pool = m_shards[0].pool;
    if (!IsBlockStart(p) || !pool.InUse(block)) return true;  // not a block in use: ignored
    // The fast path: into the calling thread's cache while it has room.
    if (const unsigned k = CStatCounter::OwnedSlotPlus1()) {
      SThreadCache& c = m_caches[k - 1];
      if (c.count < kCacheBlocks) {
        pool.MarkCached(block);
        c.blocks[c.count++] = block;
        Bump(c.balance, 1);
        return true;
      }
    }
    FreeSlow(block);
    return true;
  }
  bool IsInPool(const void* p) const {
    const uintptr_t a = reinterpret_cast<uintptr_t>(p), start = reinterpret_cast<uintptr_t>(m_area);
    return m_area && a >= start && a < start + uintptr_t(m_length);
  }
  void ExposePayload(void* p);

  int GetFree() const;
  int GetMinFree() const;
  int GetLPool() const { return m_length; }
  int GetBlockCount() const { return m_blockCount; }
  void GetFlow(int64_t& bytes, int64_t& count) const;

 private:
  // A shard's lock: its sections are short, so a waiter spins, and yields the processor
  // only when the holder seems to have been preempted.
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
  // One thread slot: its cache (touched only by the slot's owner) and its statistics
  // (written only by the owner, read by anyone). The shared slot of threads without one
  // of their own has no cache and is updated under its lock.
  struct alignas(64) SThreadCache {
    std::atomic<int64_t> balance{0};  // blocks released minus blocks taken
    std::atomic<int64_t> lowest{0};   // the lowest balance seen
    std::atomic<int64_t> requests{0};
    std::atomic<int64_t> bytes{0};
    int count = 0;
    unsigned char* blocks[kCacheBlocks];
  };
  __attribute__((always_inline)) static void Bump(std::atomic<int64_t>& v, int64_t d) {
    v.store(v.load(std::memory_order_relaxed) + d, std::memory_order_relaxed);
  }
  __attribute__((always_inline)) static void CountTaken(SThreadCache& c, int size) {
    Bump(c.requests, 1);
    Bump(c.bytes, size);
    const int64_t b = c.balance.load(std::memory_order_relaxed) - 1;
    c.balance.store(b, std::memory_order_relaxed);
    if (b < c.lowest.load(std::memory_order_relaxed)) c.lowest.store(b, std::memory_order_relaxed);
  }
  void* AllocSlow(int size);
  // A block in use, checked: into a full cache (which gives half back first), or straight
  // to its shard for a thread without a cache.
  void FreeSlow(unsigned char* block);

  int ShardIndexOf(const void* p) const {
    return int((reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(m_area)) / uintptr_t(m_shardLength));
  }
  bool IsBlockStart(const void* p) const {
    const uint64_t off = uint64_t(reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(m_area)) -
                         uint64_t(CMemoryPool::kHeaderSize);  // a multiple of the stride
    return off < uint64_t(m_length) && (off & ((uint64_t(1) << m_strideShift) - 1)) == 0 && (off >> m_strideShift) * m_oddInverse <= m_oddLimit;
  }
  // Up to max free blocks from the home shard or another with free blocks; 0 when the
  // pool has none left.
  int TakeBatch(int home, unsigned char** out, int max);
  // Gives n cached blocks back to their shards.
  void ReturnBlocks(unsigned char* const* blocks, int n);
  void* AllocShared(int size);

  unsigned char* m_area = nullptr;
  int m_length = 0;
  int m_shardLength = 1;
  int m_blockSize = 0;
  int m_blockCount = 0;
  int m_shardCount = 0;
  int m_strideShift = 0;
  uint64_t m_oddInverse = 1;
  uint64_t m_oddLimit = UINT64_MAX;
  std::atomic<uint32_t> m_withFree{0};  // bit i: shard i has blocks on its list (changed under its lock)
  SShard m_shards[kMaxShards];
  SShard m_sharedLock;  // guards the shared slot (its pool is unused)
  SThreadCache m_caches[CStatCounter::kSlots];
};
