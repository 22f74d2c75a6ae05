/*
 * Adds 4x4 residuals to predicted samples with clipping, and spreads separately coded DC levels
 * back into the coefficient store. The DC transforms write coefficient 0 of their blocks, so they
 * have to run before the luma and chroma walks that read those blocks. For each block a walk takes
 * the full transform or the DC shortcut from a 2-bit code and calls it through the set in use.
 * Column-constant luma bypasses that set and goes straight to the plain variants.
 */
#include "h264_idct.h"

namespace {

// Null stands for kH264IdctFast and is resolved on each lookup, so nothing has to be set up before
// the first block.
const SH264IdctFunctions* g_inUse = nullptr;

inline uint8_t Clip255(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// One butterfly of the 4x4 core transform.
inline void Butterfly(int d0, int d1, int d2, int d3, int out[4]) {
  const int e0 = d0 + d2;
  const int e1 = d0 - d2;
  // The halvings must stay arithmetic shifts: -3 >> 1 is -2 while -3 / 2 is -1, and the SSE2 set
  // shifts too.
  const int e2 = (d1 >> 1) - d3;
  const int e3 = d1 + (d3 >> 1);
  out[0] = e0 + e3;
  out[1] = e1 + e2;
  out[2] = e1 - e2;
  out[3] = e0 - e3;
}

// The residual of a block before rounding: r[row][col], rows then columns as the
// standard orders them, the horizontal results held in 16 bits.
void Residual(const int16_t coef[16], int r[4][4]) {
  // Narrowing to 16 bits makes large values wrap exactly as the 16-bit lanes of the SSE2 set do;
  // plain ints would let the two sets differ.
  int16_t h[4][4];
  for (int row = 0; row < 4; ++row) {
    int f[4];
    // Blocks are stored column by column, so a step of 4 walks along one row.
    Butterfly(coef[row], coef[4 + row], coef[8 + row], coef[12 + row], f);
    for (int col = 0; col < 4; ++col) h[row][col] = int16_t(f[col]);
  }
  for (int col = 0; col < 4; ++col) {
    int g[4];
    Butterfly(h[0][col], h[1][col], h[2][col], h[3][col], g);
    for (int row = 0; row < 4; ++row) r[row][col] = g[row];
  }
}

}  // namespace

// Positions 0, 2, 8 and 10 share the smallest factor, 5, 7, 13 and 15 the largest, and the rest
// the middle one. For QP 28, 28 % 6 = 4 and 28 / 6 = 4, so position 0 scales by 16 << 4 = 256.
const uint8_t kH264LevelScale[6][16] = {
    {10, 13, 10, 13, 13, 16, 13, 16, 10, 13, 10, 13, 13, 16, 13, 16},
    {11, 14, 11, 14, 14, 18, 14, 18, 11, 14, 11, 14, 14, 18, 14, 18},
    {13, 16, 13, 16, 16, 20, 16, 20, 13, 16, 13, 16, 16, 20, 16, 20},
    {14, 18, 14, 18, 18, 23, 18, 23, 14, 18, 14, 18, 18, 23, 18, 23},
    {16, 20, 16, 20, 20, 25, 20, 25, 16, 20, 16, 20, 20, 25, 20, 25},
    {18, 23, 18, 23, 23, 29, 23, 29, 18, 23, 18, 23, 23, 29, 23, 29},
};

void h264_ITrans_c(const int16_t coef[16], uint8_t* dst, int stride) {
  int r[4][4];
  Residual(coef, r);
  for (int row = 0; row < 4; ++row, dst += stride)
    for (int col = 0; col < 4; ++col) dst[col] = Clip255(dst[col] + ((r[row][col] + 32) >> 6));
}

void h264_ITransDC_c(int dc, uint8_t* dst, int stride) {
  // A lone DC passes both butterflies unchanged, so every sample gets the same offset: dc = -32
  // gives 0, dc = -40 gives -8 >> 6 = -1.
  const int add = (dc + 32) >> 6;
  for (int row = 0; row < 4; ++row, dst += stride)
    for (int col = 0; col < 4; ++col) dst[col] = Clip255(dst[col] + add);
}

void h264_ITrans0_c(const int16_t coef[16], uint8_t* dst, int stride) {
  int r[4][4];
  Residual(coef, r);
  // The first row is saved because the loop overwrites it before the later rows need it.
  int pred[4];
  for (int col = 0; col < 4; ++col) pred[col] = dst[col];
  for (int row = 0; row < 4; ++row, dst += stride)
    for (int col = 0; col < 4; ++col) dst[col] = Clip255((pred[col] * 64 + r[row][col] + 32) >> 6);
}

void h264_ITransDC0_c(int dc, uint8_t* dst, int stride) {
  const int add = (dc + 32) >> 6;
  uint8_t row0[4];
  for (int col = 0; col < 4; ++col) row0[col] = Clip255(dst[col] + add);
  for (int row = 0; row < 4; ++row, dst += stride)
    for (int col = 0; col < 4; ++col) dst[col] = row0[col];
}

const SH264IdctFunctions kH264IdctPlain = {h264_ITrans_c, h264_ITransDC_c, "plain"};

const SH264IdctFunctions& H264IdctFunctions() { return g_inUse ? *g_inUse : kH264IdctFast; }

void H264SetIdctFunctions(const SH264IdctFunctions* functions) { g_inUse = functions; }

void h264_ITransLuma16x16_c(uint8_t* dst, int stride, const int16_t* coef, uint32_t lumaCoded,
                            bool columnConstant) {
  const SH264IdctFunctions& set = H264IdctFunctions();
  // Stops as soon as no code is left at or above this block: lumaCoded = 3 ends the loop after
  // block 0.
  for (int block = 0; block < 16 && (lumaCoded >> (2 * block)); ++block) {
    const unsigned code = (lumaCoded >> (2 * block)) & 3;
    if (!code) continue;
    // Raster order: block 6 is row 1, column 2, hence 4 lines down and 8 samples right.
    uint8_t* d = dst + (block >> 2) * 4 * stride + (block & 3) * 4;
    const int16_t* c = coef + 16 * block;
    if (code == kH264BlockFull)
      (columnConstant ? h264_ITrans0_c : set.itrans)(c, d, stride);
    else
      (columnConstant ? h264_ITransDC0_c : set.itransDC)(c[0], d, stride);
  }
}

void h264_ITransChroma8x8_c(uint8_t* dst, int stride, const int16_t* coef, unsigned mask) {
  const SH264IdctFunctions& set = H264IdctFunctions();
  for (int block = 0; block < 4; ++block) {
    const unsigned code = (mask >> (2 * block)) & 3;
    uint8_t* d = dst + (block >> 1) * 4 * stride + (block & 1) * 4;
    if (code == kH264BlockFull)
      set.itrans(coef + 16 * block, d, stride);
    else if (code == kH264BlockDC)
      set.itransDC(coef[16 * block], d, stride);
  }
}

void h264_ITransLumaDC_c(const int16_t dc[16], int scale, int16_t* coef) {
  // Rows, then columns, with the patterns 1 1 1 1, 1 1 -1 -1, 1 -1 -1 1, 1 -1 1 -1.
  int t[4][4];
  for (int row = 0; row < 4; ++row) {
    const int a = dc[4 * row], b = dc[4 * row + 1], c = dc[4 * row + 2], d = dc[4 * row + 3];
    t[row][0] = a + b + c + d;
    t[row][1] = a + b - c - d;
    t[row][2] = a - b - c + d;
    t[row][3] = a - b + c - d;
  }
  for (int col = 0; col < 4; ++col) {
    const int a = t[0][col], b = t[1][col], c = t[2][col], d = t[3][col];
    const int out[4] = {a + b + c + d, a + b - c - d, a - b - c + d, a - b + c - d};
    // The result goes to coefficient 0 of the block in the same place. A single level dc[0] = 4
    // with scale 160 gives (640 + 2) >> 2 = 160 in all 16 blocks.
    for (int row = 0; row < 4; ++row) coef[16 * (4 * row + col)] = int16_t((int64_t(out[row]) * scale + 2) >> 2);
  }
}

void h264_ITransChromaDC_c(int16_t* coef, int scale) {
  // All four levels are read first because the results replace them in place. Coefficient 16
  // receives left minus right, 32 top minus bottom. There is no rounding term: a = 3 alone with
  // scale 11 gives 33 >> 1 = 16 in each block.
  const int a = coef[0], b = coef[16], c = coef[32], d = coef[48];
  coef[0] = int16_t((int64_t(a + b + c + d) * scale) >> 1);
  coef[16] = int16_t((int64_t(a - b + c - d) * scale) >> 1);
  coef[32] = int16_t((int64_t(a + b - c - d) * scale) >> 1);
  coef[48] = int16_t((int64_t(a - b - c + d) * scale) >> 1);
}
