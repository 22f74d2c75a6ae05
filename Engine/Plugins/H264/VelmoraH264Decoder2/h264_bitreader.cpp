// The bit reader of the H.264 decoder core (contract in h264_bitreader.h).
#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_bitreader.h"

// Top 7 bits -> (code length << 4) | value for Exp-Golomb codes of at most 7 bits.
static constexpr uint8_t MakeUE7(int i) {
  int zeros = 0;
  while (zeros < 7 && !(i & (0x40 >> zeros))) zeros++;
  // A prefix of four or more zeros needs at least 9 bits. 0 cannot be a real entry, because real
  // ones carry a length of at least 1.
  if (zeros > 3) return 0;
  const int len = 2 * zeros + 1;
  // For i = 20 (binary 0010100) zeros is 2, len is 5 and info is 1, so the entry is 0x54: five
  // bits, value 4.
  const int info = (i >> (7 - len)) & ((1 << zeros) - 1);
  return uint8_t(len << 4 | ((1 << zeros) - 1 + info));
}

struct UE7Table {
  uint8_t v[128];
  constexpr UE7Table() : v() {
    for (int i = 0; i < 128; i++) v[i] = MakeUE7(i);
  }
};
static constexpr UE7Table kUE7;
const uint8_t h264_tbUE7[128] = {
#define R(i) kUE7.v[i], kUE7.v[i + 1], kUE7.v[i + 2], kUE7.v[i + 3], kUE7.v[i + 4], kUE7.v[i + 5], kUE7.v[i + 6], kUE7.v[i + 7]
    R(0),  R(8),  R(16), R(24), R(32), R(40),  R(48),  R(56),
    R(64), R(72), R(80), R(88), R(96), R(104), R(112), R(120)
#undef R
};

void h264_brInit(SBitReader* br, const uint8_t* data, int bits) {
  if (bits < 0) bits = 0;
  const int bytes = bits / 8;
  br->start = data;
  br->end = data + bytes;
  uint32_t cache = 0;
  for (int i = 0; i < 4; i++) cache = cache << 8 | (i < bytes ? data[i] : 0u);
  br->bit_buf = cache;
  br->cur = data + 4;
  br->bit_count = -16;
  int end_bit = bytes * 8;
  if (bytes > 0) {
    const uint8_t last = data[bytes - 1];
    int trailing = 8;
    if (last) {
      trailing = 0;
      while (!(last & (1 << trailing))) trailing++;
    }
    end_bit -= trailing;
  }
  br->end_bit = end_bit;
}

uint32_t h264_brU_long(SBitReader* br, int n) {
  if (n <= 16) return h264_brU_v(br, n);
  // The high part is read in its own statement, since the operands of | have no fixed evaluation
  // order.
  const uint32_t hi = h264_brU_v(br, n - 16);
  return hi << 16 | h264_brU_v(br, 16);
}

uint32_t h264_brUE_v(SBitReader* br) {
  const uint8_t e = h264_tbUE7[br->bit_buf >> 25];
  if (e) {
    h264_brSkip(br, e >> 4);
    return e & 15;
  }
  // Four or more leading zeros: count them (the cache holds at least 17 bits).
  int zeros = 0;
  while (zeros < 32) {
    if (br->bit_buf == 0) {
      const int avail = 16 - br->bit_count;  // all cached bits are zero
      zeros += avail > 16 ? 16 : avail;
      h264_brSkip(br, avail > 16 ? 16 : avail);
      continue;
    }
    const int z = __builtin_clz(br->bit_buf);
    zeros += z;
    // z may exceed 16 here, yet one refill is enough: the set bit lies among the cached bits, so
    // bit_count is at most 15 after the shift.
    h264_brSkip(br, z);
    break;
  }
  // With 31 zeros the largest value is 2^32 - 2, so no decoded code can equal H264_UE_INVALID;
  // from 32 on the shift below would be undefined.
  if (zeros > 31) return H264_UE_INVALID;
  h264_brSkip(br, 1);  // the 1 ending the prefix
  const uint32_t info = zeros ? h264_brU_long(br, zeros) : 0;
  return (uint32_t(1) << zeros) - 1 + info;
}

uint32_t h264_brUE_vl(SBitReader* br) { return h264_brUE_v(br); }

int32_t h264_brSE_v(SBitReader* br) {
  const uint32_t k = h264_brUE_v(br);
  if (k == H264_UE_INVALID) return 0;
  // Odd k maps to positive values and even k to negative ones: 1, 2, 3, 4 give 1, -1, 2, -2.
  return (k & 1) ? int32_t((k + 1) / 2) : -int32_t(k / 2);
}

int32_t h264_brSE_mv(SBitReader* br) { return h264_brSE_v(br); }

uint32_t h264_brTE_v(SBitReader* br, int range_is_one) {
  if (range_is_one) return 1 - h264_brU_1(br);
  return h264_brUE_v(br);
}

// end_bit counts the stop bit, hence the -1; the result turns negative once a parse has run past
// that bit.
int h264_more_rbsp_data_headers(const SBitReader* br) { return br->end_bit - h264_brBitsRead(br) - 1; }

int h264_more_rbsp_data(const SBitReader* br) { return h264_more_rbsp_data_headers(br) > 0 ? 1 : 0; }

int h264_rbsp_to_sodb(const uint8_t* buffer, int n) {
  for (int i = n - 1; i > 0; i--)
    if (buffer[i]) return i;
  return 0;
}
