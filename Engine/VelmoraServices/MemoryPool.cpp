/*
 * Keeps the free blocks as a singly linked list threaded through their own headers. Init links
 * them in address order; PoolAlloc and TakeBlocks pop from m_head, while PoolFree and ReturnBlock
 * push onto it, so the block released last is the next one out. A popped block's link is followed
 * only after its guard has matched.
 */
#include "Engine/VelmoraServices/MemoryPool.h"


CMemoryPool* CMemoryPool::Init(void* area, int blockSize, int blockCount) {
  m_pool = static_cast<unsigned char*>(area);
  m_length = (blockSize + kHeaderSize) * blockCount;
  m_blockSize = blockSize;
  m_free = m_minFree = blockCount;
  const int stride = blockSize + kHeaderSize;
  for (int i = 0; i < blockCount; ++i) {
    unsigned char* payload = m_pool + int64_t(i) * stride + kHeaderSize;
    // With 24-byte blocks the stride is 32, so three blocks get the links 40, 72 and kLastFree.
    const int32_t link = (i + 1 < blockCount) ? int32_t(int64_t(i + 1) * stride + kHeaderSize) : kLastFree;
    WriteHeader(payload, link);
    MarkFree(payload);
  }
  m_head = blockCount > 0 ? m_pool + kHeaderSize : nullptr;
  return this;
}

bool CMemoryPool::IsInPool(const void* p) const {
  const uintptr_t a = reinterpret_cast<uintptr_t>(p);
  const uintptr_t start = reinterpret_cast<uintptr_t>(m_pool);
  return m_pool && a >= start && a < start + uintptr_t(m_length);
}

// True when p is the payload start of a block (an interior pointer is never one).
static bool IsPayloadStart(const unsigned char* pool, const void* p, int stride) {
  const uintptr_t off = reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(pool);
  // At stride 32, offset 40 leaves 8 and passes; offset 48 leaves 16 and fails.
  return off % uintptr_t(stride) == uintptr_t(CMemoryPool::kHeaderSize);
}

void* CMemoryPool::PoolAlloc(int size) {
  if (!m_head || size > m_blockSize || size < 0) return nullptr;
  ++m_requestCount;
  m_requestedBytes += size;
  const SHeader h = ReadHeader(m_head);
  // A damaged head stays where it is, so allocations give null until a release pushes a sound
  // block above it.
  if (h.guard != kGuard || h.link == kInUse) return nullptr;
  unsigned char* block = m_head;
  WriteHeader(block, kInUse);
  m_head = (h.link == kLastFree) ? nullptr : m_pool + h.link;
  --m_free;
  if (m_free < m_minFree) m_minFree = m_free;
  MarkUsed(block, size);
  return block;
}

void CMemoryPool::ExposePayload(void* p) const {
  if (IsInPool(p)) POOL_UNPOISON(p, m_blockSize);
}

void* CMemoryPool::PoolRealloc(void* p, int size) {
  if (!p) return PoolAlloc(size);
  if (!IsInPool(p) || size > m_blockSize || size < 0) return nullptr;
  ++m_requestCount;
  m_requestedBytes += size;
  if (!IsPayloadStart(m_pool, p, m_blockSize + kHeaderSize)) return nullptr;
  unsigned char* block = static_cast<unsigned char*>(p);
  const SHeader h = ReadHeader(block);
  if (h.link != kInUse || h.guard != kGuard) return nullptr;
  // Nothing is copied: only the poisoned tail moves to fit the new size.
  MarkUsed(block, size);
  return block;
}

bool CMemoryPool::PoolFree(void* p) {
  if (!IsInPool(p)) return false;
  if (!IsPayloadStart(m_pool, p, m_blockSize + kHeaderSize)) return true;  // not a block: ignored
  unsigned char* block = static_cast<unsigned char*>(p);
  const SHeader h = ReadHeader(block);
  if (h.guard != kGuard || h.link != kInUse) return true;  // not in use: ignored
  WriteHeader(block, m_head ? int32_t(m_head - m_pool) : kLastFree);
  MarkFree(block);
  m_head = block;
  ++m_free;
  return true;
}

int CMemoryPool::TakeBlocks(unsigned char** out, int max) {
  int n = 0;
  while (n < max && m_head) {
    const SHeader h = ReadHeader(m_head);
    if (h.guard != kGuard || h.link == kInUse) break;
    unsigned char* block = m_head;
    // This overwrites the link, so h had to be read first. The payload stays poisoned while the
    // block is cached.
    WriteHeader(block, kCached);
    m_head = (h.link == kLastFree) ? nullptr : m_pool + h.link;
    --m_free;
    out[n++] = block;
  }
  if (m_free < m_minFree) m_minFree = m_free;
  return n;
}

// Checks nothing: the block must belong to this pool, be off the list and have its payload already
// poisoned, as MarkCached leaves it.
void CMemoryPool::ReturnBlock(unsigned char* block) {
  WriteHeader(block, m_head ? int32_t(m_head - m_pool) : kLastFree);
  m_head = block;
  ++m_free;
}


