#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cIdct.h"

namespace {

constexpr int W1 = 2841;  // 2048 * sqrt(2) * cos(1 * pi / 16)
constexpr int W2 = 2676;  // 2048 * sqrt(2) * cos(2 * pi / 16)
constexpr int W3 = 2408;  // 2048 * sqrt(2) * cos(3 * pi / 16)
constexpr int W5 = 1609;  // 2048 * sqrt(2) * cos(5 * pi / 16)
constexpr int W6 = 1108;  // 2048 * sqrt(2) * cos(6 * pi / 16)
constexpr int W7 = 565;   // 2048 * sqrt(2) * cos(7 * pi / 16)

// The passes compute in 64 bits: a block of arbitrary (saturated) coefficients from a
// damaged stream can take 32-bit sums past their range, and every outcome must be defined.
using Acc = int64_t;

// First pass, one column (inputs x0..x7 at stride 8): products unrounded, outputs >> 8.
void Column(int* b) {
  Acc x0 = b[0], x1 = b[32], x2 = b[48], x3 = b[16], x4 = b[8], x5 = b[56], x6 = b[40], x7 = b[24];
  if (!(x1 | x2 | x3 | x4 | x5 | x6 | x7)) {
    if (x0) {
      int v = int(x0 * 8);
      for (int i = 0; i < 64; i += 8) b[i] = v;
    }
    return;
  }
  if (!(x1 | x2 | x3 | x5 | x6 | x7)) {  // only x0 and the first odd input
    static const int kW[8] = {W1, W3, W5, W7, -W7, -W5, -W3, -W1};
    Acc base = x0 * 2048 + 128;
    for (int i = 0; i < 8; ++i) b[8 * i] = int((base + x4 * kW[i]) >> 8);
    return;
  }
  x1 *= 2048;
  x0 = x0 * 2048 + 128;
  Acc x8;
  if (!(x4 | x5 | x6 | x7)) {  // even part alone
    x8 = x0 + x1;
    x0 -= x1;
    x1 = W6 * (x3 + x2);
    x2 = x1 - (W2 + W6) * x2;
    x3 = x1 + (W2 - W6) * x3;
    b[0] = int((x8 + x3) >> 8);
    b[8] = int((x0 + x2) >> 8);
    b[16] = int((x0 - x2) >> 8);
    b[24] = int((x8 - x3) >> 8);
    b[32] = int((x8 - x3) >> 8);
    b[40] = int((x0 - x2) >> 8);
    b[48] = int((x0 + x2) >> 8);
    b[56] = int((x8 + x3) >> 8);
    return;
  }
  x8 = W7 * (x4 + x5);
  x4 = x8 + (W1 - W7) * x4;
  x5 = x8 - (W1 + W7) * x5;
  x8 = W3 * (x6 + x7);
  x6 = x8 - (W3 - W5) * x6;
  x7 = x8 - (W3 + W5) * x7;

  x8 = x0 + x1;
  x0 -= x1;
  x1 = W6 * (x3 + x2);
  x2 = x1 - (W2 + W6) * x2;
  x3 = x1 + (W2 - W6) * x3;
  x1 = x4 + x6;
  x4 -= x6;
  x6 = x5 + x7;
  x5 -= x7;

  x7 = x8 + x3;
  x8 -= x3;
  x3 = x0 + x2;
  x0 -= x2;
  x2 = (181 * (x4 + x5) + 128) >> 8;
  x4 = (181 * (x4 - x5) + 128) >> 8;

  b[0] = int((x7 + x1) >> 8);
  b[8] = int((x3 + x2) >> 8);
  b[16] = int((x0 + x4) >> 8);
  b[24] = int((x8 + x6) >> 8);
  b[32] = int((x8 - x6) >> 8);
  b[40] = int((x0 - x4) >> 8);
  b[48] = int((x3 - x2) >> 8);
  b[56] = int((x7 - x1) >> 8);
}

// A row output as int; only damaged input comes near the limits.
inline int Narrow(Acc v) { return int(v < -(Acc(1) << 30) ? -(Acc(1) << 30) : v > (Acc(1) << 30) ? (Acc(1) << 30) : v); }

// Second pass, one row: product terms rounded as (p + 4) >> 3, outputs >> 14. With
// kHalf only inputs 0 to 3 can be non-zero.
template <bool kHalf>
void Row(const int* r, int* out) {
  Acc x0 = r[0], x4 = r[1], x3 = r[2], x7 = r[3];
  Acc x1 = kHalf ? 0 : r[4], x6 = kHalf ? 0 : r[5], x2 = kHalf ? 0 : r[6], x5 = kHalf ? 0 : r[7];
  if (!(x1 | x2 | x3 | x4 | x5 | x6 | x7)) {
    int v = int((x0 + 32) >> 6);
    for (int i = 0; i < 8; ++i) out[i] = v;
    return;
  }
  x1 *= 256;
  x0 = x0 * 256 + 8192;
  Acc x8 = W7 * (x4 + x5) + 4;
  x4 = (x8 + (W1 - W7) * x4) >> 3;
  x5 = (x8 - (W1 + W7) * x5) >> 3;
  x8 = W3 * (x6 + x7) + 4;
  x6 = (x8 - (W3 - W5) * x6) >> 3;
  x7 = (x8 - (W3 + W5) * x7) >> 3;

  x8 = x0 + x1;
  x0 -= x1;
  x1 = W6 * (x3 + x2) + 4;
  x2 = (x1 - (W2 + W6) * x2) >> 3;
  x3 = (x1 + (W2 - W6) * x3) >> 3;
  x1 = x4 + x6;
  x4 -= x6;
  x6 = x5 + x7;
  x5 -= x7;

  x7 = x8 + x3;
  x8 -= x3;
  x3 = x0 + x2;
  x0 -= x2;
  x2 = (181 * (x4 + x5) + 128) >> 8;
  x4 = (181 * (x4 - x5) + 128) >> 8;

  out[0] = Narrow((x7 + x1) >> 14);
  out[1] = Narrow((x3 + x2) >> 14);
  out[2] = Narrow((x0 + x4) >> 14);
  out[3] = Narrow((x8 + x6) >> 14);
  out[4] = Narrow((x8 - x6) >> 14);
  out[5] = Narrow((x0 - x4) >> 14);
  out[6] = Narrow((x3 - x2) >> 14);
  out[7] = Narrow((x7 - x1) >> 14);
}

inline uint8_t Saturate(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

template <bool kHalf>
void Transform(const int16_t* block, int* out) {
  int t[64];
  for (int i = 0; i < 64; ++i) t[i] = block[i];
  for (int c = 0; c < (kHalf ? 4 : 8); ++c) Column(t + c);
  for (int y = 0; y < 8; ++y) Row<kHalf>(t + 8 * y, out + 8 * y);
}

template <bool kHalf>
void Put(int16_t* block, uint8_t* dst, int stride, const uint8_t* prediction) {
  int r[64];
  Transform<kHalf>(block, r);
  for (int y = 0; y < 8; ++y, dst += stride) {
    const int* row = r + 8 * y;
    if (prediction) {
      const uint8_t* p = prediction + 8 * y;
      for (int x = 0; x < 8; ++x) dst[x] = Saturate(p[x] + row[x]);
    } else {
      for (int x = 0; x < 8; ++x) dst[x] = Saturate(row[x]);
    }
  }
}

}  // namespace

void mp4c_IdctTransform(int16_t block[64], int columns) {
  int r[64];
  if (columns <= 4)
    Transform<true>(block, r);
  else
    Transform<false>(block, r);
  for (int i = 0; i < 64; ++i) block[i] = int16_t(r[i] < -32768 ? -32768 : r[i] > 32767 ? 32767 : r[i]);
}

void mp4c_IdctPut8x8(int16_t block[64], uint8_t* dst, int stride, const uint8_t* prediction) {
  Put<false>(block, dst, stride, prediction);
}

void mp4c_IdctPut4x8(int16_t block[64], uint8_t* dst, int stride, const uint8_t* prediction) {
  Put<true>(block, dst, stride, prediction);
}
