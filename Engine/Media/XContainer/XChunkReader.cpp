/*
 * Takes one unit at a time from a buffered source in two steps: a short lock to read the header
 * and learn the length, then a second lock over the whole unit. Both steps go through LockBytes,
 * which turns the source's answers into the reader's results. LockUnit tries a bit-packed packet
 * first when the flags allow it and falls back to a chunk, and ConsumeUnit moves the source past
 * whatever was taken. m_unit describes the last unit and counts only while m_haveUnit is set.
 */
#include "Engine/Media/XContainer/XChunkReader.h"

#include <algorithm>

#include "Engine/API/VelmoraSourceResults.h"
#include "Engine/Media/XContainer/XPacketHeader.h"

using namespace velmora;

CXChunkReader::~CXChunkReader() { Unlock(); }

void CXChunkReader::SetSource(IVelmoraSourceStreamParsing* source) {
  // Must come before m_source changes, because Unlock releases the lock through m_source.
  Unlock();
  m_haveUnit = false;
  m_source = source;
}

void CXChunkReader::Unlock() {
  if (m_locked && m_source) m_source->UnlockBuffer();
  m_locked = false;
}

int CXChunkReader::Shortage(int64_t needed) {
  return m_source->IsEOF(int(std::min<int64_t>(needed, kStreamNoLimit))) ? kXEndOfData : kXNoDataYet;
}

int CXChunkReader::LockBytes(int64_t count, int mask, const uint8_t** bytes) {
  int got = 0;
  const void* p = nullptr;
  const int r = m_source->LockBuffer(int(count), &got, &p, mask);
  if (r == kStreamEndOfData) return kXEndOfData;
  if (VelmoraIsNetworkFailure(r)) return r;  // the source gave up: its code, not bad data
  if (r < 0) return r == kStreamNotReady || r == kXNoDataYet ? kXNoDataYet : kXMalformed;
  // Set before the shortage test, so that Unlock gives back a partial lock too.
  m_locked = true;
  // Fewer bytes than asked (a partial lock or a short one): more may come, unless the
  // source has ended, and then the unit never completes.
  if (r == kStreamPartial || got < count || !p) {
    Unlock();
    return Shortage(count);
  }
  *bytes = static_cast<const uint8_t*>(p);
  return kXOK;
}

int CXChunkReader::LockChunk() {
  Unlock();
  m_haveUnit = false;
  if (!m_source) return kXMalformed;
  const uint8_t* p = nullptr;
  int r = LockBytes(kXChunkHeaderSize, 3, &p);
  if (r != kXOK) return r;
  SXFormatPacket header;
  r = ReadXChunkHeader(p, kXChunkHeaderSize, &header);
  // The header's lock is released before the whole padded chunk is locked from the same place: a
  // size of 50 needs 64 bytes. Nothing has been skipped, so the second lock sees the header again.
  Unlock();
  if (r != kXOK) return kXMalformed;
  const int64_t span = XPaddedSize(header.size);
  r = LockBytes(span, 3, &p);
  if (r != kXOK) return r;
  // Starting from an empty unit keeps packet fields of the previous unit out of this one.
  m_unit = SXUnit();
  m_unit.kind = XChunkKindOf(header.kind);
  m_unit.guid = header.kind;
  m_unit.data = p;
  m_unit.size = header.size;
  m_unit.span = int32_t(span);
  m_haveUnit = true;
  return kXOK;
}

int CXChunkReader::LockCompact(uint32_t headerFlags, bool* taken) {
  *taken = false;
  const int available = m_source->GetMaxLockBufferSize();
  if (available <= 0) return m_source->IsEOF(1) ? kXEndOfData : kXNoDataYet;
  const int look = std::min(available, kXMaxCompactHeaderSize);
  const uint8_t* p = nullptr;
  int r = LockBytes(look, 0, &p);
  if (r != kXOK) return r;
  SXCompactHeader h;
  const int parsed = ParseXCompactHeader(p, look, headerFlags, &h);
  Unlock();
  // The header goes on past the bytes seen, so at least one more is needed.
  if (parsed == kXCompactNeedMore) return Shortage(int64_t(look) + 1);
  if (parsed != kXCompactOK) return kXOK;  // not a bit-packed header: a chunk, or nothing

  const int64_t total = int64_t(h.length) + h.payloadSize;
  r = LockBytes(total, 3, &p);
  if (r != kXOK) return r;
  m_unit = SXUnit();
  SXPacket& packet = m_unit.packet;
  m_unit.kind = EXChunkKind::CompactPacket;
  m_unit.data = p;
  m_unit.size = int32_t(total);
  m_unit.span = int32_t(total);
  packet.form = EXChunkKind::CompactPacket;
  packet.stream = h.stream;
  packet.flags = h.flags;
  packet.payload = p + h.length;
  packet.payloadSize = int32_t(h.payloadSize);
  packet.payloadOffset = h.length;
  packet.span = int32_t(total);
  packet.headerLength = h.length;
  packet.coding = h.coding;
  if (h.coding == EXTimeCoding::Absolute) {
    packet.absoluteMS = h.timeMS;
    packet.time = XMSToTime(h.timeMS);
  } else if (h.coding == EXTimeCoding::Delta) {
    if (m_hasReference) {
      // Added as unsigned so that an overflow wraps: a reference of 5000 ms and a delta of 40 give
      // 5040 ms.
      packet.time = XMSToTime(int64_t(uint64_t(m_referenceMS) + uint64_t(h.timeMS)));
    } else {
      packet.flags |= kSampleNoTime | kSampleDecodeOnly;
    }
  }
  m_haveUnit = true;
  *taken = true;
  return kXOK;
}

int CXChunkReader::LockUnit(uint32_t headerFlags, SXUnit* unit) {
  Unlock();
  m_haveUnit = false;
  if (!m_source) return kXMalformed;
  int r;
  bool taken = false;
  if (headerFlags & kXFlagCompressed) {
    r = LockCompact(headerFlags, &taken);
    if (r != kXOK) return r;
  }
  if (!taken) {
    r = LockChunk();
    if (r != kXOK) return r;
    if (m_unit.kind == EXChunkKind::PacketEx || m_unit.kind == EXChunkKind::Packet) {
      r = m_unit.kind == EXChunkKind::PacketEx ? ReadXPacketEx(m_unit.data, m_unit.size, &m_unit.packet)
                                               : ReadXPacket(m_unit.data, m_unit.size, &m_unit.packet);
      if (r != kXOK) {
        // Forgetting the unit makes a later ConsumeUnit fail, so the source stays at the malformed
        // packet.
        Unlock();
        m_haveUnit = false;
        return kXMalformed;
      }
      // The packet's own span replaces the chunk's: a PACKET of size 200 with 100 payload bytes
      // advances 160, not 208.
      m_unit.span = m_unit.packet.span;
    }
  }
  if (unit) *unit = m_unit;
  return kXOK;
}

int CXChunkReader::ConsumeUnit() {
  Unlock();
  if (!m_haveUnit || !m_source) return kXMalformed;
  // Cleared before the skip, so one unit cannot be skipped twice, even when the skip fails.
  m_haveUnit = false;
  int skipped = 0;
  const int r = m_source->SkipData(m_unit.span, &skipped);
  return r >= 0 && skipped == m_unit.span ? kXOK : kXMalformed;
}
