// SSE2 rows of the packed 4:2:2 shuffles: sixteen pixels per step, exactly the bytes of
// the plain routines, which finish the columns left over. Without SSE2 the plain
// routines do all of it.
#include "Engine/Media/Conversion/VideoConverterPackedYUV.h"

#if defined(__SSE2__)
#include <emmintrin.h>

bool HavePackedYUVSSE2() { return true; }

// Handles 16 pixels, or 32 source bytes, per block over the full height, then leaves the remaining
// columns to the plain routine in one call.
void PackedToPlanarSSE2(EPackedOrder order, const uint8_t* source, int sourcePitch, uint8_t* y, uint8_t* u,
                        uint8_t* v, int pitchY, int pitchUV, int width, int height) {
  const int blocks = width / 16;
  // Keeps the low byte of each 16-bit lane. Lanes then hold 0 to 255, so the saturating pack below
  // passes them unchanged.
  const __m128i low = _mm_set1_epi16(0x00FF);
  const bool lumaHigh = order == EPackedOrder::kUYVY;  // luma in the odd bytes
  const bool swapped = order == EPackedOrder::kYVYU;   // V before U
  for (int i = 0; i < height; ++i) {
    const uint8_t* s = source + int64_t(i) * sourcePitch;
    uint8_t* ly = y + int64_t(i) * pitchY;
    const bool chroma = !(i & 1);
    uint8_t* lu = u + int64_t(i / 2) * pitchUV;
    uint8_t* lv = v + int64_t(i / 2) * pitchUV;
    for (int b = 0; b < blocks; ++b) {
      const __m128i p0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32 * b));
      const __m128i p1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32 * b + 16));
      const __m128i even = _mm_packus_epi16(_mm_and_si128(p0, low), _mm_and_si128(p1, low));
      // The shift is logical and brings the high bytes down with zeros above, so this pack does
      // not clip either.
      const __m128i odd = _mm_packus_epi16(_mm_srli_epi16(p0, 8), _mm_srli_epi16(p1, 8));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(ly + 16 * b), lumaHigh ? odd : even);
      if (!chroma) continue;
      // Eight chroma pairs in their packed order; the first of each pair in the low byte.
      const __m128i c = lumaHigh ? even : odd;
      // Packing against zero leaves eight useful bytes in the low half, which is all that the
      // 8-byte stores write. A full 16-byte store would run past this block's chroma.
      const __m128i first = _mm_packus_epi16(_mm_and_si128(c, low), _mm_setzero_si128());
      const __m128i second = _mm_packus_epi16(_mm_srli_epi16(c, 8), _mm_setzero_si128());
      _mm_storel_epi64(reinterpret_cast<__m128i*>(lu + 8 * b), swapped ? second : first);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(lv + 8 * b), swapped ? first : second);
    }
  }
  const int done = blocks * 16;
  // At least one whole pair must be left. Width 36 gives done = 32 and a tail of 4 columns, while
  // width 33 leaves a single column, which is skipped. The tail starts 2 * done bytes into the
  // packed row and done / 2 samples into each chroma row.
  if (done < width - 1)
    PackedToPlanar(order, source + 2 * done, sourcePitch, y + done, u + done / 2, v + done / 2, pitchY, pitchUV,
                   width - done, height);
}

void PlanarToYUY2SSE2(const uint8_t* y, const uint8_t* u, const uint8_t* v, int pitchY, int pitchUV, uint8_t* out,
                      int outPitch, int width, int height) {
  const int blocks = width / 16;
  for (int k = 0; k < height / 2; ++k) {
    const uint8_t* lu = u + int64_t(k) * pitchUV;
    const uint8_t* lv = v + int64_t(k) * pitchUV;
    for (int r = 0; r < 2; ++r) {
      const uint8_t* ly = y + int64_t(2 * k + r) * pitchY;
      uint8_t* o = out + int64_t(2 * k + r) * outPitch;
      for (int b = 0; b < blocks; ++b) {
        const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ly + 16 * b));
        // Interleaves eight U and eight V samples to U0 V0 U1 V1 and so on. The 8-byte loads keep
        // the reads within the block's share of the chroma rows.
        const __m128i c = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(lu + 8 * b)),
                                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(lv + 8 * b)));
        // Interleaving luma with that gives Y0 U0 Y1 V0: the low half makes the first 16 output
        // bytes and the high half the next 16.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 32 * b), _mm_unpacklo_epi8(l, c));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 32 * b + 16), _mm_unpackhi_epi8(l, c));
      }
    }
  }
  const int done = blocks * 16;
  // The same tail rule as in the other direction, with the packed offset now on the output side.
  if (done < width - 1)
    PlanarToYUY2(y + done, u + done / 2, v + done / 2, pitchY, pitchUV, out + 2 * done, outPitch, width - done,
                 height);
}

#else

bool HavePackedYUVSSE2() { return false; }

void PackedToPlanarSSE2(EPackedOrder order, const uint8_t* source, int sourcePitch, uint8_t* y, uint8_t* u,
                        uint8_t* v, int pitchY, int pitchUV, int width, int height) {
  PackedToPlanar(order, source, sourcePitch, y, u, v, pitchY, pitchUV, width, height);
}

void PlanarToYUY2SSE2(const uint8_t* y, const uint8_t* u, const uint8_t* v, int pitchY, int pitchUV, uint8_t* out,
                      int outPitch, int width, int height) {
  PlanarToYUY2(y, u, v, pitchY, pitchUV, out, outPitch, width, height);
}

#endif
