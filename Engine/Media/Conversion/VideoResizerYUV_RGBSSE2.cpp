// SSE2 rows of the 16-bit planar to RGB conversion without scaling: sixteen pixels per
// step, exactly the pixels of the table path. The table's index splits into the luma
// plus a chroma term (the luma's factor is the shift's 128), and the table's channel
// formula ((v - 16) × 298 + 128) >> 8 into v + ((v × 42 + 128) >> 8), which 16-bit lanes
// hold for every index the table has.
#include "Engine/Media/Conversion/VideoResizerYUV_RGB.h"

#if defined(__SSE2__)
#include <emmintrin.h>

bool HaveYUVToRGB16SSE2() { return true; }

namespace {

// The channel of eight table indices less 272 (the table's 256 and the 16), before the
// clamp to 0 .. 255 (which packing to bytes does).
inline __m128i Channel8(__m128i v) {
  return _mm_add_epi16(
      v, _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(v, _mm_set1_epi16(42)), _mm_set1_epi16(128)), 8));
}

inline __m128i Bytes(int v) { return _mm_set1_epi8(char(v)); }

}  // namespace

int YUVToRGB16RowSSE2(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out, int count, bool rgb555) {
  const __m128i zero = _mm_setzero_si128();
  const int blocks = count / 16;
  for (int k = 0; k < blocks; ++k) {
    const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + 16 * k));
    const __m128i u = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb + 8 * k)), zero);
    const __m128i v = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr + 8 * k)), zero);
    // Chroma terms of the three indices, less 272; the products stay below 65,536 and
    // are shifted as unsigned.
    const __m128i rc = _mm_sub_epi16(
        _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(v, _mm_set1_epi16(176)), _mm_set1_epi16(10240)), 7),
        _mm_set1_epi16(272));
    const __m128i bc = _mm_sub_epi16(
        _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(u, _mm_set1_epi16(220)), _mm_set1_epi16(4608)), 7),
        _mm_set1_epi16(272));
    const __m128i gx = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(u, _mm_set1_epi16(44)),
                                                   _mm_mullo_epi16(v, _mm_set1_epi16(88))),
                                     _mm_set1_epi16(127));
    const __m128i gc = _mm_sub_epi16(_mm_set1_epi16(116), _mm_srli_epi16(gx, 7));
    // Each chroma term serves two pixels; the channels of the sixteen pixels clamped to
    // bytes by the packing.
    const __m128i l0 = _mm_unpacklo_epi8(l, zero), l1 = _mm_unpackhi_epi8(l, zero);
    const __m128i r = _mm_packus_epi16(Channel8(_mm_add_epi16(l0, _mm_unpacklo_epi16(rc, rc))),
                                       Channel8(_mm_add_epi16(l1, _mm_unpackhi_epi16(rc, rc))));
    const __m128i g = _mm_packus_epi16(Channel8(_mm_add_epi16(l0, _mm_unpacklo_epi16(gc, gc))),
                                       Channel8(_mm_add_epi16(l1, _mm_unpackhi_epi16(gc, gc))));
    const __m128i b = _mm_packus_epi16(Channel8(_mm_add_epi16(l0, _mm_unpacklo_epi16(bc, bc))),
                                       Channel8(_mm_add_epi16(l1, _mm_unpackhi_epi16(bc, bc))));
    // The high and the low byte of each pixel, built bytewise: the 16-bit shifts carry
    // bits across bytes only where the masks clear them.
    __m128i high, low;
    if (rgb555) {
      high = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(r, 1), Bytes(0x7C)), _mm_and_si128(_mm_srli_epi16(g, 6), Bytes(0x03)));
      low = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(g, 2), Bytes(0xE0)), _mm_and_si128(_mm_srli_epi16(b, 3), Bytes(0x1F)));
    } else {
      high = _mm_or_si128(_mm_and_si128(r, Bytes(0xF8)), _mm_and_si128(_mm_srli_epi16(g, 5), Bytes(0x07)));
      low = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(g, 3), Bytes(0xE0)), _mm_and_si128(_mm_srli_epi16(b, 3), Bytes(0x1F)));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32 * k), _mm_unpacklo_epi8(low, high));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32 * k + 16), _mm_unpackhi_epi8(low, high));
  }
  return blocks * 16;
}

#else

bool HaveYUVToRGB16SSE2() { return false; }

int YUVToRGB16RowSSE2(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, int, bool) { return 0; }

#endif
