/*
 * Builds intra predictions for 4x4 luma, 16x16 luma and 8x8 chroma blocks from the samples above
 * and to the left. The 16x16 and chroma routines write only the prediction, while the 4x4 luma
 * walk also adds each block's residual at once, because later blocks predict from its finished
 * samples. Neighbours outside the macroblock come through separate top and left pointers, those
 * inside are read back from the destination. Availability flags decide which edges count and what
 * replaces the others.
 */
#include "h264_intra_pred.h"

#include <cstring>

#include "h264_idct.h"

namespace {

inline uint8_t Clip255(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// The neighbours of a 4x4 block as the standard names them: P(x, -1) for x = -1..7 and
// P(-1, y) for y = -1..3, with the above-right samples already substituted.
struct SNeighbours4 {
  int topRow[9];  // x = -1..7
  int leftCol[4];
  // y is tested first, so the corner P(-1, -1) comes from topRow[0] and leftCol is never indexed
  // with -1.
  int P(int x, int y) const { return y < 0 ? topRow[x + 1] : leftCol[y]; }
};

// Null selects kH264IntraFast.
const SH264IntraFunctions* g_inUse = nullptr;

// Fixes the mode at compile time, giving each mode a function of the signature the pred4 table
// needs, which has no mode argument.
template <int kMode>
void Pred4Plain(uint8_t* dst, int stride, const uint8_t* top, const uint8_t* left, int leftStride,
                unsigned avail) {
  h264_IPred4_c(kMode, dst, stride, top, left, leftStride, avail);
}

}  // namespace

void h264_IPred4_c(int mode, uint8_t* dst, int stride, const uint8_t* top, const uint8_t* left,
                   int leftStride, unsigned avail) {
  SNeighbours4 n;
  // The corner, four top and four left samples are loaded whatever the mode and flags, so these
  // addresses must be readable even where the edge is unavailable. Only top[4..7] is guarded by
  // its flag.
  for (int x = -1; x < 4; ++x) n.topRow[x + 1] = top[x];
  for (int x = 4; x < 8; ++x) n.topRow[x + 1] = (avail & kH264I4TopRight) ? top[x] : top[3];
  for (int y = 0; y < 4; ++y) n.leftCol[y] = left[y * leftStride];
  auto p = [&n](int x, int y) { return n.P(x, y); };

  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      // Mid-grey, which also remains the result for a mode outside the nine cases.
      int v = 128;
      switch (mode) {
        case kH264I4Vertical:
          v = p(x, -1);
          break;
        case kH264I4Horizontal:
          v = p(-1, y);
          break;
        case kH264I4DC: {
          int st = 0, sl = 0;
          for (int i = 0; i < 4; ++i) st += p(i, -1), sl += p(-1, i);
          const bool t = avail & kH264I4Top, l = avail & kH264I4Left;
          // Two edges average 8 samples, one edge 4. Sums of 400 above and 440 left give 844 >> 3
          // = 105; the top alone gives 402 >> 2 = 100.
          v = t && l ? (st + sl + 4) >> 3 : t ? (st + 2) >> 2 : l ? (sl + 2) >> 2 : 128;
          break;
        }
        case kH264I4DiagDownLeft:
          // At (3, 3) the third tap would be P(8, -1), past the end of the row, so P(7, -1) takes
          // its weight as well.
          v = x == 3 && y == 3 ? (p(6, -1) + 3 * p(7, -1) + 2) >> 2
                               : (p(x + y, -1) + 2 * p(x + y + 1, -1) + p(x + y + 2, -1) + 2) >> 2;
          break;
        case kH264I4DiagDownRight:
          // The value depends only on x - y: positive diagonals end in the top row, negative ones
          // in the left column, and zero is centred on the corner.
          if (x > y)
            v = (p(x - y - 2, -1) + 2 * p(x - y - 1, -1) + p(x - y, -1) + 2) >> 2;
          else if (x < y)
            v = (p(-1, y - x - 2) + 2 * p(-1, y - x - 1) + p(-1, y - x) + 2) >> 2;
          else
            v = (p(0, -1) + 2 * p(-1, -1) + p(-1, 0) + 2) >> 2;
          break;
        case kH264I4VerticalRight: {
          // z tells where the steep diagonal meets the edge: even values fall between two samples
          // (two taps), odd ones on a sample (three taps), -1 on the corner. At (1, 2) z is 0 and
          // the corner is averaged with P(0, -1). Values below -1 occur only at x = 0, rows 2 and
          // 3, and use the left column.
          const int z = 2 * x - y;
          if (z >= 0 && !(z & 1))
            v = (p(x - (y >> 1) - 1, -1) + p(x - (y >> 1), -1) + 1) >> 1;
          else if (z >= 0)
            v = (p(x - (y >> 1) - 2, -1) + 2 * p(x - (y >> 1) - 1, -1) + p(x - (y >> 1), -1) + 2) >> 2;
          else if (z == -1)
            v = (p(-1, 0) + 2 * p(-1, -1) + p(0, -1) + 2) >> 2;
          else
            v = (p(-1, y - 1) + 2 * p(-1, y - 2) + p(-1, y - 3) + 2) >> 2;
          break;
        }
        case kH264I4HorizontalDown: {
          // The previous case with x and y exchanged: the taps run down the left column, and z
          // below -1 occurs only in row 0, which uses the top row.
          const int z = 2 * y - x;
          if (z >= 0 && !(z & 1))
            v = (p(-1, y - (x >> 1) - 1) + p(-1, y - (x >> 1)) + 1) >> 1;
          else if (z >= 0)
            v = (p(-1, y - (x >> 1) - 2) + 2 * p(-1, y - (x >> 1) - 1) + p(-1, y - (x >> 1)) + 2) >> 2;
          else if (z == -1)
            v = (p(-1, 0) + 2 * p(-1, -1) + p(0, -1) + 2) >> 2;
          else
            v = (p(x - 1, -1) + 2 * p(x - 2, -1) + p(x - 3, -1) + 2) >> 2;
          break;
        }
        case kH264I4VerticalLeft:
          // Reaches as far as P(6, -1), at (3, 3), so the above-right samples or their substitutes
          // matter here.
          if (!(y & 1))
            v = (p(x + (y >> 1), -1) + p(x + (y >> 1) + 1, -1) + 1) >> 1;
          else
            v = (p(x + (y >> 1), -1) + 2 * p(x + (y >> 1) + 1, -1) + p(x + (y >> 1) + 2, -1) + 2) >> 2;
          break;
        case kH264I4HorizontalUp: {
          // Only the left column is used. Beyond z = 5 the direction runs past its last sample,
          // which is then repeated; at z = 5, as at (1, 2), that sample counts three times.
          const int z = x + 2 * y;
          if (z > 5)
            v = p(-1, 3);
          else if (z == 5)
            v = (p(-1, 2) + 3 * p(-1, 3) + 2) >> 2;
          else if (!(z & 1))
            v = (p(-1, y + (x >> 1)) + p(-1, y + (x >> 1) + 1) + 1) >> 1;
          else
            v = (p(-1, y + (x >> 1)) + 2 * p(-1, y + (x >> 1) + 1) + p(-1, y + (x >> 1) + 2) + 2) >> 2;
          break;
        }
        default:
          break;
      }
      dst[y * stride + x] = uint8_t(v);
    }
}

void h264_IPred16x16_c(uint8_t* dst, int stride, const uint8_t* top, const uint8_t* left,
                       int leftStride, unsigned word) {
  // The mode sits in the low two bits of the same word as the edge flags: 0 vertical, 1
  // horizontal, 2 DC, 3 plane.
  const int mode = int(word & 3);
  if (mode == 2) {
    int sum = 0, edges = 0;
    if (word & kH264MbTop) {
      for (int i = 0; i < 16; ++i) sum += top[i];
      ++edges;
    }
    if (word & kH264MbLeft) {
      for (int i = 0; i < 16; ++i) sum += left[i * leftStride];
      ++edges;
    }
    // Rounding and shift follow the number of edges: 16 samples use (sum + 8) >> 4, 32 samples
    // (sum + 16) >> 5.
    const int dc = edges ? (sum + 8 * edges) >> (3 + edges) : 128;
    for (int y = 0; y < 16; ++y) std::memset(dst + y * stride, dc, 16);
    return;
  }
  if (mode == 3) {
    // Plane: P(-1, -1) is the corner top[-1].
    auto l = [&](int y) { return y < 0 ? int(top[-1]) : int(left[y * leftStride]); };
    int h = 0, v = 0;
    // Weighted differences of samples mirrored about position 7; i = 7 reaches index -1, the
    // corner. A top row rising by 1 per sample gives h = 408 and b = 2072 >> 6 = 32, a slope of 1
    // in the 1/32 units removed by the final shift.
    for (int i = 0; i < 8; ++i) {
      h += (i + 1) * (top[8 + i] - top[6 - i]);
      v += (i + 1) * (l(8 + i) - l(6 - i));
    }
    const int a = 16 * (l(15) + top[15]);
    const int b = (5 * h + 32) >> 6;
    const int c = (5 * v + 32) >> 6;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        dst[y * stride + x] = Clip255((a + b * (x - 7) + c * (y - 7) + 16) >> 5);
    return;
  }
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) dst[y * stride + x] = mode == 0 ? top[x] : left[y * leftStride];
}

void h264_IPredChroma8x8_c(uint8_t* dst, int stride, const uint8_t* top, const uint8_t* left,
                           int leftStride, unsigned word) {
  // The numbering differs from 16x16 luma: 0 DC, 1 horizontal, 2 vertical, 3 plane.
  const int mode = int(word & 3);
  if (mode == 0) {
    // DC per 4x4 quarter (clause 8.3.4.1-3): the corner quarters prefer both edges, the
    // top-right quarter its top edge, the bottom-left quarter its left edge.
    const bool t = word & kH264MbTop, l = word & kH264MbLeft;
    int st[2] = {0, 0}, sl[2] = {0, 0};
    // Sums each half edge separately. Both edges are read without looking at the flags, so both
    // must be readable.
    for (int i = 0; i < 8; ++i) {
      st[i >> 2] += top[i];
      sl[i >> 2] += left[i * leftStride];
    }
    for (int qy = 0; qy < 2; ++qy)
      for (int qx = 0; qx < 2; ++qx) {
        const int sT = st[qx], sL = sl[qy];
        int dc;
        if (qx == qy)
          dc = t && l ? (sT + sL + 4) >> 3 : l ? (sL + 2) >> 2 : t ? (sT + 2) >> 2 : 128;
        else if (qx == 1)  // top-right quarter
          dc = t ? (sT + 2) >> 2 : l ? (sL + 2) >> 2 : 128;
        else  // bottom-left quarter
          dc = l ? (sL + 2) >> 2 : t ? (sT + 2) >> 2 : 128;
        for (int y = 0; y < 4; ++y) std::memset(dst + (4 * qy + y) * stride + 4 * qx, dc, 4);
      }
    return;
  }
  if (mode == 3) {
    auto l = [&](int y) { return y < 0 ? int(top[-1]) : int(left[y * leftStride]); };
    int h = 0, v = 0;
    // As in the 16x16 plane but mirrored about position 3; the factor 34 again turns a rise of 1
    // per sample (h = 60) into b = 32.
    for (int i = 0; i < 4; ++i) {
      h += (i + 1) * (top[4 + i] - top[2 - i]);
      v += (i + 1) * (l(4 + i) - l(2 - i));
    }
    const int a = 16 * (l(7) + top[7]);
    const int b = (34 * h + 32) >> 6;
    const int c = (34 * v + 32) >> 6;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        dst[y * stride + x] = Clip255((a + b * (x - 3) + c * (y - 3) + 16) >> 5);
    return;
  }
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) dst[y * stride + x] = mode == 2 ? top[x] : left[y * leftStride];
}

// The 4x4 entries are indexed by mode number, so the order must not change.
const SH264IntraFunctions kH264IntraPlain = {
    {Pred4Plain<0>, Pred4Plain<1>, Pred4Plain<2>, Pred4Plain<3>, Pred4Plain<4>, Pred4Plain<5>,
     Pred4Plain<6>, Pred4Plain<7>, Pred4Plain<8>},
    h264_IPred16x16_c,
    h264_IPredChroma8x8_c,
    "plain"};

const SH264IntraFunctions& H264IntraFunctions() { return g_inUse ? *g_inUse : kH264IntraFast; }

// Only the pointer is kept, so the set must outlive its use. A 4x4 luma walk fetches the set once
// at its start.
void H264SetIntraFunctions(const SH264IntraFunctions* functions) { g_inUse = functions; }

// Row r of a word: bits 0-3 above-right per block column, bits 4-7 left per block column.
// Row 0 without neighbours: 0xe0; rows 1..3: 0xe5, 0xe7, 0xe5; the left macroblock adds
// bit 4 to every row, the top macroblock bits 0-2 of row 0, the top-right one bit 3.
const uint32_t kH264I4Availability[8] = {
    0xe5e7e5e0, 0xf5f7f5f0, 0xe5e7e5e7, 0xf5f7f5f7,
    0xe5e7e5e8, 0xf5f7f5f8, 0xe5e7e5ef, 0xf5f7f5ff,
};

void h264_LumaI4x4_c(uint8_t* dst, int stride, const int16_t* coef, unsigned mbAvail,
                     const int8_t* modes, int modeStride, uint32_t lumaCoded, const uint8_t* top,
                     const uint8_t* left, int leftStride) {
  // Left counts 1, top 2, top-right 4: left and top without top-right select entry 3, 0xf5f7f5f7.
  const unsigned index = ((mbAvail & kH264MbLeft) ? 1 : 0) + ((mbAvail & kH264MbTop) ? 2 : 0) +
                         ((mbAvail & kH264MbTopRight) ? 4 : 0);
  const uint32_t table = kH264I4Availability[index];
  const SH264IdctFunctions& idct = H264IdctFunctions();
  const SH264IntraFunctions& intra = H264IntraFunctions();
  for (int by = 0; by < 4; ++by) {
    // The walk is in raster order, but the bits follow the standard's block coding order. Row 1 is
    // 0xf5, so block column 1 has no above-right even though those samples are already in dst;
    // using them would break the match with the encoder.
    const unsigned rowBits = (table >> (8 * by)) & 0xff;
    for (int bx = 0; bx < 4; ++bx) {
      uint8_t* d = dst + 4 * by * stride + 4 * bx;
      // The shift brings this column's above-right bit to bit 0 and its left bit to bit 4.
      unsigned avail = (rowBits >> bx) & (kH264I4TopRight | kH264I4Left);
      if (by > 0 || (mbAvail & kH264MbTop)) avail |= kH264I4Top;
      // The top row with its corner before it; the left column.
      uint8_t edge[9];
      const uint8_t* t;
      if (by == 0) {
        t = top + 4 * bx;
      } else if (bx > 0) {
        // The corner and top row lie in dst. For column 3 the samples t[4..7] are outside the
        // macroblock, and the table clears above-right there in rows 1 to 3.
        t = d - stride;
      } else {
        // At the left border the corner belongs to the left column, one line above the block, so
        // the row is assembled in a buffer to put it directly before the top samples.
        edge[0] = left[(4 * by - 1) * leftStride];
        std::memcpy(edge + 1, d - stride, 8);
        t = edge + 1;
      }
      const uint8_t* l = bx > 0 ? d - 1 : left + 4 * by * leftStride;
      const int ls = bx > 0 ? stride : leftStride;
      int mode = modes[by * modeStride + bx];
      // Keeps the index inside the nine-entry table.
      if (mode < 0 || mode > 8) mode = kH264I4DC;
      intra.pred4[mode](d, stride, t, l, ls, avail);
      const int block = 4 * by + bx;
      const unsigned code = (lumaCoded >> (2 * block)) & 3;
      // The residual must be added before the next block, whose edges may include these samples.
      if (code == kH264BlockFull)
        idct.itrans(coef + 16 * block, d, stride);
      else if (code)
        idct.itransDC(coef[16 * block], d, stride);
    }
  }
}
