// A most-significant-bit-first reader over a span whose length the caller has already
// checked: it never reads outside the span, and a read past its end gives zero bits and
// sets Overrun(). For the fixed-layout MPEG headers of CMPEGOps.
#pragma once

#include <cstddef>
#include <cstdint>

class CMPEGBits {
 public:
  CMPEGBits(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

  // n bits (0 to 32) as an unsigned value.
  uint32_t Get(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
      uint32_t bit = 0;
      size_t byte = m_bit >> 3;
      if (byte < m_size)
        bit = (m_data[byte] >> (7 - (m_bit & 7))) & 1;
      else
        m_overrun = true;
      v = (v << 1) | bit;
      ++m_bit;
    }
    return v;
  }
  uint64_t Get64(int n) {
    uint64_t hi = n > 32 ? Get(n - 32) : 0;
    uint32_t lo = Get(n > 32 ? 32 : n);
    return n > 32 ? (hi << 32) | lo : lo;
  }
  bool Flag() { return Get(1) != 0; }
  void Skip(int n) { m_bit += size_t(n); }
  size_t BitPosition() const { return m_bit; }
  size_t BytePosition() const { return (m_bit + 7) >> 3; }
  bool Overrun() const { return m_overrun || (m_bit > m_size * 8); }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_bit = 0;
  bool m_overrun = false;
};
