// Residual reconstruction of the engine's H.264 decoder (4x4 transforms, flat scaling,
// 8-bit samples): dequantisation factors, the 4x4 inverse transform added to the
// prediction, its DC-only shortcut, the variants for column-constant predictions, and
// the inverse transforms of the Intra_16x16 luma DC and the chroma DC blocks.
//
// Coefficient blocks are 16 signed 16-bit values held column by column (index
// 4 x column + row). A macroblock's store holds 24 of them: the 16 luma blocks in raster
// block order, then Cb's four, then Cr's four, each set in raster order.
//
// Dequantisation is folded into the placing of the levels: a level at position i is
// multiplied by kH264LevelScale[qp % 6][i] << (qp / 6), the standard's LevelScale4x4
// without its factor 16. The DC transforms below absorb that factor, so the results
// equal the standard's scaling process (clauses 8.5.9 to 8.5.12) for every QP.
//
// Results are clipped to 0..255. Stateless: any thread.
//
// Two implementations of the two block transforms with one result: the plain ones (_c)
// and a fast set (SSE2 where the build has it, h264_idct_fast.cpp). The macroblock walks
// go through H264IdctFunctions(); both sets stay available for tests and benchmarks.
#pragma once

#include <cstdint>

// normAdjust4x4 by qp % 6 and coefficient position (symmetric, so the same table serves
// raster and column order).
extern const uint8_t kH264LevelScale[6][16];

// Coded-block codes of the 2-bit masks: no residual, DC coefficient only, full block.
constexpr unsigned kH264BlockNone = 0;
constexpr unsigned kH264BlockDC = 1;
constexpr unsigned kH264BlockFull = 3;

// The full 4x4 inverse transform of coef, added to the prediction at dst. The first
// (horizontal) pass keeps its results as 16-bit values; shifts are arithmetic.
void h264_ITrans_c(const int16_t coef[16], uint8_t* dst, int stride);
// The transform of a block whose only nonzero coefficient is the DC: adds (dc + 32) >> 6.
void h264_ITransDC_c(int dc, uint8_t* dst, int stride);
// The same two for a prediction whose rows are all equal: they read only the first row
// of dst and write all four rows.
void h264_ITrans0_c(const int16_t coef[16], uint8_t* dst, int stride);
void h264_ITransDC0_c(int dc, uint8_t* dst, int stride);

struct SH264IdctFunctions {
  void (*itrans)(const int16_t coef[16], uint8_t* dst, int stride);
  void (*itransDC)(int dc, uint8_t* dst, int stride);
  const char* name;
};
extern const SH264IdctFunctions kH264IdctPlain;
extern const SH264IdctFunctions kH264IdctFast;
// The set in use (the fast one unless replaced).
const SH264IdctFunctions& H264IdctFunctions();
// Replaces the set in use (tests; null restores the default). Not synchronised: call it
// while no picture decodes.
void H264SetIdctFunctions(const SH264IdctFunctions* functions);

// The 16 luma blocks of a macroblock at dst, in raster order: the full transform for
// code 3 in lumaCoded (2 bits per block at 2 (4 row + column)), the DC shortcut for any
// other nonzero code. columnConstant selects the variants above (Intra_16x16 vertical
// and DC predictions).
void h264_ITransLuma16x16_c(uint8_t* dst, int stride, const int16_t* coef, uint32_t lumaCoded,
                            bool columnConstant);
// The four blocks of one chroma plane (mask: 2 bits per block, raster order): full
// transform for code 3, DC shortcut for code 1, nothing for 0 and 2.
void h264_ITransChroma8x8_c(uint8_t* dst, int stride, const int16_t* coef, unsigned mask);

// The DC transforms take the levels as read and scale after transforming, in 32 bits
// (scale = kH264LevelScale[qp % 6][0] << (qp / 6)): a level scaled first can leave 16
// bits at fine quantisers while the transformed, scaled result still fits.
// Intra_16x16 luma DC: the Hadamard transform of the 16 DC levels (row by row), each
// result x stored as (x * scale + 2) >> 2 into coefficient 0 of the luma block at the
// same row and column of coef (16 blocks of 16).
void h264_ITransLumaDC_c(const int16_t dc[16], int scale, int16_t* coef);
// Chroma DC of one plane: the 2x2 transform of the levels in coefficient 0 of the four
// blocks at coef, each result x written back in place as (x * scale) >> 1.
void h264_ITransChromaDC_c(int16_t* coef, int scale);
