// mp4c_VlcTable: the lookup engine for variable-length codes, and mp4c_RunLevelTable,
// a coefficient code table with its escape limits.
//
// A table is built once from a list of prefix-free codes (code, length, value) into a
// multi-level lookup: the first level looks at `rootBits` bits, and a longer code leads
// through sub-tables of up to 8 bits each, so one lookup peeks at most 25 bits at a time
// and consumes exactly the code's length. Bit patterns that start no code decode as
// kMp4cVlcInvalid and consume nothing. Tables are immutable after Build and may be read
// from any thread; building allocates, decoding never does.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cBitStream.h"

// One code of a table: the code's bits right-aligned in `code`, its length (1 to 32) and
// the value it decodes to (0 to 32767).
struct SMp4cVlcCode {
  uint32_t code;
  uint8_t length;
  int16_t value;
};

constexpr int kMp4cVlcInvalid = -1;
// The value of the escape code in run/level tables.
constexpr int kMp4cVlcEscape = 0x7FFF;

class mp4c_VlcTable {
 public:
  // Builds the lookup; false when the codes are not prefix-free or a length is outside
  // 1..32 (the table is then empty and decodes everything as invalid).
  bool Build(const SMp4cVlcCode* codes, int count, int rootBits);

  // Decodes one code: its value, or kMp4cVlcInvalid with nothing consumed.
  int Decode(mp4c_BitStream& bs) const {
    if (m_entries.empty()) return kMp4cVlcInvalid;
    int bits = m_rootBits;
    Entry e = m_entries[bs.ShowBits(bits)];
    int64_t start = -1;
    while (e.kind == kSub) {
      if (start < 0) start = bs.BitPosition();
      bs.SkipBits(bits);
      bits = e.bits;
      e = m_entries[e.value + bs.ShowBits(bits)];
    }
    if (e.kind == kInvalid) {
      if (start >= 0) bs.SeekToBit(start);
      return kMp4cVlcInvalid;
    }
    bs.SkipBits(e.bits);
    return e.value;
  }

  int RootBits() const { return m_rootBits; }

 private:
  enum : uint8_t { kInvalid = 0, kLeaf = 1, kSub = 2 };
  struct Entry {
    int32_t value = 0;  // the code's value, or a sub-table's first entry
    uint8_t bits = 0;   // leaf: bits consumed at this level; sub-table: its index bits
    uint8_t kind = kInvalid;
  };
  bool Fill(const SMp4cVlcCode* codes, int count, uint32_t prefix, int prefixLength, size_t at, int bits);

  std::vector<Entry> m_entries;
  int m_rootBits = 0;
};

// A run/level/last coefficient table: its codes decode to
// level | run << 8 | last << 14, or kMp4cVlcEscape.
struct mp4c_RunLevelTable {
  mp4c_VlcTable vlc;
  uint8_t maxLevel[2][64];  // by last and run: the largest level with a regular code (0: none)
  uint8_t maxRun[2][128];   // by last and level: the largest run with a regular code (0: none)

  bool Build(const SMp4cVlcCode* codes, int count, int rootBits);
  static int Level(int v) { return v & 0xFF; }
  static int Run(int v) { return (v >> 8) & 0x3F; }
  static int Last(int v) { return (v >> 14) & 1; }
  int MaxRun(int last, int level) const { return maxRun[last][level < 127 ? level : 127]; }
  int MaxLevel(int last, int run) const { return maxLevel[last][run & 63]; }
};
