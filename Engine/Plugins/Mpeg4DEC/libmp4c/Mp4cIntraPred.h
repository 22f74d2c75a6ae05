// Intra DC and AC prediction, shared by the MPEG-4 and MS-MPEG4 intra macroblocks.
//
// The store (ctx->intraPred) keeps two macroblock rows of block entries, the current
// row and the one above, each with an extra entry left of the picture that is never
// available. Every block finds its left (A), above-left (B) and above (C) neighbours
// there: the macroblock's own earlier blocks, or the neighbouring macroblocks' blocks of
// the same kind. An entry is available only when its block was intra coded in the
// current picture and the current video packet; the picture decoders mark the rest.
#pragma once

#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cContext.h"

// DC scalers by quantiser (0 to 31).
extern const uint8_t kMp4cLumaDcScaler[32];
extern const uint8_t kMp4cChromaDcScaler[32];

// x / k rounded to nearest, by the reciprocal table (k from 1 to 46).
int mp4c_DivideByScaler(int x, int k);

// The neighbour entries of one block (0..5) of the macroblock at column mbx of the row
// being decoded, and the block's own entry.
struct SMp4cIntraNeighbours {
  const mp4c_IntraPredEntry* a;  // left
  const mp4c_IntraPredEntry* b;  // above-left
  const mp4c_IntraPredEntry* c;  // above
  mp4c_IntraPredEntry* self;
};
SMp4cIntraNeighbours mp4c_IntraNeighbours(_mp4c_Info* ctx, int mbx, int mby, int block);

// A picture starts: nothing is available.
void mp4c_IntraPredStartPicture(_mp4c_Info* ctx);
// A video packet (or GOB) starts at raster position mb: nothing decoded before it is
// available any more.
void mp4c_IntraPredStartPacket(_mp4c_Info* ctx, int mb);
// An inter or skipped macroblock: its own entries become unavailable.
void mp4c_IntraPredMarkInter(_mp4c_Info* ctx, int mbx, int mby);

// AC prediction on quantised levels (block in raster order): from above (fromAbove)
// the neighbour's first row is added to row 0, from the left its first column to
// column 0, each rescaled from the neighbour's quantiser to quant with rounding.
// Nothing happens when the neighbour is unavailable.
void mp4c_PredictAc(int16_t block[64], const mp4c_IntraPredEntry* from, bool fromAbove, int quant);

// Stores a block's DC (reconstructed), its first row and column (levels) and quantiser.
void mp4c_StoreIntraEntry(mp4c_IntraPredEntry* e, const int16_t block[64], int dc, int quant);
