// The inverse DCT of Mp4cIdct.cpp on AVX2: the same factorisation and the same rounding,
// eight lines at a time in 32-bit lanes, so its results equal the plain transform's bit
// for bit. 32 bits are enough for blocks whose coefficients lie within +-4096 (every
// value a shift or a store sees stays below 2^31 there; sums in between may wrap, which
// changes nothing modulo 2^32); other blocks, which only damaged streams make, take the
// plain transform.
#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cIdct.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#define MP4C_AVX2 __attribute__((target("avx2")))

namespace {

constexpr int W1 = 2841, W2 = 2676, W3 = 2408, W5 = 1609, W6 = 1108, W7 = 565;
constexpr int kLargestFastCoefficient = 4096;

using V = __m256i;

MP4C_AVX2 inline V Add(V a, V b) { return _mm256_add_epi32(a, b); }
MP4C_AVX2 inline V Sub(V a, V b) { return _mm256_sub_epi32(a, b); }
MP4C_AVX2 inline V Mul(V a, int k) { return _mm256_mullo_epi32(a, _mm256_set1_epi32(k)); }
MP4C_AVX2 inline V Set(int k) { return _mm256_set1_epi32(k); }

// (181 s + 128) >> 8 without forming 181 s: with s = 256 q + r (0 <= r < 256) the
// result is 181 q + ((181 r + 128) >> 8) exactly.
MP4C_AVX2 inline V Scale181(V s) {
  const V q = _mm256_srai_epi32(s, 8);
  const V r = _mm256_and_si256(s, Set(255));
  return Add(Mul(q, 181), _mm256_srai_epi32(Add(Mul(r, 181), Set(128)), 8));
}

// A product term: as it is in the first pass, rounded as (p + 4) >> 3 in the second.
template <bool kFirstPass>
MP4C_AVX2 inline V Term(V p) {
  return kFirstPass ? p : _mm256_srai_epi32(Add(p, Set(4)), 3);
}

// Butterfly of Mp4cIdct.cpp on eight lines at once.
template <bool kFirstPass>
MP4C_AVX2 inline void Butterfly(V x0, V x1, V x2, V x3, V x4, V x5, V x6, V x7, V out[8]) {
  V t = Mul(Add(x4, x5), W7);
  const V a4 = Term<kFirstPass>(Add(t, Mul(x4, W1 - W7))), a5 = Term<kFirstPass>(Sub(t, Mul(x5, W1 + W7)));
  t = Mul(Add(x6, x7), W3);
  const V a6 = Term<kFirstPass>(Sub(t, Mul(x6, W3 - W5))), a7 = Term<kFirstPass>(Sub(t, Mul(x7, W3 + W5)));
  const V x8 = Add(x0, x1);
  x0 = Sub(x0, x1);
  t = Mul(Add(x3, x2), W6);
  const V a2 = Term<kFirstPass>(Sub(t, Mul(x2, W2 + W6))), a3 = Term<kFirstPass>(Add(t, Mul(x3, W2 - W6)));
  const V odd1 = Add(a4, a6), odd4 = Sub(a4, a6), odd6 = Add(a5, a7), odd5 = Sub(a5, a7);
  const V e7 = Add(x8, a3), e8 = Sub(x8, a3), e3 = Add(x0, a2), e0 = Sub(x0, a2);
  const V r2 = Scale181(Add(odd4, odd5)), r4 = Scale181(Sub(odd4, odd5));
  out[0] = Add(e7, odd1);
  out[1] = Add(e3, r2);
  out[2] = Add(e0, r4);
  out[3] = Add(e8, odd6);
  out[4] = Sub(e8, odd6);
  out[5] = Sub(e0, r4);
  out[6] = Sub(e3, r2);
  out[7] = Sub(e7, odd1);
}

MP4C_AVX2 inline void Transpose(V m[8]) {
  const V t0 = _mm256_unpacklo_epi32(m[0], m[1]), t1 = _mm256_unpackhi_epi32(m[0], m[1]);
  const V t2 = _mm256_unpacklo_epi32(m[2], m[3]), t3 = _mm256_unpackhi_epi32(m[2], m[3]);
  const V t4 = _mm256_unpacklo_epi32(m[4], m[5]), t5 = _mm256_unpackhi_epi32(m[4], m[5]);
  const V t6 = _mm256_unpacklo_epi32(m[6], m[7]), t7 = _mm256_unpackhi_epi32(m[6], m[7]);
  const V u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2);
  const V u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3);
  const V u4 = _mm256_unpacklo_epi64(t4, t6), u5 = _mm256_unpackhi_epi64(t4, t6);
  const V u6 = _mm256_unpacklo_epi64(t5, t7), u7 = _mm256_unpackhi_epi64(t5, t7);
  m[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
  m[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
  m[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
  m[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
  m[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
  m[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
  m[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
  m[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
}

// Whether every coefficient lies within +-kLargestFastCoefficient.
MP4C_AVX2 inline bool InRange(const int16_t* block) {
  V m = _mm256_setzero_si256();
  for (int i = 0; i < 64; i += 16)
    m = _mm256_max_epu16(m, _mm256_abs_epi16(_mm256_loadu_si256(reinterpret_cast<const V*>(block + i))));
  const V over = _mm256_subs_epu16(m, _mm256_set1_epi16(kLargestFastCoefficient));
  return _mm256_testz_si256(over, over);
}

// The residual rows (32-bit lanes, row y in r[y]) of an in-range block.
template <bool kHalf>
MP4C_AVX2 inline void Transform(const int16_t* block, V r[8]) {
  V row[8];
  const V keep = kHalf ? _mm256_setr_epi32(-1, -1, -1, -1, 0, 0, 0, 0) : Set(-1);
  for (int y = 0; y < 8; ++y)
    row[y] = _mm256_and_si256(
        _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * y))), keep);
  // Columns, one per lane: inputs are rows.
  V out[8];
  const V x0 = Add(Mul(row[0], 2048), Set(128));
  Butterfly<true>(x0, Mul(row[4], 2048), row[6], row[2], row[1], row[7], row[5], row[3], out);
  // Columns whose only inputs are the first two take the plain transform's shortcut.
  const V rest = _mm256_or_si256(_mm256_or_si256(_mm256_or_si256(row[2], row[3]), _mm256_or_si256(row[4], row[5])),
                                 _mm256_or_si256(row[6], row[7]));
  const V shortcut = _mm256_cmpeq_epi32(rest, _mm256_setzero_si256());
  static constexpr int kW[8] = {W1, W3, W5, W7, -W7, -W5, -W3, -W1};
  for (int i = 0; i < 8; ++i) {
    const V quick = Add(x0, Mul(row[1], kW[i]));
    r[i] = _mm256_srai_epi32(_mm256_blendv_epi8(out[i], quick, shortcut), 8);
  }
  // Rows, one per lane after the transposition: inputs are columns.
  Transpose(r);
  Butterfly<false>(Add(Mul(r[0], 256), Set(8192)), Mul(r[4], 256), r[6], r[2], r[1], r[7], r[5], r[3], out);
  for (int i = 0; i < 8; ++i) r[i] = _mm256_srai_epi32(out[i], 14);
  Transpose(r);
}

// Rows y and y + 1 as 16 saturated 16-bit values (row y first).
MP4C_AVX2 inline V PackRows(V a, V b) { return _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8); }

template <bool kHalf>
MP4C_AVX2 void Put(int16_t* block, uint8_t* dst, int stride, const uint8_t* prediction) {
  if (!InRange(block)) {
    (kHalf ? kMp4cIdctPlain.put4x8 : kMp4cIdctPlain.put8x8)(block, dst, stride, prediction);
    return;
  }
  V r[8];
  Transform<kHalf>(block, r);
  for (int y = 0; y < 8; y += 2) {
    V v = PackRows(r[y], r[y + 1]);
    if (prediction)
      v = _mm256_adds_epi16(
          v, _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(prediction + 8 * y))));
    const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + y * stride), bytes);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + (y + 1) * stride), _mm_srli_si128(bytes, 8));
  }
}

MP4C_AVX2 void TransformBlock(int16_t block[64], int columns) {
  if (!InRange(block)) return kMp4cIdctPlain.transform(block, columns);
  V r[8];
  if (columns <= 4)
    Transform<true>(block, r);
  else
    Transform<false>(block, r);
  for (int y = 0; y < 8; y += 2)
    _mm256_storeu_si256(reinterpret_cast<V*>(block + 8 * y), PackRows(r[y], r[y + 1]));
}

MP4C_AVX2 void Put8x8(int16_t* block, uint8_t* dst, int stride, const uint8_t* prediction) {
  Put<false>(block, dst, stride, prediction);
}
MP4C_AVX2 void Put4x8(int16_t* block, uint8_t* dst, int stride, const uint8_t* prediction) {
  Put<true>(block, dst, stride, prediction);
}

const SMp4cIdctFunctions kAvx2 = {TransformBlock, Put8x8, Put4x8, "avx2"};

}  // namespace

const SMp4cIdctFunctions* Mp4cIdctAvx2() { return __builtin_cpu_supports("avx2") ? &kAvx2 : nullptr; }

#else

const SMp4cIdctFunctions* Mp4cIdctAvx2() { return nullptr; }

#endif
