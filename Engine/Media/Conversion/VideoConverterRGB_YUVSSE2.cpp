// SSE2 rows of the two 32-bit RGB to planar converters (studio-range BT.601 and the
// shift-and-add form): eight pixels of both rows of a pair per step, exactly the bytes of
// the plain routine, which finishes the columns left over. Without SSE2 the plain routine
// does all of it.
#include "Engine/Media/Conversion/VideoConverterRGB_YUV.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__SSE2__)

bool HaveRGBToYV12SSE2() { return true; }

namespace {

struct SChannels {
  __m128i r, g, b;  // eight 16-bit lanes each
};

// Eight BGRx pixels split into their channels.
inline SChannels Load8(const uint8_t* p) {
  const __m128i byte = _mm_set1_epi32(0xFF);
  const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
  SChannels c;
  c.b = _mm_packs_epi32(_mm_and_si128(lo, byte), _mm_and_si128(hi, byte));
  c.g = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(lo, 8), byte), _mm_and_si128(_mm_srli_epi32(hi, 8), byte));
  c.r = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(lo, 16), byte), _mm_and_si128(_mm_srli_epi32(hi, 16), byte));
  return c;
}

// Luma of eight pixels in 16-bit lanes. Studio: the weighted sum stays below 65,536, so
// unsigned lanes and a logical shift give the plain result.
template <ERGBSource K>
inline __m128i Luma(const SChannels& c) {
  if constexpr (K == ERGBSource::kRGB32Fast) {
    __m128i y = _mm_srli_epi16(c.b, 3);
    y = _mm_add_epi16(y, _mm_add_epi16(_mm_srli_epi16(c.g, 4), _mm_srli_epi16(c.g, 1)));
    return _mm_add_epi16(y, _mm_add_epi16(_mm_srli_epi16(c.r, 4), _mm_srli_epi16(c.r, 2)));
  } else {
    __m128i y = _mm_mullo_epi16(c.r, _mm_set1_epi16(66));
    y = _mm_add_epi16(y, _mm_mullo_epi16(c.g, _mm_set1_epi16(129)));
    y = _mm_add_epi16(y, _mm_mullo_epi16(c.b, _mm_set1_epi16(25)));
    y = _mm_add_epi16(y, _mm_set1_epi16(128));
    return _mm_add_epi16(_mm_srli_epi16(y, 8), _mm_set1_epi16(16));
  }
}

// a·x + b·y + c·z + d per 32-bit lane, for sums below 32,768: x and y share one madd, z
// and the constant the other (the constant rides on a lane of ones).
inline __m128i Weigh(__m128i x, __m128i y, __m128i z, int a, int b, int c, int d) {
  const __m128i xy = _mm_or_si128(x, _mm_slli_epi32(y, 16));
  const __m128i z1 = _mm_or_si128(z, _mm_set1_epi32(1 << 16));
  const __m128i w0 = _mm_set1_epi32(int(uint32_t(uint16_t(a)) | uint32_t(uint16_t(b)) << 16));
  const __m128i w1 = _mm_set1_epi32(int(uint32_t(uint16_t(c)) | uint32_t(uint16_t(d)) << 16));
  return _mm_add_epi32(_mm_madd_epi16(xy, w0), _mm_madd_epi16(z1, w1));
}

inline void Store4(uint8_t* out, __m128i lanes32) {
  const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(lanes32, lanes32), _mm_setzero_si128());
  const int word = _mm_cvtsi128_si32(packed);
  std::memcpy(out, &word, 4);
}

template <ERGBSource K>
int Pairs(const SRGBToYV12Frame& f, int firstPair, int endPair) {
  const int blocks = f.width / 8;
  const __m128i ones = _mm_set1_epi16(1);
  for (int i = firstPair; i < endPair; ++i) {
    const uint8_t* upper = f.source + int64_t(2 * i) * f.sourcePitch;
    const uint8_t* lower = upper + f.sourcePitch;
    uint8_t* y0 = f.y + int64_t(2 * i) * f.pitchY;
    uint8_t* y1 = y0 + f.pitchY;
    uint8_t* u = f.u + int64_t(i) * f.pitchUV;
    uint8_t* v = f.v + int64_t(i) * f.pitchUV;
    for (int k = 0; k < blocks; ++k) {
      const SChannels a = Load8(upper + 32 * k), b = Load8(lower + 32 * k);
      const __m128i ya = Luma<K>(a), yb = Luma<K>(b);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(y0 + 8 * k), _mm_packus_epi16(ya, ya));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(y1 + 8 * k), _mm_packus_epi16(yb, yb));
      // Four 2×2 sums per channel in 32-bit lanes (at most 1,020).
      const __m128i sr = _mm_madd_epi16(_mm_add_epi16(a.r, b.r), ones);
      const __m128i sg = _mm_madd_epi16(_mm_add_epi16(a.g, b.g), ones);
      const __m128i sb = _mm_madd_epi16(_mm_add_epi16(a.b, b.b), ones);
      __m128i cb, cr;
      if constexpr (K == ERGBSource::kRGB32Fast) {
        cb = _mm_srai_epi32(Weigh(sb, sg, sr, 28, -18, -9, 32832 - 65536), 8);
        cr = _mm_srai_epi32(Weigh(sb, sg, sr, -1, -6, 7, 8208), 6);
        // 32832 does not fit a signed lane: it went in as 32832 - 65536; put the 65,536 back.
        cb = _mm_add_epi32(cb, _mm_set1_epi32(256));
      } else {
        cb = _mm_add_epi32(_mm_srai_epi32(Weigh(sb, sg, sr, 112, -74, -38, 512), 10), _mm_set1_epi32(128));
        cr = _mm_add_epi32(_mm_srai_epi32(Weigh(sr, sg, sb, 112, -94, -18, 512), 10), _mm_set1_epi32(128));
      }
      Store4(u + 4 * k, cb);
      Store4(v + 4 * k, cr);
    }
  }
  return 4 * blocks;
}

}  // namespace

void ConvertRGB32ToYV12RowsSSE2(ERGBSource kind, const SRGBToYV12Frame& frame, int firstPair, int endPair) {
  const int done = kind == ERGBSource::kRGB32Fast ? Pairs<ERGBSource::kRGB32Fast>(frame, firstPair, endPair)
                                                  : Pairs<ERGBSource::kRGB32>(frame, firstPair, endPair);
  ConvertRGBToYV12Rows(kind, frame, firstPair, endPair, nullptr, done);
}

#else

bool HaveRGBToYV12SSE2() { return false; }

void ConvertRGB32ToYV12RowsSSE2(ERGBSource kind, const SRGBToYV12Frame& frame, int firstPair, int endPair) {
  ConvertRGBToYV12Rows(kind, frame, firstPair, endPair, nullptr);
}

#endif
