#include "Engine/VelmoraServices/MemoryPoolSet.h"

#include <mutex>
#include <thread>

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
  // The block-start test without a division: stride = 2^shift * odd, and a multiple of
  // an odd number times its inverse modulo 2^64 is at most UINT64_MAX / odd.
  const uint64_t stride = uint64_t(blockSize + CMemoryPool::kHeaderSize);
  m_strideShift = __builtin_ctzll(stride);
  const uint64_t odd = stride >> m_strideShift;
  uint64_t inverse = odd;  // Newton's iteration: each step doubles the correct low bits
  for (int i = 0; i < 5; ++i) inverse *= 2 - odd * inverse;
  m_oddInverse = inverse;
  m_oddLimit = UINT64_MAX / odd;
  uint32_t withFree = 0;
  for (int i = 0; i < shards; ++i) {
    std::lock_guard<SShard> lock(m_shards[i]);
    m_shards[i].pool.Init(m_area ? m_area + int64_t(i) * m_shardLength : nullptr, blockSize, blockCount / shards);
    if (m_shards[i].pool.GetFree() > 0) withFree |= 1u << i;
  }
  m_withFree.store(withFree);
}

int CMemoryPoolSet::TakeBatch(int home, unsigned char** out, int max) {
  // Each failed try clears the shard's bit, so the loop ends once no shard has blocks.
  for (int tries = 0; tries < 2 * kMaxShards; ++tries) {
    const uint32_t withFree = m_withFree.load(std::memory_order_relaxed);
    if (withFree == 0) return 0;
    // The home shard first, then the next one (in index order, wrapping) that has blocks.
    int s = home;
    while (!(withFree & (1u << s))) s = (s + 1) % m_shardCount;
    SShard& shard = m_shards[s];
    std::lock_guard<SShard> lock(shard);
    const int n = shard.pool.TakeBlocks(out, max);
    // An empty list, or one whose head is corrupt, has nothing more to give.
    if (n < max) m_withFree.fetch_and(~(1u << s), std::memory_order_relaxed);
    if (n > 0) return n;
  }
  return 0;
}

void CMemoryPoolSet::ReturnBlocks(unsigned char* const* blocks, int n) {
  int held = -1;
  for (int i = 0; i < n; ++i) {
    const int s = ShardIndexOf(blocks[i]);
    if (s != held) {
      if (held >= 0) m_shards[held].unlock();
      m_shards[s].lock();
      held = s;
    }
    m_shards[s].pool.ReturnBlock(blocks[i]);
    if (!(m_withFree.load(std::memory_order_relaxed) & (1u << s)))
      m_withFree.fetch_or(1u << s, std::memory_order_relaxed);
  }
  if (held >= 0) m_shards[held].unlock();
}

void* CMemoryPoolSet::AllocSlow(int size) {
  if (size < 0 || size > m_blockSize || m_shardCount == 0) return nullptr;
  const CStatCounter::SThreadSlot& slot = CStatCounter::ThreadSlot();
  if (!slot.owned) return AllocShared(size);
  SThreadCache& c = m_caches[slot.index];
  for (;;) {
    if (c.count == 0) {
      c.count = TakeBatch(int(slot.index % unsigned(m_shardCount)), c.blocks, kBatch);
      if (c.count == 0) return nullptr;  // the pool is full: the heap serves
    }
    unsigned char* p = c.blocks[--c.count];
    const CMemoryPool& pool = m_shards[0].pool;  // every shard marks blocks alike
    if (!pool.Cached(p)) continue;  // its guard was damaged while cached: never handed out
    pool.MarkInUse(p, size);
    CountTaken(c, size);
    return p;
  }
}

void* CMemoryPoolSet::AllocShared(int size) {
  unsigned char* p = nullptr;
  if (TakeBatch(0, &p, 1) != 1) return nullptr;
  m_shards[ShardIndexOf(p)].pool.MarkInUse(p, size);
  std::lock_guard<SShard> lock(m_sharedLock);
  CountTaken(m_caches[CStatCounter::kSlots - 1], size);
  return p;
}

void* CMemoryPoolSet::Realloc(void* p, int size) {
  if (!p) return Alloc(size);
  if (!IsInPool(p) || size > m_blockSize || size < 0) return nullptr;
  // The caller owns a block in use: its header changes under no one else.
  const CStatCounter::SThreadSlot& slot = CStatCounter::ThreadSlot();
  if (slot.owned) {
    SThreadCache& c = m_caches[slot.index];
    Bump(c.requests, 1);
    Bump(c.bytes, size);
  } else {
    std::lock_guard<SShard> lock(m_sharedLock);
    SThreadCache& c = m_caches[CStatCounter::kSlots - 1];
    Bump(c.requests, 1);
    Bump(c.bytes, size);
  }
  if (!IsBlockStart(p)) return nullptr;
  unsigned char* block = static_cast<unsigned char*>(p);
  const CMemoryPool& pool = m_shards[ShardIndexOf(block)].pool;
  if (!pool.InUse(block)) return nullptr;
  pool.MarkInUse(block, size);
  return block;
}

void CMemoryPoolSet::FreeSlow(unsigned char* block) {
  const CStatCounter::SThreadSlot& slot = CStatCounter::ThreadSlot();
  const CMemoryPool& pool = m_shards[0].pool;
  pool.MarkCached(block);
  if (!slot.owned) {
    ReturnBlocks(&block, 1);
    std::lock_guard<SShard> lock(m_sharedLock);
    Bump(m_caches[CStatCounter::kSlots - 1].balance, 1);
    return;
  }
  SThreadCache& c = m_caches[slot.index];
  if (c.count == kCacheBlocks) {
    // The older half goes back; the newer blocks, likelier in the processor's cache, stay.
    ReturnBlocks(c.blocks, kBatch);
    for (int i = kBatch; i < kCacheBlocks; ++i) c.blocks[i - kBatch] = c.blocks[i];
    c.count -= kBatch;
  }
  c.blocks[c.count++] = block;
  Bump(c.balance, 1);
}

void CMemoryPoolSet::ExposePayload(void* p) {
  if (!IsInPool(p)) return;
  m_shards[ShardIndexOf(p)].pool.ExposePayload(p);
}

int CMemoryPoolSet::GetFree() const {
  int64_t sum = m_blockCount;
  for (const SThreadCache& c : m_caches) sum += c.balance.load(std::memory_order_relaxed);
  return int(sum);
}

int CMemoryPoolSet::GetMinFree() const {
  int64_t sum = m_blockCount;
  for (const SThreadCache& c : m_caches) sum += c.lowest.load(std::memory_order_relaxed);
  return int(sum < 0 ? 0 : sum);
}

void CMemoryPoolSet::GetFlow(int64_t& bytes, int64_t& count) const {
  bytes = count = 0;
  for (const SThreadCache& c : m_caches) {
    bytes += c.bytes.load(std::memory_order_relaxed);
    count += c.requests.load(std::memory_order_relaxed);
  }
}
