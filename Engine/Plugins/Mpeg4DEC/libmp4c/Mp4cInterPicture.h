// Predicted pictures: MPEG-4 P-VOPs (one or four vectors per macroblock, f_code range,
// video packets), H.263 and FLV1 P-pictures (GOB headers), MS-MPEG4 version 3
// P-pictures (skip switch, own macroblock and vector codes), and MPEG-4 B-VOPs
// (forward, backward, interpolated and direct prediction).
//
// Each decoder reads the picture's macroblocks from ctx->bs (after the picture header)
// into ctx->cur, predicting from ctx->fwd (and, for B-VOPs, ctx->bwd), whose edges must
// be padded (mp4c_PadFrame). P-pictures write the macroblock records that the next
// B-VOP reads as co-located macroblocks; B-VOPs leave them alone. Results and
// concealment as for intra pictures (Mp4cIntraPicture.h): MPEG-4 resynchronises at video
// packets, H.263 / FLV1 end early without error when the data ends (the rest copied
// from the forward reference), MS-MPEG4 stops at its first error. Rounding of the copy
// table half in ctx->copyHalf is the caller's (the dispatcher's) choice per picture.
#pragma once

#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cContext.h"

int mp4c_DecodeVOP_P(_mp4c_Info* ctx);
int mp4c_h263VOP_P(_mp4c_Info* ctx);
int mp4c_msmpeg4VOP_P(_mp4c_Info* ctx);

// B-VOP: ctx->fwd is the past reference, ctx->bwd the future one; ctx->trb and ctx->trd
// are the temporal distances for direct mode (positive, trb < trd).
int mp4c_DecodeVOP_B(_mp4c_Info* ctx);

// Direct-mode vectors from one co-located vector component mv, a difference mvd and
// the distances trb < trd: forward = trb mv / trd + mvd; backward = mvd ? forward - mv :
// (trb - trd) mv / trd (divisions truncate toward zero).
void mp4c_DirectVectors(int mv, int mvd, int trb, int trd, int* forward, int* backward);
