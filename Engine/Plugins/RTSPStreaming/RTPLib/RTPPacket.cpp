/*
 * Parses an RTP header in place and reads payload bits. ReadRTPHeader walks the variable parts in
 * wire order, since each moves the payload start, then takes padding off the end; the caller's
 * struct is written on success alone. The bit reader jumps to the end on a failed read, so later
 * reads of one bit or more fail too.
 */
#include "Engine/Plugins/RTSPStreaming/RTPLib/RTPPacket.h"

#include "Engine/Common/ByteReader.h"

bool ReadRTPHeader(const uint8_t* data, size_t size, SRTPHeader& out) {
  CByteReader r(data, size);
  const uint8_t b0 = r.U8();
  const uint8_t b1 = r.U8();
  SRTPHeader h;
  h.seq = r.BE16();
  h.timestamp = r.BE32();
  h.ssrc = r.BE32();
  if (r.Failed() || (b0 >> 6) != 2) return false;
  h.marker = (b1 & 0x80) != 0;
  h.payloadType = b1 & 0x7F;
  // For example b0 = 0x82 names 2 sources, so 8 bytes are passed over.
  r.Skip(size_t(b0 & 0x0F) * 4);  // CSRC list
  if (b0 & 0x10) {                // header extension: profile word, length in words
    r.Skip(2);
    const size_t words = r.BE16();
    r.Skip(words * 4);
  }
  if (r.Failed()) return false;
  size_t payloadSize = r.Remaining();
  if (b0 & 0x20) {  // padding: the last byte counts the padding bytes, itself included
    const uint8_t padding = data[size - 1];
    // Equality is allowed and leaves an empty payload.
    if (padding == 0 || padding > payloadSize) return false;
    payloadSize -= padding;
  }
  h.payload = r.Peek(0) ? data + r.Position() : nullptr;
  h.payloadSize = payloadSize;
  out = h;
  return true;
}

uint32_t CRTPBitReader::Bits(unsigned n) {
  if (n == 0) return 0;
  if (n > 32 || Remaining() < n) {
    m_failed = true;
    m_pos = m_bits;
    return 0;
  }
  const uint32_t v = Peek(n);
  m_pos += n;
  return v;
}

uint32_t CRTPBitReader::Peek(unsigned n) const {
  if (n == 0 || n > 32 || Remaining() < n) return 0;
  uint64_t v = 0;
  for (unsigned i = 0; i < n; ++i) {
    const uint64_t bit = m_pos + i;
    // Bit 10 is in byte 1, shifted right by 5.
    v = (v << 1) | ((m_data[bit >> 3] >> (7 - (bit & 7))) & 1u);
  }
  return uint32_t(v);
}

bool CRTPBitReader::Skip(uint64_t n) {
  if (Remaining() < n) {
    m_failed = true;
    m_pos = m_bits;
    return false;
  }
  m_pos += n;
  return true;
}
