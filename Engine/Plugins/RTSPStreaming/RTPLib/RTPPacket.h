// RTP packets (RFC 3550 section 5.1) as the depacketisers see them, and a bounded
// most-significant-bit-first bit reader for the payload headers inside them.
#pragma once

#include <cstddef>
#include <cstdint>

struct SRTPHeader {
  uint8_t payloadType = 0;
  bool marker = false;
  uint16_t seq = 0;
  uint32_t timestamp = 0;
  uint32_t ssrc = 0;
  const uint8_t* payload = nullptr;  // inside the packet
  size_t payloadSize = 0;
};

// Reads the fixed header, the CSRC list, the header extension and the padding of one
// packet; false (out unchanged) when the version is not 2 or a length overruns the packet.
bool ReadRTPHeader(const uint8_t* data, size_t size, SRTPHeader& out);

// Bits of a borrowed span, most significant first. A read past the end answers 0 and
// sets the sticky failure flag.
class CRTPBitReader {
 public:
  CRTPBitReader(const uint8_t* data, size_t size) : m_data(data), m_bits(data ? uint64_t(size) * 8 : 0) {}
  uint32_t Bits(unsigned n);  // n <= 32
  bool Skip(uint64_t n);
  uint32_t Peek(unsigned n) const;
  uint64_t Position() const { return m_pos; }
  uint64_t Remaining() const { return m_bits - m_pos; }
  bool Failed() const { return m_failed; }

 private:
  const uint8_t* m_data;
  uint64_t m_bits;
  uint64_t m_pos = 0;
  bool m_failed = false;
};
