/*
 * Queues bytes in a ring between a writer and a reader that may run on different threads.
 * WriteData blocks until the whole block is stored, and ReadData until the whole count is
 * delivered, unless the stream ends, input is muted or another state stops them; LockBufferEx
 * shows queued bytes without consuming them. All shared state is guarded by m_mutex, which is
 * released before each wait. The write index equals the read index plus the fill, modulo the
 * capacity.
 */
#include "Engine/Streams/StreamingBuffer.h"

#include <cstring>
#include <new>

#include "Engine/API/IVelmoraServices.h"
#include "Engine/API/VelmoraGlobal.h"

using namespace velmora;

namespace {
constexpr int kPollMs = 10;
}  // namespace

CStreamingBuffer::CStreamingBuffer() : m_dataSleep(VelmoraCreate), m_roomSleep(VelmoraCreate) {
  m_rate.SetTimeInterval(kStreamingBufferRateWindow);
}

CStreamingBuffer::~CStreamingBuffer() = default;

// Call without holding m_mutex, since the other side needs it to change what is waited for. A wake
// is only a hint: the callers loop and test their condition again under the lock.
void CStreamingBuffer::WaitOn(IVelmoraSleep* sleep) {
  if (sleep)
    sleep->Wait(kPollMs);
  else if (g_pGlobal)
    g_pGlobal->Sleep(kPollMs);
}

// Copies n queued bytes from ring index `from`, in two pieces when they cross the end: with a
// capacity of 1000, 300 bytes from 900 are 100 and then 200. The caller holds the mutex and passes
// no more than the capacity.
void CStreamingBuffer::CopyOut(unsigned char* dst, int from, int n) const {
  const int first = m_capacity - from < n ? m_capacity - from : n;
  std::memcpy(dst, m_ring.get() + from, size_t(first));
  if (n > first) std::memcpy(dst + first, m_ring.get(), size_t(n - first));
}

bool CStreamingBuffer::StartLimitHolds() const {
  if (!m_limitEnabled || m_ratio.raw <= 0) return false;
  // 128 bits: the product of a 24-bit ratio and a 64-bit count cannot wrap.
  const __int128 ahead = __int128(m_startLimit) + m_totalWritten;
  // The ratio carries 8 fraction bits, so 256 is 1.0. With a start limit of 1000, a ratio of 1.5
  // (384) and 2000 bytes read, 384 * 3000 / 256 allows 4500, so writing is held once more than
  // 3500 bytes have been written. Each read raises the allowance.
  const __int128 allowed = __int128(m_ratio.raw) * (__int128(m_startLimit) + m_totalRead) / 256;
  return ahead > allowed;
}

// ---- Writing side ----

int CStreamingBuffer::WriteData(const void* data, int size) {
  if (size < 0 || (size > 0 && !data)) return kStreamBadArgument;
  const unsigned char* src = static_cast<const unsigned char*>(data);
  bool muted;
  {
    CAutoLock lock(m_mutex);
    // Counted once per call and before storing, so muted blocks enter the rate too.
    m_rate.PutBlock(size, false);
    muted = m_muted;
  }
  int result = kStreamOK;
  int remaining = muted ? 0 : size;
  while (remaining > 0) {
    VSleep wait;
    {
      CAutoLock lock(m_mutex);
      if (m_muted) break;  // muted while waiting: the rest is discarded
      if (m_capacity == 0) {
        result = kStreamFailed;
        break;
      }
      int room = m_capacity - m_fill < remaining ? m_capacity - m_fill : remaining;
      bool store = false;
      // A reported underflow lets one store past the start limit. The flag is used up only when
      // there is room, so a full ring does not waste it.
      if (m_underflow) {
        if (room > 0) {
          m_underflow = false;
          store = true;
        }
      } else {
        // The limit decides whether a store may start, not how large it is: once admitted, the
        // block fills whatever room there is.
        store = room > 0 && !StartLimitHolds();
      }
      if (store) {
        const int first = m_capacity - m_write < room ? m_capacity - m_write : room;
        std::memcpy(m_ring.get() + m_write, src, size_t(first));
        if (room > first) std::memcpy(m_ring.get(), src + first, size_t(room - first));
        // New bytes reopen a finished stream; otherwise a reader would take the end of the queue
        // for the end of the data.
        m_finished = false;
        m_write = (m_write + room) % m_capacity;
        m_fill += room;
        m_totalWritten += room;
        src += room;
        remaining -= room;
        // Woken for each piece, not once per block: a block larger than the room can only go on
        // after the reader has drained some.
        Wake(m_consumerSleep);
        Wake(m_dataSleep);
        continue;
      }
      wait = m_roomSleep;
    }
    WaitOn(wait);
  }
  Var<IVelmoraDestStream, CVIDTemplate<GID_IVelmoraDestStream>> mirror;
  {
    CAutoLock lock(m_mutex);
    mirror = m_mirror;
  }
  // The mirror gets the whole block even when the ring was muted or missing. It is called outside
  // the lock, so a slow mirror does not hold up readers, and its result does not change the
  // answer.
  if (mirror && size > 0) mirror->WriteData(data, size);
  return result;
}

int CStreamingBuffer::GetMaxWriteDataSize() {
  CAutoLock lock(m_mutex);
  if (m_muted) return kStreamNoLimit;
  // The same test as in WriteData, so 0 here means a write would wait although the ring may have
  // room.
  if (!m_underflow && StartLimitHolds()) return 0;
  return m_capacity - m_fill;
}

int CStreamingBuffer::GetMaxWriteDataSizeNoLimit() {
  CAutoLock lock(m_mutex);
  return m_muted ? kStreamNoLimit : m_capacity - m_fill;
}

// ---- Reading side ----

int CStreamingBuffer::ReadData(void* buffer, int size, int* read) {
  if (read) *read = 0;
  if (size < 0) return kStreamBadArgument;
  unsigned char* dst = static_cast<unsigned char*>(buffer);
  int delivered = 0;
  for (;;) {
    VSleep wait;
    {
      CAutoLock lock(m_mutex);
      // Tested on every pass, so a lock taken while this read waits ends it. The bytes already
      // delivered have left the ring, and the caller must count them despite the busy result.
      if (m_locked > 0) {
        if (read) *read = delivered;
        return kStreamBusy;
      }
      const int wanted = size - delivered;
      const int n = m_fill < wanted ? m_fill : wanted;
      if (n > 0) {
        if (dst) CopyOut(dst + delivered, m_read, n);
        m_read = (m_read + n) % m_capacity;
        m_fill -= n;
        m_totalRead += n;
        if (m_absolute >= 0) m_absolute += n;
        delivered += n;
        Wake(m_roomSleep);
      }
      // With 300 bytes queued and the stream finished, a read of 1000 returns 300 with success and
      // the next one reports the end. Without a ring it returns at once, as no data could arrive.
      if (m_finished || delivered == size || m_capacity == 0) {
        if (read) *read = delivered;
        // The end: what was queued, then -4 with nothing.
        return (m_finished && delivered == 0 && size > 0) ? kStreamEndOfData : kStreamOK;
      }
      wait = m_dataSleep;
    }
    WaitOn(wait);
  }
}

int CStreamingBuffer::GetMaxLockBufferSize() {
  CAutoLock lock(m_mutex);
  return m_fill;
}

bool CStreamingBuffer::IsEOF(int bytes) {
  CAutoLock lock(m_mutex);
  // With 100 bytes queued in a finished stream, 99 is not yet the end but 100 is.
  if (bytes < m_fill) return false;
  return m_finished;
}

int64_t CStreamingBuffer::GetAbsolutePosition() {
  CAutoLock lock(m_mutex);
  return m_absolute;
}

// Gives a contiguous view of size bytes starting offset bytes past the read point. The mask is an
// alignment less one, such as 15 for 16 bytes. The read point does not move: after UnlockBuffer
// the bytes still have to be taken with ReadData, whose null buffer discards them.
int CStreamingBuffer::LockBufferEx(int size, int offset, int* locked, const void** pointer, int mask) {
  if (locked) *locked = 0;
  if (pointer) *pointer = nullptr;
  if (size < 0 || offset < 0 || mask < 0 || mask > kStreamingBufferMaxMask) return kStreamBadArgument;
  for (;;) {
    VSleep wait;
    {
      CAutoLock lock(m_mutex);
      if (m_locked > 0) return kStreamBusy;
      if (m_capacity == 0) return kStreamFailed;
      // Negative when the offset lies beyond the queued bytes; the count is then raised to zero
      // below.
      const int available = m_fill - offset;
      // Bytes that can never be in the ring together are not waited for.
      const bool reachable = int64_t(offset) + size <= m_capacity;
      if (available < size && !m_finished && reachable) {
        wait = m_dataSleep;
      } else {
        int n = available < size ? available : size;
        if (n < 0) n = 0;
        const int start = int((int64_t(offset) + m_read) % m_capacity);
        const unsigned char* at = m_ring.get() + start;
        const bool wraps = start + n > m_capacity;
        if ((reinterpret_cast<uintptr_t>(at) & uintptr_t(mask)) != 0 || wraps) {
          // Bytes that wrap or are misaligned are copied out. The spare room covers the shift to
          // alignment, at most mask bytes: with mask 15 and a base address ending in hex 5, the
          // shift is 11.
          m_lockArea.resize(size_t(n) + 2 * size_t(mask) + 2);
          const uintptr_t base = reinterpret_cast<uintptr_t>(m_lockArea.data());
          unsigned char* aligned = m_lockArea.data() + ((uintptr_t(0) - base) & uintptr_t(mask));
          CopyOut(aligned, start, n);
          at = aligned;
        }
        // While this is above zero ReadData refuses to run, so the locked bytes stay counted in
        // the fill and WriteData cannot overwrite them. A lock of zero bytes does not count as
        // held.
        m_locked = n;
        if (locked) *locked = n;
        if (pointer) *pointer = at;
        return n < size ? kStreamPartial : kStreamOK;
      }
    }
    WaitOn(wait);
  }
}

int CStreamingBuffer::UnlockBuffer() {
  CAutoLock lock(m_mutex);
  m_locked = 0;
  return kStreamOK;
}

// ---- Owner ----

int CStreamingBuffer::SetSleep(IVelmoraSleep* sleep) {
  CAutoLock lock(m_mutex);
  m_consumerSleep = sleep;
  return kStreamOK;
}

int CStreamingBuffer::FinishStream() {
  CAutoLock lock(m_mutex);
  m_finished = true;
  Wake(m_consumerSleep);
  Wake(m_dataSleep);
  return kStreamOK;
}

// The caller holds the mutex. Mute, underflow, the start limit settings and the absolute position
// survive a clear.
void CStreamingBuffer::ClearLocked() {
  m_rate.Clear();
  m_finished = false;
  m_fill = 0;
  m_read = 0;
  m_write = 0;
  // A lock still held keeps pointing at memory that stays allocated (the ring, or the
  // lock area, which is only emptied by the next lock).
  m_locked = 0;
  m_totalRead = 0;
  m_totalWritten = 0;
  Wake(m_roomSleep);
  Wake(m_dataSleep);
}

int CStreamingBuffer::ClearBuffer() {
  CAutoLock lock(m_mutex);
  ClearLocked();
  return kStreamOK;
}

int CStreamingBuffer::GetBufferStatus(int* capacity, int* fill, int* locked) {
  CAutoLock lock(m_mutex);
  if (capacity) *capacity = m_capacity;
  if (fill) *fill = m_fill;
  if (locked) *locked = m_locked;
  return kStreamOK;
}

int CStreamingBuffer::WakeSleep() {
  CAutoLock lock(m_mutex);
  Wake(m_consumerSleep);
  return kStreamOK;
}

int CStreamingBuffer::MuteInput(bool mute) {
  CAutoLock lock(m_mutex);
  m_muted = mute;
  // Lets a writer waiting for room notice the mute and drop its rest; bytes already queued stay
  // readable.
  Wake(m_roomSleep);
  return kStreamOK;
}

int CStreamingBuffer::SetAbsolutePosition(int64_t position) {
  CAutoLock lock(m_mutex);
  // A negative position switches tracking off, as ReadData advances only values from 0 up.
  m_absolute = position;
  return kStreamOK;
}

int CStreamingBuffer::InitBuffer(int capacity) {
  if (capacity < 0 || capacity > kStreamingBufferMaxCapacity) return kStreamBadArgument;
  CAutoLock lock(m_mutex);
  // The ring a reader's lock points into is never freed under it.
  if (m_locked > 0) return kStreamBusy;
  std::unique_ptr<unsigned char[]> ring;
  if (capacity > 0) {
    ring.reset(new (std::nothrow) unsigned char[size_t(capacity)]);
    if (!ring) return kStreamFailed;
  }
  // Replaced only after the new ring was obtained, so a refused allocation leaves the old one and
  // its bytes in use.
  m_ring = std::move(ring);
  m_capacity = capacity;
  ClearLocked();
  return kStreamOK;
}

int CStreamingBuffer::Resize(int capacity) {
  if (capacity > kStreamingBufferMaxCapacity) return kStreamBadArgument;
  CAutoLock lock(m_mutex);
  if (capacity < m_fill || capacity < 0 || (m_fill > 0 && m_locked > 0)) return kStreamFailed;
  std::unique_ptr<unsigned char[]> ring;
  if (capacity > 0) {
    ring.reset(new (std::nothrow) unsigned char[size_t(capacity)]);
    if (!ring) return kStreamFailed;
    // Unwraps the queue to the start of the new ring, which is why the read index becomes 0.
    if (m_fill > 0) CopyOut(ring.get(), m_read, m_fill);
  }
  m_ring = std::move(ring);
  m_capacity = capacity;
  m_read = 0;
  // A queue that exactly fills the new ring puts the write index back at 0, not one past the end.
  m_write = capacity > 0 ? m_fill % capacity : 0;
  m_locked = 0;
  // The end mark, both totals and the absolute position stay; the rate meter restarts.
  m_rate.Clear();
  Wake(m_roomSleep);
  Wake(m_dataSleep);
  return kStreamOK;
}

int CStreamingBuffer::GetRTStatistics(fixpoint<8>* writesPerSecond, int* bitsPerSecond) {
  CAutoLock lock(m_mutex);
  m_rate.GetStatistics(writesPerSecond, bitsPerSecond, nullptr, true, nullptr);
  return kStreamOK;
}

int CStreamingBuffer::GetRTStatisticsB(CStrBufBase& text) {
  CAutoLock lock(m_mutex);
  m_rate.GetStatistics(text, true);
  return kStreamOK;
}

int CStreamingBuffer::SetStartLimit(int bytes, fixpoint<8> ratio) {
  CAutoLock lock(m_mutex);
  m_startLimit = bytes;
  m_ratio = ratio;
  Wake(m_roomSleep);
  return kStreamOK;
}

int CStreamingBuffer::GetStatistics(int64_t* read, int64_t* written) {
  CAutoLock lock(m_mutex);
  if (read) *read = m_totalRead;
  if (written) *written = m_totalWritten;
  return kStreamOK;
}

int CStreamingBuffer::ResetStatistics() {
  CAutoLock lock(m_mutex);
  m_totalRead = 0;
  m_totalWritten = 0;
  // The start limit is computed from both totals, so resetting them can release a held writer.
  Wake(m_roomSleep);
  return kStreamOK;
}

int CStreamingBuffer::NotifyUnderflow() {
  CAutoLock lock(m_mutex);
  m_underflow = true;
  Wake(m_roomSleep);
  return kStreamOK;
}

int CStreamingBuffer::EnableLimit(bool enable) {
  CAutoLock lock(m_mutex);
  m_limitEnabled = enable;
  Wake(m_roomSleep);
  return kStreamOK;
}

int CStreamingBuffer::SetStatisticsInterval(int64_t milliseconds) {
  CAutoLock lock(m_mutex);
  // Converts to 100 ns ticks. The upper bound keeps the product near 1.1e16, well inside 64 bits;
  // values out of range are ignored and still answer success.
  if (milliseconds > 0 && milliseconds < (int64_t(1) << 40)) m_rate.SetTimeInterval(milliseconds * 10000);
  return kStreamOK;
}

int CStreamingBuffer::SetMirror(IVelmoraDestStream* mirror) {
  CAutoLock lock(m_mutex);
  m_mirror = mirror;
  return kStreamOK;
}
