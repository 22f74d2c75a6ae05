/*
 * Keeps a block of bytes with one position and one mark, held in m_storage or shown from another
 * buffer through m_mirror. Reads first lower the size to a shrunken mirror, then copy through
 * CopyOutLocked. Writes meet in WriteAtLocked, where MakeGrowable turns a mirror into a private
 * copy and InitLocked resizes. The helpers ending in Locked expect m_mutex to be held, and public
 * methods may call each other because it is recursive. Whenever the size drops, position and mark
 * are pulled back with it. InitFromStream gathers its bytes outside the lock and swaps them in at
 * the end.
 */
#include "Engine/Core/VelmoraDataBuffer.h"

#include <cstring>

#include "Engine/API/IVelmoraServices.h"
#include "Engine/API/VelmoraGlobal.h"

using namespace velmora;

namespace {

// Growth bits once a write has extended the buffer: contents survive, capacity doubles.
unsigned GrowableBits(unsigned bits) { return (bits & ~5u) | kLitePowerOfTwo; }

// The first read of InitFromStream never reserves more than this up front, whatever the
// source announces; the buffer grows as bytes really arrive.
constexpr int64_t kFirstReserve = 64 << 20;
// Bytes requested per read while the source's remaining length is unknown.
constexpr int kCollectStep = 4096;
constexpr int kWaitMs = 10;

void WaitForData() {
  if (g_pGlobal)
    g_pGlobal->Sleep(kWaitMs);
}

}  // namespace

// Starts with the scratch policy, under which a reallocation need not keep old bytes; MakeGrowable
// changes that once a write extends the buffer.
CVelmoraDataBuffer::CVelmoraDataBuffer() : m_storage(std::make_unique<CLiteArrayBase>(0, unsigned(kLiteScratch))) {}

CVelmoraDataBuffer::~CVelmoraDataBuffer() {
  // An owning raw pointer, still null if LockBuffer was never called, which delete accepts.
  delete m_lockScratch;
  m_url.Release();
  m_mirror.Release();
}

unsigned char* CVelmoraDataBuffer::Bytes() {
  if (m_mirror) return static_cast<unsigned char*>(m_mirror->GetPointer());
  return m_storage->GetPtr();
}

void CVelmoraDataBuffer::MakeGrowable() {
  // A write into a mirror takes a private copy first, so the other buffer never changes.
  if (m_mirror) {
    // The size must follow a shrunken mirror before the copy, or ReadBlock would refuse a range
    // that no longer exists.
    SyncMirrorLocked();
    int n = m_size;
    m_storage->SetActiveInternal(kLitePowerOfTwo);
    // If the allocation or the read fails, n becomes 0 and the buffer ends up empty instead of
    // presenting bytes that were never copied.
    if (!m_storage->ResizeReal(n) || (n > 0 && m_mirror->ReadBlock(m_storage->GetPtr(), n, 0) != kStreamOK)) n = 0;
    m_storage->ResizeReal(n);
    m_size = n;
    if (m_position > n) m_position = n;
    if (m_mark > n) m_mark = n;
    m_mirror.Release();
  }
  m_storage->SetActiveInternal(GrowableBits(m_storage->GetActiveInternal()));
}

int CVelmoraDataBuffer::InitLocked(int n, bool clear) {
  if (n < 0) return kDataBufferBadArgument;
  if (m_mirror) MakeGrowable();
  // Bytes that survive a reallocation: all current ones when the policy keeps contents.
  bool keeps = (m_storage->GetActiveInternal() & kLiteScratch) == 0;
  // Counts the leading bytes that still hold data; the rest up to n is cleared below. Growing from
  // 10 to 20 with contents kept clears bytes 10 to 19, while a scratch reallocation clears all 20.
  int valid = keeps ? (m_size < n ? m_size : n) : 0;
  if (n < m_storage->GetSize() || n > m_storage->GetCapacity()) {
    if (!m_storage->ResizeReal(n)) return kDataBufferBadArgument;
  } else {
    if (!m_storage->ResizeReal(n)) return kDataBufferBadArgument;
    valid = m_size < n ? m_size : n;  // no reallocation: the bytes stayed where they were
  }
  if (clear && n > valid) std::memset(m_storage->GetPtr() + valid, 0, size_t(n - valid));
  m_size = n;
  if (m_position > n) m_position = n;
  if (m_mark > n) m_mark = n;
  return kStreamOK;
}

int CVelmoraDataBuffer::Init(int n) {
  CAutoLock lock(m_mutex);
  return InitLocked(n);
}

int CVelmoraDataBuffer::InitForOverwrite(int n) {
  CAutoLock lock(m_mutex);
  return InitLocked(n, false);
}

int CVelmoraDataBuffer::InitFromBuffer(const void* data, int n) {
  CAutoLock lock(m_mutex);
  if (n < 0 || (n > 0 && !data)) return kDataBufferBadArgument;
  // Clearing is skipped because the copy below overwrites all n bytes.
  int r = InitLocked(n, false);
  if (r == kStreamOK && n > 0) std::memcpy(m_storage->GetPtr(), data, size_t(n));
  return r;
}

int CVelmoraDataBuffer::InitMirror(IVelmoraDataBuffer* other) {
  CAutoLock lock(m_mutex);
  // A buffer mirroring itself would call its own ReadBlock without end.
  if (other == this) return kDataBufferBadArgument;
  m_mirror = other;
  m_size = other ? other->GetSize() : 0;
  // A null argument ends mirroring and leaves the buffer empty.
  if (!other) m_storage->ResizeReal(0);
  if (m_position > m_size) m_position = m_size;
  if (m_mark > m_size) m_mark = m_size;
  return kStreamOK;
}

int CVelmoraDataBuffer::GetSize() {
  CAutoLock lock(m_mutex);
  SyncMirrorLocked();
  return m_size;
}

// The lock covers only the lookup. The address may stop being valid when a later call resizes or
// replaces the storage.
void* CVelmoraDataBuffer::GetPointer() {
  CAutoLock lock(m_mutex);
  return Bytes();
}

int CVelmoraDataBuffer::SetFlags(unsigned int bits) {
  CAutoLock lock(m_mutex);
  m_storage->SetActiveInternal(bits);
  return kStreamOK;
}

void CVelmoraDataBuffer::SyncMirrorLocked() {
  if (!m_mirror) return;
  int other = m_mirror->GetSize();
  // Only shrinking is followed: if a size of 100 meets a mirror of 60 it becomes 60, and stays 60
  // when the mirror grows to 200.
  if (other < m_size) {
    m_size = other;
    if (m_position > m_size) m_position = m_size;
    if (m_mark > m_size) m_mark = m_size;
  }
}

bool CVelmoraDataBuffer::CopyOutLocked(void* dst, int len, int64_t offset) {
  // A null destination counts as success, which lets SkipData advance the position through
  // ReadData without copying.
  if (!dst || len <= 0) return true;
  // Through the other buffer's own bounds-checked read: it may have shrunk since.
  if (m_mirror) return m_mirror->ReadBlock(dst, len, offset) == kStreamOK;
  std::memcpy(dst, m_storage->GetPtr() + offset, size_t(len));
  return true;
}

// A short read is still a success. With size 10 and position 7, asking for 5 delivers 3 and
// kStreamOK; the next call delivers 0 and kStreamEndOfData.
int CVelmoraDataBuffer::ReadData(void* dst, int len, int* got) {
  CAutoLock lock(m_mutex);
  if (len < 0) {
    if (got) *got = 0;
    return kDataBufferBadArgument;
  }
  SyncMirrorLocked();
  int n = 0;
  int r = kStreamEndOfData;
  if (m_position < m_size) {
    n = m_size - m_position < len ? m_size - m_position : len;
    if (!CopyOutLocked(dst, n, m_position)) {
      if (got) *got = 0;
      return kDataBufferBadArgument;
    }
    m_position += n;
    r = kStreamOK;
  }
  if (got) *got = n;
  return r;
}

int CVelmoraDataBuffer::ReadBlock(void* dst, int len, int64_t offset) {
  CAutoLock lock(m_mutex);
  SyncMirrorLocked();
  // All or nothing, unlike ReadData: a range that passes the end is refused, and the position does
  // not move.
  if (len < 0 || offset < 0 || offset + len > m_size) return kDataBufferBadArgument;
  return CopyOutLocked(dst, len, offset) ? kStreamOK : kDataBufferBadArgument;
}

int CVelmoraDataBuffer::GetCurrentMaxDistance() {
  CAutoLock lock(m_mutex);
  return m_position;
}

int CVelmoraDataBuffer::SetPositionBack(int k) {
  CAutoLock lock(m_mutex);
  if (k < 0 || k > m_position) return kDataBufferBadArgument;
  m_position -= k;
  return kStreamOK;
}

int CVelmoraDataBuffer::MarkPosition() {
  CAutoLock lock(m_mutex);
  m_mark = m_position;
  return kStreamOK;
}

int CVelmoraDataBuffer::GetMarkDistance() {
  CAutoLock lock(m_mutex);
  // Negative once the position has stepped back behind the mark: mark 8 and position 5 give -3.
  return m_position - m_mark;
}

int64_t CVelmoraDataBuffer::GetBinDuration() {
  CAutoLock lock(m_mutex);
  SyncMirrorLocked();
  return m_size;
}

int64_t CVelmoraDataBuffer::GetBinPosition() {
  CAutoLock lock(m_mutex);
  return m_position;
}

int CVelmoraDataBuffer::SetBinPosition(int64_t p) {
  CAutoLock lock(m_mutex);
  // The size itself is allowed and means the end of the data.
  if (p < 0 || p > m_size) return kDataBufferBadArgument;
  m_position = int(p);
  return kStreamOK;
}

bool CVelmoraDataBuffer::IsEOF(int n) {
  CAutoLock lock(m_mutex);
  // True when n more bytes reach the end: at position 7 of 10, n = 3 gives true and n = 2 false.
  // The 64-bit sum cannot overflow.
  return int64_t(m_position) + n >= m_size;
}

int CVelmoraDataBuffer::GetMaxLockBufferSize() {
  CAutoLock lock(m_mutex);
  return m_size - m_position;
}

// The offset may lie beyond the end. Writing 2 bytes at 6 into a 4-byte buffer makes the size 8,
// zeroes bytes 4 and 5, and leaves the position at 8. A zero length is refused.
int CVelmoraDataBuffer::WriteAtLocked(const void* data, int len, int64_t offset) {
  if (!data || len <= 0 || offset < 0) return kDataBufferBadArgument;
  int64_t end = offset + len;
  if (end > kDataBufferMaxSize) return kDataBufferBadArgument;
  if (m_mirror || end > m_size) {
    MakeGrowable();
    // Tested again because MakeGrowable may have lowered m_size while detaching a mirror.
    if (end > m_size) {
      int r = InitLocked(int(end));  // a gap before offset reads as zero
      if (r != kStreamOK) return r;
    }
  }
  std::memcpy(m_storage->GetPtr() + offset, data, size_t(len));
  m_position = int(end);
  return kStreamOK;
}

int CVelmoraDataBuffer::WriteData(const void* data, int len) {
  CAutoLock lock(m_mutex);
  return WriteAtLocked(data, len, m_position);
}

int CVelmoraDataBuffer::WriteBlock(const void* data, int len, int64_t offset) {
  CAutoLock lock(m_mutex);
  return WriteAtLocked(data, len, offset);
}

int CVelmoraDataBuffer::SetSize(int64_t n) {
  CAutoLock lock(m_mutex);
  if (n < 0 || n >= 0x7FFFFFFF) return kDataBufferBadArgument;
  // Must come before the resize so that existing bytes survive a reallocation; Init leaves the
  // policy as it is.
  MakeGrowable();
  return InitLocked(int(n));
}

// Hands out an aligned copy of the next bytes without consuming them; it stays available until
// UnlockBuffer.
int CVelmoraDataBuffer::LockBuffer(int len, int* got, const void** ptr, int mask) {
  CAutoLock lock(m_mutex);
  if (ptr) *ptr = nullptr;
  if (got) *got = 0;
  if (len < 0 || mask < 0) return kDataBufferBadArgument;
  if (!m_lockScratch) m_lockScratch = new CLiteArrayBase(0, 3u);
  // The scratch size doubles as the lock flag. The room below is at least 2, so even a zero-length
  // lock counts as outstanding.
  if (m_lockScratch->GetSize() != 0) return kDataBufferBadArgument;  // a lock is outstanding
  int64_t room = int64_t(len) + 2 * int64_t(mask) + 2;
  if (room > kDataBufferMaxSize || !m_lockScratch->ResizeReal(int(room))) return kDataBufferBadArgument;
  int saved = m_position;
  uintptr_t base = reinterpret_cast<uintptr_t>(m_lockScratch->GetPtr());
  // Distance to the next address whose mask bits are zero, for a mask one below a power of two.
  // Base 0x1008 with mask 15 gives 8, hence address 0x1010.
  size_t offset = size_t((uintptr_t(0) - base) & uintptr_t(unsigned(mask)));
  int n = 0;
  int r = ReadData(m_lockScratch->GetPtr() + offset, len, &n);
  if (r < 0) {
    // Frees the flag after a failed read, or every later LockBuffer would be refused.
    m_lockScratch->ResizeReal(0);
  } else {
    if (ptr) *ptr = m_lockScratch->GetPtr() + offset;
    if (got) *got = n;
  }
  m_position = saved;
  return r;
}

int CVelmoraDataBuffer::UnlockBuffer() {
  CAutoLock lock(m_mutex);
  if (m_lockScratch) m_lockScratch->ResizeReal(0);
  return kStreamOK;
}

int CVelmoraDataBuffer::CancelAction() {
  CAutoLock lock(m_mutex);
  // Seen by CollectFromStream once its current read returns; a read in progress is not
  // interrupted.
  m_cancelled = true;
  return kStreamOK;
}

VUString CVelmoraDataBuffer::GetURLInfo() {
  CAutoLock lock(m_mutex);
  if (m_url) return m_url;
  VUString empty;
  empty.ConstructConst(nullptr);
  return empty;
}

int CVelmoraDataBuffer::SetURLInfo(IUString* url) {
  CAutoLock lock(m_mutex);
  m_url = url;
  return kStreamOK;
}

// Works on the two arguments, not on this buffer. Objects that are not data buffers sort before
// those that are and equal each other. Two bytes FF FF sort before three zero bytes, since size
// decides first.
int CVelmoraDataBuffer::Compare(PVelmoraObject a, PVelmoraObject b) {
  auto A = Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>>::Query(a);
  auto B = Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>>::Query(b);
  if (!A || !B) return A ? 1 : (B ? -1 : 0);
  int sa = A->GetSize(), sb = B->GetSize();
  if (sa != sb) return sa > sb ? 1 : -1;
  if (sa == 0) return 0;
  int c = std::memcmp(A->GetPointer(), B->GetPointer(), size_t(sa));
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Reads everything the stream still delivers into `collected`: -16 waits and reads
// again, a read that delivers nothing waits 10 ms, a cancel stops with -6. The lock is
// not held while reading; the caller installs the bytes afterwards. On return the
// array's size is the number of bytes received.
static int CollectFromStream(IVelmoraSourceStream* stream, CLiteArrayBase& collected, int64_t expected,
                             const bool& cancelledFlag, CCriticalSection& mutex) {
  int total = 0;
  int r = kStreamEndOfData;
  for (;;) {
    if (expected >= 0 && total >= expected) break;
    int64_t step = kCollectStep;
    // With 100 MiB announced, the first request is for 64 MiB and, if that arrives in full, the
    // second for 36 MiB.
    if (expected > 0) step = expected - total < kFirstReserve ? expected - total : kFirstReserve;
    if (total + step > kDataBufferMaxSize) step = kDataBufferMaxSize - total;
    if (step <= 0) {  // the source goes on beyond what a buffer can hold
      r = kDataBufferBadArgument;
      break;
    }
    if (collected.GetSize() < total + step && !collected.ResizeReal(int(total + step))) {
      r = kDataBufferBadArgument;
      break;
    }
    int n = 0;
    int rr = stream->ReadData(collected.GetPtr() + total, int(step), &n);
    // Limits a count larger than the request, so total never passes the space reserved.
    if (n > 0) total += n > step ? int(step) : n;
    bool cancelled;
    {
      // CancelAction sets the flag under this mutex, so it is read under it too. The bytes just
      // received are already counted and survive a cancel.
      CAutoLock lock(mutex);
      cancelled = cancelledFlag;
    }
    if (cancelled) {
      r = kDataBufferCancelled;
      break;
    }
    if (rr < 0 && rr != kStreamNotReady) {
      r = rr;
      break;
    }
    if (n <= 0) WaitForData();
  }
  collected.ResizeReal(total);
  return r;
}

int CVelmoraDataBuffer::InitFromStream(IVelmoraSourceStream* stream) {
  if (!stream) return kDataBufferBadArgument;
  int64_t expected = -1;
  auto seek = Var<IVelmoraStreamBinSeek, CVIDTemplate<GID_IVelmoraStreamBinSeek>>::Query(VelmoraToObject(stream));
  if (seek) {
    int64_t pos = seek->GetBinPosition();
    int64_t dur = seek->GetBinDuration();
    if (pos >= 0 && dur >= 0) {
      // Duration 100 at position 30 leaves 70 to read. A position past the duration gives a
      // negative number, which the collector treats as an unknown length.
      expected = dur - pos;
      if (expected > 0x7FFFFFFF) expected = 0x7FFFFFFF;
    }
  }
  // Filling a separate array leaves the present content readable by other threads while the source
  // delivers.
  auto collected = std::make_unique<CLiteArrayBase>(0, unsigned(kLitePowerOfTwo));
  int r = CollectFromStream(stream, *collected, expected, m_cancelled, m_mutex);
  int total = collected->GetSize();
  CAutoLock lock(m_mutex);
  // What arrived becomes the content, also after a cancel or an error: the size is what
  // was read, never the length the source announced. The collected storage is taken
  // over as it is (no second copy).
  m_mirror.Release();
  // The old storage moves into the local and is freed on return.
  m_storage.swap(collected);
  m_size = total;
  // The position is only pulled back when it lies past the new end; it is not rewound to 0.
  if (m_position > total) m_position = total;
  if (m_mark > total) m_mark = total;
  // Running out of data is the normal finish, so it is reported as success.
  return r == kStreamEndOfData ? kStreamOK : r;
}
