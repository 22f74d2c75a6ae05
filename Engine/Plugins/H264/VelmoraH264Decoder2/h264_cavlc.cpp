// CAVLC residual decoding (contract in h264_cavlc.h). The variable-length codes are the
// standard's tables 9-5 (coeff_token), 9-7 to 9-9 (total_zeros) and 9-10 (run_before),
// given as code lengths and values and turned into two-level lookup tables at start.
#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_cavlc.h"

#include <cstring>

const uint8_t h264_tbScanZigzag[16] = {0, 4, 1, 2, 5, 8, 12, 9, 6, 3, 7, 10, 13, 14, 11, 15};
const uint8_t h264_tbScanZZ2[16] = {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};

namespace {

// coeff_token, indexed by TotalCoeff * 4 + TrailingOnes, for 0 <= nC < 2, 2 <= nC < 4,
// 4 <= nC < 8 and 8 <= nC (length 0: no such code).
const uint8_t kTokenLen[4][4 * 17] = {
    {1,  0,  0,  0,  6,  2,  0,  0,  8,  6,  3,  0,  9,  8,  7,  5,  10, 9,  8,  6,  11, 10, 9,
     7,  13, 11, 10, 8,  13, 13, 11, 9,  13, 13, 13, 10, 14, 14, 13, 11, 14, 14, 14, 13, 15, 15,
     14, 14, 15, 15, 15, 14, 16, 15, 15, 15, 16, 16, 16, 15, 16, 16, 16, 16, 16, 16, 16, 16},
    {2,  0,  0,  0,  6,  2,  0,  0,  6,  5,  3,  0,  7,  6,  6,  4,  8,  6,  6,  4,  8,  7,  7,
     5,  9,  8,  8,  6,  11, 9,  9,  6,  11, 11, 11, 7,  12, 11, 11, 9,  12, 12, 12, 11, 12, 12,
     12, 11, 13, 13, 13, 12, 13, 13, 13, 13, 13, 14, 13, 13, 14, 14, 14, 13, 14, 14, 14, 14},
    {4, 0, 0, 0, 6, 4, 0, 0, 6, 5, 4, 0, 6, 5, 5, 4, 7, 5, 5, 4, 7, 5, 5, 4,  7,  6,  6,  4,
     7, 6, 6, 4, 8, 7, 7, 5, 8, 8, 7, 6, 9, 8, 8, 7, 9, 9, 8, 8, 9, 9, 9, 8, 10, 9, 9, 9,
     10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10},
    {6, 0, 0, 0, 6, 6, 0, 0, 6, 6, 6, 0, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,
     6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,
     6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6},
};
// Codes are right-aligned and take their width from kTokenLen: entry 5 of the first table (one
// coefficient, a trailing one) has length 2 and value 1, the code 01. A value of 0 means nothing
// unless its length is non-zero.
const uint8_t kTokenBits[4][4 * 17] = {
    {1,  0,  0, 0, 5,  1,  0,  0,  7,  4,  1,  0,  7,  6,  5,  3,  7,  6,  5,  3,  7,  6,  5,
     4,  15, 6, 5, 4,  11, 14, 5,  4,  8,  10, 13, 4,  15, 14, 9,  4,  11, 10, 13, 12, 15, 14,
     9,  12, 11, 10, 13, 8,  15, 1,  9,  12, 11, 14, 13, 8,  7,  10, 9,  12, 4,  6,  5,  8},
    {3,  0,  0,  0,  11, 2,  0,  0,  7,  7,  3,  0,  7,  10, 9,  5,  7,  6,  5,  4,  4,  6,  5,
     6,  7,  6,  5,  8,  15, 6,  5,  4,  11, 14, 13, 4,  15, 10, 9,  4,  11, 14, 13, 12, 8,  10,
     9,  8,  15, 14, 13, 12, 11, 10, 9,  12, 7,  11, 6,  8,  9,  8,  10, 1,  7,  6,  5,  4},
    {15, 0,  0,  0,  15, 14, 0,  0,  11, 15, 13, 0,  8,  12, 14, 12, 15, 10, 11, 11, 11, 8,  9,
     10, 9,  14, 13, 9,  8,  10, 9,  8,  15, 14, 13, 13, 11, 14, 10, 12, 15, 10, 13, 12, 11, 14,
     9,  12, 8,  10, 13, 8,  13, 7,  9,  12, 9,  12, 11, 10, 5,  8,  7,  6,  1,  4,  3,  2},
    {3,  0,  0,  0,  0,  1,  0,  0,  4,  5,  6,  0,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18,
     19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41,
     42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63},
};
const uint8_t kChromaDcTokenLen[4 * 5] = {2, 0, 0, 0, 6, 1, 0, 0, 6, 6, 3, 0, 6, 7, 7, 6, 6, 8, 8, 7};
const uint8_t kChromaDcTokenBits[4 * 5] = {1, 0, 0, 0, 7, 1, 0, 0, 4, 6, 1, 0, 3, 3, 2, 5, 2, 3, 2, 0};

// total_zeros by TotalCoeff - 1 and total_zeros.
const uint8_t kTotalZerosLen[15][16] = {
    {1, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 9}, {3, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 6, 6, 6, 6},
    {4, 3, 3, 3, 4, 4, 3, 3, 4, 5, 5, 6, 5, 6},       {5, 3, 4, 4, 3, 3, 3, 4, 3, 4, 5, 5, 5},
    {4, 4, 4, 3, 3, 3, 3, 3, 4, 5, 4, 5},             {6, 5, 3, 3, 3, 3, 3, 3, 4, 3, 6},
    {6, 5, 3, 3, 3, 2, 3, 4, 3, 6},                   {6, 4, 5, 3, 2, 2, 3, 3, 6},
    {6, 6, 4, 2, 2, 3, 2, 5},                         {5, 5, 3, 2, 2, 2, 4},
    {4, 4, 3, 3, 1, 3},                               {4, 4, 2, 1, 3},
    {3, 3, 1, 2},                                     {2, 2, 1},
    {1, 1},
};
// Row t holds 16 - t codes; the remaining entries are zero-filled, and their zero length makes
// Vlc::Add pass over them.
const uint8_t kTotalZerosBits[15][16] = {
    {1, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 1}, {7, 6, 5, 4, 3, 5, 4, 3, 2, 3, 2, 3, 2, 1, 0},
    {5, 7, 6, 5, 4, 3, 4, 3, 2, 3, 2, 1, 1, 0},       {3, 7, 5, 4, 6, 5, 4, 3, 3, 2, 2, 1, 0},
    {5, 4, 3, 7, 6, 5, 4, 3, 2, 1, 1, 0},             {1, 1, 7, 6, 5, 4, 3, 2, 1, 1, 0},
    {1, 1, 5, 4, 3, 3, 2, 1, 1, 0},                   {1, 1, 1, 3, 3, 2, 2, 1, 0},
    {1, 0, 1, 3, 2, 1, 1, 1},                         {1, 0, 1, 3, 2, 1, 1},
    {0, 1, 1, 2, 1, 3},                               {0, 1, 1, 1, 1},
    {0, 1, 1, 1},                                     {0, 1, 1},
    {0, 1},
};
const uint8_t kChromaDcTotalZerosLen[3][4] = {{1, 2, 3, 3}, {1, 2, 2, 0}, {1, 1, 0, 0}};
const uint8_t kChromaDcTotalZerosBits[3][4] = {{1, 1, 1, 0}, {1, 1, 0, 0}, {1, 0, 0, 0}};

// run_before by min(zerosLeft, 7) - 1 and run_before.
const uint8_t kRunLen[7][16] = {
    {1, 1}, {1, 2, 2}, {2, 2, 2, 2}, {2, 2, 2, 3, 3}, {2, 2, 3, 3, 3, 3}, {2, 3, 3, 3, 3, 3, 3},
    {3, 3, 3, 3, 3, 3, 3, 4, 5, 6, 7, 8, 9, 10, 11},
};
const uint8_t kRunBits[7][16] = {
    {1, 0}, {1, 1, 0}, {3, 2, 1, 0}, {3, 2, 1, 1, 0}, {3, 2, 3, 2, 1, 0}, {3, 0, 1, 3, 2, 5, 4},
    {7, 6, 5, 4, 3, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1},
};

// A code of at most 16 bits as a two-level table: the first 8 bits index the first
// level; longer codes go through a second level of 256 entries for their next 8 bits.
// Entry: value in bits 0-7, total code length in bits 8-12 (0: no code), or a
// second-level index in bits 0-7 with bit 15 set.
struct Vlc {
  // The codes over 8 bits in one table may start with at most 24 different first bytes, as each
  // such byte takes one second-level table.
  uint16_t first[256];
  uint16_t second[24][256];
  int seconds = 0;

  void Add(int len, uint32_t code, int value) {
    if (len <= 0) return;
    if (len <= 8) {
      // Every index that begins with the code gets the entry, so one lookup finds it whatever bits
      // follow: the 3-bit code 011 fills places 96 to 127.
      const int shift = 8 - len;
      for (uint32_t i = 0; i < (1u << shift); i++) first[(code << shift) | i] = uint16_t(len << 8 | value);
      return;
    }
    // The 9-bit code 000000111 has hi 3 and lo 1, so it fills the upper half (128 to 255) of the
    // second-level table reached from first[3]. Codes that share their first byte share that
    // table.
    const uint32_t hi = code >> (len - 8);
    uint16_t& e = first[hi];
    if (!(e & 0x8000)) e = uint16_t(0x8000 | seconds++);
    uint16_t* t = second[e & 0xFF];
    const int rest = len - 8, shift = 8 - rest;
    const uint32_t lo = code & ((1u << rest) - 1);
    for (uint32_t i = 0; i < (1u << shift); i++) t[(lo << shift) | i] = uint16_t(len << 8 | value);
  }

  // Value, or -1 (no such code; nothing consumed).
  int Read(SBitReader* br) const {
    const uint32_t v = h264_brPeek(br, 16);
    uint16_t e = first[v >> 8];
    if (e & 0x8000) e = second[e & 0xFF][v & 0xFF];
    const int len = e >> 8;
    if (!len) return -1;
    h264_brSkip(br, len);
    return e & 0xFF;
  }
};

struct Tables {
  Vlc token[5];  // 4 nC ranges, chroma DC
  Vlc total_zeros[15];
  Vlc total_zeros_dc[3];
  Vlc run[7];
  Tables() {
    // Zero must be in place before the first Add: it marks an entry as no code, and Add tests bit
    // 15 of an entry to see whether a second level was already assigned.
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    for (int t = 0; t < 4; t++)
      for (int i = 0; i < 4 * 17; i++) token[t].Add(kTokenLen[t][i], kTokenBits[t][i], i);
    for (int i = 0; i < 4 * 5; i++) token[4].Add(kChromaDcTokenLen[i], kChromaDcTokenBits[i], i);
    for (int t = 0; t < 15; t++)
      for (int z = 0; z < 16; z++) total_zeros[t].Add(kTotalZerosLen[t][z], kTotalZerosBits[t][z], z);
    for (int t = 0; t < 3; t++)
      for (int z = 0; z < 4; z++) total_zeros_dc[t].Add(kChromaDcTotalZerosLen[t][z], kChromaDcTotalZerosBits[t][z], z);
    for (int t = 0; t < 7; t++)
      for (int r = 0; r < 16; r++) run[t].Add(kRunLen[t][r], kRunBits[t][r], r);
  }
};

const Tables& GetTables() {
  // Built once, at the first call; the language makes concurrent first calls wait for the finished
  // tables.
  static const Tables tables;
  return tables;
}

// nC 0..16 -> coeff_token table.
const uint8_t kTokenTableOfNc[17] = {0, 0, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3};

}  // namespace

int h264_CAVLC_DecodeCoeffs_tbl(SBitReader* brp, uint32_t flags, uint8_t* nz_cell, int16_t* block,
                                const uint8_t* row) {
  const Tables& t = GetTables();
  // Parsing runs on a copy that is written back only on success, which is how a refused block
  // leaves the caller's reader untouched.
  SBitReader br = *brp;
  const int count = int(flags >> 24);
  const int shift = int((flags >> 16) & 0xFF);
  const bool dc_mode = (flags & H264_CAVLC_DC) != 0;
  const bool chroma_dc = count == 4;

  int token;
  if (chroma_dc) {
    token = t.token[4].Read(&br);
  } else {
    // Left 3 and top 2 give nC = (3 + 2 + 1) >> 1 = 3, which selects the second coeff_token table.
    int nc;
    const bool left = (flags & H264_CAVLC_LEFT) != 0, top = (flags & H264_CAVLC_TOP) != 0;
    if (left && top)
      nc = (nz_cell[-1] + nz_cell[-8] + 1) >> 1;
    else if (left)
      nc = nz_cell[-1];
    else if (top)
      nc = nz_cell[-8];
    else
      nc = 0;
    if (nc > 16) return 0;
    token = t.token[kTokenTableOfNc[nc]].Read(&br);
  }
  if (token < 0) return -1;
  const int total = token >> 2, trailing = token & 3;
  if (total > count) return -1;
  // Stored before the levels are read, so the count stays in the cell even if a later code makes
  // the block fail.
  if (!chroma_dc) *nz_cell = uint8_t(total);
  if (total == 0) {
    *brp = br;
    return 0;
  }

  int level[16];
  // Levels arrive from the highest frequency down; a trailing one carries only its sign bit.
  for (int i = 0; i < trailing; i++) level[i] = h264_brU_1(&br) ? -1 : 1;
  int suffix_length = (total > 10 && trailing < 3) ? 1 : 0;
  for (int i = trailing; i < total; i++) {
    const uint32_t peek = h264_brPeek(&br, 16);
    if (peek == 0) return -1;  // level_prefix above 15
    const int prefix = __builtin_clz(peek) - 16;
    h264_brSkip(&br, prefix + 1);
    // With suffix length 0, prefixes 0 to 13 are the code itself, prefix 14 adds 4 bits (codes 14
    // to 29) and prefix 15 adds 12 bits starting at 30 (15 + 15). With suffix length 1, prefix 15
    // starts at 30 as well (15 << 1).
    int code = (prefix < 15 ? prefix : 15) << suffix_length;
    int suffix_size = suffix_length;
    if (prefix == 14 && suffix_length == 0) suffix_size = 4;
    if (prefix == 15) suffix_size = 12;
    if (suffix_size) code += int(h264_brU_v(&br, suffix_size));
    if (prefix == 15 && suffix_length == 0) code += 15;
    // With fewer than three trailing ones the next level cannot be 1 or -1, or it would have been
    // counted among them. Codes therefore start 2 higher: code 0 becomes 2 and stands for level 2.
    if (i == trailing && trailing < 3) code += 2;
    // Even codes are positive and odd ones negative: 0, 1, 2, 3 give 1, -1, 2, -2.
    level[i] = (code & 1) ? -((code + 1) >> 1) : (code + 2) >> 1;
    if (suffix_length == 0) suffix_length = 1;
    const int magnitude = level[i] < 0 ? -level[i] : level[i];
    // The limits are 3, 6, 12, 24 and 48 for lengths 1 to 5. As the length was just raised from 0
    // to 1, a first level of 4 takes it straight to 2.
    if (magnitude > (3 << (suffix_length - 1)) && suffix_length < 6) suffix_length++;
  }

  int zeros = 0;
  if (total < count) {
    zeros = chroma_dc ? t.total_zeros_dc[total - 1].Read(&br) : t.total_zeros[total - 1].Read(&br);
    // An AC block uses the tables of a 16-coefficient block, so one coefficient with 15 zeros can
    // be read there, but those 16 places do not fit its 15.
    if (zeros < 0 || zeros > 15 || total + zeros > count) return -1;
  }
  int run[16];
  int left_zeros = zeros;
  for (int i = 0; i < total - 1; i++) {
    int r = 0;
    if (left_zeros > 0) {
      r = t.run[(left_zeros < 7 ? left_zeros : 7) - 1].Read(&br);
      if (r < 0 || r > left_zeros) return -1;
    }
    run[i] = r;
    left_zeros -= r;
  }
  // The lowest coefficient has no run code: it takes whatever zeros are left.
  run[total - 1] = left_zeros;

  // Nothing is cleared until the whole block has been read. In DC mode the block is not cleared at
  // all, so places without a level keep what the caller put there.
  if (!dc_mode) {
    if (count == 15) {
      const int16_t keep = block[0];
      std::memset(block, 0, 16 * sizeof(int16_t));
      block[0] = keep;
    } else {
      std::memset(block, 0, 16 * sizeof(int16_t));
    }
  }
  int scan = count == 15 ? 0 : -1;
  // Levels are placed from the lowest frequency up. With count 16, three levels and runs 1, 0, 2
  // in reading order, scan goes from -1 to 2, 3 and 5, and the result is 6.
  for (int i = total - 1; i >= 0; i--) {
    scan += run[i] + 1;
    if (dc_mode) {
      if (count == 16)
        block[h264_tbScanZZ2[scan]] = int16_t(level[i]);
      else
        block[scan] = int16_t(level[i]);
    } else {
      const int p = h264_tbScanZigzag[scan];
      // Unsigned arithmetic keeps the product and shift of a negative level defined: level -2 with
      // scale 10 and shift 1 ends as -40.
      const uint32_t v = (uint32_t(level[i]) * row[p]) << shift;
      block[p] = int16_t(uint16_t(v));
    }
  }
  *brp = br;
  return scan + 1;
}
