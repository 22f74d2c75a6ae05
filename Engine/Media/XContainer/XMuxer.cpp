/*
 * Turns announced streams and timed samples into X container bytes for a destination stream. Calls
 * run BeginMux, AddMuxStream, StartMux, MuxSample and EndMux, and m_state turns away steps that
 * come out of turn. StartMux lays out the header phase in m_pending; all output then leaves
 * through WriteLocked, which answers kXMuxerFull before writing anything when the destination
 * reports too little room, so the same call can be repeated. The capture methods check the stream
 * number's sign and forward to these steps.
 */
#include "Engine/Media/XContainer/XMuxer.h"

#include <algorithm>

using namespace velmora;

int CMediaXMuxer::SetMuxDestStream(IVelmoraDestStream* dest) {
  CAutoLock lock(m_mutex);
  m_dest = dest;
  // A destination without the space interface leaves m_space empty, and WriteLocked then writes
  // without asking for room.
  m_space = VSpace::Query(VelmoraToObject(dest));
  return kXMuxerOK;
}

int CMediaXMuxer::BeginMux() {
  CAutoLock lock(m_mutex);
  m_streams.clear();
  m_pending.clear();
  // Accepted in every state, so it also restarts a finished or running mux. Destination, header
  // flags and output count carry over.
  m_state = EState::Announcing;
  return kXMuxerOK;
}

int CMediaXMuxer::AddMuxStream(uint32_t stream, IVelmoraMediaType* type, const uint8_t*, int, uint32_t) {
  CAutoLock lock(m_mutex);
  if (m_state != EState::Announcing) return kXMuxerFailed;
  for (const auto& s : m_streams)
    if (s.first == stream) return kXMuxerBadArgument;
  m_streams.emplace_back(stream, VVelmoraMediaType(type));
  return kXMuxerOK;
}

int CMediaXMuxer::SetMuxHeaderFlags(int flags) {
  CAutoLock lock(m_mutex);
  // Compressed packet headers are not written by this muxer.
  m_headerFlags = uint32_t(flags) & ~kXFlagCompressed;
  return kXMuxerOK;
}

int CMediaXMuxer::StartMux() {
  CAutoLock lock(m_mutex);
  if (m_state != EState::Announcing) return kXMuxerFailed;
  CXFormatWriter w;
  w.Header(m_headerFlags);
  for (const auto& [number, type] : m_streams) {
    SXStreamType x;
    x.stream = number;
    // A stream without a usable type record is still announced, with the default fields. x.format
    // borrows the record's format block, so record has to live until StreamType has read it.
    VVelmoraDShowType record = type ? type->CreateDShowType() : VVelmoraDShowType();
    const SAMMediaType* t = record ? record->GetDShowType() : nullptr;
    if (t) {
      x.majorType = t->majortype;
      x.subType = t->subtype;
      x.fixedSizeSamples = t->bFixedSizeSamples;
      x.temporalCompression = t->bTemporalCompression;
      x.sampleSize = t->lSampleSize;
      x.formatType = t->formattype;
      x.format = t->pbFormat;
      x.formatSize = t->pbFormat ? t->cbFormat : 0;
    }
    if (!w.StreamType(x)) return kXMuxerFailed;
  }
  w.SegmentStart();
  m_pending.assign(w.Data(), w.Data() + w.Size());
  // The state changes before the write: with a full destination the header waits in m_pending and
  // samples are already accepted.
  m_state = EState::Muxing;
  const int r = WriteLocked(nullptr, 0);
  return r == kXMuxerFull ? kXMuxerOK : r;  // written in front of the first sample
}

int CMediaXMuxer::MuxSample(uint32_t stream, const void* data, int size, int64_t time, uint32_t flags) {
  CAutoLock lock(m_mutex);
  // Before the header phase a sample cannot go out yet: the caller keeps it for later.
  if (m_state == EState::Idle || m_state == EState::Announcing) return kXMuxerFull;
  if (m_state != EState::Muxing) return kXMuxerFailed;
  if (size < 0 || (size > 0 && !data)) return kXMuxerBadArgument;
  // m_chunk is reused, so without this the previous sample would go out again.
  m_chunk.Bytes().Clear();
  if (!m_chunk.PacketEx(stream, flags, time, data, size)) return kXMuxerBadArgument;
  return WriteLocked(m_chunk.Data(), m_chunk.Size());
}

int CMediaXMuxer::EndMux() {
  CAutoLock lock(m_mutex);
  if (m_state != EState::Muxing) return kXMuxerFailed;
  m_chunk.Bytes().Clear();
  m_chunk.SegmentEnd();
  const int r = WriteLocked(m_chunk.Data(), m_chunk.Size());
  // After kXMuxerFull the state stays Muxing, so EndMux can be called again.
  if (r == kXMuxerOK) m_state = EState::Ended;
  return r;
}

int CMediaXMuxer::GetMuxStreamCount() {
  CAutoLock lock(m_mutex);
  return int(m_streams.size());
}

int CMediaXMuxer::ResetOutputCount() {
  CAutoLock lock(m_mutex);
  m_output = 0;
  return kXMuxerOK;
}

int64_t CMediaXMuxer::GetOutputCount() {
  CAutoLock lock(m_mutex);
  return m_output;
}

int CMediaXMuxer::AddCaptureStream(int stream, IVelmoraMediaType* type, int, int, int) {
  if (stream < 0) return kXMuxerBadArgument;
  return AddMuxStream(uint32_t(stream), type, nullptr, 0, 0);
}

int CMediaXMuxer::WriteCaptureSample(int stream, void* data, int size, int64_t time, uint32_t flags) {
  if (stream < 0) return kXMuxerBadArgument;
  return MuxSample(uint32_t(stream), data, size, time, flags);
}

int CMediaXMuxer::WriteLocked(const uint8_t* extra, size_t extraSize) {
  if (!m_dest) return kXMuxerFailed;
  // Room is asked for both parts at once: 300 pending bytes and a 1000-byte chunk with 1200 free
  // write nothing.
  const size_t need = m_pending.size() + extraSize;
  if (need == 0) return kXMuxerOK;
  if (m_space) {
    const int free = m_space->GetMaxWriteDataSize();
    if (free < 0 || size_t(free) < need) return kXMuxerFull;
  }
  if (!m_pending.empty()) {
    if (m_dest->WriteData(m_pending.data(), int(m_pending.size())) < 0) return kXMuxerFailed;
    m_output += int64_t(m_pending.size());
    // Cleared before the chunk is tried, so a failed chunk write cannot make the header go out
    // twice.
    m_pending.clear();
  }
  if (extraSize) {
    if (m_dest->WriteData(extra, int(extraSize)) < 0) return kXMuxerFailed;
    m_output += int64_t(extraSize);
  }
  return kXMuxerOK;
}
