// Deblocking of one macroblock of the engine's H.264 decoder, in place in the picture:
// the boundary strengths of its 32 luma edge segments and the filtering of its left
// edge, inner vertical edges, top edge and inner horizontal edges in the standard's
// order (luma, then Cb and Cr with the chroma QPs).
//
// Macroblocks are filtered one after the other in raster order right after each is
// reconstructed and stored, so the left and top neighbours are already filtered across
// their own edges, as the standard's order requires. Intra prediction must read the
// unfiltered copies the macroblock layer keeps, never the picture.
//
// Frame pictures with one slice only: every neighbour that exists is available.
// Stateless: any thread.
#pragma once

#include <cstdint>

// Deblocking classes of a macroblock.
constexpr int kH264DbInter = 0;
constexpr int kH264DbIntra = 1;
constexpr int kH264DbPcm = 2;      // intra, and filtered with QP 0
constexpr int kH264DbNone = 128;   // no macroblock there (picture edge)

// What the filter needs to know of a macroblock and its left and top neighbours.
struct SH264DeblockMb {
  int mbClass = kH264DbInter;
  int qp = 0;
  int leftClass = kH264DbNone;
  int leftQp = 0;
  int topClass = kH264DbNone;
  int topQp = 0;
  // Count cache, rows of 8 bytes from row -1: luma block (r, c) at nz[8 (r + 1) + 4 + c],
  // the left neighbour's column at 3, the top neighbour's row at row -1. Nonzero means
  // the block has coefficients.
  const uint8_t* nz = nullptr;
  // Motion caches of list 0 and list 1 (list 1 null in P slices): 6 entries per row from
  // row -1, block (r, c) at 6 (r + 1) + c + 1 (the left neighbour at column -1). An entry
  // is a reference index in bits 0-7 (negative: the list is not used) and 12-bit motion
  // components in bits 8-19 and 20-31.
  const uint32_t* mv[2] = {nullptr, nullptr};
  // The pictures behind the reference indices of each list: blocks are compared by the
  // pictures they use, whichever list names them.
  const void* const* refs[2] = {nullptr, nullptr};
  int refCount[2] = {0, 0};
  // QPc by QP (the slice's chroma_qp_index_offset applied), and the slice's filter offsets.
  const uint8_t* chromaQp = nullptr;
  int offsetA = 0;
  int offsetB = 0;
};

// bS[dir][edge][segment]: dir 0 the vertical edges (edge e at luma column 4 e, segment k
// the block row k), dir 1 the horizontal edges (edge e at row 4 e, segment k the block
// column k). Edge 0 of a direction whose neighbour is missing gets 0. Through the
// deblocking set in use (H264DeblockFunctions()).
void h264_BoundaryStrengths(const SH264DeblockMb& mb, uint8_t bS[2][4][4]);
// The plain form: each of the 32 segments from its two blocks' classes, counts and motion.
void h264_BoundaryStrengths_c(const SH264DeblockMb& mb, uint8_t bS[2][4][4]);
// The fast form, equal to the plain one: intra macroblocks and neighbours set whole
// edges, and the segments with coefficients, or with the same reference indices and
// near vectors on both sides (the usual case inside a partition), are found four at a
// time; only the other segments compare their motion.
void h264_BoundaryStrengthsFast(const SH264DeblockMb& mb, uint8_t bS[2][4][4]);

// Filters the macroblock whose top-left luma and chroma samples are at y, cb and cr.
void h264_DeblockMacroblock(uint8_t* y, uint8_t* cb, uint8_t* cr, int strideY, int strideC,
                            const SH264DeblockMb& mb);
