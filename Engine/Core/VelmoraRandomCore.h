// The engine's small pseudo-random generator: a 32-bit linear congruential generator
// (state = state x 214013 + 2531011) giving 15-bit numbers. It is predictable by design
// and serves only multipart boundaries; nothing secret may ever be drawn from it
// (tokens, nonces and keys come from getrandom).
//
// Not synchronised: the engine object that owns one holds its mutex around every step.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

class CRandomLCG {
 public:
  // The 62 letters and digits in keyboard order: 1..9, 0, QWERTYUIOP, ASDFGHJKL,
  // ZXCVBNM, then the same letters in lower case.
  static constexpr std::u16string_view kAlphabet =
      u"1234567890QWERTYUIOPASDFGHJKLZXCVBNMqwertyuiopasdfghjklzxcvbnm";

  void Seed(uint32_t state) { m_state = state; }
  uint32_t State() const { return m_state; }
  // 0..32767.
  int Rand() {
    m_state = m_state * 214013u + 2531011u;
    return static_cast<int>((m_state >> 16) & 0x7FFF);
  }
  // 0..n-1 (0 for n <= 0).
  int RandInt(int n);
  // Rand() / 32767: 0.0 to 1.0, both ends included.
  float RandFloat() { return static_cast<float>(Rand() / 32767.0); }
  // count characters, each alphabet[RandInt(alphabet length)]; kAlphabet when empty.
  std::u16string RandString(int count, std::u16string_view alphabet);

 private:
  uint32_t m_state = 0;
};

}  // namespace velmora
