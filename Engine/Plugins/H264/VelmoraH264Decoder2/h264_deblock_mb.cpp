#include "h264_deblock_mb.h"

#include <bit>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "h264_deblock_filter.h"

namespace {

struct SMotion {
  int count = 0;          // motion vectors used: 0, 1 or 2
  const void* pic[2] = {nullptr, nullptr};
  int mvx[2] = {0, 0};
  int mvy[2] = {0, 0};
};

inline int MvX(uint32_t m) { return int((m >> 8) & 0xfff) - int((m >> 8) & 0x800) * 2; }
inline int MvY(uint32_t m) { return int(m >> 20) - int((m >> 20) & 0x800) * 2; }

// The motion of the block at (row, col) of the caches: the pictures it uses and their
// vectors, list 0 first.
SMotion BlockMotion(const SH264DeblockMb& mb, int row, int col) {
  SMotion m;
  for (int list = 0; list < 2; ++list) {
    if (!mb.mv[list]) continue;
    const uint32_t e = mb.mv[list][6 * (row + 1) + col + 1];
    const int ref = int(int8_t(uint8_t(e & 0xff)));
    if (ref < 0) continue;
    // An index without a picture is told apart from every picture by its list and index.
    const void* pic = (mb.refs[list] && ref < mb.refCount[list])
                          ? mb.refs[list][ref]
                          : reinterpret_cast<const void*>(uintptr_t(1 + list * 16 + ref));
    m.pic[m.count] = pic;
    m.mvx[m.count] = MvX(e);
    m.mvy[m.count] = MvY(e);
    ++m.count;
  }
  return m;
}

inline bool Far(const SMotion& a, int i, const SMotion& b, int j) {
  return std::abs(a.mvx[i] - b.mvx[j]) >= 4 || std::abs(a.mvy[i] - b.mvy[j]) >= 4;
}

// bS 1 or 0 by motion (clause 8.7.2.1): different pictures or vector counts, or vectors
// for the same picture 4 quarter samples or more apart.
int MotionStrength(const SMotion& p, const SMotion& q) {
  if (p.count != q.count) return 1;
  if (p.count == 0) return 0;
  if (p.count == 1) return p.pic[0] != q.pic[0] || Far(p, 0, q, 0);
  const bool sameSet = (p.pic[0] == q.pic[0] && p.pic[1] == q.pic[1]) ||
                       (p.pic[0] == q.pic[1] && p.pic[1] == q.pic[0]);
  if (!sameSet) return 1;
  if (p.pic[0] != p.pic[1]) {
    // Two different pictures: compare the vectors that point at the same one.
    if (p.pic[0] == q.pic[0]) return Far(p, 0, q, 0) || Far(p, 1, q, 1);
    return Far(p, 0, q, 1) || Far(p, 1, q, 0);
  }
  // Both vectors of both blocks use one picture: either pairing may match.
  return (Far(p, 0, q, 0) || Far(p, 1, q, 1)) && (Far(p, 0, q, 1) || Far(p, 1, q, 0));
}

inline bool IsIntra(int cls) { return cls == kH264DbIntra || cls == kH264DbPcm; }

}  // namespace

void h264_BoundaryStrengths_c(const SH264DeblockMb& mb, uint8_t bS[2][4][4]) {
  const bool intra = IsIntra(mb.mbClass);
  for (int dir = 0; dir < 2; ++dir) {
    const int neighbourClass = dir == 0 ? mb.leftClass : mb.topClass;
    for (int edge = 0; edge < 4; ++edge)
      for (int k = 0; k < 4; ++k) {
        uint8_t& s = bS[dir][edge][k];
        if (edge == 0 && neighbourClass == kH264DbNone) {
          s = 0;
          continue;
        }
        // q block (row, col) and its p neighbour across the edge.
        const int qr = dir == 0 ? k : edge, qc = dir == 0 ? edge : k;
        const int pr = dir == 0 ? qr : qr - 1, pc = dir == 0 ? qc - 1 : qc;
        if (edge == 0 && (intra || IsIntra(neighbourClass))) {
          s = 4;
        } else if (intra) {
          s = 3;
        } else if (mb.nz[8 * (qr + 1) + 4 + qc] || mb.nz[8 * (pr + 1) + 4 + pc]) {
          s = 2;
        } else {
          s = uint8_t(MotionStrength(BlockMotion(mb, pr, pc), BlockMotion(mb, qr, qc)));
        }
      }
  }
}

namespace {

// Four strengths of 2 where bit i of the index is set, else 0.
constexpr uint8_t kTwos[16][4] = {{0, 0, 0, 0}, {2, 0, 0, 0}, {0, 2, 0, 0}, {2, 2, 0, 0}, {0, 0, 2, 0}, {2, 0, 2, 0},
                                  {0, 2, 2, 0}, {2, 2, 2, 0}, {0, 0, 0, 2}, {2, 0, 0, 2}, {0, 2, 0, 2}, {2, 2, 0, 2},
                                  {0, 0, 2, 2}, {2, 0, 2, 2}, {0, 2, 2, 2}, {2, 2, 2, 2}};

// Bit i set where byte i of a or of b is nonzero (i 0..3).
inline unsigned CodedPairs(const uint8_t* a, const uint8_t* b) {
  return unsigned((a[0] | b[0]) != 0) | unsigned((a[1] | b[1]) != 0) << 1 | unsigned((a[2] | b[2]) != 0) << 2 |
         unsigned((a[3] | b[3]) != 0) << 3;
}

// Bit i set where entries i of a and b name the same reference index and their vectors
// are less than 4 quarter samples apart in both components (i 0..3).
inline unsigned NearEntries(const uint32_t* a, const uint32_t* b) {
#if defined(__SSE2__)
  const __m128i ea = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
  const __m128i eb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
  const __m128i refMask = _mm_set1_epi32(0xff), above = _mm_set1_epi32(-4), below = _mm_set1_epi32(4);
  const __m128i sameRef = _mm_cmpeq_epi32(_mm_and_si128(ea, refMask), _mm_and_si128(eb, refMask));
  const __m128i dx = _mm_sub_epi32(_mm_srai_epi32(_mm_slli_epi32(ea, 12), 20), _mm_srai_epi32(_mm_slli_epi32(eb, 12), 20));
  const __m128i dy = _mm_sub_epi32(_mm_srai_epi32(ea, 20), _mm_srai_epi32(eb, 20));
  const __m128i nearX = _mm_and_si128(_mm_cmpgt_epi32(dx, above), _mm_cmplt_epi32(dx, below));
  const __m128i nearY = _mm_and_si128(_mm_cmpgt_epi32(dy, above), _mm_cmplt_epi32(dy, below));
  return unsigned(_mm_movemask_ps(_mm_castsi128_ps(_mm_and_si128(sameRef, _mm_and_si128(nearX, nearY)))));
#else
  unsigned near = 0;
  for (int i = 0; i < 4; ++i)
    near |= unsigned((a[i] & 0xff) == (b[i] & 0xff) && std::abs(MvX(a[i]) - MvX(b[i])) < 4 &&
                     std::abs(MvY(a[i]) - MvY(b[i])) < 4) << i;
  return near;
#endif
}

// Blocks whose lists (list 1 if present) name the same reference indices with vectors
// less than 4 apart have strength 0 without coefficients: they use the same pictures
// in the same lists, and each vector pairs with its own list's. Entries at offset `at`
// and `at + shift` of the caches.
inline unsigned SameMotion(const SH264DeblockMb& mb, int at, int shift) {
  unsigned same = NearEntries(mb.mv[0] + at, mb.mv[0] + at + shift);
  if (mb.mv[1]) same &= NearEntries(mb.mv[1] + at, mb.mv[1] + at + shift);
  return same;
}

}  // namespace

void h264_BoundaryStrengthsFast(const SH264DeblockMb& mb, uint8_t bS[2][4][4]) {
  const int neighbour[2] = {mb.leftClass, mb.topClass};
  if (IsIntra(mb.mbClass)) {
    std::memset(bS, 3, 2 * 4 * 4);
    for (int dir = 0; dir < 2; ++dir) std::memset(bS[dir][0], neighbour[dir] == kH264DbNone ? 0 : 4, 4);
    return;
  }
  // Bit 4 i + j of each mask: for the horizontal edges edge i, segment j; for the vertical
  // ones segment (block row) i, edge j. `coded`: coefficients on either side (strength
  // 2); `same`: the same reference indices with near vectors on both sides (strength 0
  // without coefficients).
  // Vertical edges compare a row of the caches with itself one block to the left,
  // horizontal ones a row with the row above.
  unsigned codedH = 0, sameH = 0, codedV = 0, sameV = 0;
  for (int i = 0; i < 4; ++i) {
    const uint8_t* nzRow = mb.nz + 8 * (i + 1) + 4;
    codedV |= CodedPairs(nzRow, nzRow - 1) << (4 * i);
    sameV |= SameMotion(mb, 6 * (i + 1) + 1, -1) << (4 * i);
    codedH |= CodedPairs(nzRow, nzRow - 8) << (4 * i);
    sameH |= SameMotion(mb, 6 * (i + 1) + 1, -6) << (4 * i);
  }
  uint8_t vertical[4][4];  // [segment][edge]
  for (int i = 0; i < 4; ++i) {
    std::memcpy(bS[1][i], kTwos[codedH >> (4 * i) & 15], 4);
    std::memcpy(vertical[i], kTwos[codedV >> (4 * i) & 15], 4);
  }
  for (int edge = 0; edge < 4; ++edge)
    for (int k = 0; k < 4; ++k) bS[0][edge][k] = vertical[k][edge];
  unsigned compareH = ~(codedH | sameH) & 0xffffu, compareV = ~(codedV | sameV) & 0xffffu;
  if (neighbour[1] == kH264DbNone || IsIntra(neighbour[1])) {
    std::memset(bS[1][0], neighbour[1] == kH264DbNone ? 0 : 4, 4);
    compareH &= ~0x000fu;
  }
  if (neighbour[0] == kH264DbNone || IsIntra(neighbour[0])) {
    std::memset(bS[0][0], neighbour[0] == kH264DbNone ? 0 : 4, 4);
    compareV &= ~0x1111u;
  }
  // The rest by their motion.
  for (; compareH; compareH &= compareH - 1) {
    const int bit = std::countr_zero(compareH), edge = bit >> 2, k = bit & 3;
    bS[1][edge][k] = uint8_t(MotionStrength(BlockMotion(mb, edge - 1, k), BlockMotion(mb, edge, k)));
  }
  for (; compareV; compareV &= compareV - 1) {
    const int bit = std::countr_zero(compareV), k = bit >> 2, edge = bit & 3;
    bS[0][edge][k] = uint8_t(MotionStrength(BlockMotion(mb, k, edge - 1), BlockMotion(mb, k, edge)));
  }
}

void h264_BoundaryStrengths(const SH264DeblockMb& mb, uint8_t bS[2][4][4]) {
  H264DeblockFunctions().boundaryStrengths(mb, bS);
}

void h264_DeblockMacroblock(uint8_t* y, uint8_t* cb, uint8_t* cr, int strideY, int strideC,
                            const SH264DeblockMb& mb) {
  const SH264DeblockFunctions& f = H264DeblockFunctions();
  uint8_t bS[2][4][4];
  f.boundaryStrengths(mb, bS);
  auto effectiveQp = [](int cls, int qp) { return cls == kH264DbPcm ? 0 : qp; };
  const int qpQ = effectiveQp(mb.mbClass, mb.qp);
  // Inner edges use the macroblock's own QPs, the same in both directions.
  const SH264QpThresholds innerLuma = h264_QpThresholds(qpQ, mb.offsetA, mb.offsetB);
  const SH264QpThresholds innerChroma = h264_QpThresholds(mb.chromaQp[qpQ], mb.offsetA, mb.offsetB);
  for (int dir = 0; dir < 2; ++dir) {
    const int neighbourClass = dir == 0 ? mb.leftClass : mb.topClass;
    const int qpP = effectiveQp(neighbourClass, dir == 0 ? mb.leftQp : mb.topQp);
    // Across a vertical edge samples are 1 apart and lines a row apart; the reverse for
    // horizontal edges.
    const int stepY = dir == 0 ? 1 : strideY, lineY = dir == 0 ? strideY : 1;
    const int stepC = dir == 0 ? 1 : strideC, lineC = dir == 0 ? strideC : 1;
    for (int edge = 0; edge < 4; ++edge) {
      if (edge == 0 && neighbourClass == kH264DbNone) continue;
      const uint8_t* s = bS[dir][edge];
      if (!(s[0] | s[1] | s[2] | s[3])) continue;
      const SH264QpThresholds luma = edge == 0 ? h264_QpThresholds((qpP + qpQ + 1) >> 1, mb.offsetA, mb.offsetB) : innerLuma;
      const bool chromaEdge = !(edge & 1);
      const SH264QpThresholds chroma =
          edge == 0 ? h264_QpThresholds((mb.chromaQp[qpP] + mb.chromaQp[qpQ] + 1) >> 1, mb.offsetA, mb.offsetB) : innerChroma;
      uint8_t* q0 = y + 4 * edge * (dir == 0 ? 1 : strideY);
      uint8_t* c0[2] = {cb + 2 * edge * (dir == 0 ? 1 : strideC), cr + 2 * edge * (dir == 0 ? 1 : strideC)};
      if (s[0] == 4) {  // a macroblock edge with an intra side: all four segments
        f.lumaStrong(q0, stepY, lineY, luma.alpha, luma.beta);
        for (uint8_t* p : c0) f.chromaStrong(p, stepC, lineC, chroma.alpha, chroma.beta);
        continue;
      }
      f.lumaNormal(q0, stepY, lineY, h264_EdgeThresholdsOf(luma, s));
      if (chromaEdge) {
        const SH264EdgeThresholds c = h264_EdgeThresholdsOf(chroma, s);
        for (uint8_t* p : c0) f.chromaNormal(p, stepC, lineC, c);
      }
    }
  }
}
