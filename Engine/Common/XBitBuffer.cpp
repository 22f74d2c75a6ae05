/*
 * Moves bit fields between a byte array and integers, least significant bit first. The reader's
 * calls share one bit position: integer reads take a whole field from one 8-byte load while enough
 * bytes remain and go bit by bit near the end. The writer builds every field from WriteBool, which
 * appends a byte whenever the bit count reaches a multiple of 8. Checksums cover what precedes
 * them, so both sides compute theirs before the 4 stored bits are written or read.
 */
#include "Engine/Common/XBitBuffer.h"

#include <bit>
#include <cstring>

namespace {

unsigned NibbleSum(uint8_t b) { return unsigned(b >> 4) + unsigned(b & 0x0F); }

uint64_t LoadLE64(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  // The stream numbers bits from the lowest byte upwards, so a big-endian load has to be swapped
  // before shifting.
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}

}  // namespace

// Fast path: n <= 56 bits from one 8-byte load, when 8 bytes remain from the current one.
bool CXBitBufferR::CanTake(int n) const { return n <= 56 && (m_position >> 3) + 8 <= int64_t(m_size); }

uint64_t CXBitBufferR::Take(int n) {
  // Dropping up to 7 already consumed bits leaves at least 57 usable ones, which is why CanTake
  // stops at 56. At position 13 the load starts at byte 1 and is shifted by 5.
  const uint64_t w = LoadLE64(m_data + (m_position >> 3)) >> (m_position & 7);
  m_position += n;
  return w & ((uint64_t(1) << n) - 1);
}

void CXBitBufferR::Load(const void* data, int size) {
  m_data = static_cast<const uint8_t*>(data);
  // Null data gets size 0, so reads fail on the limit check before touching the pointer.
  m_size = data && size > 0 ? size : 0;
  m_position = 0;
}

bool CXBitBufferR::ReadBool(bool& v) {
  if (m_position >= BitLimit()) {
    v = false;
    return false;
  }
  v = ((m_data[m_position >> 3] >> (m_position & 7)) & 1) != 0;
  ++m_position;
  return true;
}

bool CXBitBufferR::ReadFixedUInt(unsigned& v, int k) {
  if (k > 0 && k <= 32 && CanTake(k)) {
    v = unsigned(Take(k));
    return true;
  }
  // Bit by bit near the end (a short read keeps the bits it got) and for k > 32.
  v = 0;
  for (int i = 0; i < k; ++i) {
    bool bit;
    if (!ReadBool(bit)) return false;
    if (bit && i < 32) v |= 1u << i;
  }
  return true;
}

bool CXBitBufferR::ReadFloatUInt(unsigned& v, int k) {
  v = 0;
  for (uint32_t g = 0;; ++g) {
    if (k > 0 && k <= 32 && CanTake(k + 1)) {  // the group and its continuation bit at once
      const uint64_t bits = Take(k + 1);
      // With k = 4 the value 0x35 arrives as group 5 at shift 0, then group 3 at shift 4.
      v |= unsigned(bits & ((uint64_t(1) << k) - 1)) << ((uint32_t(k) * g) & 31);
      if (!(bits >> k)) return true;
      continue;
    }
    unsigned group;
    const bool ok = ReadFixedUInt(group, k);
    v |= group << ((uint32_t(k) * g) & 31);
    if (!ok) return false;
    bool more;
    if (!ReadBool(more)) return false;
    if (!more) return true;
  }
}

bool CXBitBufferR::ReadFloatInt(int& v, int k) {
  bool nonNegative;
  if (!ReadBool(nonNegative)) {
    v = 0;
    return false;
  }
  unsigned magnitude;
  const bool ok = ReadFloatUInt(magnitude, k);
  // Negating as unsigned also restores the lowest int, whose magnitude 0x80000000 has no positive
  // int.
  v = int(nonNegative ? magnitude : 0u - magnitude);
  return ok;
}

bool CXBitBufferR::ReadCheckSumm(unsigned& v) {
  unsigned sum = 0;
  const int64_t whole = m_position >> 3;
  for (int64_t i = 0; i < whole; ++i) sum += NibbleSum(m_data[i]);
  // Bits of the current byte not yet consumed are masked off, matching the zeros the writer had
  // there when it summed.
  if (const int bits = int(m_position & 7)) sum += NibbleSum(uint8_t(m_data[whole] & ((1u << bits) - 1)));
  v = sum & 0x0F;
  return true;
}

int CXBitBufferR::GetSize() const { return int((m_position + 7) / 8); }

bool CXBitBufferR::IsEOF() const { return m_position >= BitLimit(); }

void CXBitBufferW::WriteBool(bool v) {
  if ((m_count & 7) == 0) {
    // On a failed append the count stays put, so the next bit tries to open the same byte again.
    if (!m_bytes.Add(uint8_t(v ? 1 : 0))) return;
  } else if (v) {
    uint8_t& last = m_bytes[m_bytes.Count() - 1];
    last = uint8_t(last | (1u << (m_count & 7)));
  }
  ++m_count;
}

void CXBitBufferW::WriteFixedUInt(unsigned v, int k) {
  for (int i = 0; i < k; ++i) WriteBool(i < 32 && ((v >> i) & 1) != 0);
}

void CXBitBufferW::WriteFloatUInt(unsigned v, int k) {
  if (k <= 0) {
    WriteBool(false);
    return;
  }
  do {
    WriteFixedUInt(v, k);
    // Shifting a 32-bit value by 32 or more is undefined, so a wide group ends the loop
    // explicitly.
    v = k >= 32 ? 0 : v >> k;
    WriteBool(v != 0);
  } while (v != 0);
}

void CXBitBufferW::WriteFloatInt(int v, int k) {
  WriteBool(v >= 0);
  WriteFloatUInt(v >= 0 ? unsigned(v) : 0u - unsigned(v), k);
}

void CXBitBufferW::WriteCheckSumm() {
  unsigned sum = 0;
  for (const uint8_t b : m_bytes) sum += NibbleSum(b);
  WriteFixedUInt(sum & 0x0F, 4);
}

void CXBitBufferW::Reset() {
  m_bytes.Clear();
  m_count = 0;
}
