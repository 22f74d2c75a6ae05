// A bit writer for crafting H.264 syntax in tests: u(n), ue(v), se(v), the stop bit,
// and emulation prevention when the RBSP is wrapped into a NAL unit.
#pragma once

#include <cstdint>
#include <vector>

namespace h264test {

class BitWriter {
 public:
  void u(int n, uint64_t v) {
    for (int i = n - 1; i >= 0; i--) bit(int((v >> i) & 1));
  }
  void ue(uint64_t v) {
    const uint64_t x = v + 1;
    int len = 0;
    while ((x >> len) > 1) len++;
    u(len, 0);
    u(len + 1, x);
  }
  void se(int64_t v) { ue(v > 0 ? uint64_t(2 * v - 1) : uint64_t(-2 * v)); }
  void bit(int b) {
    if (bits_ % 8 == 0) bytes_.push_back(0);
    if (b) bytes_.back() |= uint8_t(0x80 >> (bits_ % 8));
    bits_++;
  }
  // rbsp_trailing_bits: the stop bit, then zeros to the byte boundary.
  void trailing() {
    bit(1);
    while (bits_ % 8) bit(0);
  }
  void align_zero() {
    while (bits_ % 8) bit(0);
  }
  int bits() const { return bits_; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  int bits_ = 0;
};

// NAL header byte + RBSP with emulation-prevention bytes inserted.
inline std::vector<uint8_t> Nal(int ref_idc, int type, const std::vector<uint8_t>& rbsp) {
  std::vector<uint8_t> out{uint8_t(ref_idc << 5 | type)};
  int zeros = 0;
  for (uint8_t b : rbsp) {
    if (zeros >= 2 && b <= 3) {
      out.push_back(3);
      zeros = 0;
    }
    out.push_back(b);
    zeros = b ? 0 : zeros + 1;
  }
  return out;
}

inline std::vector<uint8_t> AnnexB(const std::vector<std::vector<uint8_t>>& units, bool four = true) {
  std::vector<uint8_t> out;
  for (const auto& u : units) {
    if (four) out.push_back(0);
    out.insert(out.end(), {0, 0, 1});
    out.insert(out.end(), u.begin(), u.end());
  }
  return out;
}

inline std::vector<uint8_t> LengthPrefixed(const std::vector<std::vector<uint8_t>>& units) {
  std::vector<uint8_t> out;
  for (const auto& u : units) {
    const uint32_t n = uint32_t(u.size());
    out.insert(out.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
    out.insert(out.end(), u.begin(), u.end());
  }
  return out;
}

}  // namespace h264test
