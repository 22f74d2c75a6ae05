// Test helpers for the MPEG-4 decoder core: a bit writer that builds synthetic headers,
// and the picture packets of a fixture split out with libavformat.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mp4ctest {

class BitWriter {
 public:
  // Appends the low n bits of v, most significant first (n up to 32).
  BitWriter& Put(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) PutBit((v >> i) & 1);
    return *this;
  }
  BitWriter& PutBit(uint32_t b) {
    if (m_bits % 8 == 0) m_bytes.push_back(0);
    if (b) m_bytes.back() |= uint8_t(0x80 >> (m_bits % 8));
    ++m_bits;
    return *this;
  }
  BitWriter& StartCode(uint8_t code) {
    Align(0);
    return Put(0x000001, 24).Put(code, 8);
  }
  // Pads to a byte boundary with the given bit.
  BitWriter& Align(int bit) {
    while (m_bits % 8) PutBit(bit);
    return *this;
  }
  // MPEG-4 stuffing: a 0 and then 1s up to the boundary (a whole 0x7F when aligned).
  BitWriter& Stuffing() {
    PutBit(0);
    return Align(1);
  }
  BitWriter& Bytes(const std::vector<uint8_t>& b) {
    Align(0);
    m_bytes.insert(m_bytes.end(), b.begin(), b.end());
    m_bits += 8 * b.size();
    return *this;
  }
  size_t Bits() const { return m_bits; }
  std::vector<uint8_t> Data() const { return m_bytes; }

 private:
  std::vector<uint8_t> m_bytes;
  size_t m_bits = 0;
};

}  // namespace mp4ctest
