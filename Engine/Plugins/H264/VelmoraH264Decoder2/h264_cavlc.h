// CAVLC residual blocks of the H.264 decoder core: one call reads one
// residual_block_cavlc() and stores its coefficients already dequantised, in the
// layout the inverse transforms take (column by column inside a 4x4 block).
//
// Call word (flags):
//   bits 24-31  coefficients of the block kind: 16 a whole 4x4 block, 15 an AC block
//               (coefficients 1..15; coefficient 0 is left alone), 4 a chroma DC block
//   bits 16-23  dequantisation shift (QP / 6 of the plane)
//   bit 15      DC mode: the levels as read, not dequantised (the DC transforms scale
//               them, since a dequantised DC level may not fit 16 bits); 16 values
//               stored row by row (Intra_16x16 luma DC) or 4 in scan order (chroma DC)
//   bit 7       the top neighbour's count (8 bytes before nz_cell) may be used for nC
//   bit 6       the left neighbour's count (the byte before nz_cell) may be used
// nz_cell receives TotalCoeff (not for chroma DC). row is the LevelScale row for QP % 6
// (the standard's factor 16 left out; the transforms make up for it).
//
// Result: 0 no coefficients; else the scan index of the last coefficient plus 1 (1 means
// only the first position is set; AC blocks give at least 2); -1 when the block cannot
// be read (codes this decoder does not take, or counts that do not fit the block), in
// which case the reader is left where the block began. Stored values keep their low 16
// bits. Stateless besides the reader: any thread.
#pragma once

#include <cstdint>

#include "Engine/Plugins/H264/VelmoraH264Decoder2/h264_bitreader.h"

constexpr uint32_t H264_CAVLC_TOP = 0x80;
constexpr uint32_t H264_CAVLC_LEFT = 0x40;
constexpr uint32_t H264_CAVLC_DC = 0x8000;
static inline constexpr uint32_t h264_cavlc_flags(int coefficients, int shift) {
  return uint32_t(coefficients) << 24 | uint32_t(shift) << 16;
}

int h264_CAVLC_DecodeCoeffs_tbl(SBitReader* br, uint32_t flags, uint8_t* nz_cell, int16_t* block,
                                const uint8_t* row);

// Zig-zag scan index -> place in the column-by-column block, and -> raster place.
extern const uint8_t h264_tbScanZigzag[16];
extern const uint8_t h264_tbScanZZ2[16];
