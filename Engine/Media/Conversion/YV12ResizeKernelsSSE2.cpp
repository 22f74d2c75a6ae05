// SSE2 versions of two plane routines of the planar resizers; each gives exactly the
// bytes of its plain twin in YV12ResizeKernels.cpp. Without SSE2 the plain ones stand in.
#include "Engine/Media/Conversion/YV12ResizeKernels.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace yv12resize {

#if defined(__SSE2__)

bool HaveSSE2Kernels() { return true; }

// w and h are the output size, so 2*w bytes are read from each of 2*h source rows. The mean is
// truncated, not rounded: 1, 2, 2, 2 sum to 7 and give 1.
void DownSample2x2SSE2(const uint8_t* src, int srcPitch, int w, int h, uint8_t* dst, int dstPitch) {
  // Each 16-bit lane holds two neighbouring pixels. This mask keeps the even one and a shift right
  // by 8 keeps the odd one, so adding the two sums a pair without unpacking.
  const __m128i low = _mm_set1_epi16(0x00FF);
  for (int r = 0; r < h; ++r) {
    const uint8_t* a = src + int64_t(2 * r) * srcPitch;
    const uint8_t* b = a + srcPitch;
    uint8_t* out = dst + int64_t(r) * dstPitch;
    int c = 0;
    // 16 outputs from 32 bytes of each row; every load comes before the store, so the
    // plane may be reduced in place.
    for (; c + 16 <= w; c += 16) {
      const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 2 * c));
      const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 2 * c + 16));
      const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 2 * c));
      const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 2 * c + 16));
      // Four pixels sum to at most 4 * 255 = 1020, so a 16-bit lane cannot overflow.
      __m128i s0 = _mm_add_epi16(_mm_and_si128(a0, low), _mm_srli_epi16(a0, 8));
      s0 = _mm_add_epi16(s0, _mm_add_epi16(_mm_and_si128(b0, low), _mm_srli_epi16(b0, 8)));
      __m128i s1 = _mm_add_epi16(_mm_and_si128(a1, low), _mm_srli_epi16(a1, 8));
      s1 = _mm_add_epi16(s1, _mm_add_epi16(_mm_and_si128(b1, low), _mm_srli_epi16(b1, 8)));
      // The means are at most 1020 >> 2 = 255, so the saturating pack only narrows them and never
      // changes a value.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + c),
                       _mm_packus_epi16(_mm_srli_epi16(s0, 2), _mm_srli_epi16(s1, 2)));
    }
    // Finishes the last w % 16 outputs with the same truncation; for w = 20 these are columns 16
    // to 19.
    for (; c < w; ++c) out[c] = uint8_t((a[2 * c] + a[2 * c + 1] + b[2 * c] + b[2 * c + 1]) >> 2);
  }
}

// Blends four rows lane by lane with a cubic in tau / 32, where tau = 0 lies on r1. Only whole
// groups of 8 are written: with count = 20 the last four bytes of out stay untouched.
void CubicLanesSSE2(const uint8_t* r0, const uint8_t* r1, const uint8_t* r2, const uint8_t* r3, int count, int tau,
                    bool up, uint8_t* out) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i t = _mm_set1_epi16(int16_t(tau));
  for (int j = 0; j + 8 <= count; j += 8) {
    const __m128i p0 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r0 + j)), zero);
    const __m128i p1 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r1 + j)), zero);
    const __m128i p2 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r2 + j)), zero);
    const __m128i p3 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r3 + j)), zero);
    __m128i k3, k2, k1, k0;
    int shift;
    if (up) {
      // The coefficients are scaled by 4, hence the final shift of 2. At tau = 0 only k0 = 4 * p1
      // counts, so the result is exactly p1.
      const __m128i d12 = _mm_sub_epi16(p1, p2);
      // 2 × (3 (p1 - p2) + p3 - p0)
      k3 = _mm_add_epi16(_mm_add_epi16(d12, _mm_add_epi16(d12, d12)), _mm_sub_epi16(p3, p0));
      k3 = _mm_add_epi16(k3, k3);
      // 2 × (2 p0 - 5 p1 + 4 p2 - p3)
      const __m128i p1x5 = _mm_add_epi16(_mm_slli_epi16(p1, 2), p1);
      k2 = _mm_sub_epi16(_mm_add_epi16(_mm_slli_epi16(p0, 1), _mm_slli_epi16(p2, 2)), _mm_add_epi16(p1x5, p3));
      k2 = _mm_add_epi16(k2, k2);
      k1 = _mm_slli_epi16(_mm_sub_epi16(p2, p0), 1);
      k0 = _mm_slli_epi16(p1, 2);
      shift = 2;
    } else {
      // The coefficients are scaled by 8 here. The factor 21 / 16 is applied as a multiply and an
      // arithmetic shift, which rounds down: a difference of -1 gives -2.
      k3 = _mm_add_epi16(_mm_slli_epi16(_mm_sub_epi16(p1, p2), 2),
                         _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(p3, p0), _mm_set1_epi16(21)), 4));
      k2 = _mm_slli_epi16(_mm_sub_epi16(_mm_add_epi16(p0, p2), _mm_add_epi16(p1, p1)), 2);
      k1 = _mm_slli_epi16(_mm_sub_epi16(p2, p0), 2);
      // At tau = 0 this smooths with weights 3, 10, 3 over 16. Halving the sum leaves scale 8, so
      // a flat area of 100 gives 1600, then 800, and 100 after the final shift of 3.
      const __m128i s = _mm_add_epi16(_mm_mullo_epi16(_mm_add_epi16(p0, p2), _mm_set1_epi16(3)),
                                      _mm_mullo_epi16(p1, _mm_set1_epi16(10)));
      k0 = _mm_srai_epi16(s, 1);
      shift = 3;
    }
    // Horner's scheme, dividing by 32 after each multiply to stay in 16 bits. With rows 0, 0, 100,
    // 100, up set and tau = 16, v runs -200, 200, 200, and the shift by 2 gives 50. The multiply
    // keeps only the low 16 bits: k3 reaches 2040 in the up case, which fits for tau = 16 (32640)
    // but not for 17.
    __m128i v = _mm_srai_epi16(_mm_mullo_epi16(k3, t), 5);
    v = _mm_srai_epi16(_mm_mullo_epi16(_mm_add_epi16(v, k2), t), 5);
    v = _mm_srai_epi16(_mm_mullo_epi16(_mm_add_epi16(v, k1), t), 5);
    v = _mm_add_epi16(v, k0);
    v = shift == 2 ? _mm_srai_epi16(v, 2) : _mm_srai_epi16(v, 3);
    // A cubic can overshoot its inputs, so the pack's clamping to 0..255 is needed here. Both
    // halves hold the same 8 bytes and only the low half is stored.
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + j), _mm_packus_epi16(v, v));
  }
}

#else

// Both kernels below stay defined without SSE2, so callers link either way.
bool HaveSSE2Kernels() { return false; }

void DownSample2x2SSE2(const uint8_t* src, int srcPitch, int w, int h, uint8_t* dst, int dstPitch) {
  DownSample2x2(src, srcPitch, w, h, dst, dstPitch);
}

void CubicLanesSSE2(const uint8_t* r0, const uint8_t* r1, const uint8_t* r2, const uint8_t* r3, int count, int tau,
                    bool up, uint8_t* out) {
  CubicLanesPlain(r0, r1, r2, r3, count, tau, up, out);
}

#endif

}  // namespace yv12resize
