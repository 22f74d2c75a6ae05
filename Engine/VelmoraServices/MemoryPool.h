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

class CMemoryPool {
 public:
  static constexpr uint32_t kGuard = 12345678;
  static constexpr int32_t kInUse = -1;
  static constexpr int32_t kLastFree = -2;  // end of the free list (distinct from "in use")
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
  SHeader ReadHeader(const unsigned char* payload) const;
  void WriteHeader(unsigned char* payload, int32_t link) const;
  void MarkUsed(unsigned char* payload, int size) const;
  void MarkFree(unsigned char* payload) const;

  unsigned char* m_pool = nullptr;
  int m_length = 0;
  int m_blockSize = 0;
  unsigned char* m_head = nullptr;
  int m_free = 0;
  int m_minFree = 0;
  int64_t m_requestedBytes = 0;
  int64_t m_requestCount = 0;
};
