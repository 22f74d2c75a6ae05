#include "Engine/Streams/VelmoraSourceDocumentCache.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "Engine/API/IVelmoraServices.h"
#include "Engine/API/VelmoraGlobal.h"
#include "Engine/API/VelmoraSourceResults.h"
#include "Engine/Common/LiteTimer.h"

using namespace velmora;

namespace {

constexpr int kWaitMs = 10;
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
  std::fill(std::begin(m_places), std::end(m_places), SPlace());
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
  c.count = m_count;
  c.length = m_length;
  c.forwardOnly = m_forwardOnly;
  return c;
}

void CVelmoraSourceDocumentCache::StartReadAheadLocked() {
  if (m_thread || !m_readAhead || !m_timer || m_stopping.load()) return;
  if (m_timer->GetTime() < kDocumentCacheReadAheadDelay) return;
  m_thread = Var<IVelmoraSimpleThread, CVIDTemplate<GID_IVelmoraSimpleThread>>(VelmoraCreate);
  if (m_thread) m_thread->SetCallback(this, "DocumentCache");
}

int CVelmoraSourceDocumentCache::StopCode() const {
  return m_cancelled.load() || m_held.load() || m_stopping.load() ? kStreamReadError : kStreamOK;
}

int CVelmoraSourceDocumentCache::PositionedRead(const SLoad& c, unsigned char* dst, int n, int64_t position,
                                                int waitFor, bool mayMove, int* failure) {
  *failure = kStreamOK;
  if (const int stop = StopCode()) return stop;
  if (c.document) {
    const int r = c.document->ReadBlock(dst, n, position);
    return r >= 0 ? n : r;
  }
  if (!c.seek) return kStreamFailed;
  CAutoLock lock(m_sourceLock);
  if (c.seek->GetBinPosition() != position) {
    // The source's answer is still on its way where it stands: the read-ahead does not
    // drop it (a network source would ask for each block anew while the server is slow).
    // A source read forward only is moved by nobody: the reader reads on to its place.
    if (!mayMove && (m_sourceArriving || c.forwardOnly)) return 0;
    // The source's own failure to go there is the answer (a network source's code).
    if (const int r = c.seek->SetBinPosition(position); r < 0) return r;
  }
  int got = 0;
  bool ended = false;
  CLiteTimer quiet;
  quiet.Reset();
  while (got < n) {
    int step = 0;
    const int r = c.source->ReadData(dst + got, n - got, &step);
    if (step > n - got) step = n - got;
    if (step > 0) {
      got += step;
      quiet.Reset();
    }
    if (r == kStreamEndOfData) {
      ended = true;
      break;
    }
    if (r < 0 && r != kStreamNotReady) {
      m_sourceArriving = false;
      // A stop while the source waited: the source failed because of it, and the stop is
      // the answer. Otherwise the source's own failure is (its code), after its bytes.
      const int stop = StopCode();
      *failure = stop ? stop : r;
      return got > 0 ? got : *failure;
    }
    if (step > 0) continue;
    // Nothing at the moment: what the caller waits for is in, or the wait goes on.
    if (got >= waitFor) break;
    if (const int stop = StopCode()) {
      m_sourceArriving = true;
      *failure = stop;
      return got > 0 ? got : stop;
    }
    if (quiet.GetTime(false) > kDocumentCachePatience) {
      *failure = kStreamFailed;
      return got > 0 ? got : kStreamFailed;
    }
    g_pGlobal->Sleep(kWaitMs);
  }
  m_sourceArriving = got < n && !ended;
  return got;
}

CVelmoraSourceDocumentCache::CElement* CVelmoraSourceDocumentCache::FindLocked(const SLoad& c, int64_t block) {
  if (!c.store) return nullptr;
  m_readerKey->m_block.store(block, std::memory_order_relaxed);
  VVelmoraObject hit = c.store->FindBody(m_readerKey->Root());
  CElement* e = hit ? CElement::From(hit.get()) : nullptr;
  return e && e->m_blockSize.load(std::memory_order_relaxed) == c.blockSize ? e : nullptr;
}

int CVelmoraSourceDocumentCache::HeldLocked(const SLoad& c, int64_t block) {
  const CElement* e = FindLocked(c, block);
  return e ? e->m_valid.load() : 0;
}

int CVelmoraSourceDocumentCache::CopyCachedLocked(const SLoad& c, int64_t block, int offset, unsigned char* dst,
                                                  int n) {
  if (!dst) return 0;
  const CElement* e = FindLocked(c, block);
  if (!e) return 0;
  const int k = std::min(e->m_valid.load() - offset, n);
  if (k <= 0) return 0;
  std::memcpy(dst, e->m_data.get() + offset, size_t(k));
  return k;
}

void CVelmoraSourceDocumentCache::NoteReadLocked(int64_t block) {
  const std::thread::id self = std::this_thread::get_id();
  int at = kDocumentCachePlaces - 1;  // a new reader takes the slot of the one read least lately
  for (int i = 0; i < kDocumentCachePlaces; ++i)
    if (m_places[i].reader == self) {
      at = i;
      break;
    }
  for (int i = at; i > 0; --i) m_places[i] = m_places[i - 1];
  m_places[0] = {self, block};
}

bool CVelmoraSourceDocumentCache::NeededLocked(int64_t block, int count) const {
  const std::thread::id self = std::this_thread::get_id();
  const int64_t reach = std::max(count / 2, 1);
  for (const SPlace& place : m_places)
    if (place.reader != std::thread::id() && place.reader != self && block >= place.block &&
        block - place.block <= reach)
      return true;
  return false;
}

int CVelmoraSourceDocumentCache::FinishNeededAnswer(const SLoad& c, int64_t block) {
  if (c.document || !c.seek) return kStreamOK;
  int64_t front;
  {
    CAutoLock source(m_sourceLock);
    if (!m_sourceArriving) return kStreamOK;
    front = c.seek->GetBinPosition();
  }
  const int64_t arriving = BlockOf(front, c.blockSize, c.shift);
  if (front < 0 || arriving == block) return kStreamOK;
  const int64_t start = StartOf(arriving, c.blockSize, c.shift);
  const int whole = int(std::min<int64_t>(c.blockSize, c.length - start));
  {
    CAutoLock lock(m_mutex);
    // The answer goes on at the end of what the store holds of a block that a reader needs.
    const int held = HeldLocked(c, arriving);
    if (start + held != front || held >= whole || !NeededLocked(arriving, c.count)) return kStreamOK;
  }
  // Only a stop ends the read here: a source that failed there may still go where asked.
  const int r = LoadBlock(c, arriving, whole, whole, m_readerKey.get(), false);
  return r < 0 ? StopCode() : kStreamOK;
}

int CVelmoraSourceDocumentCache::ReachForward(const SLoad& c, int64_t block) {
  if (!c.seek) return kStreamFailed;
  const int64_t reach = int64_t(std::max(c.count - 1, 0)) * c.blockSize;
  std::vector<unsigned char> dropped;
  for (int64_t last = -1;;) {
    if (const int stop = StopCode()) return stop;
    // A load of the read-ahead moves the source on and stores its bytes after: where the
    // source stands is judged once it is done.
    if (m_threadLoading.load() >= 0) {
      g_pGlobal->Sleep(kWaitMs);
      continue;
    }
    int64_t need, front;
    int frontHeld;
    {
      CAutoLock lock(m_mutex);
      need = StartOf(block, c.blockSize, c.shift) + HeldLocked(c, block);
      {
        CAutoLock source(m_sourceLock);
        front = c.seek->GetBinPosition();
      }
      frontHeld = front >= 0 ? HeldLocked(c, BlockOf(front, c.blockSize, c.shift)) : 0;
    }
    if (front < 0) return kStreamFailed;
    if (need == front) return kStreamOK;
    // Behind the source and no longer held, or so far ahead that what lies before would
    // not stay held: the server sends the place only from its beginning.
    if (need < front || need - front > reach) return kSourceNetworkNoRanges;
    if (front == last) return kStreamFailed;  // the source ended before its length
    last = front;
    const int64_t at = BlockOf(front, c.blockSize, c.shift);
    const int64_t start = StartOf(at, c.blockSize, c.shift);
    const int whole = int(std::min<int64_t>(c.blockSize, c.length - start));
    if (start + frontHeld == front) {
      if (const int r = LoadBlock(c, at, whole, whole, m_readerKey.get(), false); r < 0) return r;
      continue;
    }
    // The store no longer holds the first part of the source's block (a block is kept
    // from its start): the rest of that block is read and dropped.
    const int n = int(std::min<int64_t>(start + whole, need) - front);
    if (n <= 0) return kStreamFailed;
    dropped.resize(size_t(n));
    int failure = kStreamOK;
    const int got = PositionedRead(c, dropped.data(), n, front, n, true, &failure);
    if (got < 0) return got;
    if (failure != kStreamOK) return failure;
  }
}

int CVelmoraSourceDocumentCache::LoadBlock(const SLoad& c, int64_t block, int needed, int waitFor, CElement* key,
                                           bool fromThread) {
  if (!c.store || !c.source) return kStreamFailed;
  const int64_t start = StartOf(block, c.blockSize, c.shift);
  const int64_t left = c.length - start;
  // A block is read up to the document's end as last known, and never less than the
  // reader needs (a document that grew serves it all the same).
  int want = left < c.blockSize ? int(left < 0 ? 0 : left) : c.blockSize;
  if (want < needed) want = needed;
  if (want <= 0) return kStreamFailed;
  VElement e;
  int have = 0;
  // Each side marks the block it loads (it enters with none marked); the mark goes
  // once the block is stored or the load given up.
  std::atomic<int64_t>& mine = fromThread ? m_threadLoading : m_readerLoading;
  const std::atomic<int64_t>& theirs = fromThread ? m_readerLoading : m_threadLoading;
  struct SDone {
    std::atomic<int64_t>& loading;
    ~SDone() { loading.store(-1); }
  } done{mine};
  for (bool waited = false;; waited = true) {
    if (waited) {
      if (const int stop = StopCode()) return stop;
      g_pGlobal->Sleep(kWaitMs);
    }
    CAutoLock lock(m_mutex);
    key->m_block.store(block, std::memory_order_relaxed);
    VVelmoraObject hit = c.store->FindBody(key->Root());
    CElement* old = hit ? CElement::From(hit.get()) : nullptr;
    if (old && old->m_blockSize.load(std::memory_order_relaxed) != c.blockSize) old = nullptr;
    // The reader needs its bytes; the read-ahead wants the whole block.
    if (old && old->m_valid.load() >= (fromThread ? want : needed)) return old->m_valid.load();
    // One load of a block at a time: the read-ahead leaves the reader's block alone, and
    // the reader waits for the read-ahead's load of its block and then looks again.
    if (theirs.load() == block) {
      if (fromThread) return old ? old->m_valid.load() : 0;
      continue;
    }
    mine.store(block);
    if (!fromThread) StartReadAheadLocked();
    if (m_recycle && m_recycle->Count() > 0) {
      VVelmoraObject spare = m_recycle->RemoveTail();
      if (spare) e = VElement(CElement::From(spare.get()));
    }
    if (!e) e = VElement(VelmoraNew<CElement>());
    if (!e || !e->Reserve(c.blockSize)) return kStreamFailed;
    // The first part of the block that came before goes on in the new element (the old
    // one may be evicted and reused meanwhile); a document source reads whole blocks.
    if (old && !c.document) {
      have = std::min(old->m_valid.load(), want);
      std::memcpy(e->m_data.get(), old->m_data.get(), size_t(have));
    }
    break;
  }
  int failure = kStreamOK;
  const int got = PositionedRead(c, e->m_data.get() + have, want - have, start + have, std::max(waitFor - have, 0),
                                 !fromThread, &failure);
  if (got < 0) return got;
  // Nothing new: the end came first where bytes were awaited, else nothing is there yet.
  // Only what was really read is the block's.
  if (got == 0) return waitFor > have ? kStreamFailed : have;
  e->m_block.store(block, std::memory_order_relaxed);
  e->m_blockSize.store(c.blockSize, std::memory_order_relaxed);
  e->m_valid.store(have + got);
  c.store->AddRecord(e->Root(), e->Root());
  // The source failed (or the read was stopped) before the bytes waited for: what came
  // is kept, and the failure is the answer.
  if (failure != kStreamOK && have + got < waitFor) return failure;
  return have + got;
}

// ---- Reading ----

int CVelmoraSourceDocumentCache::ReadRange(unsigned char* dst, int n, int64_t position, bool wholly) {
  SLoad c;
  {
    CAutoLock lock(m_mutex);
    if (position < 0 || n < 0 || !m_source || position > m_length - n) return kStreamFailed;
    if (const int stop = StopCode()) return stop;
    c = SnapshotLocked();
    if (!dst) {  // a skip: nothing is loaded, the reader only moves on
      if (n > 0) m_expected = BlockOf(position + n - 1, c.blockSize, c.shift);
      return n;
    }
  }
  int done = 0;
  while (done < n) {
    const int64_t at = position + done;
    const int64_t block = BlockOf(at, c.blockSize, c.shift);
    const int offset = int(at - StartOf(block, c.blockSize, c.shift));
    const int k = std::min(c.blockSize - offset, n - done);
    {
      CAutoLock lock(m_mutex);
      m_expected = block;
      NoteReadLocked(block);
      if (const int copied = CopyCachedLocked(c, block, offset, dst + done, k); copied > 0) {
        done += copied;
        continue;
      }
    }
    // The source goes to where the block's missing part starts: a source read forward
    // only reads on to it; else an answer that a reader still needs comes in first.
    if (const int r = c.forwardOnly ? ReachForward(c, block) : FinishNeededAnswer(c, block); r < 0) {
      if (done > 0 && !wholly) break;
      return r;
    }
    // The store lacks the byte at `at`: wait for it (and, wholly, for the rest of this
    // block's part) unless some bytes are in already; then only what the source has.
    const bool wait = wholly || done == 0;
    const int r = LoadBlock(c, block, offset + k, wait ? (wholly ? offset + k : offset + 1) : 0,
                            m_readerKey.get(), false);
    if (r <= offset) {
      if (done > 0 && !wholly) break;
      return r < 0 ? r : kStreamFailed;
    }
  }
  return done;
}

int CVelmoraSourceDocumentCache::ReadBlock(void* buffer, int size, int64_t position) {
  // Bytes the store holds go out without the read lock: a reader of another part (another
  // stream of the same file) never waits for a read that waits for the network.
  if (CopyHeld(static_cast<unsigned char*>(buffer), size, position)) return kStreamOK;
  CAutoLock reading(m_readLock);
  const int r = ReadRange(static_cast<unsigned char*>(buffer), size, position, true);
  return r < 0 ? r : kStreamOK;
}

bool CVelmoraSourceDocumentCache::CopyHeld(unsigned char* dst, int n, int64_t position) {
  CAutoLock lock(m_mutex);
  if (!dst || n <= 0 || position < 0 || !m_source || position > m_length - n || StopCode()) return false;
  const SLoad c = SnapshotLocked();
  for (int done = 0; done < n;) {
    const int64_t at = position + done;
    const int64_t block = BlockOf(at, c.blockSize, c.shift);
    const int offset = int(at - StartOf(block, c.blockSize, c.shift));
    const int k = std::min(c.blockSize - offset, n - done);
    if (CopyCachedLocked(c, block, offset, dst + done, k) != k) return false;
    m_expected = block;
    NoteReadLocked(block);
    done += k;
  }
  return true;
}

int CVelmoraSourceDocumentCache::ReadData(void* buffer, int size, int* read) {
  CAutoLock reading(m_readLock);
  if (read) *read = 0;
  int64_t position;
  int n;
  {
    CAutoLock lock(m_mutex);
    if (size < 0 || !m_source) return kStreamFailed;
    const int64_t left = m_length - m_position > 0 ? m_length - m_position : 0;
    n = left < size ? int(left) : size;
    if (n == 0 && size > 0) return kStreamEndOfData;
    position = m_position;
  }
  const int got = n > 0 ? ReadRange(static_cast<unsigned char*>(buffer), n, position, false) : 0;
  if (got < 0) return got;
  CAutoLock lock(m_mutex);
  m_position = position + got;
  if (read) *read = got;
  return kStreamOK;
}

int CVelmoraSourceDocumentCache::LockBuffer(int size, int* locked, const void** pointer, int mask) {
  CAutoLock reading(m_readLock);
  int64_t position;
  unsigned char* aligned;
  {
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
    aligned = m_lockArea.data() + ((uintptr_t(0) - base) & uintptr_t(mask));
    position = m_position;
  }
  // Locked bytes are all there: the read waits for all of them.
  const int r = size > 0 ? ReadRange(aligned, size, position, true) : 0;
  if (r < 0) {
    CAutoLock lock(m_mutex);
    m_lockArea.clear();
    return r;
  }
  *pointer = aligned;
  if (locked) *locked = size;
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
  m_forwardOnly = false;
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
      // Read forward only, it is served as a network source that seeks (see the header).
      m_forwardOnly = !m_sourceDocument && m_seekingType == kSeekForwardOnly;
      if (m_forwardOnly) m_seekingType = kSeekRandomRemote;
    }
    if (m_timer) m_timer->SetTime(0);
    m_lastRefresh = 0;
  }
  {
    CAutoLock reading(m_sourceLock);
    m_sourceArriving = false;
  }
  ClearCacheLocked();
  return kStreamOK;
}

int CVelmoraSourceDocumentCache::CancelAction() {
  m_cancelled.store(true);
  Var<IVelmoraCancelAction, CVIDTemplate<GID_IVelmoraCancelAction>> source;
  {
    CAutoLock lock(m_mutex);
    source.QueryFrom(m_source.Object());
  }
  if (source) source->CancelAction();
  return kStreamOK;
}

int CVelmoraSourceDocumentCache::SetPlayState(EPlayState state) {
  if (state == ePlayStateNewSegment || state == ePlayStateStopped) {
    m_held.store(true);
    // The places read before a seek or a stop are no longer needed.
    CAutoLock lock(m_mutex);
    std::fill(std::begin(m_places), std::end(m_places), SPlace());
  }
  if (state == ePlayStatePlaying || state == ePlayStateRender || state == ePlayStatePrepare) m_held.store(false);
  return kStreamOK;
}

EPlayState CVelmoraSourceDocumentCache::GetPlayState() {
  return m_held.load() ? ePlayStateNewSegment : ePlayStatePlaying;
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
    if (refresh) {
      // A network source asking for another range knows no length until the answer's
      // head is in: that moment's "unknown" keeps the length known, or every read past 0
      // would be outside the document.
      const int64_t length = c.seek ? c.seek->GetBinDuration() : 0;
      if (length >= 0) c.length = length;
    }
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
        for (int64_t b = first; b < end && !StopCode(); ++b) {
          // A block that did not come whole: the source is slow, or busy with the reader's
          // block. The blocks after it would each take a request of their own that drops
          // the answer on its way; the next tick goes on from this one.
          const int64_t left = c.length - StartOf(b, c.blockSize, c.shift);
          const int whole = left < c.blockSize ? int(std::max<int64_t>(left, 0)) : c.blockSize;
          if (LoadBlock(c, b, 0, 0, m_threadKey.get(), true) < whole) break;
        }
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
