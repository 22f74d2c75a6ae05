// The SSE2 block routine of the planar to RGB32 converter; it gives exactly the bytes of
// YUVToRGB32Blocks. Without SSE2 that plain twin stands in.
#include "Engine/Media/Conversion/VideoConverterYUV_RGB32.h"

#if defined(__SSE2__)
#include <emmintrin.h>

namespace {
// Two rows of 8 pixels each (luma lo/hi halves) with the chroma terms of 8 samples.
inline void Store16(uint32_t* out, __m128i y16lo, __m128i y16hi, __m128i bt, __m128i gt, __m128i rt) {
  // Each chroma term serves two neighbouring pixels: widen 8 terms to 16.
  const __m128i bl = _mm_unpacklo_epi16(bt, bt), bh = _mm_unpackhi_epi16(bt, bt);
  const __m128i gl = _mm_unpacklo_epi16(gt, gt), gh = _mm_unpackhi_epi16(gt, gt);
  const __m128i rl = _mm_unpacklo_epi16(rt, rt), rh = _mm_unpackhi_epi16(rt, rt);
  // The sums lie between -277 and 534, so the 16-bit additions cannot wrap, and the unsigned pack
  // does the clamping to 0..255 that Pack does in the plain twin.
  const __m128i b = _mm_packus_epi16(_mm_add_epi16(y16lo, bl), _mm_add_epi16(y16hi, bh));
  const __m128i g = _mm_packus_epi16(_mm_add_epi16(y16lo, gl), _mm_add_epi16(y16hi, gh));
  const __m128i r = _mm_packus_epi16(_mm_add_epi16(y16lo, rl), _mm_add_epi16(y16hi, rh));
  const __m128i zero = _mm_setzero_si128();
  // Pairing blue with green and red with zero as bytes, then interleaving those pairs as 16-bit
  // units, yields blue, green, red, 0 for each pixel. The low halves hold pixels 0 to 7, the high
  // halves 8 to 15.
  const __m128i bg0 = _mm_unpacklo_epi8(b, g), bg1 = _mm_unpackhi_epi8(b, g);
  const __m128i r00 = _mm_unpacklo_epi8(r, zero), r01 = _mm_unpackhi_epi8(r, zero);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(bg0, r00));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4), _mm_unpackhi_epi16(bg0, r00));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpacklo_epi16(bg1, r01));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12), _mm_unpackhi_epi16(bg1, r01));
}

// Reads a full 16 bytes, so it may be used only where a whole block remains in the row. The
// largest product, 75 * 255 = 19125, fits a signed lane, so the low half of the multiplication is
// exact.
inline void LumaHalves(const uint8_t* y, __m128i* lo, __m128i* hi) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i k75 = _mm_set1_epi16(75);
  const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y));
  *lo = _mm_srai_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(p, zero), k75), 6);
  *hi = _mm_srai_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(p, zero), k75), 6);
}
}  // namespace

void YUVToRGB32BlocksSSE2(const SYUVRowPair& rows, int count) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i k128 = _mm_set1_epi16(128), k19 = _mm_set1_epi16(19);
  for (int n = 0; n < count; ++n) {
    const __m128i u = _mm_sub_epi16(
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows.u + 8 * n)), zero), k128);
    const __m128i v = _mm_sub_epi16(
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows.v + 8 * n)), zero), k128);
    // The 19 comes off after the shift, as in YUVToRGB32Blocks; moving it would change the
    // rounding and break byte equality. A sample of 255 gives 127 * 129 >> 6 = 255, then 236.
    const __m128i bt = _mm_sub_epi16(_mm_srai_epi16(_mm_mullo_epi16(u, _mm_set1_epi16(129)), 6), k19);
    // The difference of the two products stays within 9856 either way, so it can be formed in 16
    // bits before the shift.
    const __m128i gt = _mm_sub_epi16(
        _mm_srai_epi16(_mm_sub_epi16(_mm_mullo_epi16(u, _mm_set1_epi16(-25)), _mm_mullo_epi16(v, _mm_set1_epi16(52))),
                       6),
        k19);
    const __m128i rt = _mm_sub_epi16(_mm_srai_epi16(_mm_mullo_epi16(v, _mm_set1_epi16(102)), 6), k19);
    // Only luma is recomputed for the second row; both rows share the chroma terms.
    __m128i lo, hi;
    LumaHalves(rows.y0 + 16 * n, &lo, &hi);
    Store16(rows.out0 + 16 * n, lo, hi, bt, gt, rt);
    LumaHalves(rows.y1 + 16 * n, &lo, &hi);
    Store16(rows.out1 + 16 * n, lo, hi, bt, gt, rt);
  }
}

#else

// The feature word is tested at run time but this branch is chosen at compile time, so HyperThread
// can call the same name in either build.
void YUVToRGB32BlocksSSE2(const SYUVRowPair& rows, int count) { YUVToRGB32Blocks(rows, count); }

#endif
