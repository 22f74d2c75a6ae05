/*
 * Turns a list of prefix-free codes into one flat array that holds the root table and, behind it,
 * the sub-tables. Fill handles one level and calls itself for each entry that longer codes pass
 * through, scanning the full list again for codes under that prefix. Any clash between codes fails
 * the whole build and leaves the table empty.
 */
#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cVlcTable.h"

#include <cstring>

namespace {
constexpr int kMaxSubBits = 8;

bool HasPrefix(const SMp4cVlcCode& c, uint32_t prefix, int prefixLength) {
  // Codes no longer than the prefix were settled on an earlier level. The test for an empty prefix
  // below avoids shifting a 32-bit code by 32.
  if (c.length <= prefixLength) return false;
  return prefixLength == 0 || (c.code >> (c.length - prefixLength)) == prefix;
}
}  // namespace

bool mp4c_VlcTable::Fill(const SMp4cVlcCode* codes, int count, uint32_t prefix, int prefixLength,
                         size_t at, int bits) {
  // Codes that end within this level fill their whole span of entries; longer ones mark
  // the entry their next `bits` bits select as a sub-table, made after this level.
  std::vector<int> deeper(size_t(1) << bits, 0);
  for (int i = 0; i < count; ++i) {
    const SMp4cVlcCode& c = codes[i];
    if (!HasPrefix(c, prefix, prefixLength)) continue;
    int rest = c.length - prefixLength;
    uint32_t suffix = rest >= 32 ? c.code : c.code & ((uint32_t(1) << rest) - 1);
    if (rest <= bits) {
      // In a 4-bit level the code 01 fills entries 4 to 7, so the lookup finds it whatever the two
      // bits after it are.
      size_t first = size_t(suffix) << (bits - rest), span = size_t(1) << (bits - rest);
      for (size_t k = first; k < first + span; ++k) {
        Entry& e = m_entries[at + k];
        // Checking deeper as well catches a clash when the longer code came first in the list.
        if (e.kind != kInvalid || deeper[k]) return false;  // not prefix-free
        e.kind = kLeaf;
        e.bits = uint8_t(rest);
        e.value = c.value;
      }
    } else {
      // In a 4-bit level the code 000101 selects entry 1 and leaves 2 bits; the longest remainder
      // decides the sub-table's size.
      size_t k = suffix >> (rest - bits);
      if (m_entries[at + k].kind != kInvalid) return false;
      if (rest - bits > deeper[k]) deeper[k] = rest - bits;
    }
  }
  for (size_t k = 0; k < deeper.size(); ++k) {
    if (!deeper[k]) continue;
    // A remainder of 12 bits takes a sub-table of 8 bits and below it one of 4.
    int sub = deeper[k] < kMaxSubBits ? deeper[k] : kMaxSubBits;
    size_t subAt = m_entries.size();
    // Growing the array may move it, so sub-tables are referred to by index and no entry reference
    // is held across this.
    m_entries.resize(subAt + (size_t(1) << sub));
    m_entries[at + k].kind = kSub;
    m_entries[at + k].bits = uint8_t(sub);
    m_entries[at + k].value = int32_t(subAt);
    if (!Fill(codes, count, (prefix << bits) | uint32_t(k), prefixLength + bits, subAt, sub)) return false;
  }
  return true;
}

bool mp4c_VlcTable::Build(const SMp4cVlcCode* codes, int count, int rootBits) {
  m_entries.clear();
  m_rootBits = 0;
  if (rootBits < 1 || rootBits > 16) return false;
  for (int i = 0; i < count; ++i)
    if (codes[i].length < 1 || codes[i].length > 32) return false;
  m_entries.resize(size_t(1) << rootBits);
  m_rootBits = rootBits;
  if (!Fill(codes, count, 0, 0, 0, rootBits)) {
    m_entries.clear();
    m_rootBits = 0;
    return false;
  }
  return true;
}

bool mp4c_RunLevelTable::Build(const SMp4cVlcCode* codes, int count, int rootBits) {
  std::memset(maxLevel, 0, sizeof(maxLevel));
  std::memset(maxRun, 0, sizeof(maxRun));
  for (int i = 0; i < count; ++i) {
    int v = codes[i].value;
    // The escape value would otherwise unpack as level 255, run 63, last 1 and spoil the limits.
    if (v == kMp4cVlcEscape) continue;
    int last = Last(v), run = Run(v), level = Level(v);
    if (level > maxLevel[last][run]) maxLevel[last][run] = uint8_t(level);
    // The level is tested because maxRun has only 128 columns, while a level can reach 255.
    if (level < 128 && run > maxRun[last][level]) maxRun[last][level] = uint8_t(run);
  }
  return vlc.Build(codes, count, rootBits);
}
