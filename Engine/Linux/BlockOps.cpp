/*
 * Fills, copies and compares raw memory, and reads the processor's feature bits. The constructor
 * gathers CPUID registers and FeaturesFromCpuId turns them into m_features, whose SSE bit steers
 * FillBank and CopyBank, while FillDataG goes by a separate AVX2 flag. Fills keep one rule: the
 * byte stored at an address depends on that address modulo 4, so PatternAt rotates the pattern for
 * stores that start off the 4-byte grid. Where length and alignment allow, the reference copy and
 * fill step to a 32-byte boundary, hand whole banks to the bank routines and finish the rest in
 * small pieces.
 */
#include "Engine/Linux/BlockOps.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <emmintrin.h>
#include <immintrin.h>
#include <xmmintrin.h>
#define VELMORA_X86 1
#endif

namespace {

// The pattern rotated so that its byte 0 is the byte due at an address of phase k.
inline uint32_t PatternAt(uint32_t pattern, uintptr_t address) {
  const unsigned k = unsigned(address & 3u) * 8u;
  // Pattern 0x44332211 at phase 1 gives 0x11443322, whose lowest byte is 0x22. Phase 0 is kept
  // apart because shifting a 32-bit value by 32 is undefined.
  return k ? (pattern >> k) | (pattern << (32u - k)) : pattern;
}

inline void Store32(unsigned char* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Byte move: forwards when dst lies below src, backwards otherwise.
void ByteMove(unsigned char* dst, const unsigned char* src, int len) {
  // With overlap the direction matters: for dst = src + 1 a forward loop would read bytes it had
  // just overwritten.
  if (reinterpret_cast<uintptr_t>(dst) < reinterpret_cast<uintptr_t>(src)) {
    for (int i = 0; i < len; ++i) dst[i] = src[i];
  } else {
    for (int i = len - 1; i >= 0; --i) dst[i] = src[i];
  }
}

}  // namespace

CBlockOps::CBlockOps(void*) {
  if (!HasCpuID()) return;
  unsigned r0[4], r1[4] = {0, 0, 0, 0}, e0[4], e1[4];
  DoCpuId(0, r0);
  // Leaf 0 returns the highest basic leaf, so leaf 1 is read only when it exists; otherwise r1
  // stays zero.
  if (r0[0] != 0) DoCpuId(1, r1);
  DoCpuId(0x80000000u, e0);
  const bool hasExtended = e0[0] >= 0x80000001u;
  if (hasExtended) DoCpuId(0x80000001u, e1);
  m_features = FeaturesFromCpuId(r0[0], r1, hasExtended ? e1 : nullptr);
}

CBlockOps::~CBlockOps() = default;

// Index 3 is EDX in both arrays. Leaf 1 with bits 23, 25 and 26 set gives 0x0F, because the SSE
// bit also implies kMMXExt.
unsigned CBlockOps::FeaturesFromCpuId(unsigned maxLeaf, const unsigned* leaf1, const unsigned* extended) {
  unsigned bits = 0;
  if (maxLeaf != 0 && leaf1) {
    const unsigned edx = leaf1[3];
    if (edx & (1u << 23)) bits |= kMMX;
    if (edx & (1u << 25)) bits |= kMMXExt | kSSE;
    if (edx & (1u << 26)) bits |= kSSE2;
  }
  if (extended) {
    const unsigned edx = extended[3];
    if (edx & (1u << 23)) bits |= kMMX;
    if (edx & (1u << 22)) bits |= kMMXExt;
    if (edx & (1u << 31)) bits |= k3DNow;
    if (edx & (1u << 30)) bits |= k3DNowExt;
  }
  return bits;
}

int CBlockOps::HasCpuID() {
#ifdef VELMORA_X86
  return 1;
#else
  return 0;
#endif
}

void CBlockOps::DoCpuId(unsigned leaf, unsigned* out) {
  out[0] = out[1] = out[2] = out[3] = 0;
#ifdef VELMORA_X86
  __cpuid(leaf, out[0], out[1], out[2], out[3]);
#else
  (void)leaf;
#endif
}

#ifdef VELMORA_X86
// 32-byte stores for processors with AVX2 (picked at run time); len >= 32.
__attribute__((target("avx2"))) static void FillAVX2(unsigned char* dst, unsigned char* end, uint32_t p) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(dst);
  // The first and last 32 bytes are written unaligned, each with its own phase; the aligned stores
  // then only have to cover what lies between.
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_set1_epi32(int(PatternAt(p, a))));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(end - 32),
                      _mm256_set1_epi32(int(PatternAt(p, reinterpret_cast<uintptr_t>(end - 32)))));
  const __m256i v = _mm256_set1_epi32(int(p));
  // The first 32-byte boundary above dst, at most 32 bytes on, so it leaves no gap after the head
  // store. For dst 5 bytes past a boundary and len 100, q starts at offset 27, stores go to 27 and
  // 59, and the tail store covers 68 to 99.
  unsigned char* q = reinterpret_cast<unsigned char*>((a + 32) & ~uintptr_t(31));
  unsigned char* last = end - 32;
  for (; q + 128 <= last; q += 128) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(q), v);
    _mm256_store_si256(reinterpret_cast<__m256i*>(q + 32), v);
    _mm256_store_si256(reinterpret_cast<__m256i*>(q + 64), v);
    _mm256_store_si256(reinterpret_cast<__m256i*>(q + 96), v);
  }
  for (; q < last; q += 32) _mm256_store_si256(reinterpret_cast<__m256i*>(q), v);
  // Clears the upper register halves, so that SSE code run afterwards does not pay for mixing the
  // two.
  _mm256_zeroupper();
}
// Until this initialiser has run the flag reads false, so a fill during earlier static
// initialisation takes the 16-byte path.
static const bool g_hasAVX2 = __builtin_cpu_supports("avx2");
#endif

int CBlockOps::FillDataG(void* dstv, int len, unsigned pattern) {
  if (len <= 0) return 0;
  unsigned char* dst = static_cast<unsigned char*>(dstv);
  const uintptr_t a = reinterpret_cast<uintptr_t>(dst);
  const uint32_t p = pattern;
  if (((p ^ (p >> 8)) & 0xFFFFFFu) == 0) {  // all four bytes equal
    std::memset(dst, int(p & 0xFF), size_t(len));
    return 0;
  }
  unsigned char* end = dst + len;
  // Every store below carries the pattern rotated to the phase of its own address, so
  // stores may overlap.
#ifdef VELMORA_X86
  if (len >= 32 && g_hasAVX2) {
    FillAVX2(dst, end, p);
    return 0;
  }
  if (len >= 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_set1_epi32(int(PatternAt(p, a))));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(end - 16),
                     _mm_set1_epi32(int(PatternAt(p, reinterpret_cast<uintptr_t>(end - 16)))));
    // Up to 32 bytes the two stores above already meet or overlap: for len 20 they cover 0 to 15
    // and 4 to 19.
    if (len > 32) {
      // Aligned vectors in between, where the phase is always 0.
      const __m128i v = _mm_set1_epi32(int(p));
      unsigned char* q = reinterpret_cast<unsigned char*>((a + 16) & ~uintptr_t(15));
      unsigned char* last = end - 16;
      for (; q + 64 <= last; q += 64) {
        _mm_store_si128(reinterpret_cast<__m128i*>(q), v);
        _mm_store_si128(reinterpret_cast<__m128i*>(q + 16), v);
        _mm_store_si128(reinterpret_cast<__m128i*>(q + 32), v);
        _mm_store_si128(reinterpret_cast<__m128i*>(q + 48), v);
      }
      for (; q < last; q += 16) _mm_store_si128(reinterpret_cast<__m128i*>(q), v);
    }
    return 0;
  }
#else
  // Stops with 4 to 7 bytes left for the two word stores below. Since dst moves in steps of 4, the
  // phase taken from a stays right.
  for (; len >= 8; len -= 4, dst += 4) Store32(dst, PatternAt(p, reinterpret_cast<uintptr_t>(dst)));
#endif
  if (len >= 8) {
    const uint64_t head = PatternAt(p, a), tail = PatternAt(p, reinterpret_cast<uintptr_t>(end - 8));
    // The pattern repeats every 4 bytes, so the same rotated word serves both halves of the 8
    // bytes.
    const uint64_t h = head | (head << 32), t = tail | (tail << 32);
    std::memcpy(dst, &h, 8);
    std::memcpy(end - 8, &t, 8);
  } else if (len >= 4) {
    Store32(dst, PatternAt(p, a));
    Store32(end - 4, PatternAt(p, reinterpret_cast<uintptr_t>(end - 4)));
  } else {
    for (int i = 0; i < len; ++i) dst[i] = uint8_t(p >> (((a + unsigned(i)) & 3u) * 8u));
  }
  return 0;
}

int CBlockOps::CompareDataG(const void* a, const void* b, int len) {
  return len > 0 ? std::memcmp(a, b, size_t(len)) : 0;
}

void CBlockOps::FillBank(unsigned char* dst, unsigned pattern, int banks) {
#ifdef VELMORA_X86
  if (m_features & kSSE) {
    // The pattern is stored unrotated, so dst must lie on the 4-byte grid. The cast to float only
    // relabels the bits.
    const __m128 v = _mm_castsi128_ps(_mm_set1_epi32(int(pattern)));
    for (int b = banks - 1; b >= 0; --b) {
      float* q = reinterpret_cast<float*>(dst + b * 32);
      _mm_stream_ps(q, v);
      _mm_stream_ps(q + 4, v);
    }
    // Streaming stores are weakly ordered; the fence puts them before later stores of this thread.
    _mm_sfence();
    return;
  }
#endif
  for (int b = banks - 1; b >= 0; --b)
    for (int w = 0; w < 8; ++w) Store32(dst + b * 32 + w * 4, pattern);
}

void CBlockOps::CopyBank(unsigned char* dst, const unsigned char* src, int banks) {
#ifdef VELMORA_X86
  if (m_features & kSSE) {
    for (int b = banks - 1; b >= 0; --b) {
      const float* s = reinterpret_cast<const float*>(src + b * 32);
      float* d = reinterpret_cast<float*>(dst + b * 32);
      // Source and destination must both be 16-byte aligned here, which CopyDataRef ensures by
      // requiring the same offset within 32 bytes.
      const __m128 x0 = _mm_load_ps(s);
      const __m128 x1 = _mm_load_ps(s + 4);
      _mm_stream_ps(d, x0);
      _mm_stream_ps(d + 4, x1);
    }
    _mm_sfence();
    return;
  }
#endif
  for (int b = banks - 1; b >= 0; --b) std::memcpy(dst + b * 32, src + b * 32, 32);
}

int CBlockOps::CopyDataRef(void* dstv, const void* srcv, int len) {
  if (len <= 0) return 0;
  unsigned char* dst = static_cast<unsigned char*>(dstv);
  const unsigned char* src = static_cast<const unsigned char*>(srcv);
  const uintptr_t d = reinterpret_cast<uintptr_t>(dst), s = reinterpret_cast<uintptr_t>(src);
  // Banks are copied last to first, which suits only ranges that do not overlap; others fall to
  // ByteMove.
  const bool disjoint = (s >= d ? s - d : d - s) >= uintptr_t(len);
  if (len > 128 && disjoint && (d & 31u) == (s & 31u)) {
    // For offset 5 the head is 27 bytes. With len 200 that leaves 173, which is 5 banks and 13
    // bytes for the final ByteMove.
    int head = int((32u - (d & 31u)) & 31u);
    if (head > len) head = len;
    ByteMove(dst, src, head);
    dst += head;
    src += head;
    len -= head;
    if (len >= 32) {
      const int banks = len / 32;
      CopyBank(dst, src, banks);
      dst += banks * 32;
      src += banks * 32;
      len -= banks * 32;
    }
  }
  ByteMove(dst, src, len);
  return 0;
}

int CBlockOps::FillDataRef(void* dstv, int len, unsigned pattern) {
  if (len <= 0) return 0;
  unsigned char* dst = static_cast<unsigned char*>(dstv);
  uintptr_t a = reinterpret_cast<uintptr_t>(dst);
  // At most one byte and one half-word bring dst to the 4-byte grid. From phase 1 they write
  // pattern byte 1, then bytes 2 and 3; from phase 3 the single byte is enough.
  if (a & 1u) {
    *dst++ = uint8_t(pattern >> ((a & 3u) * 8u));
    --len;
    ++a;
  }
  if ((a & 3u) == 2u && len >= 2) {
    const uint16_t hi = uint16_t(pattern >> 16);
    std::memcpy(dst, &hi, 2);
    dst += 2;
    len -= 2;
    a += 2;
  }
  if ((a & 3u) == 0 && len > 128) {
    while ((a & 31u) && len >= 4) {
      Store32(dst, pattern);
      dst += 4;
      len -= 4;
      a += 4;
    }
    if ((a & 31u) == 0 && len >= 32) {
      const int banks = len / 32;
      FillBank(dst, pattern, banks);
      dst += banks * 32;
      len -= banks * 32;
      a += uintptr_t(banks) * 32;
    }
  }
  if ((a & 3u) == 0) {
    for (; len >= 4; len -= 4, dst += 4, a += 4) Store32(dst, pattern);
  }
  // Writes what is left below a word, and also a fill too short to have reached the 4-byte grid.
  for (; len > 0; --len, ++dst, ++a) *dst = uint8_t(pattern >> ((a & 3u) * 8u));
  return 0;
}
