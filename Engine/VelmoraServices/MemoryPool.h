// CMemoryPool: a fixed pool of equal blocks carved from one area, serving small requests
// in constant time. Not an engine object and not locked: its owner (the services object)
// holds its allocation lock around every call.
//
// Each block is an 8-byte header (link, guard) followed by the payload. A block in use
// has link -1 and guard 12,345,678; a free block links to the next free payload (as an
// offset from the area start) or, for the last free block, holds kLastFree. A block whose
// guard is wrong is never handed out again and never taken back. Releasing a block that is
// not in use (a second release, the last free block included) is ignored.
#pragma once

#include <cstdint>
#include <cstring>

#include "Engine/Common/SanitizerBuild.h"

// Under AddressSanitizer the headers and the free payloads are poisoned, so that an
// overrun of a pool block or a use after release is reported like one on the heap.
#if VELMORA_ASAN_BUILD
#include <sanitizer/asan_interface.h>
#define POOL_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define POOL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define POOL_POISON(p, n) ((void)(p), (void)(n))
#define POOL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

class CMemoryPool {
 public:
  static constexpr uint32_t kGuard = 12345678;
  static constexpr int32_t kInUse = -1;
  static constexpr int32_t kLastFree = -2;  // end of the free list (distinct from "in use")
  static constexpr int32_t kCached = -3;    // free, held outside the list (a thread's cache)
  static constexpr int kHeaderSize = 8;

  CMemoryPool() = default;
  CMemoryPool(const CMemoryPool&) = delete;
  CMemoryPool& operator=(const CMemoryPool&) = delete;

  // Builds the free list over area: blockCount blocks of blockSize + 8 bytes. The area
  // stays owned by the caller. Request counters are not touched.
  CMemoryPool* Init(void* area, int blockSize, int blockCount);

  // A payload for size <= block size, or null (pool exhausted, too large, or a corrupt
  // head block).
  void* PoolAlloc(int size);
  // Null p: PoolAlloc. A block in use keeps its payload for any size up to the block
  // size (the same pointer); anything else gives null.
  void* PoolRealloc(void* p, int size);
  // True when p lies inside the pool area (whether or not it was taken back).
  bool PoolFree(void* p);
  bool IsInPool(const void* p) const;
  // Makes the whole payload of a pool block readable (before moving it out of the pool).
  void ExposePayload(void* p) const;

  // For a cache in front of the pool (CMemoryPoolSet): takes up to max free blocks off
  // the list into out, marked kCached, and gives their count; stops at a corrupt head.
  // ReturnBlock puts back a kCached block. Neither counts requests; both keep the free
  // count of the list itself.
  int TakeBlocks(unsigned char** out, int max);
  void ReturnBlock(unsigned char* block);
  // Header checks and marks for blocks handed out or taken back through such a cache.
  bool InUse(const unsigned char* payload) const {
    const SHeader h = ReadHeader(payload);
    return h.guard == kGuard && h.link == kInUse;
  }
  bool Cached(const unsigned char* payload) const {
    const SHeader h = ReadHeader(payload);
    return h.guard == kGuard && h.link == kCached;
  }
  void MarkInUse(unsigned char* payload, int size) const {
    WriteHeader(payload, kInUse);
    MarkUsed(payload, size);
  }
  void MarkCached(unsigned char* payload) const {
    WriteHeader(payload, kCached);
    MarkFree(payload);
  }

  int GetFree() const { return m_free; }
  int GetMinFree() const { return m_minFree; }
  int GetLPool() const { return m_length; }
  void* GetPool() const { return m_pool; }
  int GetBlockSize() const { return m_blockSize; }
  void GetFlow(int64_t& bytes, int64_t& count) const {
    bytes = m_requestedBytes;
    count = m_requestCount;
  }

 private:
  struct SHeader {
    int32_t link;
    uint32_t guard;
  };
  SHeader ReadHeader(const unsigned char* payload) const {
    const unsigned char* h = payload - kHeaderSize;
    POOL_UNPOISON(h, kHeaderSize);
    SHeader r;
    std::memcpy(&r.link, h, 4);
    std::memcpy(&r.guard, h + 4, 4);
    POOL_POISON(h, kHeaderSize);
    return r;
  }
  void WriteHeader(unsigned char* payload, int32_t link) const {
    unsigned char* h = payload - kHeaderSize;
    POOL_UNPOISON(h, kHeaderSize);
    const uint32_t guard = kGuard;
    std::memcpy(h, &link, 4);
    std::memcpy(h + 4, &guard, 4);
    POOL_POISON(h, kHeaderSize);
  }
  void MarkUsed(unsigned char* payload, int size) const {
    POOL_UNPOISON(payload, size);
    if (size < m_blockSize) POOL_POISON(payload + size, m_blockSize - size);
  }
  void MarkFree(unsigned char* payload) const { POOL_POISON(payload, m_blockSize); }

  unsigned char* m_pool = nullptr;
  int m_length = 0;
  int m_blockSize = 0;
  unsigned char* m_head = nullptr;
  int m_free = 0;
  int m_minFree = 0;
  int64_t m_requestedBytes = 0;
  int64_t m_requestCount = 0;
};
