#include "Engine/VelmoraServices/MemoryPool.h"

#include <cstring>

// Under AddressSanitizer the headers and the free payloads are poisoned, so that an
// overrun of a pool block or a use after release is reported like one on the heap.
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define POOL_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define POOL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define POOL_POISON(p, n) ((void)(p), (void)(n))
#define POOL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

CMemoryPool::SHeader CMemoryPool::ReadHeader(const unsigned char* payload) const {
  const unsigned char* h = payload - kHeaderSize;
  POOL_UNPOISON(h, kHeaderSize);
  SHeader r;
  std::memcpy(&r.link, h, 4);
  std::memcpy(&r.guard, h + 4, 4);
  POOL_POISON(h, kHeaderSize);
  return r;
}

void CMemoryPool::WriteHeader(unsigned char* payload, int32_t link) const {
  unsigned char* h = payload - kHeaderSize;
  POOL_UNPOISON(h, kHeaderSize);
  const uint32_t guard = kGuard;
  std::memcpy(h, &link, 4);
  std::memcpy(h + 4, &guard, 4);
  POOL_POISON(h, kHeaderSize);
}

void CMemoryPool::MarkUsed(unsigned char* payload, int size) const {
  POOL_UNPOISON(payload, size);
  if (size < m_blockSize) POOL_POISON(payload + size, m_blockSize - size);
}

void CMemoryPool::MarkFree(unsigned char* payload) const { POOL_POISON(payload, m_blockSize); }

CMemoryPool* CMemoryPool::Init(void* area, int blockSize, int blockCount) {
  m_pool = static_cast<unsigned char*>(area);
  m_length = (blockSize + kHeaderSize) * blockCount;
  m_blockSize = blockSize;
  m_free = m_minFree = blockCount;
  const int stride = blockSize + kHeaderSize;
  for (int i = 0; i < blockCount; ++i) {
    unsigned char* payload = m_pool + int64_t(i) * stride + kHeaderSize;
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
  return off % uintptr_t(stride) == uintptr_t(CMemoryPool::kHeaderSize);
}

void* CMemoryPool::PoolAlloc(int size) {
  if (!m_head || size > m_blockSize || size < 0) return nullptr;
  ++m_requestCount;
  m_requestedBytes += size;
  const SHeader h = ReadHeader(m_head);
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
