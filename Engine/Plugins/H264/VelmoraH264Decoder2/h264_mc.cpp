/*
 * Builds H.264 inter prediction blocks: luma interpolated to quarter samples, chroma to eighths,
 * and two predictions merged by a plain or weighted average. One function set computes each sample
 * separately; the other filters whole blocks into temporary planes, with SSE2 where available, and
 * hands unusual sizes to slower loops. Callers pick up the active set through H264McFunctions(),
 * which reads one unguarded global pointer. A second prediction is merged into dst in place, so
 * the first must already be there. Interpolation reads past the block without bounds checks;
 * h264_EmulateEdge_c can first build a padded copy for blocks that cross the picture border.
 */
#include "h264_mc.h"

#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

inline uint8_t Clip255(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }
// Both bounds are inclusive, and lo must not exceed hi.
inline int Clip3(int lo, int hi, int v) { return v < lo ? lo : v > hi ? hi : v; }
// Halves round up, so Avg(1, 2) is 2; the packed and SSE2 averages below round the same way.
inline int Avg(int a, int b) { return (a + b + 1) >> 1; }

// The 6-tap sum (1, -5, 20, 20, -5, 1) over samples p[-2 step] .. p[3 step].
inline int Tap6(const uint8_t* p, int step) {
  // The result is neither rounded nor clipped. The weights add up to 32, and for byte samples the
  // sum lies between -10 * 255 = -2550 and 42 * 255 = 10710, which fits in 16 signed bits.
  return p[-2 * step] - 5 * p[-step] + 20 * p[0] + 20 * p[step] - 5 * p[2 * step] + p[3 * step];
}

// ---- Plain reference: every sample from the standard's named samples ----

// The half samples around integer sample G at p: b (right), h (below), j (centre).
inline int HalfB(const uint8_t* p) { return Clip255((Tap6(p, 1) + 16) >> 5); }
inline int HalfH(const uint8_t* p, int stride) { return Clip255((Tap6(p, stride) + 16) >> 5); }
inline int HalfJ(const uint8_t* p, int stride) {
  // Filters six rows horizontally, then filters those raw sums vertically. Rounding or clipping
  // between the passes would change the result, so the whole gain of 32 * 32 is removed at the end
  // by the shift of 10: a flat area of 100 gives sums of 3200, then 102400, then 100.
  int b1[6];
  for (int k = -2; k <= 3; ++k) b1[k + 2] = Tap6(p + k * stride, 1);
  const int j1 = b1[0] - 5 * b1[1] + 20 * b1[2] + 20 * b1[3] - 5 * b1[4] + b1[5];
  return Clip255((j1 + 512) >> 10);
}

// fx and fy are quarter-sample offsets, 0..3, to the right and down from p. Quarter positions
// average the two nearest integer or half samples; for offsets of 3 one of these belongs to the
// next column or row, hence `right` and `below`.
int LumaSample(const uint8_t* p, int stride, int fx, int fy) {
  const uint8_t* right = p + 1;
  const uint8_t* below = p + stride;
  // For example fx = 3, fy = 1 gives 7: the half sample right of p averaged with the half sample
  // below its right neighbour.
  switch (fy * 4 + fx) {
    case 0: return p[0];                                          // G
    case 1: return Avg(p[0], HalfB(p));                           // a
    case 2: return HalfB(p);                                      // b
    case 3: return Avg(right[0], HalfB(p));                       // c
    case 4: return Avg(p[0], HalfH(p, stride));                   // d
    case 5: return Avg(HalfB(p), HalfH(p, stride));               // e
    case 6: return Avg(HalfB(p), HalfJ(p, stride));               // f
    case 7: return Avg(HalfB(p), HalfH(right, stride));           // g
    case 8: return HalfH(p, stride);                              // h
    case 9: return Avg(HalfH(p, stride), HalfJ(p, stride));       // i
    case 10: return HalfJ(p, stride);                             // j
    case 11: return Avg(HalfJ(p, stride), HalfH(right, stride));  // k
    case 12: return Avg(below[0], HalfH(p, stride));              // n
    case 13: return Avg(HalfH(p, stride), HalfB(below));          // p
    case 14: return Avg(HalfJ(p, stride), HalfB(below));          // q
    default: return Avg(HalfB(below), HalfH(right, stride));      // r
  }
}

// ---- Fast set: half-sample planes for the whole block, then one average ----

constexpr int kMax = 16;  // widest block; also the row pitch of the half-sample planes

inline uint8_t ClipFast(int v) { return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); }

#if defined(__SSE2__)
// Eight samples from p, widened to 16 bits.
inline __m128i Load8(const uint8_t* p) {
  return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
}
// The 6-tap sum of eight lanes: (a + f) - 5 (b + e) + 20 (c + d), in 16 bits.
inline __m128i Tap6x8(__m128i a, __m128i b, __m128i c, __m128i d, __m128i e, __m128i f) {
  // 20 x is formed as 16 x + 4 x and 5 x as 4 x + x, which saves multiplications. No partial sum
  // leaves the signed 16-bit range for widened bytes.
  const __m128i cd = _mm_add_epi16(c, d), be = _mm_add_epi16(b, e);
  const __m128i t = _mm_sub_epi16(_mm_add_epi16(_mm_slli_epi16(cd, 4), _mm_slli_epi16(cd, 2)),
                                  _mm_add_epi16(_mm_slli_epi16(be, 2), be));
  return _mm_add_epi16(t, _mm_add_epi16(a, f));
}
inline void StoreHalf(uint8_t* out, __m128i sum) {
  // The sum can be negative, so the shift has to be arithmetic; the unsigned saturating pack then
  // does the clipping to 0..255.
  const __m128i v = _mm_srai_epi16(_mm_add_epi16(sum, _mm_set1_epi16(16)), 5);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(v, v));
}
inline __m128i HorizontalSum8(const uint8_t* p) {
  // Touches p[-2] to p[10], exactly the samples that eight outputs need.
  return Tap6x8(Load8(p - 2), Load8(p - 1), Load8(p), Load8(p + 1), Load8(p + 2), Load8(p + 3));
}
// The same on 32-bit lanes (four of them).
inline __m128i Tap6x4(__m128i a, __m128i b, __m128i c, __m128i d, __m128i e, __m128i f) {
  // 32 bits are needed because the inputs are themselves filter sums: up to 42 * 10710 + 10 * 2550
  // = 475320.
  const __m128i cd = _mm_add_epi32(c, d), be = _mm_add_epi32(b, e);
  const __m128i t = _mm_sub_epi32(_mm_add_epi32(_mm_slli_epi32(cd, 4), _mm_slli_epi32(cd, 2)),
                                  _mm_add_epi32(_mm_slli_epi32(be, 2), be));
  return _mm_add_epi32(t, _mm_add_epi32(a, f));
}
// Doubling each 16-bit lane puts a copy in the upper half of a 32-bit lane; the arithmetic shift
// then brings it down with its sign.
inline __m128i Lo32(__m128i v) { return _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16); }
inline __m128i Hi32(__m128i v) { return _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16); }
#endif

// Horizontal half samples (b) of `rows` rows, W wide.
#if defined(__SSE2__)
// The 6-tap half samples of 16 lanes whose six operands are a..f, stored as bytes.
inline void StoreHalf16(uint8_t* out, __m128i a, __m128i b, __m128i c, __m128i d, __m128i e, __m128i f) {
  // Low and high halves are widened and filtered separately, and the final pack joins them again
  // in sample order.
  const __m128i z = _mm_setzero_si128(), round = _mm_set1_epi16(16);
  const __m128i lo = Tap6x8(_mm_unpacklo_epi8(a, z), _mm_unpacklo_epi8(b, z), _mm_unpacklo_epi8(c, z),
                            _mm_unpacklo_epi8(d, z), _mm_unpacklo_epi8(e, z), _mm_unpacklo_epi8(f, z));
  const __m128i hi = Tap6x8(_mm_unpackhi_epi8(a, z), _mm_unpackhi_epi8(b, z), _mm_unpackhi_epi8(c, z),
                            _mm_unpackhi_epi8(d, z), _mm_unpackhi_epi8(e, z), _mm_unpackhi_epi8(f, z));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(_mm_srai_epi16(_mm_add_epi16(lo, round), 5),
                                                                     _mm_srai_epi16(_mm_add_epi16(hi, round), 5)));
}
inline __m128i Load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
#endif

// Output rows are kMax bytes apart whatever W is, so `out` must be a half-sample plane and not the
// destination picture. Each row reads two samples before the block and three after it.
template <int W>
void HalfRows(uint8_t* out, const uint8_t* src, int stride, int rows) {
#if defined(__SSE2__)
  if constexpr (W == 16) {
    // The load at src + 3 ends at sample 18, the last one that output 15 needs, so the wide path
    // reads no further than the scalar one.
    for (int y = 0; y < rows; ++y, src += stride, out += kMax)
      StoreHalf16(out, Load16(src - 2), Load16(src - 1), Load16(src), Load16(src + 1), Load16(src + 2), Load16(src + 3));
    return;
  }
  if constexpr (W % 8 == 0) {
    for (int y = 0; y < rows; ++y, src += stride, out += kMax)
      for (int x = 0; x < W; x += 8) StoreHalf(out + x, HorizontalSum8(src + x));
    return;
  }
#endif
  // Width 4 comes here, as do all widths when SSE2 is not compiled in.
  for (int y = 0; y < rows; ++y, src += stride, out += kMax)
    for (int x = 0; x < W; ++x) {
      const uint8_t* p = src + x;
      // The sum of Tap6 with equal weights grouped, so two multiplications are enough.
      const int t = (p[0] + p[1]) * 20 - (p[-1] + p[2]) * 5 + (p[-2] + p[3]);
      out[x] = ClipFast((t + 16) >> 5);
    }
}

// Vertical half samples (h) of h rows, W wide.
template <int W>
void HalfCols(uint8_t* out, const uint8_t* src, int stride, int h) {
#if defined(__SSE2__)
  if constexpr (W == 16) {  // a window of six rows slides down, one new row per output row
    // Five rows are loaded up front, starting two above the block; the loop adds the sixth. Over
    // the whole block, rows -2 to h + 2 are read.
    __m128i r0 = Load16(src - 2 * stride), r1 = Load16(src - stride), r2 = Load16(src), r3 = Load16(src + stride),
            r4 = Load16(src + 2 * stride);
    for (int y = 0; y < h; ++y, src += stride, out += kMax) {
      const __m128i r5 = Load16(src + 3 * stride);
      StoreHalf16(out, r0, r1, r2, r3, r4, r5);
      // Oldest row first: each value is copied on before it is overwritten. In the reverse order
      // all the rows would become r5.
      r0 = r1, r1 = r2, r2 = r3, r3 = r4, r4 = r5;
    }
    return;
  }
  if constexpr (W % 8 == 0) {
    for (int y = 0; y < h; ++y, src += stride, out += kMax)
      for (int x = 0; x < W; x += 8) {
        const uint8_t* p = src + x;
        StoreHalf(out + x, Tap6x8(Load8(p - 2 * stride), Load8(p - stride), Load8(p), Load8(p + stride),
                                  Load8(p + 2 * stride), Load8(p + 3 * stride)));
      }
    return;
  }
#endif
  for (int y = 0; y < h; ++y, src += stride, out += kMax)
    for (int x = 0; x < W; ++x) {
      const uint8_t* p = src + x;
      const int t = (p[0] + p[stride]) * 20 - (p[-stride] + p[2 * stride]) * 5 + (p[-2 * stride] + p[3 * stride]);
      out[x] = ClipFast((t + 16) >> 5);
    }
}

// Centre half samples (j) from unclipped horizontal sums of h + 5 rows.
template <int W>
void Centre(uint8_t* out, const uint8_t* src, int stride, int h) {
  // Row k of mid holds the sums of source row k - 2. There is room for h up to kMax plus the five
  // extra rows of the vertical filter. Rows are 32 bytes apart and x moves in steps of 8 sums, so
  // the aligned stores and loads below stay on 16-byte boundaries.
  alignas(16) int16_t mid[(kMax + 5) * kMax];
  const uint8_t* s = src - 2 * stride;
#if defined(__SSE2__)
  if constexpr (W % 8 == 0) {
    for (int y = 0; y < h + 5; ++y, s += stride)
      for (int x = 0; x < W; x += 8)
        _mm_store_si128(reinterpret_cast<__m128i*>(mid + y * kMax + x), HorizontalSum8(s + x));
    for (int y = 0; y < h; ++y, out += kMax)
      for (int x = 0; x < W; x += 8) {
        __m128i m[6];
        // Rows y to y + 5 of mid are source rows y - 2 to y + 3, the six inputs of output row y.
        for (int k = 0; k < 6; ++k) m[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(mid + (y + k) * kMax + x));
        const __m128i round = _mm_set1_epi32(512);
        const __m128i lo = _mm_srai_epi32(_mm_add_epi32(Tap6x4(Lo32(m[0]), Lo32(m[1]), Lo32(m[2]), Lo32(m[3]), Lo32(m[4]), Lo32(m[5])), round), 10);
        const __m128i hi = _mm_srai_epi32(_mm_add_epi32(Tap6x4(Hi32(m[0]), Hi32(m[1]), Hi32(m[2]), Hi32(m[3]), Hi32(m[4]), Hi32(m[5])), round), 10);
        // After the shift by 10 the values are at most a few hundred in size, so the signed pack
        // loses nothing; the clipping to 0..255 happens in the unsigned pack that follows.
        const __m128i v = _mm_packs_epi32(lo, hi);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(v, v));
      }
    return;
  }
#endif
  for (int y = 0; y < h + 5; ++y, s += stride)
    for (int x = 0; x < W; ++x) {
      const uint8_t* p = s + x;
      // The cast loses nothing, as the sum stays within -2550..10710.
      mid[y * kMax + x] = int16_t((p[0] + p[1]) * 20 - (p[-1] + p[2]) * 5 + (p[-2] + p[3]));
    }
  for (int y = 0; y < h; ++y, out += kMax)
    for (int x = 0; x < W; ++x) {
      // The offset of two rows makes m[0] the sum for source row y itself, leaving two rows above
      // it and three below.
      const int16_t* m = mid + (y + 2) * kMax + x;
      const int j1 = (m[0] + m[kMax]) * 20 - (m[-kMax] + m[2 * kMax]) * 5 + (m[-2 * kMax] + m[3 * kMax]);
      out[x] = ClipFast((j1 + 512) >> 10);
    }
}

// Copying through memcpy allows any alignment and avoids reading bytes through a pointer of
// another type.
inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
// (a + b + 1) >> 1 on four bytes at once.
inline uint32_t AvgPacked(uint32_t a, uint32_t b) { return (a | b) - (((a ^ b) >> 1) & 0x7f7f7f7fu); }

// dst may be the same block as a, as AverageFast has it: each group of samples is loaded from both
// inputs before it is stored.
void AverageRows(uint8_t* dst, int dstStride, const uint8_t* a, int aStride, const uint8_t* b,
                 int bStride, int w, int h) {
#if defined(__SSE2__)
  // The byte average rounds up, as the prediction's does.
  if (w == 16) {
    for (int y = 0; y < h; ++y, dst += dstStride, a += aStride, b += bStride)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                       _mm_avg_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(b))));
    return;
  }
  if (w == 8) {
    for (int y = 0; y < h; ++y, dst += dstStride, a += aStride, b += bStride)
      _mm_storel_epi64(reinterpret_cast<__m128i*>(dst),
                       _mm_avg_epu8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)),
                                    _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b))));
    return;
  }
#endif
  for (int y = 0; y < h; ++y, dst += dstStride, a += aStride, b += bStride) {
    int x = 0;
    // AvgPacked works per byte: for 1 and 2, a | b is 3 and (a ^ b) >> 1 is 1, giving 2. The mask
    // removes the bit shifted in from the next byte, and since no byte subtracts more than it
    // holds, no borrow crosses over.
    for (; x + 4 <= w; x += 4) Store32(dst + x, AvgPacked(Load32(a + x), Load32(b + x)));
    for (; x < w; ++x) dst[x] = uint8_t(Avg(a[x], b[x]));
  }
}

// Source and destination rows must not overlap, as memcpy requires.
void CopyRows(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride, int w, int h) {
  for (int y = 0; y < h; ++y, dst += dstStride, src += srcStride) std::memcpy(dst, src, size_t(w));
}

template <int W>
void LumaPredictW(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride, int h, int fx, int fy) {
  // Both planes hold kMax rows, so h must not exceed 16.
  alignas(16) uint8_t first[kMax * kMax], second[kMax * kMax];
  // Whole-sample positions leave before any filter runs, so they read nothing outside the block
  // itself.
  if (fx == 0 && fy == 0) return CopyRows(dst, dstStride, src, srcStride, W, h);
  if (fy == 0) {  // b, a, c
    HalfRows<W>(first, src, srcStride, h);
    if (fx == 2) return CopyRows(dst, dstStride, first, kMax, W, h);
    // fx = 1 averages with the integer sample at the left, fx = 3 with the one to its right, which
    // is the src + 1 case.
    return AverageRows(dst, dstStride, first, kMax, src + (fx == 3), srcStride, W, h);
  }
  if (fx == 0) {  // h, d, n
    HalfCols<W>(first, src, srcStride, h);
    if (fy == 2) return CopyRows(dst, dstStride, first, kMax, W, h);
    // As in the horizontal case, but the second operand for fy = 3 is the integer sample one row
    // down.
    return AverageRows(dst, dstStride, first, kMax, src + (fy == 3) * srcStride, srcStride, W, h);
  }
  // The two operands of the diagonal and centre positions.
  if (fx == 2 || fy == 2) {
    // A position with exactly one offset of 2 still needs a second operand. For fx = 2, fy = 3
    // that is the horizontal half samples of the next row, as in case 14 of LumaSample.
    Centre<W>(first, src, srcStride, h);
    if (fx == 2 && fy == 2) return CopyRows(dst, dstStride, first, kMax, W, h);
    if (fx == 2)  // f, q: j with b of this row or the next
      HalfRows<W>(second, src + (fy == 3) * srcStride, srcStride, h);
    else  // i, k: j with h of this column or the next
      HalfCols<W>(second, src + (fx == 3), srcStride, h);
  } else {  // e, g, p, r: b (this row or the next) with h (this column or the next)
    // Each offset of 3 moves one operand: fx = 3, fy = 1 takes b from this row and h from the next
    // column, the same pair as case 7 of LumaSample.
    HalfRows<W>(first, src + (fy == 3) * srcStride, srcStride, h);
    HalfCols<W>(second, src + (fx == 3), srcStride, h);
  }
  AverageRows(dst, dstStride, first, kMax, second, kMax, W, h);
}

void LumaPredictFast(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride, int w, int h,
                     int fx, int fy) {
  // The width becomes a template argument so that each size gets its own loops. Other widths use
  // the plain predictor, which gives the same samples.
  switch (w) {
    case 16: return LumaPredictW<16>(dst, dstStride, src, srcStride, h, fx, fy);
    case 8: return LumaPredictW<8>(dst, dstStride, src, srcStride, h, fx, fy);
    case 4: return LumaPredictW<4>(dst, dstStride, src, srcStride, h, fx, fy);
    default: return h264_LumaPredict_c(dst, dstStride, src, srcStride, w, h, fx, fy);
  }
}

void ChromaPredictFast(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride, int w,
                       int h, int fx, int fy) {
  // Besides being quicker, the copy avoids reading the extra column and row that the weighted
  // paths touch.
  if (fx == 0 && fy == 0) return CopyRows(dst, dstStride, src, srcStride, w, h);
  // The weights of the four surrounding samples always add up to 64: fx = 2, fy = 4 gives 24, 8,
  // 24 and 8. This is why each path below adds 32 and shifts by 6.
  const int a = (8 - fx) * (8 - fy), b = fx * (8 - fy), c = (8 - fx) * fy, d = fx * fy;
#if defined(__SSE2__)
  if (w == 8) {
    const __m128i wa = _mm_set1_epi16(int16_t(a)), wb = _mm_set1_epi16(int16_t(b));
    const __m128i wc = _mm_set1_epi16(int16_t(c)), wd = _mm_set1_epi16(int16_t(d));
    const __m128i round = _mm_set1_epi16(32);
    // The lower row of one output row is the upper row of the next, so it is carried over and each
    // source row is loaded once. Nine columns and h + 1 rows are read, even where fx or fy is 0
    // and the extra samples have weight 0.
    __m128i top0 = Load8(src), top1 = Load8(src + 1);
    for (int y = 0; y < h; ++y, dst += dstStride, src += srcStride) {
      const __m128i bottom0 = Load8(src + srcStride), bottom1 = Load8(src + srcStride + 1);
      __m128i sum = _mm_add_epi16(_mm_mullo_epi16(top0, wa), _mm_mullo_epi16(top1, wb));
      sum = _mm_add_epi16(sum, _mm_add_epi16(_mm_mullo_epi16(bottom0, wc), _mm_mullo_epi16(bottom1, wd)));
      // The largest value is 64 * 255 + 32 = 16352 and none is negative, so 16-bit lanes and a
      // logical shift are enough.
      const __m128i v = _mm_srli_epi16(_mm_add_epi16(sum, round), 6);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(v, v));
      top0 = bottom0, top1 = bottom1;
    }
    return;
  }
  // An odd height cannot be split into pairs and goes to the scalar loop.
  if (w == 4 && h % 2 == 0) {  // two rows at a time, one in each half
    const __m128i wa = _mm_set1_epi16(int16_t(a)), wb = _mm_set1_epi16(int16_t(b));
    const __m128i wc = _mm_set1_epi16(int16_t(c)), wd = _mm_set1_epi16(int16_t(d));
    const __m128i round = _mm_set1_epi16(32), zero = _mm_setzero_si128();
    // Puts the four samples at p in the low lanes and the four one row down in the high lanes, all
    // widened to 16 bits.
    auto rows = [zero](const uint8_t* p, int stride) {
      return _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(int(Load32(p))), _mm_cvtsi32_si128(int(Load32(p + stride)))), zero);
    };
    for (int y = 0; y < h; y += 2, dst += 2 * dstStride, src += 2 * srcStride) {
      const __m128i top0 = rows(src, srcStride), top1 = rows(src + 1, srcStride);
      // One row below the pair in top0 and top1: the second row of the pair is therefore loaded
      // both as a lower and as an upper neighbour.
      const __m128i bottom0 = rows(src + srcStride, srcStride), bottom1 = rows(src + srcStride + 1, srcStride);
      __m128i sum = _mm_add_epi16(_mm_mullo_epi16(top0, wa), _mm_mullo_epi16(top1, wb));
      sum = _mm_add_epi16(sum, _mm_add_epi16(_mm_mullo_epi16(bottom0, wc), _mm_mullo_epi16(bottom1, wd)));
      const __m128i v = _mm_srli_epi16(_mm_add_epi16(sum, round), 6);
      const __m128i packed = _mm_packus_epi16(v, v);
      Store32(dst, uint32_t(_mm_cvtsi128_si32(packed)));
      // Bytes 4 to 7 of the packed result are the second row.
      Store32(dst + dstStride, uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(packed, 4))));
    }
    return;
  }
#endif
  for (int y = 0; y < h; ++y, dst += dstStride, src += srcStride) {
    const uint8_t* s0 = src;
    const uint8_t* s1 = src + srcStride;
    for (int x = 0; x < w; ++x)
      dst[x] = uint8_t((a * s0[x] + b * s0[x + 1] + c * s1[x] + d * s1[x + 1] + 32) >> 6);
  }
}

// dst is both first input and output, so it must already hold the first prediction.
void AverageFast(uint8_t* dst, int dstStride, const uint8_t* other, int otherStride, int w, int h) {
  AverageRows(dst, dstStride, dst, dstStride, other, otherStride, w, h);
}

void WeightedAverageFast(uint8_t* dst, int dstStride, const uint8_t* other, int otherStride, int w,
                         int h, int w0, int w1) {
#if defined(__SSE2__)
  // Only multiples of four are handled here; for other widths the plain version below does the
  // whole block.
  if (w % 4 == 0) {
    // Sample pairs (dst, other) against the weight pair (w0, w1): one multiply-add gives
    // each 32-bit sum exactly.
    const __m128i weights = _mm_set1_epi32(int((uint32_t(uint16_t(w0))) | (uint32_t(uint16_t(w1)) << 16)));
    // w0 sits in the low half of each weight lane and w1 in the high half. The cast through
    // uint16_t keeps the sign bits of a negative w0 out of w1's half; both weights must fit in 16
    // signed bits.
    const __m128i round = _mm_set1_epi32(32), zero = _mm_setzero_si128();
    for (int y = 0; y < h; ++y, dst += dstStride, other += otherStride) {
      int x = 0;
      for (; x + 8 <= w; x += 8) {
        const __m128i d = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(dst + x)), zero);
        const __m128i o = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(other + x)), zero);
        // Interleaving puts each dst sample beside its partner for the multiply-add. With samples
        // 100 and 50 and weights 96 and -32: 9600 - 1600 + 32 = 8032, and 8032 >> 6 = 125.
        const __m128i lo = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(d, o), weights), round), 6);
        const __m128i hi = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(d, o), weights), round), 6);
        const __m128i v = _mm_packs_epi32(lo, hi);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + x), _mm_packus_epi16(v, v));
      }
      // As w is a multiple of four, whatever the loop of eight leaves is exactly four samples.
      if (x < w) {  // four left
        const __m128i d = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(Load32(dst + x))), zero);
        const __m128i o = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(Load32(other + x))), zero);
        const __m128i v32 = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(d, o), weights), round), 6);
        const __m128i v = _mm_packs_epi32(v32, v32);
        Store32(dst + x, uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(v, v))));
      }
    }
    return;
  }
#endif
  h264_WeightedAverage_c(dst, dstStride, other, otherStride, w, h, w0, w1);
}

// Null stands for the fast set, so the pointer needs no start-up code. It is a plain pointer:
// changing it while another thread reads it is a data race.
const SH264McFunctions* g_inUse = nullptr;

}  // namespace

// Every sample is interpolated afresh from src, with nothing shared between neighbours, so any w
// and h work. src and dst must not overlap, since later samples still read the source around
// earlier ones.
void h264_LumaPredict_c(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride, int w,
                        int h, int fx, int fy) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      dst[y * dstStride + x] = uint8_t(LumaSample(src + y * srcStride + x, srcStride, fx, fy));
}

void h264_ChromaPredict_c(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride, int w,
                          int h, int fx, int fy) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* s = src + y * srcStride + x;
      // All four neighbours are read even when their weight is 0, so one column to the right and
      // one row below the block must be readable.
      const int A = s[0], B = s[1], C = s[srcStride], D = s[srcStride + 1];
      // With fx = 4, fy = 0, A = 10 and B = 20: (320 + 640 + 32) >> 6 = 15.
      dst[y * dstStride + x] = uint8_t(((8 - fx) * (8 - fy) * A + fx * (8 - fy) * B +
                                        (8 - fx) * fy * C + fx * fy * D + 32) >> 6);
    }
}

void h264_Average_c(uint8_t* dst, int dstStride, const uint8_t* other, int otherStride, int w,
                    int h) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      dst[y * dstStride + x] = uint8_t(Avg(dst[y * dstStride + x], other[y * otherStride + x]));
}

void h264_WeightedAverage_c(uint8_t* dst, int dstStride, const uint8_t* other, int otherStride,
                            int w, int h, int w0, int w1) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t& d = dst[y * dstStride + x];
      // Weights may be negative or larger than 64, so the result can leave the byte range and is
      // clipped. Weights of 32 and 32 give the same result as h264_Average_c.
      d = Clip255((d * w0 + other[y * otherStride + x] * w1 + 32) >> 6);
    }
}

// The entries are matched to the struct's members by position, so both tables must keep the same
// order.
const SH264McFunctions kH264McPlain = {h264_LumaPredict_c, h264_ChromaPredict_c, h264_Average_c,
                                       h264_WeightedAverage_c, "plain"};
const SH264McFunctions kH264McFast = {LumaPredictFast, ChromaPredictFast, AverageFast, WeightedAverageFast,
                                      "fast"};

// The pointer is looked up on each call; a reference obtained earlier keeps naming the set that
// was active then.
const SH264McFunctions& H264McFunctions() { return g_inUse ? *g_inUse : kH264McFast; }

// Only the pointer is kept, so the set passed in must outlive its use. Null goes back to the fast
// set.
void H264SetMcFunctions(const SH264McFunctions* functions) { g_inUse = functions; }

// Copies the w x h block whose top-left sample is at (x, y) of the picture, where x and y may be
// negative or past the edge. Positions outside repeat the nearest border sample: with x = -2,
// columns 0, 1 and 2 of buf all come from picture column 0 and column 3 from column 1. width and
// height must be at least 1.
void h264_EmulateEdge_c(uint8_t* buf, int bufStride, const uint8_t* origin, int stride, int width,
                        int height, int x, int y, int w, int h) {
  for (int j = 0; j < h; ++j) {
    const uint8_t* row = origin + Clip3(0, height - 1, y + j) * stride;
    for (int i = 0; i < w; ++i) buf[j * bufStride + i] = row[Clip3(0, width - 1, x + i)];
  }
}

int h264_DistScaleFactor(int pocCurrent, int poc0, int poc1) {
  // tb is the distance from reference 0 to the current picture and td the distance from reference
  // 0 to reference 1, both signed and limited to 8 bits.
  const int tb = Clip3(-128, 127, pocCurrent - poc0);
  const int td = Clip3(-128, 127, poc1 - poc0);
  // Guards the division below when both references have the same order count.
  if (td == 0) return 256;
  // tx is 16384 / td, rounded by adding half of td's size first. A picture halfway between
  // references 4 apart has tx = 16386 / 4 = 4096 and a factor of (2 * 4096 + 32) >> 6 = 128, where
  // 256 stands for the full distance.
  const int tx = (16384 + std::abs(td / 2)) / td;
  return Clip3(-1024, 1023, (tb * tx + 32) >> 6);
}

// Weights the two references by their distance from the current picture. The results always add up
// to 64, matching the shift by 6 in the weighted average.
void h264_ImplicitWeights(int pocCurrent, int poc0, bool longTerm0, int poc1, bool longTerm1,
                          int* w0, int* w1) {
  *w0 = *w1 = 32;
  // Leaves the equal weights set above in place, since the distances give no usable ratio here.
  if (longTerm0 || longTerm1 || poc1 == poc0) return;
  // The shift turns a full distance of 256 into 64. With counts 0 and 4 and the current picture at
  // 1, the factor is 64 and dsf is 16, so the nearer reference 0 gets 48 and reference 1 gets 16.
  const int dsf = h264_DistScaleFactor(pocCurrent, poc0, poc1) >> 2;
  // Far extrapolation falls back to equal weights: with counts 0 and 2 and the current picture at
  // 10, the factor is clipped to 1023 and dsf is 255. Past this check both weights lie within
  // -64..128.
  if (dsf < -64 || dsf > 128) return;
  *w0 = 64 - dsf;
  *w1 = dsf;
}
