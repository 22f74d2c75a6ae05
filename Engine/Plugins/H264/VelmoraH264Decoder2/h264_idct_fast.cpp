// The fast set of the 4x4 block transforms: SSE2, equal to the plain ones bit for bit
// (the horizontal pass in 16 bits as the plain one keeps it, the vertical pass in 32).
// Builds without SSE2 use the plain routines under the fast name.
#include "h264_idct.h"

#if defined(__SSE2__)
#include <emmintrin.h>

#include <cstring>

namespace {

inline __m128i Load32(const uint8_t* p) {
  int v;
  std::memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}
inline void Store32(uint8_t* p, __m128i v) {
  const int x = _mm_cvtsi128_si32(v);
  std::memcpy(p, &x, 4);
}

// Adds two rows of 16-bit residuals (lanes 0-3 row a, 4-7 row b) to the prediction rows.
inline void AddRows(uint8_t* a, uint8_t* b, __m128i residual) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i pred = _mm_unpacklo_epi8(_mm_unpacklo_epi32(Load32(a), Load32(b)), zero);
  const __m128i sum = _mm_packus_epi16(_mm_adds_epi16(pred, residual), zero);
  Store32(a, sum);
  Store32(b, _mm_srli_si128(sum, 4));
}

inline __m128i Widen(__m128i v) { return _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16); }

void ITransSse2(const int16_t coef[16], uint8_t* dst, int stride) {
  // Column vectors, one lane per row: the horizontal pass runs across them lane-wise.
  const __m128i c01 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coef));
  const __m128i c23 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coef + 8));
  const __m128i c0 = c01, c1 = _mm_srli_si128(c01, 8), c2 = c23, c3 = _mm_srli_si128(c23, 8);
  const __m128i e0 = _mm_add_epi16(c0, c2), e1 = _mm_sub_epi16(c0, c2);
  const __m128i e2 = _mm_sub_epi16(_mm_srai_epi16(c1, 1), c3);
  const __m128i e3 = _mm_add_epi16(c1, _mm_srai_epi16(c3, 1));
  const __m128i f0 = _mm_add_epi16(e0, e3), f1 = _mm_add_epi16(e1, e2);
  const __m128i f2 = _mm_sub_epi16(e1, e2), f3 = _mm_sub_epi16(e0, e3);
  // Transpose to row vectors, one lane per column.
  const __m128i t0 = _mm_unpacklo_epi16(f0, f1), t1 = _mm_unpacklo_epi16(f2, f3);
  const __m128i r01 = _mm_unpacklo_epi32(t0, t1), r23 = _mm_unpackhi_epi32(t0, t1);
  const __m128i r0 = Widen(r01), r1 = Widen(_mm_srli_si128(r01, 8));
  const __m128i r2 = Widen(r23), r3 = Widen(_mm_srli_si128(r23, 8));
  const __m128i g0 = _mm_add_epi32(r0, r2), g1 = _mm_sub_epi32(r0, r2);
  const __m128i g2 = _mm_sub_epi32(_mm_srai_epi32(r1, 1), r3);
  const __m128i g3 = _mm_add_epi32(r1, _mm_srai_epi32(r3, 1));
  const __m128i round = _mm_set1_epi32(32);
  const __m128i o0 = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(g0, g3), round), 6);
  const __m128i o1 = _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(g1, g2), round), 6);
  const __m128i o2 = _mm_srai_epi32(_mm_add_epi32(_mm_sub_epi32(g1, g2), round), 6);
  const __m128i o3 = _mm_srai_epi32(_mm_add_epi32(_mm_sub_epi32(g0, g3), round), 6);
  // Saturating to 16 bits keeps every clipped sum as it is.
  AddRows(dst, dst + stride, _mm_packs_epi32(o0, o1));
  AddRows(dst + 2 * stride, dst + 3 * stride, _mm_packs_epi32(o2, o3));
}

void ITransDCSse2(int dc, uint8_t* dst, int stride) {
  const int add = (dc + 32) >> 6;
  if (!add) return;
  const __m128i up = _mm_set1_epi8(char(add > 0 ? (add > 255 ? 255 : add) : 0));
  const __m128i down = _mm_set1_epi8(char(add < 0 ? (-add > 255 ? 255 : -add) : 0));
  for (int row = 0; row < 4; ++row, dst += stride)
    Store32(dst, _mm_subs_epu8(_mm_adds_epu8(Load32(dst), up), down));
}

}  // namespace

const SH264IdctFunctions kH264IdctFast = {ITransSse2, ITransDCSse2, "sse2"};

#else

const SH264IdctFunctions kH264IdctFast = {h264_ITrans_c, h264_ITransDC_c, "plain"};

#endif
