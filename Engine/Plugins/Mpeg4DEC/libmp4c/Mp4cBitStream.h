// mp4c_BitStream: the bit reader every part of the decoder core reads through.
//
// It borrows one sample (the caller keeps the bytes alive while reading) and keeps the
// next bits in one 64-bit word, most significant bit first; when a read has used 32 of
// them the word takes the next four bytes in one load, so at least 32 bits are always
// ready and a read or peek takes 1 to 25 bits without a loop. The reader never touches a byte
// outside the sample: past the end it reads zeros, as if the sample were padded, and
// Overrun() tells the caller that bits beyond the end were consumed. Searches (start
// codes, H.263 picture start code) look at the sample's bytes directly and stop at its
// end. A plain value class: copying it saves the position (the peek-mode parsers do).
#pragma once

#include <cstddef>
#include <cstdint>

class mp4c_BitStream {
 public:
  // Points the reader at size bytes (a null pointer or a negative size count as none).
  void Init(const uint8_t* data, int size);

  // The next n bits (0 to 25) as an unsigned value, consumed or not.
  uint32_t GetBits(int n) {
    uint32_t v = ShowBits(n);
    m_position += uint32_t(n);
    Refill();
    return v;
  }
  uint32_t ShowBits(int n) const { return n ? uint32_t((m_cache << m_position) >> (64 - n)) : 0; }
  uint32_t GetBit() { return GetBits(1); }
  // Skips any number of bits (a negative count skips nothing).
  void SkipBits(int64_t n) {
    if (n > 0 && n <= 25) {
      m_position += uint32_t(n);
      Refill();
    } else {
      SkipLong(n);
    }
  }

  // Bits consumed since the start of the sample, and the byte that holds the next one.
  int64_t BitPosition() const { return (int64_t(m_next) - 8) * 8 + m_position; }
  size_t BytePosition() const { return size_t(BitPosition() >> 3); }
  bool IsByteAligned() const { return (m_position & 7) == 0; }
  // Bits up to the next byte boundary: 1 to 8 (8 when already aligned).
  int BitsToByteBoundary() const { return 8 - int(BitPosition() & 7); }
  void ByteAlign() { if (!IsByteAligned()) SkipBits(8 - (m_position & 7)); }
  // Moves to an absolute bit position (clamped to the end of the sample plus the
  // padding): searches use it to stand on what they found.
  void SeekToBit(int64_t bit);

  // True when bits past the end of the sample were consumed (they read as zeros).
  bool Overrun() const { return BitPosition() > int64_t(m_length) * 8; }
  int64_t BitsLeft() const { return int64_t(m_length) * 8 - BitPosition(); }
  const uint8_t* Data() const { return m_start; }
  uint32_t Length() const { return m_length; }

  // Moves to the next byte boundary, then to the next 00 00 01 prefix whose code byte
  // lies inside the sample; consumes the prefix and answers true (the code is the next
  // byte). Not found: the reader stands at the end and the answer is false.
  bool FSeekStartCodePtr();
  // The same for the 22-bit H.263 picture start code 0000 0000 0000 0000 1000 00 at
  // byte-aligned positions; consumes the 22 bits.
  bool FSeekStartCode_h263();
  // H.263 extra insertion information: while a PEI bit is 1, skips 8 bits of PSPARE.
  void PEI();
  // Makes the next bit read as 0 without touching the sample (a 0xFF byte in front of
  // a resync marker is read as the stuffing 0x7F).
  void ClearNextBit() { m_cache &= ~(uint64_t(1) << (63 - m_position)); }

 private:
  void Refill() {
    if (m_position >= 32) {
      m_cache = (m_cache << 32) | Load32();
      m_next += 4;
      m_position -= 32;
    }
  }
  // The four bytes from m_next on, big-endian, zeros past the end of the sample.
  uint32_t Load32() const {
    if (m_next + 4 <= m_length)
      return uint32_t(m_start[m_next]) << 24 | uint32_t(m_start[m_next + 1]) << 16 |
             uint32_t(m_start[m_next + 2]) << 8 | m_start[m_next + 3];
    uint32_t v = 0;
    for (uint64_t i = m_next; i < m_next + 4; ++i) v = (v << 8) | (i < m_length ? m_start[i] : 0u);
    return v;
  }
  void SkipLong(int64_t n);

  const uint8_t* m_start = nullptr;
  uint32_t m_length = 0;
  uint32_t m_position = 0;  // bits of the cache consumed (0 to 31 after a refill)
  uint64_t m_cache = 0;     // the next eight loaded bytes, first in the top byte
  uint64_t m_next = 0;      // index of the next byte to load (may pass the end: zeros)
};
