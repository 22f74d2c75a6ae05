/*
 * The same half-pel copies and averages are built three times from templates: per pixel, per
 * 32-bit word and per SSE2 register. The flags kH, kV and kRounding select the filter, and each
 * set lists its instances in a table, so a caller picks a filter by index. All sets must give
 * identical pixels, so a change to one formula has to be made in the others too. Mp4cMcFunctions
 * settles on one table at its first call and returns that one from then on.
 */
#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cMotionComp.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// ---- Plain per-pixel reference ----------------------------------------------------

template <int kH, int kV, int kRounding>
void CopyPlain(const uint8_t* src, uint8_t* dst, int srcStride, int dstStride) {
  for (int y = 0; y < 8; ++y, src += srcStride, dst += dstStride) {
    for (int x = 0; x < 8; ++x) {
      int a = src[x];
      // kRounding lowers the bias by one, so ties go down instead of up: 5 and 6 average to 6 with
      // rounding type 0 and to 5 with type 1.
      if (kH && kV)
        dst[x] = uint8_t((a + src[x + 1] + src[x + srcStride] + src[x + srcStride + 1] + 2 - kRounding) >> 2);
      else if (kH)
        dst[x] = uint8_t((a + src[x + 1] + 1 - kRounding) >> 1);
      else if (kV)
        dst[x] = uint8_t((a + src[x + srcStride] + 1 - kRounding) >> 1);
      else
        dst[x] = uint8_t(a);
    }
  }
}

template <int kH, int kV>
void AddPlain(const uint8_t* src, uint8_t* tmp, int srcStride) {
  // The prediction is fully interpolated and rounded before it is averaged with tmp. Merging both
  // steps into one sum would round differently.
  uint8_t p[64];
  CopyPlain<kH, kV, 0>(src, p, srcStride, 8);
  for (int i = 0; i < 64; ++i) tmp[i] = uint8_t((tmp[i] + p[i] + 1) >> 1);
}

// ---- Packed: four pixels per 32-bit word --------------------------------------------

inline uint32_t Load(const uint8_t* p) {
  uint32_t v;
  // memcpy allows any alignment, which p + 1 needs. Byte order does not matter, because the word
  // is only handled byte by byte and stored back the same way.
  std::memcpy(&v, p, 4);
  return v;
}
inline void Store(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Per-byte (p + q + 1) >> 1 and (p + q) >> 1.
inline uint32_t AvgUp(uint32_t p, uint32_t q) {
  // Halving each byte first keeps sums from carrying into the next byte, and the 0x7F mask drops
  // the bit shifted in from the byte above. The lost low bits are worth one if either is set: 5
  // and 6 give 1 + 2 + 3 = 6.
  return ((p | q) & 0x01010101u) + ((p >> 1) & 0x7F7F7F7Fu) + ((q >> 1) & 0x7F7F7F7Fu);
}
inline uint32_t AvgDown(uint32_t p, uint32_t q) {
  // Rounding down, the low bits add one only when both are set: 5 and 6 give 0 + 2 + 3 = 5.
  return ((p & q) & 0x01010101u) + ((p >> 1) & 0x7F7F7F7Fu) + ((q >> 1) & 0x7F7F7F7Fu);
}
// Per-byte (a + b + c + d + bias) >> 2, bias 2 or 1.
inline uint32_t Avg4(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t bias) {
  // Each byte is split into its upper six bits and its lower two so that no sum overflows: the
  // high parts reach at most 4 * 63 = 252 and the low parts with bias 14, which adds 3 more. For
  // 1, 2, 3, 4 with bias 2, high is 1 and low is 8, giving 1 + 2 = 3.
  uint32_t high = ((a >> 2) & 0x3F3F3F3Fu) + ((b >> 2) & 0x3F3F3F3Fu) + ((c >> 2) & 0x3F3F3F3Fu) +
                  ((d >> 2) & 0x3F3F3F3Fu);
  uint32_t low = (a & 0x03030303u) + (b & 0x03030303u) + (c & 0x03030303u) + (d & 0x03030303u) + bias;
  return high + ((low >> 2) & 0x03030303u);
}

// The four pixels at p and the four one to the right (bytes p[1..4]).
template <int kH, int kV, int kRounding>
inline uint32_t Interpolate(const uint8_t* p, int stride) {
  uint32_t a = Load(p);
  if (!kH && !kV) return a;
  if (kH && kV) {
    uint32_t bias = kRounding ? 0x01010101u : 0x02020202u;
    return Avg4(a, Load(p + 1), Load(p + stride), Load(p + stride + 1), bias);
  }
  uint32_t b = kH ? Load(p + 1) : Load(p + stride);
  return kRounding ? AvgDown(a, b) : AvgUp(a, b);
}

template <int kH, int kV, int kRounding>
void CopyPacked(const uint8_t* src, uint8_t* dst, int srcStride, int dstStride) {
  for (int y = 0; y < 8; ++y, src += srcStride, dst += dstStride) {
    Store(dst, Interpolate<kH, kV, kRounding>(src, srcStride));
    // With kH set, this second word reads bytes 5 to 8 as its right neighbours, so nine bytes of
    // the row are touched and no more.
    Store(dst + 4, Interpolate<kH, kV, kRounding>(src + 4, srcStride));
  }
}

template <int kH, int kV>
void AddPacked(const uint8_t* src, uint8_t* tmp, int srcStride) {
  for (int y = 0; y < 8; ++y, src += srcStride, tmp += 8) {
    Store(tmp, AvgUp(Load(tmp), Interpolate<kH, kV, 0>(src, srcStride)));
    Store(tmp + 4, AvgUp(Load(tmp + 4), Interpolate<kH, kV, 0>(src + 4, srcStride)));
  }
}


#if defined(__SSE2__)
// ---- SSE2: two rows of eight pixels per register -------------------------------------

// The eight bytes at p in the low half, the eight at p + stride in the high half (8-byte
// loads: no read outside the area above).
inline __m128i Rows2(const uint8_t* p, int stride) {
  return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + stride)));
}

// Eight pixels widened, plus the eight one to the right: a + b per pixel in 16 bits.
inline __m128i PairSum(const uint8_t* p) {
  const __m128i zero = _mm_setzero_si128();
  // Widening to 16 bits leaves room for the sums: a pair reaches 510, and two pairs with bias
  // 1022.
  return _mm_add_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero),
                       _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 1)), zero));
}

// Rows p and p + stride of a copy: the formulas above, exactly. pavgb is (a + b + 1) >> 1;
// (a + b) >> 1 is that less the odd sums' carry; the four-pixel mean goes through 16 bits.
template <int kH, int kV, int kRounding>
inline __m128i Interpolate2(const uint8_t* p, int stride) {
  if (kH && kV) {
    const __m128i bias = _mm_set1_epi16(kRounding ? 1 : 2);
    // The middle row's sum h1 serves both output rows, so three row sums are enough for two rows.
    const __m128i h0 = PairSum(p), h1 = PairSum(p + stride), h2 = PairSum(p + 2 * stride);
    return _mm_packus_epi16(_mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(h0, h1), bias), 2),
                            _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(h1, h2), bias), 2));
  }
  const __m128i a = Rows2(p, stride);
  if (!kH && !kV) return a;
  // For kV the pair starts one row lower and overlaps a by one row. On the last pass this reads
  // the ninth source row.
  const __m128i b = kH ? Rows2(p + 1, stride) : Rows2(p + stride, stride);
  const __m128i up = _mm_avg_epu8(a, b);
  if (!kRounding) return up;
  // a ^ b has its low bit set exactly when a + b is odd, the one case where pavgb rounded up: 5
  // and 6 give 6 - 1 = 5, while 4 and 6 stay at 5.
  return _mm_sub_epi8(up, _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
}

inline void Store2(uint8_t* p, int stride, __m128i v) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p + stride), _mm_unpackhi_epi64(v, v));
}

template <int kH, int kV, int kRounding>
void CopySSE2(const uint8_t* src, uint8_t* dst, int srcStride, int dstStride) {
  for (int y = 0; y < 8; y += 2, src += 2 * srcStride, dst += 2 * dstStride)
    Store2(dst, dstStride, Interpolate2<kH, kV, kRounding>(src, srcStride));
}

template <int kH, int kV>
void AddSSE2(const uint8_t* src, uint8_t* tmp, int srcStride) {
  for (int y = 0; y < 8; y += 2, src += 2 * srcStride, tmp += 16) {
    __m128i* t = reinterpret_cast<__m128i*>(tmp);
    // tmp has a stride of 8, so 16 consecutive bytes are two of its rows. The unaligned load and
    // store put no alignment demand on the caller's buffer.
    _mm_storeu_si128(t, _mm_avg_epu8(_mm_loadu_si128(t), Interpolate2<kH, kV, 0>(src, srcStride)));
  }
}
#endif

}  // namespace

// The entry order is the index computed in mp4c_PredictBlock: the horizontal flag counts 1, the
// vertical 2 and the rounding type 4. The template arguments start with kH, so <1, 0, 0> belongs
// at index 1.
const SMp4cMcFunctions kMp4cMcPlain = {
    {CopyPlain<0, 0, 0>, CopyPlain<1, 0, 0>, CopyPlain<0, 1, 0>, CopyPlain<1, 1, 0>,
     CopyPlain<0, 0, 1>, CopyPlain<1, 0, 1>, CopyPlain<0, 1, 1>, CopyPlain<1, 1, 1>},
    {AddPlain<0, 0>, AddPlain<1, 0>, AddPlain<0, 1>, AddPlain<1, 1>},
    "plain",
};

const SMp4cMcFunctions kMp4cMcPacked = {
    {CopyPacked<0, 0, 0>, CopyPacked<1, 0, 0>, CopyPacked<0, 1, 0>, CopyPacked<1, 1, 0>,
     CopyPacked<0, 0, 1>, CopyPacked<1, 0, 1>, CopyPacked<0, 1, 1>, CopyPacked<1, 1, 1>},
    {AddPacked<0, 0>, AddPacked<1, 0>, AddPacked<0, 1>, AddPacked<1, 1>},
    "packed",
};

#if defined(__SSE2__)
const SMp4cMcFunctions kMp4cMcSSE2Set = {
    {CopySSE2<0, 0, 0>, CopySSE2<1, 0, 0>, CopySSE2<0, 1, 0>, CopySSE2<1, 1, 0>,
     CopySSE2<0, 0, 1>, CopySSE2<1, 0, 1>, CopySSE2<0, 1, 1>, CopySSE2<1, 1, 1>},
    {AddSSE2<0, 0>, AddSSE2<1, 0>, AddSSE2<0, 1>, AddSSE2<1, 1>},
    "sse2",
};
const SMp4cMcFunctions* Mp4cMcSSE2() { return &kMp4cMcSSE2Set; }
#else
const SMp4cMcFunctions* Mp4cMcSSE2() { return nullptr; }
#endif

const SMp4cMcFunctions& Mp4cMcFunctions() {
  // The local static is initialised once, even when several threads call first.
  static const SMp4cMcFunctions* const set = Mp4cMcSSE2() ? Mp4cMcSSE2() : &kMp4cMcPacked;
  return *set;
}

void mp4c_Copy8x8Aligned(const uint8_t* src, uint8_t* dst, int srcStride, int dstStride) {
  for (int y = 0; y < 8; ++y, src += srcStride, dst += dstStride) std::memcpy(dst, src, 8);
}

// memcpy copies whole rows, so source and destination blocks must not overlap.
void mp4c_Copy16x16Aligned(const uint8_t* src, uint8_t* dst, int srcStride, int dstStride) {
  for (int y = 0; y < 16; ++y, src += srcStride, dst += dstStride) std::memcpy(dst, src, 16);
}
