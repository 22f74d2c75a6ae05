/*
 * Resamples single 8-bit planes by point sampling, bilinear or cubic filtering, or 2×2 averaging.
 * Apart from the averaging, each routine divides source by output size into a truncated
 * fixed-point step, whose whole part picks the source sample and whose fraction gives the weights.
 * The separable filters need two calls, with the caller supplying the plane between them.
 * CubicPassT transposes its output, so calling it twice restores the orientation. No state is kept
 * between calls.
 */
#include "Engine/Media/Conversion/YV12ResizeKernels.h"

#include <algorithm>

namespace yv12resize {
namespace {

inline int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
inline uint8_t Sat(int v) { return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// 16-bit lane arithmetic as the SIMD registers do it: results keep their low 16 bits.
inline int16_t W16(int v) { return int16_t(uint16_t(unsigned(v))); }

}  // namespace

// The step rounds down, so the last position stays inside the source: 640 to 400 steps by 104,857,
// and output 399 reads column 638. The 64-bit product matters because a width of 32,768 times
// 65,536 no longer fits an int.
void ResizeNearest(const uint8_t* src, int srcPitch, int srcW, int srcH, uint8_t* dst, int dstPitch, int W, int H) {
  if (W <= 0 || H <= 0 || srcW <= 0 || srcH <= 0) return;
  const int64_t sx = int64_t(srcW) * 65536 / W, sy = int64_t(srcH) * 65536 / H;
  int64_t py = 0;
  for (int j = 0; j < H; ++j, py += sy) {
    const uint8_t* row = src + int64_t(py >> 16) * srcPitch;
    uint8_t* out = dst + int64_t(j) * dstPitch;
    int64_t px = 0;
    for (int i = 0; i < W; ++i, px += sx) out[i] = row[px >> 16];
  }
}

void ResizeBilinear16(const uint8_t* src, int srcPitch, int srcW, int srcH, uint8_t* dst, int dstPitch, int W,
                      int H) {
  if (W <= 0 || H <= 0 || srcW <= 0 || srcH <= 0) return;
  const int64_t sx = int64_t(srcW) * 65536 / W, sy = int64_t(srcH) * 65536 / H;
  int64_t py = 0;
  for (int j = 0; j < H; ++j, py += sy) {
    const int iy = int(py >> 16);
    const uint32_t fy = uint32_t(py & 0xFFFF);
    const uint8_t* row = src + int64_t(iy) * srcPitch;
    uint8_t* out = dst + int64_t(j) * dstPitch;
    int64_t px = 0;
    if (iy >= srcH - 1) {
      // The last row of the rectangle: point sampling along it.
      for (int i = 0; i < W; ++i, px += sx) out[i] = row[px >> 16];
      continue;
    }
    const uint8_t* next = row + srcPitch;
    for (int i = 0; i < W; ++i, px += sx) {
      const int ix = int(px >> 16);
      // The last column has no right neighbour, so it is copied unblended instead of reading past
      // the rectangle.
      if (ix >= srcW - 1) {
        out[i] = row[ix];
        continue;
      }
      const uint32_t fx = uint32_t(px & 0xFFFF);
      // Weights sum to 65,535 and each blend truncates, so a flat 255 becomes 254 across and 253
      // after the vertical blend. The sums fit in 32 bits.
      const uint32_t top = (row[ix] * (65535 - fx) + row[ix + 1] * fx) >> 16;
      const uint32_t bottom = (next[ix] * (65535 - fx) + next[ix + 1] * fx) >> 16;
      out[i] = uint8_t((top * (65535 - fy) + bottom * fy) >> 16);
    }
  }
}

// In place, each output lands at or before the inputs still to be read, so going forward through
// rows and columns is required. The average truncates: 10, 11, 11, 11 sum to 43 and give 10.
void DownSample2x2(const uint8_t* src, int srcPitch, int w, int h, uint8_t* dst, int dstPitch) {
  for (int r = 0; r < h; ++r) {
    const uint8_t* a = src + int64_t(2 * r) * srcPitch;
    const uint8_t* b = a + srcPitch;
    uint8_t* out = dst + int64_t(r) * dstPitch;
    for (int c = 0; c < w; ++c) out[c] = uint8_t((a[2 * c] + a[2 * c + 1] + b[2 * c] + b[2 * c + 1]) >> 2);
  }
}

// Evaluates a cubic in o by nested multiplication. At o = 0 the up form returns p1 exactly, while
// the down form smooths with weights 48, 160, 48 out of 256. The up form can overshoot: taps 0,
// 255, 255, 0 at o = 128 give 286, which Sat limits to 255.
uint8_t CubicSample(int p0, int p1, int p2, int p3, int o, bool up) {
  int out;
  if (up) {
    const int t3 = o * 128 * (-p0 + 3 * p1 - 3 * p2 + p3) / 256;
    const int t2 = o * (256 * p0 - 640 * p1 + 512 * p2 - 128 * p3 + t3) / 256;
    const int t1 = o * (128 * (p2 - p0) + t2) / 256;
    out = (256 * p1 + t1) >> 8;
  } else {
    const int t3 = o * (42 * (p3 - p0) + 128 * (p1 - p2)) / 256;
    const int t2 = o * (128 * (p0 - 2 * p1 + p2) + t3) / 256;
    const int t1 = o * (128 * (p2 - p0) + t2) / 256;
    out = (48 * p0 + 160 * p1 + 48 * p2 + t1) >> 8;
  }
  return Sat(out);
}

void CubicLanesPlain(const uint8_t* r0, const uint8_t* r1, const uint8_t* r2, const uint8_t* r3, int count, int tau,
                     bool up, uint8_t* out) {
  for (int j = 0; j < count; ++j) {
    const int p0 = r0[j], p1 = r1[j], p2 = r2[j], p3 = r3[j];
    int16_t k3, k2, k1, k0;
    int shift;
    if (up) {
      // Coefficients are scaled by 4 here and by 8 in the other branch, which the final shift of 2
      // or 3 removes: a flat 100 gives k0 = 400 or 800 and returns to 100.
      k3 = W16(2 * (3 * (p1 - p2) + p3 - p0));
      k2 = W16(2 * (2 * p0 - 5 * p1 + 4 * p2 - p3));
      k1 = W16(2 * (p2 - p0));
      k0 = W16(4 * p1);
      shift = 2;
    } else {
      k3 = W16(4 * (p1 - p2) + ((21 * (p3 - p0)) >> 4));
      k2 = W16(4 * (p0 - 2 * p1 + p2));
      k1 = W16(4 * (p2 - p0));
      k0 = W16((3 * p0 + 10 * p1 + 3 * p2) >> 1);
      shift = 3;
    }
    // Products must wrap to match the SIMD lanes. Taps 0, 255, 0, 255 going up give k3 = 2040;
    // times tau 31 that is 63,240, which wraps to -2,296 and shifts to -72. Wider arithmetic would
    // change the output bytes.
    int16_t t = int16_t(W16(k3 * tau) >> 5);
    t = int16_t(W16(W16(t + k2) * tau) >> 5);
    t = int16_t(W16(W16(t + k1) * tau) >> 5);
    out[j] = Sat(W16(t + k0) >> shift);
  }
}

void CubicPassT(const uint8_t* in, int inPitch, int L, int len, uint8_t* out, int outPitch, int N, uint8_t* staging,
                FCubicLanes lanes) {
  if (L <= 0 || N <= 0 || len <= 0) return;
  const int64_t s = int64_t(L) * 4096 / N;
  const bool up = N >= L;
  const int blocks = N / 8 * 8;
  const int lanesCount = len >= 8 ? len / 8 * 8 : 0;
  const int stagingPitch = StagingPitch(len);
  for (int k = 0; k < N; ++k) {
    // With L = 480 and N = 400 the step is 4,915; position 3 is 14,745, so u = 3, o = 153 and the
    // lanes get tau 19. Taps beyond either end repeat the edge row.
    const int64_t p = int64_t(k) * s;
    const int u = Clamp(int(p >> 12), 0, L - 1);
    const int o = int(p >> 4) & 255;
    const uint8_t* r0 = in + int64_t(Clamp(u - 1, 0, L - 1)) * inPitch;
    const uint8_t* r1 = in + int64_t(u) * inPitch;
    const uint8_t* r2 = in + int64_t(Clamp(u + 1, 0, L - 1)) * inPitch;
    const uint8_t* r3 = in + int64_t(Clamp(u + 2, 0, L - 1)) * inPitch;
    const int first = k < blocks ? lanesCount : 0;
    // At N == L every phase is 0 and the up kernel returns p1, so the lanes are skipped and the
    // block below transposes the input rows directly.
    if (first > 0 && N != L) lanes(r0, r1, r2, r3, first, o >> 3, up, staging + int64_t(k & 7) * stagingPitch);
    for (int j = first; j < len; ++j) out[int64_t(j) * outPitch + k] = CubicSample(r0[j], r1[j], r2[j], r3[j], o, up);
    if (first > 0 && (k & 7) == 7) {
      // Eight positions done: turn the 8 × first block into the output's columns.
      const int k0 = k - 7;
      for (int jb = 0; jb < first; jb += 8)
        for (int kk = 0; kk < 8; ++kk) {
          const uint8_t* row =
              N == L ? in + int64_t(k0 + kk) * inPitch + jb : staging + int64_t(kk) * stagingPitch + jb;
          for (int jj = 0; jj < 8; ++jj) out[int64_t(jb + jj) * outPitch + k0 + kk] = row[jj];
        }
    }
  }
}

void BilinearH12(const uint8_t* in, int inPitch, int L, int rows, uint8_t* out, int outPitch, int N) {
  if (L <= 0 || N <= 0) return;
  const int64_t s = int64_t(L) * 4096 / N;
  // The last output isn't computed but repeats its neighbour, unless it is the only one.
  const int computed = N >= 2 ? N - 1 : N;
  for (int r = 0; r < rows; ++r) {
    const uint8_t* src = in + int64_t(r) * inPitch;
    uint8_t* dst = out + int64_t(r) * outPitch;
    for (int k = 0; k < computed; ++k) {
      const int64_t p = int64_t(k) * s;
      const int i = std::min(int(p >> 12), L - 1), i1 = std::min(i + 1, L - 1);
      const int f = int(p & 4095);
      // Truncating with weights that sum to 4,095 darkens slightly: a flat 100 gives 409,500 >> 12
      // = 99.
      dst[k] = uint8_t((src[i] * (4095 - f) + src[i1] * f) >> 12);
    }
    if (N >= 2) dst[N - 1] = dst[N - 2];
  }
}

void BilinearV12(const uint8_t* in, int inPitch, int L, int cols, uint8_t* out, int outPitch, int N) {
  if (L <= 0 || N <= 0) return;
  const int64_t s = int64_t(L) * 4096 / N;
  for (int k = 0; k < N; ++k) {
    const int64_t p = int64_t(k) * s;
    const int i = std::min(int(p >> 12), L - 1), i1 = std::min(i + 1, L - 1);
    const int f = int(p & 4095);
    const uint8_t* a = in + int64_t(i) * inPitch;
    const uint8_t* b = in + int64_t(i1) * inPitch;
    uint8_t* dst = out + int64_t(k) * outPitch;
    for (int c = 0; c < cols; ++c) dst[c] = uint8_t((a[c] * (4095 - f) + b[c] * f) >> 12);
  }
  // Overwrites the last output row with the unfiltered last input row, so the loop's result for it
  // doesn't survive.
  std::copy_n(in + int64_t(L - 1) * inPitch, cols, out + int64_t(N - 1) * outPitch);
}

void BilinearH8(const uint8_t* in, int inPitch, int L, int rows, uint8_t* out, int outPitch, int N) {
  if (L <= 0 || N <= 0) return;
  const int64_t s = int64_t(L) * 256 / N;
  const int computed = N >= 2 ? N - 1 : N;
  for (int r = 0; r < rows; ++r) {
    const uint8_t* src = in + int64_t(r) * inPitch;
    uint8_t* dst = out + int64_t(r) * outPitch;
    for (int k = 0; k < computed; ++k) {
      const int64_t p = int64_t(k) * s;
      const int i = std::min(int(p >> 8), L - 1), i1 = std::min(i + 1, L - 1);
      const int f = int(p & 255);
      // The added 128 rounds, so a flat 100 gives 25,628 >> 8 = 100.
      dst[k] = uint8_t((src[i] * (255 - f) + src[i1] * f + 128) >> 8);
    }
    if (N >= 2) dst[N - 1] = dst[N - 2];
  }
}

void BilinearV8(const uint8_t* in, int inPitch, int L, int cols, uint8_t* out, int outPitch, int N) {
  if (L <= 0 || N <= 0) return;
  const int64_t s = int64_t(L) * 256 / N;
  // Only whole groups of eight columns are rounded; the rest truncate. With 20 columns of a flat
  // 100, columns 0 to 15 give 100 and 16 to 19 give 99.
  const int rounded = cols / 8 * 8;
  for (int k = 0; k < N; ++k) {
    const int64_t p = int64_t(k) * s;
    // At the bottom both indices clamp to the last row, which is then blended with itself.
    const int i = std::min(int(p >> 8), L - 1), i1 = std::min(i + 1, L - 1);
    const int f = int(p & 255);
    const uint8_t* a = in + int64_t(i) * inPitch;
    const uint8_t* b = in + int64_t(i1) * inPitch;
    uint8_t* dst = out + int64_t(k) * outPitch;
    for (int c = 0; c < cols; ++c) {
      const int v = a[c] * (255 - f) + b[c] * f;
      dst[c] = uint8_t(c < rounded ? (v + 128) >> 8 : v >> 8);
    }
  }
}

}  // namespace yv12resize
