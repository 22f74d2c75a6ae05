// Motion vectors of P- and B-pictures: difference decoding and range wrap, prediction
// from neighbouring macroblocks, the MS-MPEG4 vector, and the prediction of blocks from
// a reference with the clamping that keeps every read inside its padded planes.
//
// Vectors are in half-pel units, horizontal then vertical. Prediction candidates are the
// vectors of the macroblock records (ctx->mbRecords) decoded so far in the picture; a
// candidate counts only when its macroblock lies inside the picture and at or after
// `packetStart` (the first macroblock of the current video packet, of the row after an
// H.263 GOB header, or 0), which gives the MPEG-4 packet rule, the H.263 GOB row rule
// and, with packetStart 0, the position rule of MS-MPEG4 and of VOLs without resync
// markers.
#pragma once

#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cContext.h"

// One vector difference (horizontal then vertical) with f_code 1..7: kMp4cOk, or
// kMp4cBadPicture for a code outside the table.
int mp4c_DecodeMVD(_mp4c_Info* ctx, int* x, int* y, int fcode);
// Adds a decoded difference to the predictor in v and wraps each component into
// [-R, R - 1] with R = 16 << fcode: kMp4cOk or kMp4cBadPicture.
int mp4c_DecodeMV(_mp4c_Info* ctx, int16_t v[2], int fcode);
// The wrap on its own.
int mp4c_WrapVector(int v, int fcode);

// The predictor of one luma block (0..3) of macroblock mb from its three candidates
// (block 0 gives the one-vector predictor: left Y1, above Y2, above-right Y2): none
// available gives 0, one gives itself, otherwise the median with 0 for a missing one.
// Blocks 1 to 3 read the current macroblock's earlier vectors from its record.
void mp4c_PredictMV(const _mp4c_Info* ctx, int mb, int block, int packetStart, int16_t out[2]);

// MS-MPEG4: the vector code of the picture's table added to the predictor in v, wrapped
// into -63..63: kMp4cOk or kMp4cBadPicture.
int mp4c_msmpeg4_DecodeMV(_mp4c_Info* ctx, int16_t v[2]);

// The vectors a macroblock is predicted with: each luma block's and the chroma
// blocks', clamped so that the block's source lies within its band (16 x 16 luma
// blocks from -16 to W, 8 x 8 luma blocks from -16 to W + 8, chroma blocks from -8 to
// W / 2, the same vertically, in pixels from the picture origin with W x H the picture
// size), counted in half pels so that a half-pel read never leaves the band. Beyond the
// band the padded edges repeat, so the clamp changes no picture.
struct SMp4cMotion {
  int16_t luma[4][2];
  int16_t chroma[2];
};
// One vector for the whole macroblock (four = false, mv[0]) or one per luma block.
// One vector: chroma = (v >> 1) | (v & 1) of the clamped luma vector; four: from the
// sum s of the four vectors, sign(s) (2 (|s| >> 4) + t[|s| & 15]).
void mp4c_MotionFor(const _mp4c_Info* ctx, int mbx, int mby, const int16_t mv[4][2], bool four, SMp4cMotion* out);

// Block b (0..5) of macroblock (mbx, mby) predicted from ref with motion m: copied with
// the copy table half `copy` into dst (stride dstStride), or (average) averaged into
// the 8 x 8 temporary block dst (stride 8).
void mp4c_PredictBlock(const _mp4c_Info* ctx, const _mp4c_Frame* ref, const SMp4cMotion& m, int mbx, int mby,
                       int b, const mp4c_CopyFn* copy, bool average, uint8_t* dst, int dstStride);

// Where block b (0..5) of macroblock (mbx, mby) lies in frame f.
uint8_t* mp4c_BlockPointer(const _mp4c_Frame* f, int mbx, int mby, int b, int* stride);
