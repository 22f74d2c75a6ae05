// MD5 (RFC 1321) for RTSP Digest authentication (RFC 2069) and the tunnel's session
// cookie. Not for anything that needs a secure hash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CMD5 {
 public:
  CMD5();
  void Update(const void* data, size_t size);
  // The digest; the object starts over afterwards.
  void Final(uint8_t digest[16]);
  // The digest as 32 lower-case hexadecimal digits.
  static std::string Hex(const void* data, size_t size);

 private:
  void Block(const uint8_t* block);
  uint32_t m_state[4];
  uint64_t m_length = 0;  // bytes
  uint8_t m_buffer[64];
  size_t m_buffered = 0;
};
