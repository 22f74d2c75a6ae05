// The fast set of the deblocking edge filters: SSE2 over 8 lines at a time in 16-bit
// lanes (one lane per line), equal to the plain filters bit for bit. Lines across a
// vertical edge are gathered by an 8x8 transpose and scattered back the same way.
// Builds without SSE2, and strides other than a plane's (step 1 or line step 1), use the
// plain routines.
#include "h264_deblock_filter.h"

#include "h264_deblock_mb.h"

#if defined(__SSE2__)
#include <emmintrin.h>

#include <cstring>

namespace {

// Eight lines of up to eight samples across an edge: v[i] holds sample i (p3 at 0, q0 at
// 4 for luma; p1 at 0, q0 at 2 for chroma) of every line, one 16-bit lane per line.
struct SLines {
  __m128i v[8];
};

void Transpose8x8(__m128i r[8]) {
  const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
  const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
  const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
  const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
  const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
  const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
  const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
  const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
  r[0] = _mm_unpacklo_epi64(b0, b4), r[1] = _mm_unpackhi_epi64(b0, b4);
  r[2] = _mm_unpacklo_epi64(b1, b5), r[3] = _mm_unpackhi_epi64(b1, b5);
  r[4] = _mm_unpacklo_epi64(b2, b6), r[5] = _mm_unpackhi_epi64(b2, b6);
  r[6] = _mm_unpacklo_epi64(b3, b7), r[7] = _mm_unpackhi_epi64(b3, b7);
}

inline __m128i LoadBytes(const uint8_t* p, int n) {
  uint64_t v = 0;
  std::memcpy(&v, p, size_t(n));
  return _mm_unpacklo_epi8(_mm_cvtsi64_si128(int64_t(v)), _mm_setzero_si128());
}
inline void StoreBytes(uint8_t* p, __m128i v, int n) {
  const uint64_t x = uint64_t(_mm_cvtsi128_si64(_mm_packus_epi16(v, v)));
  std::memcpy(p, &x, size_t(n));
}

// Loads `count` samples across the edge, starting `before` samples before q0, for 8
// lines.
SLines Gather(const uint8_t* q0, int step, int lineStep, int before, int count) {
  SLines l;
  if (step == 1) {
    for (int i = 0; i < 8; ++i) l.v[i] = LoadBytes(q0 + i * lineStep - before, count);
    Transpose8x8(l.v);
  } else {
    for (int i = 0; i < count; ++i) l.v[i] = LoadBytes(q0 + (i - before) * step, 8);
  }
  return l;
}

void Scatter(SLines l, uint8_t* q0, int step, int lineStep, int before, int count) {
  if (step == 1) {
    Transpose8x8(l.v);
    for (int i = 0; i < 8; ++i) StoreBytes(q0 + i * lineStep - before, l.v[i], count);
  } else {
    for (int i = 0; i < count; ++i) StoreBytes(q0 + (i - before) * step, l.v[i], 8);
  }
}

inline __m128i Abs16(__m128i a, __m128i b) {
  const __m128i d = _mm_sub_epi16(a, b);
  return _mm_max_epi16(d, _mm_sub_epi16(_mm_setzero_si128(), d));
}
inline __m128i Below(__m128i v, int limit) { return _mm_cmplt_epi16(v, _mm_set1_epi16(int16_t(limit))); }
inline __m128i Select(__m128i mask, __m128i yes, __m128i no) {
  return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}
inline __m128i Clamp(__m128i v, __m128i lo, __m128i hi) { return _mm_min_epi16(_mm_max_epi16(v, lo), hi); }

// |p0 - q0| < alpha, |p1 - p0| < beta, |q1 - q0| < beta.
inline __m128i EdgeMask(__m128i p1, __m128i p0, __m128i q0, __m128i q1, int alpha, int beta) {
  return _mm_and_si128(Below(Abs16(p0, q0), alpha),
                       _mm_and_si128(Below(Abs16(p1, p0), beta), Below(Abs16(q1, q0), beta)));
}

// The normal filter with per-lane tc0 (-1: the line is left alone); luma corrects p1 and
// q1 on smooth sides and widens tC by them.
void Normal(SLines& l, int p, __m128i tc0, int alpha, int beta, bool luma) {
  const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1);
  const __m128i p1 = l.v[p - 2], p0 = l.v[p - 1], q0 = l.v[p], q1 = l.v[p + 1];
  const __m128i mask = _mm_and_si128(EdgeMask(p1, p0, q0, q1, alpha, beta), _mm_cmpgt_epi16(tc0, _mm_set1_epi16(-1)));
  __m128i tc = _mm_add_epi16(tc0, one);
  if (luma) {
    const __m128i p2 = l.v[p - 3], q2 = l.v[p + 2];
    const __m128i ap = _mm_and_si128(Below(Abs16(p2, p0), beta), mask);
    const __m128i aq = _mm_and_si128(Below(Abs16(q2, q0), beta), mask);
    tc = _mm_sub_epi16(_mm_sub_epi16(tc0, ap), aq);  // the masks are -1
    const __m128i avg = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(p0, q0), one), 1);
    const __m128i ntc0 = _mm_sub_epi16(zero, tc0);
    const __m128i dp = Clamp(_mm_srai_epi16(_mm_sub_epi16(_mm_add_epi16(p2, avg), _mm_slli_epi16(p1, 1)), 1), ntc0, tc0);
    const __m128i dq = Clamp(_mm_srai_epi16(_mm_sub_epi16(_mm_add_epi16(q2, avg), _mm_slli_epi16(q1, 1)), 1), ntc0, tc0);
    l.v[p - 2] = Select(ap, _mm_add_epi16(p1, dp), p1);
    l.v[p + 1] = Select(aq, _mm_add_epi16(q1, dq), q1);
  }
  const __m128i raw = _mm_srai_epi16(
      _mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(_mm_sub_epi16(q0, p0), 2), _mm_sub_epi16(p1, q1)), _mm_set1_epi16(4)), 3);
  const __m128i delta = Clamp(raw, _mm_sub_epi16(zero, tc), tc);
  const __m128i max = _mm_set1_epi16(255);
  l.v[p - 1] = Select(mask, Clamp(_mm_add_epi16(p0, delta), zero, max), p0);
  l.v[p] = Select(mask, Clamp(_mm_sub_epi16(q0, delta), zero, max), q0);
}

void Strong(SLines& l, int p, int alpha, int beta, bool luma) {
  const __m128i two = _mm_set1_epi16(2), four = _mm_set1_epi16(4);
  const __m128i p1 = l.v[p - 2], p0 = l.v[p - 1], q0 = l.v[p], q1 = l.v[p + 1];
  const __m128i mask = EdgeMask(p1, p0, q0, q1, alpha, beta);
  // The weak forms: p0' = (2 p1 + p0 + q1 + 2) >> 2 and its mirror.
  const __m128i p0w = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(p1, 1), p0), _mm_add_epi16(q1, two)), 2);
  const __m128i q0w = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(q1, 1), q0), _mm_add_epi16(p1, two)), 2);
  if (!luma) {
    l.v[p - 1] = Select(mask, p0w, p0);
    l.v[p] = Select(mask, q0w, q0);
    return;
  }
  const __m128i p3 = l.v[p - 4], p2 = l.v[p - 3], q2 = l.v[p + 2], q3 = l.v[p + 3];
  const __m128i close = _mm_and_si128(mask, Below(Abs16(p0, q0), (alpha >> 2) + 2));
  const __m128i sp = _mm_and_si128(close, Below(Abs16(p2, p0), beta));
  const __m128i sq = _mm_and_si128(close, Below(Abs16(q2, q0), beta));
  const __m128i pq = _mm_add_epi16(p0, q0);
  // p0' = (p2 + 2 p1 + 2 p0 + 2 q0 + q1 + 4) >> 3, p1' = (p2 + p1 + p0 + q0 + 2) >> 2,
  // p2' = (2 p3 + 3 p2 + p1 + p0 + q0 + 4) >> 3; the mirror for q.
  const __m128i p0s = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(p2, _mm_slli_epi16(_mm_add_epi16(p1, pq), 1)), _mm_add_epi16(q1, four)), 3);
  const __m128i p1s = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(p2, p1), _mm_add_epi16(pq, two)), 2);
  const __m128i p2s = _mm_srai_epi16(
      _mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(p3, 1), _mm_add_epi16(_mm_slli_epi16(p2, 1), p2)), _mm_add_epi16(_mm_add_epi16(p1, pq), four)), 3);
  const __m128i q0s = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(q2, _mm_slli_epi16(_mm_add_epi16(q1, pq), 1)), _mm_add_epi16(p1, four)), 3);
  const __m128i q1s = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(q2, q1), _mm_add_epi16(pq, two)), 2);
  const __m128i q2s = _mm_srai_epi16(
      _mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(q3, 1), _mm_add_epi16(_mm_slli_epi16(q2, 1), q2)), _mm_add_epi16(_mm_add_epi16(q1, pq), four)), 3);
  l.v[p - 3] = Select(sp, p2s, p2);
  l.v[p - 2] = Select(sp, p1s, p1);
  l.v[p - 1] = Select(mask, Select(sp, p0s, p0w), p0);
  l.v[p] = Select(mask, Select(sq, q0s, q0w), q0);
  l.v[p + 1] = Select(sq, q1s, q1);
  l.v[p + 2] = Select(sq, q2s, q2);
}

// Luma: two runs of 8 lines, samples p3..q3. Chroma: one run of 8 lines, p1..q1.
bool PlaneStrides(int step, int lineStep) { return step == 1 || lineStep == 1; }

void LumaNormalSse2(uint8_t* q0, int step, int lineStep, const SH264EdgeThresholds& t) {
  if (!PlaneStrides(step, lineStep) || t.alpha == 0 || t.beta == 0) {
    if (t.alpha && t.beta) h264_FilterLumaNormal_c(q0, step, lineStep, t);
    return;
  }
  for (int half = 0; half < 2; ++half) {
    const int a = t.tc0[2 * half], b = t.tc0[2 * half + 1];
    if (a < 0 && b < 0) continue;
    uint8_t* at = q0 + 8 * half * lineStep;
    SLines l = Gather(at, step, lineStep, 4, 8);
    Normal(l, 4, _mm_setr_epi16(int16_t(a), int16_t(a), int16_t(a), int16_t(a), int16_t(b), int16_t(b), int16_t(b), int16_t(b)),
           t.alpha, t.beta, true);
    Scatter(l, at, step, lineStep, 4, 8);
  }
}

void ChromaNormalSse2(uint8_t* q0, int step, int lineStep, const SH264EdgeThresholds& t) {
  if (!PlaneStrides(step, lineStep) || t.alpha == 0 || t.beta == 0) {
    if (t.alpha && t.beta) h264_FilterChromaNormal_c(q0, step, lineStep, t);
    return;
  }
  if (t.tc0[0] < 0 && t.tc0[1] < 0 && t.tc0[2] < 0 && t.tc0[3] < 0) return;
  SLines l = Gather(q0, step, lineStep, 2, 4);
  const __m128i tc0 = _mm_setr_epi16(int16_t(t.tc0[0]), int16_t(t.tc0[0]), int16_t(t.tc0[1]), int16_t(t.tc0[1]),
                                     int16_t(t.tc0[2]), int16_t(t.tc0[2]), int16_t(t.tc0[3]), int16_t(t.tc0[3]));
  Normal(l, 2, tc0, t.alpha, t.beta, false);
  Scatter(l, q0, step, lineStep, 2, 4);
}

void LumaStrongSse2(uint8_t* q0, int step, int lineStep, int alpha, int beta) {
  if (!PlaneStrides(step, lineStep)) return h264_FilterLumaStrong_c(q0, step, lineStep, alpha, beta);
  if (alpha == 0 || beta == 0) return;
  for (int half = 0; half < 2; ++half) {
    uint8_t* at = q0 + 8 * half * lineStep;
    SLines l = Gather(at, step, lineStep, 4, 8);
    Strong(l, 4, alpha, beta, true);
    Scatter(l, at, step, lineStep, 4, 8);
  }
}

void ChromaStrongSse2(uint8_t* q0, int step, int lineStep, int alpha, int beta) {
  if (!PlaneStrides(step, lineStep)) return h264_FilterChromaStrong_c(q0, step, lineStep, alpha, beta);
  if (alpha == 0 || beta == 0) return;
  SLines l = Gather(q0, step, lineStep, 2, 4);
  Strong(l, 2, alpha, beta, false);
  Scatter(l, q0, step, lineStep, 2, 4);
}

}  // namespace

const SH264DeblockFunctions kH264DeblockFast = {LumaNormalSse2, ChromaNormalSse2, LumaStrongSse2,
                                                ChromaStrongSse2, h264_BoundaryStrengthsFast, "sse2"};

#else

const SH264DeblockFunctions kH264DeblockFast = {h264_FilterLumaNormal_c, h264_FilterChromaNormal_c,
                                                h264_FilterLumaStrong_c, h264_FilterChromaStrong_c,
                                                h264_BoundaryStrengthsFast, "plain"};

#endif
