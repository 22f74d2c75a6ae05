#include "Engine/Plugins/RTSPStreaming/RTSPLib/MD5.h"

#include <cmath>
#include <algorithm>
#include <cstring>

namespace {

// K[i] = floor(|sin(i + 1)| * 2^32), as RFC 1321 defines the table.
struct SSineTable {
  uint32_t k[64];
  SSineTable() {
    for (int i = 0; i < 64; ++i) k[i] = uint32_t(std::floor(std::fabs(std::sin(double(i + 1))) * 4294967296.0));
  }
};
const SSineTable kSine;

constexpr int kShifts[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                             5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                             4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                             6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

uint32_t Rotate(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

}  // namespace

CMD5::CMD5() {
  m_state[0] = 0x67452301u;
  m_state[1] = 0xefcdab89u;
  m_state[2] = 0x98badcfeu;
  m_state[3] = 0x10325476u;
}

void CMD5::Block(const uint8_t* block) {
  uint32_t m[16];
  for (int i = 0; i < 16; ++i)
    m[i] = uint32_t(block[4 * i]) | uint32_t(block[4 * i + 1]) << 8 | uint32_t(block[4 * i + 2]) << 16 |
           uint32_t(block[4 * i + 3]) << 24;
  uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    const uint32_t rotated = Rotate(a + f + kSine.k[i] + m[g], kShifts[i]);
    a = d;
    d = c;
    c = b;
    b = b + rotated;
  }
  m_state[0] += a;
  m_state[1] += b;
  m_state[2] += c;
  m_state[3] += d;
}

void CMD5::Update(const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  m_length += size;
  while (size > 0) {
    const size_t n = std::min(size, sizeof(m_buffer) - m_buffered);
    std::memcpy(m_buffer + m_buffered, p, n);
    m_buffered += n;
    p += n;
    size -= n;
    if (m_buffered == sizeof(m_buffer)) {
      Block(m_buffer);
      m_buffered = 0;
    }
  }
}

void CMD5::Final(uint8_t digest[16]) {
  const uint64_t bits = m_length * 8;
  const uint8_t one = 0x80, zero = 0;
  Update(&one, 1);
  while (m_buffered != 56) Update(&zero, 1);
  uint8_t length[8];
  for (int i = 0; i < 8; ++i) length[i] = uint8_t(bits >> (8 * i));
  Update(length, 8);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) digest[4 * i + j] = uint8_t(m_state[i] >> (8 * j));
  *this = CMD5();
}

std::string CMD5::Hex(const void* data, size_t size) {
  CMD5 md5;
  md5.Update(data, size);
  uint8_t digest[16];
  md5.Final(digest);
  static const char kDigits[] = "0123456789abcdef";
  std::string out(32, '0');
  for (int i = 0; i < 16; ++i) {
    out[size_t(2 * i)] = kDigits[digest[i] >> 4];
    out[size_t(2 * i + 1)] = kDigits[digest[i] & 15];
  }
  return out;
}
