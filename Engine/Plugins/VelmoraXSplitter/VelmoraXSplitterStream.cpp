/*
 * Passes one stream's samples on to the connected destination. SetDestMedia stores the destination
 * and its two optional facets together; Send copies them and the segment marks under the mutex,
 * releases it, then picks one of four routes by packet header and facet. NewSegment only sets
 * marks, so the destination hears of a segment from the next Send that finds it connected.
 */
#include "Engine/Plugins/VelmoraXSplitter/VelmoraXSplitterStream.h"

#include <cstring>

#include "Engine/API/IVelmoraMediaOps.h"

using namespace velmora;

CVelmoraXSplitterStream::CVelmoraXSplitterStream(uint32_t number, IVelmoraMediaType* type, bool video,
                                                 const uint8_t* header, int headerSize)
    : m_number(number),
      m_type(type),
      m_video(video),
      m_header(header && headerSize > 0 ? std::vector<uint8_t>(header, header + headerSize) : std::vector<uint8_t>()) {}

CVelmoraXSplitterStream::~CVelmoraXSplitterStream() = default;

VVelmoraMediaType CVelmoraXSplitterStream::GetDestMediaType() { return m_type; }

int CVelmoraXSplitterStream::SetDestMediaType(IVelmoraMediaType* type) {
  VVelmoraMediaOps ops(VelmoraCreate);
  // The offered type is fixed: a type that compares equal is accepted but not stored, and without
  // a comparer every type is refused.
  return ops && ops->CompareMediaTypes(type, m_type) == 0 ? kMediaOK : kMediaFailed;
}

VSmartTArray<VVelmoraMediaType> CVelmoraXSplitterStream::GetDestSupportedMediaTypes() {
  VSmartTArray<VVelmoraMediaType> types;
  if (types && m_type) types->Add(m_type.Object());
  return types;
}

int CVelmoraXSplitterStream::SetDestMedia(IVelmoraDestMedia* dest) {
  CAutoLock lock(m_mutex);
  m_dest = dest;
  m_direct = VVelmoraDestMediaDirect::Query(VelmoraToObject(dest));
  m_extended = VVelmoraDestMediaEx::Query(VelmoraToObject(dest));
  return kMediaOK;
}

int CVelmoraXSplitterStream::SetMediaType(IVelmoraMediaType* type) {
  VVelmoraDestMedia dest;
  {
    CAutoLock lock(m_mutex);
    dest = m_dest;
  }
  return dest ? dest->SetMediaType(type) : kMediaOK;
}

void CVelmoraXSplitterStream::NewSegment() {
  CAutoLock lock(m_mutex);
  m_segmentDue = true;
  m_discontinuityDue = true;
  // The count lets a Send already under way notice that its marks were set again.
  ++m_segments;
}

bool CVelmoraXSplitterStream::IsVideo() {
  CAutoLock lock(m_mutex);
  return m_video;
}

bool CVelmoraXSplitterStream::WantsBytePosition() {
  CAutoLock lock(m_mutex);
  return bool(m_extended);
}

int CVelmoraXSplitterStream::Send(const uint8_t* data, int size, int64_t time, uint32_t flags,
                                  int64_t bytePosition) {
  VVelmoraDestMedia dest;
  VVelmoraDestMediaDirect direct;
  VVelmoraDestMediaEx extended;
  bool segment;
  unsigned int segments;
  {
    CAutoLock lock(m_mutex);
    if (!m_dest) return kMediaOK;  // not connected: dropped
    dest = m_dest;
    direct = m_direct;
    extended = m_extended;
    // This mark is used up whatever the sample's result, so a retry does not repeat the
    // destination's NewSegment. The return above leaves both marks set for a destination connected
    // later.
    segment = m_segmentDue;
    m_segmentDue = false;
    if (m_discontinuityDue) flags |= kSampleDiscontinuity;
    segments = m_segments;
  }
  if (segment) dest->NewSegment();

  int r;
  const int h = int(m_header.size());
  if (h > 0) {
    const int total = h + size;
    if (direct) {
      VVelmoraDestMediaBuffer buffer;
      // GetBuffer gets copies, so whatever it writes there does not alter the time and flags sent
      // below.
      int64_t lentTime = time;
      uint32_t lentFlags = 0;
      if (direct->GetBuffer(&buffer, total, &lentTime, &lentFlags) < 0 || !buffer || !buffer->GetPtr()) {
        r = kMediaFailed;
      } else {
        uint8_t* p = static_cast<uint8_t*>(buffer->GetPtr());
        std::memcpy(p, m_header.data(), size_t(h));
        if (size > 0) std::memcpy(p + h, data, size_t(size));
        r = dest->SendSample(p, total, time, flags);
      }
    } else {
      // The buffer only grows: after a 500-byte sample, a 4-byte header with 100 bytes of payload
      // reuses it, and total (104) keeps the stale rest from being sent.
      if (m_assembly.size() < size_t(total)) m_assembly.resize(size_t(total));
      std::memcpy(m_assembly.data(), m_header.data(), size_t(h));
      if (size > 0) std::memcpy(m_assembly.data() + h, data, size_t(size));
      r = dest->SendSample(m_assembly.data(), total, time, flags);
    }
  } else if (extended) {
    SDestMediaSampleEx sample;
    sample.data = const_cast<uint8_t*>(data);
    sample.size = size;
    sample.time = time;
    sample.flags = flags;
    sample.bytePosition = bytePosition;
    r = extended->SendSampleEx(&sample, int(sizeof sample));
  } else {
    r = dest->SendSample(const_cast<uint8_t*>(data), size, time, flags);
  }
  if (r >= 0) {
    CAutoLock lock(m_mutex);
    // Example: Send copied count 3 and NewSegment made it 4 during the destination call; the flag
    // then stays due for the new segment's first sample.
    if (m_segments == segments) m_discontinuityDue = false;  // else a new segment began meanwhile
  }
  return r;
}
