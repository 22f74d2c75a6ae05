/*
 * Turns reads at arbitrary positions into few source calls by working on one window of the source,
 * m_start to m_start + m_fill. ReadAt alternates between copying from that window and having Fill
 * move it; large requests bypass the window. Both paths end in ReadSource, the one place that
 * calls ReadData and records a failure code. Calls share the window and the growing span, so they
 * must not overlap.
 */
#include "Engine/Common/BufferedSourceReader.h"

#include <algorithm>
#include <cstring>

#include "Engine/API/VelmoraVar.h"

using namespace velmora;

CBufferedSourceReader::CBufferedSourceReader(IVelmoraSourceStream* source) : m_source(source) {
  if (source) m_seek = decltype(m_seek)::Query(VelmoraToObject(source));
}

CBufferedSourceReader::~CBufferedSourceReader() = default;

void CBufferedSourceReader::Drop() {
  m_fill = 0;
  m_span = kMinSpan;
  m_failure = 0;
}

bool CBufferedSourceReader::Position(int64_t position) {
  if (!m_seek) return false;
  if (m_seek->GetBinPosition() == position) return true;
  return m_seek->SetBinPosition(position) >= 0 && m_seek->GetBinPosition() == position;
}

int CBufferedSourceReader::ReadSource(uint8_t* out, int n, int want) {
  int total = 0;
  int r = kStreamOK;
  while (total < n) {
    const int asked = n - total;
    int got = 0;
    r = m_source->ReadData(out + total, asked, &got);
    if (got > 0) total += got;
    if (r < 0 && r != kStreamEndOfData) m_failure = r;
    // A short read ends the loop only once want bytes are in: with n 65536 and want 7332, a source
    // handing out 4000 bytes at a time is called twice.
    if (r < 0 || got <= 0 || (total >= want && got < asked)) break;
  }
  if (total > 0) return total;
  return r == kStreamEndOfData || r >= 0 ? 0 : -1;
}

int CBufferedSourceReader::Fill(int64_t position, int need) {
  const int64_t end = m_start + m_fill;
  const bool onward = m_fill > 0 && position >= end && position - end < m_span;
  int64_t from = position;
  if (onward && m_seek && m_seek->GetBinPosition() == end) {
    from = end;
    m_span = std::min(m_span * 2, kMaxSpan);
  } else {
    m_span = kMinSpan;
    if (!Position(position)) {
      m_fill = 0;
      return -1;
    }
  }
  if (!m_buffer) m_buffer = std::make_unique<uint8_t[]>(size_t(kMaxSpan));
  // With the window at 0..32768, a request for 100 bytes at 40000 gives from 32768 and skip 7232;
  // 65536 bytes are asked for, of which 7332 must arrive. skip stays below kMaxSpan, so even a
  // capped fill reaches position.
  const int skip = int(position - from);
  const int want = std::min(kMaxSpan, std::max(m_span, skip + need));
  m_start = from;
  // Emptied before the read, since a failed one may already have overwritten the old window.
  m_fill = 0;
  const int r = ReadSource(m_buffer.get(), want, std::min(want, skip + need));
  if (r < 0) return -1;
  m_fill = r;
  return m_fill > skip ? 1 : 0;
}

int CBufferedSourceReader::ReadAt(int64_t position, void* outv, int n) {
  if (!m_source || position < 0 || n < 0) return -1;
  uint8_t* out = static_cast<uint8_t*>(outv);
  int total = 0;
  while (total < n) {
    const int64_t at = position + total;
    if (at >= m_start && at < m_start + m_fill) {
      const int k = int(std::min<int64_t>(m_start + m_fill - at, n - total));
      std::memcpy(out + total, m_buffer.get() + (at - m_start), size_t(k));
      total += k;
      continue;
    }
    const int left = n - total;
    if (left >= kMaxSpan) {
      // Straight into the caller's memory; the buffer stays as it is.
      if (!Position(at)) return total ? total : -1;
      const int r = ReadSource(out + total, left, left);
      if (r <= 0) return total ? total : r;
      total += r;
      if (r < left) break;
      continue;
    }
    const int r = Fill(at, left);
    if (r <= 0) return total ? total : r;
  }
  return total;
}
