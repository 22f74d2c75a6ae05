#include "Engine/Streams/SourceStreamBuffer.h"

#include <cstring>
#include <new>
#include <vector>

#include "Engine/API/IVelmoraServices.h"
#include "Engine/API/VelmoraGlobal.h"
#include "Engine/Common/LiteTimer.h"

using namespace velmora;

namespace {

constexpr int kWaitMs = 10;
constexpr int64_t kTicksPerMs = 10000;  // the engine clock counts 100 ns
constexpr int kSkipChunk = 16384;

int64_t AlignLeft(int64_t p) { return p & ~int64_t(kSectorSize - 1); }
int64_t AlignRight(int64_t n) { return (n + kSectorSize - 1) & ~int64_t(kSectorSize - 1); }

}  // namespace

CSourceStreamBuffer::~CSourceStreamBuffer() = default;

int CSourceStreamBuffer::SetSourceStream(IVelmoraSourceStream* source) {
  if (!source) return kStreamBadArgument;
  IVelmoraObject* o = VelmoraToObject(source);
  m_source = source;
  m_stalledAt = -1;
  m_document.QueryFrom(o);
  m_seek.QueryFrom(m_document ? m_document.Object() : o);
  m_length = m_document ? m_document->GetBinDuration() : -1;
  if (m_seek) m_seek->SetBinPosition(0);
  m_sourcePosition = 0;
  m_windowStart = 0;
  m_valid = 0;
  if (!m_window) {
    m_window.reset(new (std::nothrow) unsigned char[size_t(m_windowSize)]);
    if (!m_window) return kStreamFailed;
  }
  return kStreamOK;
}

int CSourceStreamBuffer::GetSeekType() {
  if (!m_source) return kBufferSeekNoSource;
  if (m_document) return kBufferSeekDocument;
  return m_seek ? kBufferSeekPositioned : kBufferSeekForwardOnly;
}

int CSourceStreamBuffer::CleanCache() {
  m_valid = 0;
  return kStreamOK;
}

int CSourceStreamBuffer::SetBufferSize(int bytes) {
  if (m_source) return kStreamNotOpen;
  if (bytes <= 0 || bytes > kStreamBufferMaxWindow) return kStreamBadArgument;
  m_windowSize = bytes;
  m_window.reset();
  return kStreamOK;
}

int64_t CSourceStreamBuffer::GetBinDuration() { return m_seek ? m_seek->GetBinDuration() : -1; }

int CSourceStreamBuffer::PositionSource(int64_t p) {
  if (m_seek) {
    m_sourcePosition = p;
    return m_seek->SetBinPosition(p) < 0 ? kStreamFailed : kStreamOK;
  }
  if (p < m_sourcePosition) return kStreamNotThisFS;  // a forward-only source cannot go back
  // Skipped bytes are read into scratch memory: not every source honours a null buffer.
  std::vector<unsigned char> scratch;
  while (m_sourcePosition < p) {
    const int n = p - m_sourcePosition < kSkipChunk ? int(p - m_sourcePosition) : kSkipChunk;
    if (scratch.empty()) scratch.resize(kSkipChunk);
    int got = 0;
    int r = ReadSource(scratch.data(), n, &got);
    if (r < 0) return r;
    if (got < n) return kStreamEndOfData;
  }
  return kStreamOK;
}

int CSourceStreamBuffer::ReadSource(unsigned char* dst, int n, int* got) {
  *got = 0;
  bool waiting = false;
  CLiteTimer quiet;
  while (*got < n) {
    int step = 0;
    int r = m_source->ReadData(dst + *got, n - *got, &step);
    if (step > n - *got) step = n - *got;
    if (step > 0) {
      *got += step;
      m_sourcePosition += step;
      waiting = false;
      // Bytes past the place it stalled at: its next pause gets a wait of its own. Bytes
      // before it, read again by a request after the stall, do not count.
      if (m_sourcePosition > m_stalledAt) m_stalledAt = -1;
    }
    if (r == kStreamEndOfData) return kStreamOK;
    if (r < 0 && r != kStreamNotReady) return r;
    if (step <= 0) {
      if (m_stalledAt >= 0) return kStreamNotReady;
      if (!waiting) {
        quiet.Reset();
        waiting = true;
      }
      if (quiet.GetTime(false) > m_stallMs * kTicksPerMs) {
        m_stalledAt = m_sourcePosition;
        return kStreamNotReady;
      }
      g_pGlobal->Sleep(kWaitMs);
    }
  }
  return kStreamOK;
}

bool CSourceStreamBuffer::Reshape(int n, int keepFrom, int keep, int to) {
  std::unique_ptr<unsigned char[]> w(new (std::nothrow) unsigned char[size_t(n)]);
  if (!w) return false;
  if (keep > 0) std::memcpy(w.get() + to, m_window.get() + keepFrom, size_t(keep));
  m_window = std::move(w);
  m_windowSize = n;
  return true;
}

int CSourceStreamBuffer::Answer(int64_t position, int* available, const void** pointer) {
  const int64_t avail = m_windowStart + m_valid - position;
  if (position < m_windowStart || avail <= 0) return kStreamEndOfData;  // the source ended before it
  *pointer = m_window.get() + (position - m_windowStart);
  if (available) *available = int(avail);
  return kStreamOK;
}

int CSourceStreamBuffer::GetBuffer(int64_t position, int size, int* available, const void** pointer) {
  if (available) *available = 0;
  if (!m_source) return kStreamNotOpen;
  if (position < 0 || size <= 0 || !pointer || (m_length >= 0 && position >= m_length)) return kStreamBadArgument;
  *pointer = nullptr;
  const int64_t span = AlignRight((position & (kSectorSize - 1)) + size);
  if (span > kStreamBufferMaxWindow) return kStreamBadArgument;
  if (position < m_windowStart && !m_seek) return kStreamNotThisFS;
  if (!m_window && !Reshape(m_windowSize, 0, 0, 0)) return kStreamFailed;
  const int64_t dataEnd = m_windowStart + m_valid;
  const int64_t end = position + size;

  // Inside the window's data.
  if (position >= m_windowStart && end <= dataEnd) return Answer(position, available, pointer);

  const int need = span > m_windowSize ? int(span) : m_windowSize;
  // Slide forward: the position is in the data, the range runs past its end.
  if (position >= m_windowStart && position < dataEnd) {
    const int drop = int(AlignLeft(position - m_windowStart));
    const int keep = m_valid - drop;
    if (need > m_windowSize) {
      if (!Reshape(need, drop, keep, 0)) return kStreamFailed;
    } else if (drop > 0) {
      std::memmove(m_window.get(), m_window.get() + drop, size_t(keep));
    }
    m_windowStart += drop;
    m_valid = keep;
    int r = PositionSource(m_windowStart + keep);
    if (r < 0) return r;
    int got = 0;
    r = ReadSource(m_window.get() + keep, m_windowSize - keep, &got);
    m_valid += got;
    if (r < 0) return r;
    return Answer(position, available, pointer);
  }

  // Slide backward: the range ends inside the data; the gap before it is read and the
  // bytes that still fit are kept. With nothing left to keep it is a fresh fill.
  if (position < m_windowStart && end > m_windowStart && end < dataEnd) {
    const int gap = int(AlignRight(m_windowStart - position));
    const int keep = m_valid < need - gap ? m_valid : need - gap;
    if (keep > 0) {
      if (need > m_windowSize) {
        if (!Reshape(need, 0, keep, gap)) return kStreamFailed;
      } else {
        std::memmove(m_window.get() + gap, m_window.get(), size_t(keep));
      }
      const int64_t start = m_windowStart - gap;
      m_valid = 0;
      int r = PositionSource(start);
      if (r < 0) return r;
      int got = 0;
      r = ReadSource(m_window.get(), gap, &got);
      if (r < 0) return r;
      if (got < gap) return kStreamFailed;
      m_windowStart = start;
      m_valid = gap + keep;
      return Answer(position, available, pointer);
    }
  }

  // A fresh fill with the range's aligned span.
  if (need > m_windowSize && !Reshape(need, 0, 0, 0)) return kStreamFailed;
  const int64_t start = AlignLeft(position);
  m_valid = 0;
  int r = PositionSource(start);
  if (r < 0) return r;
  m_windowStart = start;
  int got = 0;
  r = ReadSource(m_window.get(), int(span), &got);
  m_valid = got;  // kept when the source fails or stalls too: asked again, not read again
  if (r < 0) return r;
  return Answer(position, available, pointer);
}
