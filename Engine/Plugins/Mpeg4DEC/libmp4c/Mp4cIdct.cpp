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

// The factorisation for one line, after the caller has scaled the two first even
// inputs (x0 with its rounding term, x1 = input 4): x2 = input 6, x3 = input 2, x4 =
// input 1, x5 = input 7, x6 = input 5, x7 = input 3. In the first pass the products
// are not rounded; in the second each product term is rounded as (p + 4) >> 3. The
// eight outputs, in order, before the pass's final shift.
template <bool kFirstPass>
void Butterfly(Acc x0, Acc x1, Acc x2, Acc x3, Acc x4, Acc x5, Acc x6, Acc x7, Acc out[8]) {
  auto term = [](Acc p) { return kFirstPass ? p : (p + 4) >> 3; };
  Acc t = W7 * (x4 + x5);
  Acc a4 = term(t + (W1 - W7) * x4), a5 = term(t - (W1 + W7) * x5);
  t = W3 * (x6 + x7);
  Acc a6 = term(t - (W3 - W5) * x6), a7 = term(t - (W3 + W5) * x7);

  Acc x8 = x0 + x1;
  x0 -= x1;
  t = W6 * (x3 + x2);
  Acc a2 = term(t - (W2 + W6) * x2), a3 = term(t + (W2 - W6) * x3);
  Acc odd1 = a4 + a6, odd4 = a4 - a6, odd6 = a5 + a7, odd5 = a5 - a7;

  Acc e7 = x8 + a3, e8 = x8 - a3, e3 = x0 + a2, e0 = x0 - a2;
  Acc r2 = (181 * (odd4 + odd5) + 128) >> 8;
  Acc r4 = (181 * (odd4 - odd5) + 128) >> 8;

  out[0] = e7 + odd1;
  out[1] = e3 + r2;
  out[2] = e0 + r4;
  out[3] = e8 + odd6;
  out[4] = e8 - odd6;
  out[5] = e0 - r4;
  out[6] = e3 - r2;
  out[7] = e7 - odd1;
}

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
  Acc out[8];
  Butterfly<true>(x0, x1, x2, x3, x4, x5, x6, x7, out);
  for (int i = 0; i < 8; ++i) b[8 * i] = int(out[i] >> 8);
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
  Acc sums[8];
  Butterfly<false>(x0 * 256 + 8192, x1 * 256, x2, x3, x4, x5, x6, x7, sums);
  for (int i = 0; i < 8; ++i) out[i] = Narrow(sums[i] >> 14);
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

void PlainTransform(int16_t block[64], int columns) {
  int r[64];
  if (columns <= 4)
    Transform<true>(block, r);
  else
    Transform<false>(block, r);
  for (int i = 0; i < 64; ++i) block[i] = int16_t(r[i] < -32768 ? -32768 : r[i] > 32767 ? 32767 : r[i]);
}

void PlainPut8x8(int16_t block[64], uint8_t* dst, int stride, const uint8_t* prediction) {
  Put<false>(block, dst, stride, prediction);
}

void PlainPut4x8(int16_t block[64], uint8_t* dst, int stride, const uint8_t* prediction) {
  Put<true>(block, dst, stride, prediction);
}

const SMp4cIdctFunctions* Picked() {
  const SMp4cIdctFunctions* fast = Mp4cIdctAvx2();
  return fast ? fast : &kMp4cIdctPlain;
}

const SMp4cIdctFunctions* g_idct = Picked();

}  // namespace

const SMp4cIdctFunctions kMp4cIdctPlain = {PlainTransform, PlainPut8x8, PlainPut4x8, "plain"};

const SMp4cIdctFunctions& Mp4cIdctFunctions() { return *g_idct; }

void Mp4cSetIdctFunctions(const SMp4cIdctFunctions* functions) { g_idct = functions ? functions : Picked(); }

void mp4c_IdctTransform(int16_t block[64], int columns) { g_idct->transform(block, columns); }

void mp4c_IdctPut8x8(int16_t block[64], uint8_t* dst, int stride, const uint8_t* prediction) {
  g_idct->put8x8(block, dst, stride, prediction);
}

void mp4c_IdctPut4x8(int16_t block[64], uint8_t* dst, int stride, const uint8_t* prediction) {
  g_idct->put4x8(block, dst, stride, prediction);
}
