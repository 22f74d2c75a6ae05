// Helpers of the H.264 tests: hex text to bytes, a bit writer for hand-made parameter
// sets, and the rows of the SPS oracle table (tests/data/h264/sps_table.txt, made by
// tools/h264/make_sps_table.py from libx264 streams and ffmpeg's trace_headers).
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TableRows.h"

namespace velmora::test {

inline std::vector<uint8_t> Hex(const std::string& text) {
  std::vector<uint8_t> out;
  int high = -1;
  for (char c : text) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else continue;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(uint8_t(high << 4 | v));
      high = -1;
    }
  }
  return out;
}

// Writes fields most significant bit first; Rbsp() adds the stop bit and pads.
class BitWriter {
 public:
  void U(int n, uint64_t v) {
    for (int i = n - 1; i >= 0; --i) m_bits.push_back(int((v >> i) & 1));
  }
  void Ue(uint64_t v) {
    ++v;
    int n = 0;
    while ((v >> n) > 1) ++n;
    U(n, 0);
    U(n + 1, v);
  }
  void Se(int64_t v) { Ue(v > 0 ? uint64_t(2 * v - 1) : uint64_t(-2 * v)); }
  std::vector<uint8_t> Rbsp(bool stopBit = true) const {
    std::vector<int> bits = m_bits;
    if (stopBit) bits.push_back(1);
    while (bits.size() % 8) bits.push_back(0);
    std::vector<uint8_t> out;
    for (size_t i = 0; i < bits.size(); i += 8) {
      int b = 0;
      for (int k = 0; k < 8; ++k) b = b << 1 | bits[i + k];
      out.push_back(uint8_t(b));
    }
    return out;
  }

 private:
  std::vector<int> m_bits;
};

struct SpsRow {
  std::string name;
  std::vector<uint8_t> sps;  // as sent (emulation prevention included)
  int width = 0;
  int height = 0;
  std::vector<std::pair<std::string, int64_t>> fields;  // trace_headers' names and values
};

inline std::vector<SpsRow> ReadSpsTable() {
  std::vector<SpsRow> rows;
  for (const std::string& line : ReadTableRows("h264/sps_table.txt")) {
    std::vector<std::string> parts;
    std::stringstream ss(line);
    std::string part;
    while (std::getline(ss, part, '|')) parts.push_back(part);
    if (parts.size() != 5) continue;
    SpsRow row;
    row.name = parts[0];
    row.sps = Hex(parts[1]);
    row.width = std::stoi(parts[2]);
    row.height = std::stoi(parts[3]);
    std::stringstream fs(parts[4]);
    while (std::getline(fs, part, ',')) {
      const size_t eq = part.find('=');
      row.fields.emplace_back(part.substr(0, eq), std::stoll(part.substr(eq + 1)));
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace velmora::test
