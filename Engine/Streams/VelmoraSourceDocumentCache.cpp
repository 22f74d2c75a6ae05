#include "Engine/Streams/VelmoraSourceDocumentCache.h"

#include <climits>
#include <cstring>
#include <new>

#include "Engine/API/IVelmoraServices.h"
#include "Engine/API/VelmoraGlobal.h"

using namespace velmora;

namespace {

constexpr int kWaitMs = 10;
// A source that delivers nothing this many times in a row (30 s) has stalled.
constexpr int kPatience = 3000;
constexpr int kMaxLockMask = 65535;
// Evict the least recently accessed record.
constexpr unsigned kLeastRecentlyUsed = 1;

// k when size is 2^k (k from 0 to 30), else -1.
int ShiftOf(int size) {
  for (int k = 0; k <= 30; ++k)
    if (size == (1 << k)) return k;
  return -1;
}

}  // namespace

bool CVelmoraSourceDocumentCacheElement::Reserve(int n) {
  if (n <= m_capacity) return true;
  m_data.reset(new (std::nothrow) unsigned char[size_t(n)]);
  m_capacity = m_data ? n : 0;
  return m_data != nullptr;
}

int CVelmoraSourceDocumentCacheEQComparator::Compare(PVelmoraObject a, PVelmoraObject b) {
  const int64_t x = CVelmoraSourceDocumentCacheElement::From(a)->m_block.load(std::memory_order_relaxed);
  const int64_t y = CVelmoraSourceDocumentCacheElement::From(b)->m_block.load(std::memory_order_relaxed);
  return x < y ? -1 : (x > y ? 1 : 0);
}

CVelmoraSourceDocumentCache::CVelmoraSourceDocumentCache()
    : m_timer(VelmoraCreate),
      m_recycle(VelmoraCreate),
      m_comparator(VelmoraNew<CVelmoraSourceDocumentCacheEQComparator>()),
      m_readerKey(VelmoraNew<CElement>()),
      m_threadKey(VelmoraNew<CElement>()),
      m_sleep(VelmoraCreate) {
  ClearCacheLocked();
}

CVelmoraSourceDocumentCache::~CVelmoraSourceDocumentCache() {
  // The thread goes first: it may be pausing or waiting for the source.
  m_stopping.store(true);
  if (m_sleep) m_sleep->Wake();
  Var<IVelmoraSimpleThread, CVIDTemplate<GID_IVelmoraSimpleThread>> thread;
  {
    CAutoLock lock(m_mutex);
    thread = std::move(m_thread);
  }
  if (thread) {
    thread->SetCallback(nullptr, nullptr);
    thread.Release();  // joins it
  }
}

// ---- Store and loading ----

int CVelmoraSourceDocumentCache::ClearCacheLocked() {
  VSmartCache store(VelmoraCreate);
  if (store) {
    store->SetKeyComparator(m_comparator.get());
    store->SetLimit(m_count);
    store->SetPolicy(kLeastRecentlyUsed);
    store->SetRecycle(m_recycle.get());
  }
  m_store = store;
  if (m_recycle) m_recycle->Clean();
  return kStreamOK;
}

int CVelmoraSourceDocumentCache::ClearCache() {
  CAutoLock lock(m_mutex);
  return ClearCacheLocked();
}

CVelmoraSourceDocumentCache::SLoad CVelmoraSourceDocumentCache::SnapshotLocked() {
  SLoad c;
  c.store = m_store;
  c.source = m_source;
  c.seek = m_sourceSeek;
  c.document = m_sourceDocument;
  c.blockSize = m_blockSize;
  c.shift = m_shift;
  c.length = m_length;
  return c;
}

void CVelmoraSourceDocumentCache::StartReadAheadLocked() {
  if (m_thread || !m_readAhead || !m_timer || m_stopping.load()) return;
  if (m_timer->GetTime() < kDocumentCacheReadAheadDelay) return;
  m_thread = Var<IVelmoraSimpleThread, CVIDTemplate<GID_IVelmoraSimpleThread>>(VelmoraCreate);
  if (m_thread) m_thread->SetCallback(this, "DocumentCache");
}

int CVelmoraSourceDocumentCache::PositionedRead(const SLoad& c, unsigned char* dst, int n, int64_t position) {
  if (c.document) return c.document->ReadBlock(dst, n, position) >= 0 ? n : kStreamFailed;
  if (!c.seek) return kStreamFailed;
  CAutoLock lock(m_sourceLock);
  if (c.seek->GetBinPosition() != position && c.seek->SetBinPosition(position) < 0) return kStreamFailed;
  int got = 0;
  int idle = 0;
  while (got < n) {
    int step = 0;
    int r = c.source->ReadData(dst + got, n - got, &step);
    if (step > n - got) step = n - got;
    if (step > 0) {
      got += step;
      idle = 0;
    }
    if (r == kStreamEndOfData) break;
    if (r < 0 && r != kStreamNotReady) return got > 0 ? got : r;
    if (step <= 0) {
      if (++idle > kPatience || m_stopping.load()) break;
      g_pGlobal->Sleep(kWaitMs);
    }
  }
  return got;
}

CVelmoraSourceDocumentCache::VElement CVelmoraSourceDocumentCache::LoadBlock(const SLoad& c, int64_t block,
                                                                             int needed, CElement* key,
                                                                             bool fromThread) {
  if (!c.store || !c.source) return VElement();
  key->m_block.store(block, std::memory_order_relaxed);
  VVelmoraObject hit = c.store->FindBody(key->Root());
  if (hit) {
    CElement* e = CElement::From(hit.get());
    if (e->m_blockSize.load(std::memory_order_relaxed) == c.blockSize && e->m_valid >= needed) return VElement(e);
  }
  const int64_t start = StartOf(block, c.blockSize, c.shift);
  const int64_t left = c.length - start;
  // A block is read up to the document's end as last known, and never less than the
  // reader needs (a document that grew serves it all the same).
  int want = left < c.blockSize ? int(left < 0 ? 0 : left) : c.blockSize;
  if (want < needed) want = needed;
  if (want <= 0) return VElement();
  VElement e;
  {
    CAutoLock lock(m_mutex);
    if (!fromThread) StartReadAheadLocked();
    if (m_recycle && m_recycle->Count() > 0) {
      VVelmoraObject spare = m_recycle->RemoveTail();
      if (spare) e = VElement(CElement::From(spare.get()));
    }
  }
  if (!e) e = VElement(VelmoraNew<CElement>());
  if (!e || !e->Reserve(c.blockSize)) return VElement();
  const int got = PositionedRead(c, e->m_data.get(), want, start);
  // Only what was really read is the block's; a short read that misses the reader's
  // bytes caches nothing.
  if (got <= 0 || got < needed) return VElement();
  e->m_block.store(block, std::memory_order_relaxed);
  e->m_blockSize.store(c.blockSize, std::memory_order_relaxed);
  e->m_valid = got;
  c.store->AddRecord(e->Root(), e->Root());
  return e;
}

// ---- Reading ----

int CVelmoraSourceDocumentCache::ReadBlock(void* buffer, int size, int64_t position) {
  CAutoLock lock(m_mutex);
  if (position < 0 || size < 0 || !m_source || position > m_length - size) return kStreamFailed;
  const SLoad c = SnapshotLocked();
  int64_t block = BlockOf(position, c.blockSize, c.shift);
  int offset = int(position - StartOf(block, c.blockSize, c.shift));
  unsigned char* dst = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    const int n = c.blockSize - offset < size ? c.blockSize - offset : size;
    if (dst) {
      VElement e = LoadBlock(c, block, offset + n, m_readerKey.get(), false);
      if (!e || e->m_valid < offset + n) return kStreamFailed;
      std::memcpy(dst, e->m_data.get() + offset, size_t(n));
      dst += n;
    }
    m_expected = block;
    ++block;
    size -= n;
    offset = 0;
  }
  return kStreamOK;
}

int CVelmoraSourceDocumentCache::ReadData(void* buffer, int size, int* read) {
  CAutoLock lock(m_mutex);
  if (size < 0 || !m_source) return kStreamFailed;
  const int64_t left = m_length - m_position > 0 ? m_length - m_position : 0;
  const int n = left < size ? int(left) : size;
  if (n == 0 && size > 0) {
    if (read) *read = 0;
    return kStreamEndOfData;
  }
  if (ReadBlock(buffer, n, m_position) < 0) {
    if (read) *read = 0;
    return kStreamFailed;
  }
  m_position += n;
  if (read) *read = n;
  return kStreamOK;
}

int CVelmoraSourceDocumentCache::LockBuffer(int size, int* locked, const void** pointer, int mask) {
  CAutoLock lock(m_mutex);
  if (!m_lockArea.empty()) return kStreamFailed;
  if (size < 0 || mask < 0 || mask > kMaxLockMask || !pointer) return kStreamBadArgument;
  if (!m_source) return kStreamFailed;
  // The area never exceeds what the document still holds.
  const int64_t left = m_length - m_position > 0 ? m_length - m_position : 0;
  if (left == 0 && size > 0) return kStreamEndOfData;
  if (size > left) size = int(left);
  m_lockArea.resize(size_t(size) + 2 * size_t(mask) + 2);
  const uintptr_t base = reinterpret_cast<uintptr_t>(m_lockArea.data());
  unsigned char* aligned = m_lockArea.data() + ((uintptr_t(0) - base) & uintptr_t(mask));
  const int64_t saved = m_position;
  int got = 0;
  int r = ReadData(aligned, size, &got);
  m_position = saved;
  if (r < 0) {
    m_lockArea.clear();
    return r;
  }
  *pointer = aligned;
  if (locked) *locked = got;
  return kStreamOK;
}

int CVelmoraSourceDocumentCache::UnlockBuffer() {
  CAutoLock lock(m_mutex);
  m_lockArea.clear();
  return kStreamOK;
}

// ---- Positioning ----

int64_t CVelmoraSourceDocumentCache::GetBinDuration() {
  CAutoLock lock(m_mutex);
  return m_source ? m_length : 0;
}

int CVelmoraSourceDocumentCache::SetBinPosition(int64_t position) {
  CAutoLock lock(m_mutex);
  if (!m_source || position < 0 || position >= m_length) return kStreamFailed;
  m_position = position;
  return kStreamOK;
}

int64_t CVelmoraSourceDocumentCache::GetBinPosition() {
  CAutoLock lock(m_mutex);
  return m_position;
}

int CVelmoraSourceDocumentCache::GetSeekingType() {
  CAutoLock lock(m_mutex);
  return m_seekingType;
}

int CVelmoraSourceDocumentCache::GetMaxLockBufferSize() {
  CAutoLock lock(m_mutex);
  const int64_t left = m_length - m_position;
  return left < kStreamNoLimit ? int(left < 0 ? 0 : left) : kStreamNoLimit;
}

bool CVelmoraSourceDocumentCache::IsEOF(int bytes) {
  CAutoLock lock(m_mutex);
  return m_position + bytes >= m_length;
}

int CVelmoraSourceDocumentCache::GetCurrentMaxDistance() {
  CAutoLock lock(m_mutex);
  return m_position < kStreamNoLimit ? int(m_position) : kStreamNoLimit;
}

int CVelmoraSourceDocumentCache::SetPositionBack(int bytes) {
  CAutoLock lock(m_mutex);
  if (bytes < 0 || m_position < bytes) return kStreamFailed;
  m_position -= bytes;
  return kStreamOK;
}

int CVelmoraSourceDocumentCache::MarkPosition() {
  CAutoLock lock(m_mutex);
  m_mark = m_position;
  return kStreamOK;
}

int CVelmoraSourceDocumentCache::GetMarkDistance() {
  CAutoLock lock(m_mutex);
  const int64_t d = m_position - m_mark;
  return d >= 0 && d <= INT_MAX ? int(d) : -1;
}

// ---- The cache's own ----

int CVelmoraSourceDocumentCache::SetCacheParams(int count, int size, bool readAhead, int groupShift) {
  if (count < 1 || count > kDocumentCacheMaxCount || size < 1 || size > (1 << 30) ||
      int64_t(count) * size > kDocumentCacheMaxBytes || groupShift < 0 || groupShift > kDocumentCacheMaxGroupShift)
    return kStreamBadArgument;
  CAutoLock lock(m_mutex);
  m_count = count;
  m_blockSize = size;
  m_shift = ShiftOf(size);
  m_readAhead = readAhead;
  m_groupShift = groupShift;
  return kStreamOK;
}

int CVelmoraSourceDocumentCache::GetCacheParams(int* count, int* size, bool* readAhead, int* groupShift) {
  CAutoLock lock(m_mutex);
  if (count) *count = m_count;
  if (size) *size = m_blockSize;
  if (readAhead) *readAhead = m_readAhead;
  if (groupShift) *groupShift = m_groupShift;
  return kStreamOK;
}

int CVelmoraSourceDocumentCache::GetCacheSize() {
  CAutoLock lock(m_mutex);
  const int64_t bytes = m_store ? int64_t(m_store->Count()) * m_blockSize : 0;
  return bytes < kStreamNoLimit ? int(bytes) : kStreamNoLimit;
}

int CVelmoraSourceDocumentCache::NotifyExpectance(int64_t position, int size) {
  CAutoLock lock(m_mutex);
  if (position < 0 || size < 0 || position > m_length - size) return kStreamFailed;
  m_expected = BlockOf(size > 0 ? position + size - 1 : position, m_blockSize, m_shift);
  return kStreamOK;
}

int CVelmoraSourceDocumentCache::SetSourceStream(IVelmoraSourceStream* source) {
  CAutoLock lock(m_mutex);
  m_source.Release();
  m_sourceSeek.Release();
  m_sourceDocument.Release();
  m_seekingType = 0;
  m_length = m_position = m_mark = m_expected = 0;
  if (source) {
    IVelmoraObject* o = VelmoraToObject(source);
    m_sourceSeek.QueryFrom(o);
    if (m_sourceSeek) {
      m_source = source;
      m_sourceDocument.QueryFrom(o);
      m_length = m_sourceSeek->GetBinDuration();
      if (m_length < 0) m_length = 0;
      auto type = Var<IVelmoraStreamSeekType, CVIDTemplate<GID_IVelmoraStreamSeekType>>::Query(o);
      m_seekingType = type ? type->GetSeekingType() : kSeekRandomLocal;
    }
    if (m_timer) m_timer->SetTime(0);
    m_lastRefresh = 0;
  }
  ClearCacheLocked();
  return kStreamOK;
}

VUString CVelmoraSourceDocumentCache::GetURLInfo() {
  VVelmoraObject source;
  {
    CAutoLock lock(m_mutex);
    source = m_source.Object();
  }
  return VelmoraWrappedURLInfo(source.get());
}

// ---- Read-ahead thread ----

int CVelmoraSourceDocumentCache::CallSimpleThread(IVelmoraSimpleThread*, ESimpleThreadMsg msg) {
  if (msg != eSimpleThreadTick) return eSimpleThreadSleep10;
  if (m_stopping.load()) return eSimpleThreadExit;
  SLoad c;
  int count;
  int groupShift;
  int64_t expected;
  int64_t now;
  bool refresh;
  bool readAhead;
  {
    CAutoLock lock(m_mutex);
    c = SnapshotLocked();
    count = m_count;
    groupShift = m_groupShift;
    expected = m_expected;
    readAhead = m_readAhead;
    now = m_timer ? m_timer->GetTime() : 0;
    refresh = now > m_lastRefresh;
  }
  if (!c.source) {
    m_presence.clear();
    c.length = 0;
  } else {
    if (refresh) c.length = c.seek ? c.seek->GetBinDuration() : 0;
    if (readAhead && c.store) {
      // Which of the `count` blocks up to the expected one are present.
      m_presence.assign(size_t(count), 0);
      VVelmoraEnumerator keys = c.store->EnumerateKeys(false);
      while (keys && keys->Next()) {
        CElement* d = CElement::From(keys->GetCurrent());
        const int64_t back = expected - d->m_block.load(std::memory_order_relaxed);
        if (back >= 0 && back < count && d->m_blockSize.load(std::memory_order_relaxed) == c.blockSize) m_presence[size_t(back)] = 1;
      }
      int run = 0;
      while (run < count && m_presence[size_t(run)]) ++run;
      const int m = run < count / 2 ? run : count / 2;
      if (m >= 3) {
        const int64_t group = int64_t(1) << groupShift;
        const int64_t first = expected & ~(group - 1);
        int64_t end = expected + m;
        if (end > 0) end = ((expected + m - 1) & ~(group - 1)) + group;
        for (int64_t b = first; b < end && !m_stopping.load(); ++b) LoadBlock(c, b, 0, m_threadKey.get(), true);
      }
    }
    if (m_sleep) m_sleep->Wait(kDocumentCacheTickMs);
  }
  {
    CAutoLock lock(m_mutex);
    if (m_source.get() == c.source.get()) {
      m_length = c.length < 0 ? 0 : c.length;
      if (refresh) m_lastRefresh = now;
    }
  }
  return m_stopping.load() ? eSimpleThreadExit : eSimpleThreadSleep10;
}
