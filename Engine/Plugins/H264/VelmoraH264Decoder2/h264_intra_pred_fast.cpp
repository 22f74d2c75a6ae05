// The fast set of the intra predictors: each 4x4 mode written out over the named
// neighbour samples (every distinct value computed once, rows stored as words), row
// fills for the 16x16 and chroma modes, and the plane modes stepped by additions.
// Equal to the plain predictors bit for bit.
#include <cstring>

#include "h264_intra_pred.h"

namespace {

// Plane prediction extrapolates a slope, so its values can fall below 0 or rise above 255; they
// must saturate here rather than wrap in the byte cast.
inline uint8_t Clip255(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }
// Halves round up: F2(1, 2) is 4 >> 1 = 2.
inline uint8_t F2(int a, int b) { return uint8_t((a + b + 1) >> 1); }
// The weights 1, 2, 1 add up to 4, hence the shift by 2: F3(10, 20, 40) is (10 + 40 + 40 + 2) >> 2
// = 23.
inline uint8_t F3(int a, int b, int c) { return uint8_t((a + 2 * b + c + 2) >> 2); }

inline void Row(uint8_t* d, uint8_t a, uint8_t b, uint8_t c, uint8_t e) {
  // Collecting the four bytes first and copying them puts no alignment demand on d.
  const uint8_t r[4] = {a, b, c, e};
  std::memcpy(d, r, 4);
}

// The neighbours in the standard's letters: A..H above (E..H substituted when the
// above-right samples are missing), I..L left, M the corner.
struct SLetters {
  int A, B, C, D, E, F, G, H, I, J, K, L, M;
  // Reads the corner, A..D and the whole left column whatever the mode needs, so both pointers
  // must be readable for each predictor that builds an SLetters. top[4] to top[7] are touched only
  // when kH264I4TopRight is set.
  SLetters(const uint8_t* top, const uint8_t* left, int ls, unsigned avail) {
    A = top[0], B = top[1], C = top[2], D = top[3];
    if (avail & kH264I4TopRight)
      E = top[4], F = top[5], G = top[6], H = top[7];
    else
      E = F = G = H = D;
    I = left[0], J = left[ls], K = left[2 * ls], L = left[3 * ls], M = top[-1];
  }
};

void Pred4V(uint8_t* d, int s, const uint8_t* top, const uint8_t*, int, unsigned) {
  for (int y = 0; y < 4; ++y) std::memcpy(d + y * s, top, 4);
}
void Pred4H(uint8_t* d, int s, const uint8_t*, const uint8_t* left, int ls, unsigned) {
  for (int y = 0; y < 4; ++y) std::memset(d + y * s, left[y * ls], 4);
}
void Pred4DC(uint8_t* d, int s, const uint8_t* top, const uint8_t* left, int ls, unsigned avail) {
  // Both edges are summed before availability is looked at; the sum of an unavailable edge is read
  // but never reaches dc.
  const int st = top[0] + top[1] + top[2] + top[3];
  const int sl = left[0] + left[ls] + left[2 * ls] + left[3 * ls];
  int dc = 128;
  // Eight samples divide by 8, four by 4. With st = 40 and sl = 80, both edges give 124 >> 3 = 15,
  // the top alone 42 >> 2 = 10; with neither, dc stays at 128.
  if ((avail & kH264I4Top) && (avail & kH264I4Left))
    dc = (st + sl + 4) >> 3;
  else if (avail & kH264I4Top)
    dc = (st + 2) >> 2;
  else if (avail & kH264I4Left)
    dc = (sl + 2) >> 2;
  for (int y = 0; y < 4; ++y) std::memset(d + y * s, dc, 4);
}
void Pred4DDL(uint8_t* d, int s, const uint8_t* top, const uint8_t* left, int ls, unsigned avail) {
  const SLetters n(top, left, ls, avail);
  // A sample depends only on x + y, so seven values fill the block. The last one counts H twice
  // because nothing lies beyond it. Without above-right samples E..H equal D, and e, f, g and h
  // all come out as D.
  const uint8_t a = F3(n.A, n.B, n.C), b = F3(n.B, n.C, n.D), c = F3(n.C, n.D, n.E),
                e = F3(n.D, n.E, n.F), f = F3(n.E, n.F, n.G), g = F3(n.F, n.G, n.H),
                h = F3(n.G, n.H, n.H);
  Row(d, a, b, c, e), Row(d + s, b, c, e, f), Row(d + 2 * s, c, e, f, g), Row(d + 3 * s, e, f, g, h);
}
void Pred4DDR(uint8_t* d, int s, const uint8_t* top, const uint8_t* left, int ls, unsigned avail) {
  const SLetters n(top, left, ls, avail);
  // Here a sample depends only on x - y: each row is the row above moved one to the right, with
  // the next value down the left edge (f, g, h) entering at column 0.
  const uint8_t a = F3(n.I, n.M, n.A), b = F3(n.M, n.A, n.B), c = F3(n.A, n.B, n.C),
                e = F3(n.B, n.C, n.D), f = F3(n.J, n.I, n.M), g = F3(n.K, n.J, n.I),
                h = F3(n.L, n.K, n.J);
  Row(d, a, b, c, e), Row(d + s, f, a, b, c), Row(d + 2 * s, g, f, a, b), Row(d + 3 * s, h, g, f, a);
}
void Pred4VR(uint8_t* d, int s, const uint8_t* top, const uint8_t* left, int ls, unsigned avail) {
  const SLetters n(top, left, ls, avail);
  // Even rows take two-sample averages and odd rows three-sample ones. Rows 2 and 3 repeat rows 0
  // and 1 moved one to the right, with mij and ijk filling the gap from the left edge.
  const uint8_t ma = F2(n.M, n.A), ab = F2(n.A, n.B), bc = F2(n.B, n.C), cd = F2(n.C, n.D);
  const uint8_t ima = F3(n.I, n.M, n.A), mab = F3(n.M, n.A, n.B), abc = F3(n.A, n.B, n.C),
                bcd = F3(n.B, n.C, n.D), mij = F3(n.M, n.I, n.J), ijk = F3(n.I, n.J, n.K);
  Row(d, ma, ab, bc, cd), Row(d + s, ima, mab, abc, bcd), Row(d + 2 * s, mij, ma, ab, bc),
      Row(d + 3 * s, ijk, ima, mab, abc);
}
void Pred4HD(uint8_t* d, int s, const uint8_t* top, const uint8_t* left, int ls, unsigned avail) {
  const SLetters n(top, left, ls, avail);
  // Each row is the row above moved two to the right, with a new pair (average, then filtered
  // value) entering from the left edge.
  const uint8_t mi = F2(n.M, n.I), ij = F2(n.I, n.J), jk = F2(n.J, n.K), kl = F2(n.K, n.L);
  const uint8_t ima = F3(n.I, n.M, n.A), mab = F3(n.M, n.A, n.B), abc = F3(n.A, n.B, n.C),
                mij = F3(n.M, n.I, n.J), ijk = F3(n.I, n.J, n.K), jkl = F3(n.J, n.K, n.L);
  Row(d, mi, ima, mab, abc), Row(d + s, ij, mij, mi, ima), Row(d + 2 * s, jk, ijk, ij, mij),
      Row(d + 3 * s, kl, jkl, jk, ijk);
}
void Pred4VL(uint8_t* d, int s, const uint8_t* top, const uint8_t* left, int ls, unsigned avail) {
  const SLetters n(top, left, ls, avail);
  // Rows 2 and 3 repeat rows 0 and 1 moved one to the left, with ef and efg entering at the right.
  // H is not needed.
  const uint8_t ab = F2(n.A, n.B), bc = F2(n.B, n.C), cd = F2(n.C, n.D), de = F2(n.D, n.E),
                ef = F2(n.E, n.F);
  const uint8_t abc = F3(n.A, n.B, n.C), bcd = F3(n.B, n.C, n.D), cde = F3(n.C, n.D, n.E),
                def = F3(n.D, n.E, n.F), efg = F3(n.E, n.F, n.G);
  Row(d, ab, bc, cd, de), Row(d + s, abc, bcd, cde, def), Row(d + 2 * s, bc, cd, de, ef),
      Row(d + 3 * s, bcd, cde, def, efg);
}
void Pred4HU(uint8_t* d, int s, const uint8_t* top, const uint8_t* left, int ls, unsigned avail) {
  const SLetters n(top, left, ls, avail);
  // Built from the left edge alone. Each row is the row above moved two to the left; positions
  // past the end of the edge settle on L, which is why the last row is flat.
  const uint8_t ij = F2(n.I, n.J), jk = F2(n.J, n.K), kl = F2(n.K, n.L), l = uint8_t(n.L);
  const uint8_t ijk = F3(n.I, n.J, n.K), jkl = F3(n.J, n.K, n.L), kll = F3(n.K, n.L, n.L);
  Row(d, ij, ijk, jk, jkl), Row(d + s, jk, jkl, kl, kll), Row(d + 2 * s, kl, kll, l, l),
      Row(d + 3 * s, l, l, l, l);
}

// Plane prediction of a size x size block stepped by b along rows and c down columns.
void Plane(uint8_t* dst, int stride, int size, int a, int b, int c) {
  // a is the prediction scaled by 32 at column and row `centre` (7 for size 16, 3 for size 8), so
  // the start steps back that far both ways. The 16 rounds the later shift by 5: a = 3200 with no
  // slope gives 3216 >> 5 = 100.
  const int centre = size / 2 - 1;
  int rowStart = a - centre * b - centre * c + 16;
  for (int y = 0; y < size; ++y, dst += stride, rowStart += c) {
    int v = rowStart;
    // Only the stored sample is shifted and clipped; v keeps its full precision, so no rounding
    // error builds up along the row.
    for (int x = 0; x < size; ++x, v += b) dst[x] = Clip255(v >> 5);
  }
}

void Pred16(uint8_t* dst, int stride, const uint8_t* top, const uint8_t* left, int ls, unsigned word) {
  switch (word & 3) {
    case 0:
      for (int y = 0; y < 16; ++y) std::memcpy(dst + y * stride, top, 16);
      return;
    case 1:
      for (int y = 0; y < 16; ++y) std::memset(dst + y * stride, left[y * ls], 16);
      return;
    case 2: {
      // Each available edge adds 16 samples and one to the shift: one edge divides by 16, two by
      // 32. A shift still at 3 therefore means no edge was available and selects 128.
      int sum = 0, shift = 3;
      if (word & kH264MbTop) {
        for (int i = 0; i < 16; ++i) sum += top[i];
        ++shift;
      }
      if (word & kH264MbLeft) {
        for (int i = 0; i < 16; ++i) sum += left[i * ls];
        ++shift;
      }
      const int dc = shift == 3 ? 128 : (sum + (1 << (shift - 1))) >> shift;
      for (int y = 0; y < 16; ++y) std::memset(dst + y * stride, dc, 16);
      return;
    }
    default: {
      int h = 0, v = 0;
      for (int i = 0; i < 7; ++i) {
        h += (i + 1) * (top[8 + i] - top[6 - i]);
        v += (i + 1) * (left[(8 + i) * ls] - left[(6 - i) * ls]);
      }
      // The outermost pair stays out of the loop because its near sample is the corner, which is
      // promised at top[-1] and not at left[-ls].
      h += 8 * (top[15] - top[-1]);
      v += 8 * (left[15 * ls] - top[-1]);
      // An edge rising by 1 per sample gives h = 2 * (1 + 4 + ... + 64) = 408, and (5 * 408 + 32)
      // >> 6 = 32, exactly one sample step at the scale of 32 that Plane expects.
      Plane(dst, stride, 16, 16 * (left[15 * ls] + top[15]), (5 * h + 32) >> 6, (5 * v + 32) >> 6);
      return;
    }
  }
}

void PredChroma(uint8_t* dst, int stride, const uint8_t* top, const uint8_t* left, int ls, unsigned word) {
  switch (word & 3) {
    case 0: {
      const bool t = word & kH264MbTop, l = word & kH264MbLeft;
      const int t0 = t ? top[0] + top[1] + top[2] + top[3] : 0;
      const int t1 = t ? top[4] + top[5] + top[6] + top[7] : 0;
      const int l0 = l ? left[0] + left[ls] + left[2 * ls] + left[3 * ls] : 0;
      const int l1 = l ? left[4 * ls] + left[5 * ls] + left[6 * ls] + left[7 * ls] : 0;
      int q[4];
      // q holds the 4x4 quarters in raster order. With both edges present, the top-right quarter
      // uses only the samples above it and the bottom-left only those to its left; the other two
      // average both edges.
      if (t && l) {
        q[0] = (t0 + l0 + 4) >> 3, q[1] = (t1 + 2) >> 2, q[2] = (l1 + 2) >> 2, q[3] = (t1 + l1 + 4) >> 3;
      } else if (t) {
        q[0] = q[2] = (t0 + 2) >> 2, q[1] = q[3] = (t1 + 2) >> 2;
      } else if (l) {
        q[0] = q[1] = (l0 + 2) >> 2, q[2] = q[3] = (l1 + 2) >> 2;
      } else {
        q[0] = q[1] = q[2] = q[3] = 128;
      }
      for (int y = 0; y < 8; ++y) {
        std::memset(dst + y * stride, q[(y >> 2) * 2], 4);
        std::memset(dst + y * stride + 4, q[(y >> 2) * 2 + 1], 4);
      }
      return;
    }
    case 1:
      for (int y = 0; y < 8; ++y) std::memset(dst + y * stride, left[y * ls], 8);
      return;
    case 2:
      for (int y = 0; y < 8; ++y) std::memcpy(dst + y * stride, top, 8);
      return;
    default: {
      int h = 0, v = 0;
      for (int i = 0; i < 3; ++i) {
        h += (i + 1) * (top[4 + i] - top[2 - i]);
        v += (i + 1) * (left[(4 + i) * ls] - left[(2 - i) * ls]);
      }
      h += 4 * (top[7] - top[-1]);
      v += 4 * (left[7 * ls] - top[-1]);
      // The factor 34 suits the shorter edge: a rise of 1 per sample gives h = 2 * (1 + 4 + 9 +
      // 16) = 60, and (34 * 60 + 32) >> 6 = 32 again.
      Plane(dst, stride, 8, 16 * (left[7 * ls] + top[7]), (34 * h + 32) >> 6, (34 * v + 32) >> 6);
      return;
    }
  }
}

}  // namespace

// pred4 is indexed by mode number, so its entries must keep the order of EH264Intra4x4Mode. The
// extern declaration in the header is what makes this const object visible to other translation
// units.
const SH264IntraFunctions kH264IntraFast = {
    {Pred4V, Pred4H, Pred4DC, Pred4DDL, Pred4DDR, Pred4VR, Pred4HD, Pred4VL, Pred4HU},
    Pred16,
    PredChroma,
    "fast"};
