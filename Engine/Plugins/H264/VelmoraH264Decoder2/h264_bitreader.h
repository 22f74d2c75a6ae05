// SBitReader: the one bit reader of the H.264 decoder core, used by the parameter-set,
// slice-header and SEI parsers and by the slice-data (macroblock and CAVLC) parser.
//
// A 32-bit cache holds the next bits, most significant bit first; it is refilled 16 bits
// at a time whenever bit_count becomes non-negative (cached bits = 16 - bit_count).
// Bytes at or beyond `end` read as zero, so a corrupt unit can never make the reader
// leave its payload, however far a parse runs on.
//
// Reads (descriptors of the H.264 syntax): u(1), u(n) for n in 1..16, ue(v), se(v),
// te(v). Exp-Golomb codes of up to 31 leading zeros are decoded exactly; a longer run of
// zeros gives H264_UE_INVALID (never a valid value for any syntax element). Codes of at
// most 7 bits come from the 128-entry table h264_tbUE7 (length in the high nibble, value
// in the low nibble; 0 for prefixes of longer codes).
//
// Plain data, no lock; one reader per decoder.
#pragma once

#include <cstdint>

struct SBitReader {
  const uint8_t* start;  // first payload byte
  const uint8_t* cur;    // next unread byte pair
  const uint8_t* end;    // bytes from here on read as zero
  uint32_t bit_buf;      // cache, next bit at bit 31
  int32_t bit_count;     // -16 after a refill; cached bits = 16 - bit_count
  int32_t end_bit;       // bits up to and including the rbsp_stop_one_bit
};

constexpr uint32_t H264_UE_INVALID = 0xFFFFFFFFu;

extern const uint8_t h264_tbUE7[128];

// Starts reading `bits` bits of data (a whole number of bytes: bits / 8 bytes are
// payload; the last one holds the stop bit). end_bit = bits minus the zero bits below
// the lowest set bit of the last byte (8 when that byte is 0).
void h264_brInit(SBitReader* br, const uint8_t* data, int bits);

// Bits read since h264_brInit.
static inline int h264_brBitsRead(const SBitReader* br) {
  return int((br->cur - br->start) * 8) - (16 - br->bit_count);
}

static inline void h264_brRefill(SBitReader* br) {
  if (br->bit_count >= 0) {
    uint32_t two = 0;
    if (br->cur + 1 < br->end)
      two = uint32_t(br->cur[0]) << 8 | br->cur[1];
    else if (br->cur < br->end)
      two = uint32_t(br->cur[0]) << 8;
    br->bit_buf |= two << br->bit_count;
    br->cur += 2;
    br->bit_count -= 16;
  }
}

static inline void h264_brSkip(SBitReader* br, int n) {  // n in 0..16
  br->bit_buf <<= n;
  br->bit_count += n;
  h264_brRefill(br);
}

static inline uint32_t h264_brPeek(const SBitReader* br, int n) {  // n in 1..16
  return br->bit_buf >> (32 - n);
}

static inline uint32_t h264_brU_1(SBitReader* br) {
  const uint32_t v = br->bit_buf >> 31;
  h264_brSkip(br, 1);
  return v;
}

static inline uint32_t h264_brU_v(SBitReader* br, int n) {  // n in 1..16
  const uint32_t v = br->bit_buf >> (32 - n);
  h264_brSkip(br, n);
  return v;
}

// u(n) for n in 1..32.
uint32_t h264_brU_long(SBitReader* br, int n);

uint32_t h264_brUE_v(SBitReader* br);
// The same code; kept as its own entry for callers expecting long codes.
uint32_t h264_brUE_vl(SBitReader* br);
int32_t h264_brSE_v(SBitReader* br);
int32_t h264_brSE_mv(SBitReader* br);
// te(v): one inverted bit when range_is_one, else ue(v).
uint32_t h264_brTE_v(SBitReader* br, int range_is_one);

// Payload bits left before the rbsp_stop_one_bit (> 0 while data remain).
int h264_more_rbsp_data_headers(const SBitReader* br);
// 1 while the read position lies before the rbsp_stop_one_bit.
int h264_more_rbsp_data(const SBitReader* br);

// Index of the last non-zero byte of an n-byte unit (0 when all are zero).
int h264_rbsp_to_sodb(const uint8_t* buffer, int n);
