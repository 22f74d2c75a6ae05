// AVX2 rows of the 16-bit planar to RGB conversion without scaling: thirty-two pixels per
// step, exactly the pixels of the table path. The chroma terms are the SSE2 rows' (the
// table's index less 272, split into luma plus chroma term); the channel formula
// ((v - 16) × 298 + 128) >> 8 of an index less 272, v, is one rounding multiply:
// (v × 64 × 596 + 2^14) >> 15 is the same floor, and v × 64 fits 16-bit lanes for every
// index the table has (v from -236 to 457). The luma's v × 64 part is shifted once for
// the three channels. Compiled for AVX2 whatever the build's target; picked at run time.
#include "Engine/Media/Conversion/VideoResizerYUV_RGB.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#define YUV_AVX2 __attribute__((target("avx2")))

bool HaveYUVToRGB16AVX2() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
}

namespace {

YUV_AVX2 inline __m256i Set16(int v) { return _mm256_set1_epi16(short(v)); }
YUV_AVX2 inline __m256i Bytes(int v) { return _mm256_set1_epi8(char(v)); }

// The clamp-free channel of sixteen pixels: luma × 64 plus chroma term × 64, scaled.
YUV_AVX2 inline __m256i Channel16(__m256i l64, __m256i c64) {
  return _mm256_mulhrs_epi16(_mm256_add_epi16(l64, c64), Set16(596));
}

}  // namespace

YUV_AVX2 int YUVToRGB16RowAVX2(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out, int count,
                               bool rgb555) {
  const int blocks = count / 32;
  for (int k = 0; k < blocks; ++k) {
    // Sixteen chroma samples, their quarters ordered 0, 2, 1, 3 so that the in-lane
    // doubling below gives pixels 0..15 from the low halves and 16..31 from the high.
    const __m256i u = _mm256_permute4x64_epi64(
        _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cb + 16 * k))), 0xD8);
    const __m256i v = _mm256_permute4x64_epi64(
        _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cr + 16 * k))), 0xD8);
    // The SSE2 rows' chroma terms (less 272), times 64.
    const __m256i rc = _mm256_slli_epi16(
        _mm256_sub_epi16(_mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(v, Set16(176)), Set16(10240)), 7),
                         Set16(272)),
        6);
    const __m256i bc = _mm256_slli_epi16(
        _mm256_sub_epi16(_mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(u, Set16(220)), Set16(4608)), 7),
                         Set16(272)),
        6);
    const __m256i gx = _mm256_add_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(u, Set16(44)), _mm256_mullo_epi16(v, Set16(88))), Set16(127));
    const __m256i gc = _mm256_slli_epi16(_mm256_sub_epi16(Set16(116), _mm256_srli_epi16(gx, 7)), 6);
    // Luma × 64 of pixels 0..15 and 16..31.
    const __m256i l0 =
        _mm256_slli_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y + 32 * k))), 6);
    const __m256i l1 = _mm256_slli_epi16(
        _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y + 32 * k + 16))), 6);
    // Clamped to bytes by the packing, which interleaves the lanes: bytes 0..7 hold
    // pixels 0..7, 8..15 pixels 16..23, 16..23 pixels 8..15, 24..31 pixels 24..31.
    const __m256i r = _mm256_packus_epi16(Channel16(l0, _mm256_unpacklo_epi16(rc, rc)),
                                          Channel16(l1, _mm256_unpackhi_epi16(rc, rc)));
    const __m256i g = _mm256_packus_epi16(Channel16(l0, _mm256_unpacklo_epi16(gc, gc)),
                                          Channel16(l1, _mm256_unpackhi_epi16(gc, gc)));
    const __m256i b = _mm256_packus_epi16(Channel16(l0, _mm256_unpacklo_epi16(bc, bc)),
                                          Channel16(l1, _mm256_unpackhi_epi16(bc, bc)));
    // The high and the low byte of each pixel, bytewise as in the SSE2 rows.
    __m256i high, low;
    if (rgb555) {
      high = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(r, 1), Bytes(0x7C)),
                             _mm256_and_si256(_mm256_srli_epi16(g, 6), Bytes(0x03)));
      low = _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(g, 2), Bytes(0xE0)),
                            _mm256_and_si256(_mm256_srli_epi16(b, 3), Bytes(0x1F)));
    } else {
      high = _mm256_or_si256(_mm256_and_si256(r, Bytes(0xF8)), _mm256_and_si256(_mm256_srli_epi16(g, 5), Bytes(0x07)));
      low = _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(g, 3), Bytes(0xE0)),
                            _mm256_and_si256(_mm256_srli_epi16(b, 3), Bytes(0x1F)));
    }
    // The in-lane interleave puts pixels 0..15 in the first half and 16..31 in the second.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 64 * k), _mm256_unpacklo_epi8(low, high));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 64 * k + 32), _mm256_unpackhi_epi8(low, high));
  }
  return blocks * 32;
}

#else

bool HaveYUVToRGB16AVX2() { return false; }

int YUVToRGB16RowAVX2(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, int, bool) { return 0; }

#endif
