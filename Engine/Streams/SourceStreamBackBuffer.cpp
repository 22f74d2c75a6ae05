/*
 * Passes a source's bytes on to the reader and copies them into a ring, from which the latest can
 * be served again. ReadData drains the backlog through ServeBacklog first; only when that is used
 * up does ReadSource fetch more and hand it to Keep. The order matters because Keep moves the read
 * index up to the write index. Between calls the backlog is at most the bytes kept, and those at
 * most the ring size.
 */
#include "Engine/Streams/SourceStreamBackBuffer.h"

#include <cstring>
#include <new>

using namespace velmora;

namespace {
constexpr int kSkipChunk = 65536;
}  // namespace

CSourceStreamBackBuffer::~CSourceStreamBackBuffer() = default;

void CSourceStreamBackBuffer::Keep(const unsigned char* p, int n) {
  if (n <= 0 || m_ringSize == 0) return;
  // Only the tail of a block this large survives: with a ring of 8192 and n of 10000, copying
  // starts at p + 1808 and the ring is full with its oldest byte at 0.
  if (n >= m_ringSize) {
    std::memcpy(m_ring.get(), p + (n - m_ringSize), size_t(m_ringSize));
    m_write = 0;
    m_kept = m_ringSize;
  } else {
    const int first = m_ringSize - m_write < n ? m_ringSize - m_write : n;
    std::memcpy(m_ring.get() + m_write, p, size_t(first));
    if (n > first) std::memcpy(m_ring.get(), p + first, size_t(n - first));
    m_write = (m_write + n) % m_ringSize;
    m_kept = m_kept + n < m_ringSize ? m_kept + n : m_ringSize;
  }
  // Right only with an empty backlog, which ReadData ensures by calling ReadSource just when
  // ServeBacklog delivered less than was asked.
  m_read = m_write;
  m_backlog = 0;
}

int CSourceStreamBackBuffer::ServeBacklog(unsigned char* dst, int n) {
  if (n > m_backlog) n = m_backlog;
  if (n <= 0) return 0;
  const int first = m_ringSize - m_read < n ? m_ringSize - m_read : n;
  if (dst) {
    std::memcpy(dst, m_ring.get() + m_read, size_t(first));
    if (n > first) std::memcpy(dst + first, m_ring.get(), size_t(n - first));
  }
  m_read = (m_read + n) % m_ringSize;
  m_backlog -= n;
  return n;
}

int CSourceStreamBackBuffer::ReadSource(unsigned char* dst, int n, int* got) {
  *got = 0;
  if (dst) {
    int r = m_source->ReadData(dst, n, got);
    if (*got > n) *got = n;
    if (*got > 0) Keep(dst, *got);
    return r;
  }
  // A skip: the skipped bytes become history like any others.
  std::unique_ptr<unsigned char[]> scratch(new (std::nothrow) unsigned char[kSkipChunk]);
  if (!scratch) return kStreamFailed;
  int r = kStreamOK;
  while (*got < n) {
    const int want = n - *got < kSkipChunk ? n - *got : kSkipChunk;
    int step = 0;
    r = m_source->ReadData(scratch.get(), want, &step);
    if (step > want) step = want;
    if (step > 0) {
      Keep(scratch.get(), step);
      *got += step;
    }
    // A short step ends the skip even without an error, so a skip, like a read, may deliver less
    // than asked.
    if (r < 0 || step < want) break;
  }
  return r;
}

int CSourceStreamBackBuffer::ReadData(void* buffer, int size, int* read) {
  CAutoLock lock(m_mutex);
  if (read) *read = 0;
  if (!m_source) return kStreamNotOpen;
  if (m_ringSize == 0) return m_source->ReadData(buffer, size, read);
  if (size < 0) return kStreamBadArgument;
  unsigned char* dst = static_cast<unsigned char*>(buffer);
  int delivered = ServeBacklog(dst, size);
  int r = kStreamOK;
  if (delivered < size) {
    int got = 0;
    // A null dst is passed on as null, since adding the served count would turn a skip into a
    // write.
    r = ReadSource(dst ? dst + delivered : nullptr, size - delivered, &got);
    delivered += got;
    // Bytes delivered make this read a success; an end or a wait shows next time.
    if (r < 0 && delivered > 0) r = kStreamOK;
  }
  if (m_markDistance >= 0) m_markDistance += delivered;
  if (read) *read = delivered;
  return r;
}

int CSourceStreamBackBuffer::GetCurrentMaxDistance() {
  CAutoLock lock(m_mutex);
  return m_kept - m_backlog;
}

int CSourceStreamBackBuffer::GetAbsoluteMaxDistance() {
  CAutoLock lock(m_mutex);
  return m_ringSize;
}

int CSourceStreamBackBuffer::SetPositionBack(int bytes) {
  CAutoLock lock(m_mutex);
  // Only bytes still kept behind the read point can be served again.
  if (bytes < 0 || bytes > m_kept - m_backlog) return kStreamFailed;
  if (bytes == 0) return kStreamOK;
  // With the mark 100 bytes behind, going back 30 leaves 70; going back 150 passes the mark and
  // gives -1, which ReadData does not advance.
  m_markDistance = m_markDistance - bytes >= 0 ? m_markDistance - bytes : -1;
  // Adding the ring size keeps the index from going negative: in a ring of 8192, 300 back from 100
  // is 7992. Without a ring nothing is kept, so the checks above return before this modulo by
  // zero.
  m_read = (m_read - bytes % m_ringSize + m_ringSize) % m_ringSize;
  m_backlog += bytes;
  return kStreamOK;
}

int CSourceStreamBackBuffer::MarkPosition() {
  CAutoLock lock(m_mutex);
  m_markDistance = 0;
  return kStreamOK;
}

int CSourceStreamBackBuffer::GetMarkDistance() {
  CAutoLock lock(m_mutex);
  return m_markDistance;
}

int CSourceStreamBackBuffer::SetBufferSize(int bytes) {
  if (bytes < 0 || bytes > kBackBufferMaxRing) return kStreamBadArgument;
  CAutoLock lock(m_mutex);
  // The old ring goes first, so a refused allocation leaves the object without one and reads pass
  // straight through.
  m_ring.reset();
  m_ringSize = 0;
  m_read = m_write = m_kept = m_backlog = m_markDistance = 0;
  if (bytes > 0) {
    const int size = bytes > kBackBufferMinRing ? bytes : kBackBufferMinRing;
    m_ring.reset(new (std::nothrow) unsigned char[size_t(size)]);
    if (!m_ring) return kStreamFailed;
    m_ringSize = size;
  }
  return kStreamOK;
}

int CSourceStreamBackBuffer::GetBufferSize() {
  CAutoLock lock(m_mutex);
  return m_ringSize;
}

int CSourceStreamBackBuffer::GetActualDataSize() {
  CAutoLock lock(m_mutex);
  return m_kept;
}

int CSourceStreamBackBuffer::SetSourceStream(IVelmoraSourceStream* source) {
  CAutoLock lock(m_mutex);
  m_source = source;
  // The ring's memory stays, but with the counts at zero no byte of the former source can be
  // served.
  m_read = m_write = m_kept = m_backlog = m_markDistance = 0;
  return kStreamOK;
}

VUString CSourceStreamBackBuffer::GetURLInfo() {
  VVelmoraObject source;
  {
    CAutoLock lock(m_mutex);
    source = m_source.Object();
  }
  return VelmoraWrappedURLInfo(source.get());
}
