#include "Engine/VelmoraServices/MemoryPoolSet.h"

#include <mutex>
#include <thread>

#include "Engine/VelmoraServices/StatCounter.h"

void CMemoryPoolSet::SShard::LockSlow() {
  for (int spins = 0;; ++spins) {
    if (!busy.load(std::memory_order_relaxed) && !busy.exchange(true, std::memory_order_acquire)) return;
    if (spins < 64)
      __builtin_ia32_pause();
    else
      std::this_thread::yield();
  }
}

CMemoryPoolSet::~CMemoryPoolSet() = default;

void CMemoryPoolSet::Init(void* area, int blockSize, int blockCount, int shards) {
  if (shards < 1 || shards > kMaxShards || blockCount % shards != 0) shards = 1;
  m_area = static_cast<unsigned char*>(area);
  m_blockSize = blockSize;
  m_blockCount = blockCount;
  m_shardCount = shards;
  m_length = (blockSize + CMemoryPool::kHeaderSize) * blockCount;
  m_shardLength = m_length / shards > 0 ? m_length / shards : 1;
  for (int i = 0; i < shards; ++i) {
    std::lock_guard<SShard> lock(m_shards[i]);
    m_shards[i].pool.Init(m_area ? m_area + int64_t(i) * m_shardLength : nullptr, blockSize, blockCount / shards);
  }
}

void* CMemoryPoolSet::Alloc(int size) {
  if (size < 0 || size > m_blockSize || m_shardCount == 0) return nullptr;
  const int home = int(CStatCounter::ThreadSlot().index % unsigned(m_shardCount));
  for (int k = 0; k < m_shardCount; ++k) {
    SShard& s = m_shards[(home + k) % m_shardCount];
    std::lock_guard<SShard> lock(s);
    if (void* p = s.pool.PoolAlloc(size)) return p;
  }
  return nullptr;
}

void* CMemoryPoolSet::Realloc(void* p, int size) {
  if (!p) return Alloc(size);
  if (!IsInPool(p)) return nullptr;
  SShard& s = ShardOf(p);
  std::lock_guard<SShard> lock(s);
  return s.pool.PoolRealloc(p, size);
}

bool CMemoryPoolSet::Free(void* p) {
  if (!IsInPool(p)) return false;
  SShard& s = ShardOf(p);
  std::lock_guard<SShard> lock(s);
  s.pool.PoolFree(p);
  return true;
}

void CMemoryPoolSet::ExposePayload(void* p) {
  if (!IsInPool(p)) return;
  SShard& s = ShardOf(p);
  std::lock_guard<SShard> lock(s);
  s.pool.ExposePayload(p);
}

int CMemoryPoolSet::GetFree() {
  int sum = 0;
  for (int i = 0; i < m_shardCount; ++i) {
    std::lock_guard<SShard> lock(m_shards[i]);
    sum += m_shards[i].pool.GetFree();
  }
  return sum;
}

int CMemoryPoolSet::GetMinFree() {
  int sum = 0;
  for (int i = 0; i < m_shardCount; ++i) {
    std::lock_guard<SShard> lock(m_shards[i]);
    sum += m_shards[i].pool.GetMinFree();
  }
  return sum;
}

void CMemoryPoolSet::GetFlow(int64_t& bytes, int64_t& count) {
  bytes = count = 0;
  for (int i = 0; i < m_shardCount; ++i) {
    std::lock_guard<SShard> lock(m_shards[i]);
    int64_t b, c;
    m_shards[i].pool.GetFlow(b, c);
    bytes += b;
    count += c;
  }
}
