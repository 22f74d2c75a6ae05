// Intra pictures of the three syntaxes, and the intra macroblocks that P-pictures use
// too: MPEG-4 I-VOPs (DC and AC prediction, intra_dc_vlc_thr, video packets), H.263 and
// FLV1 intra pictures (8-bit INTRADC, GOB headers) and MS-MPEG4 version 3 intra
// pictures (coded-block prediction, own DC codes).
//
// Every picture decoder reads the picture's macroblocks from ctx->bs (positioned after
// the picture header) into ctx->cur and needs the stores of mp4c_AllocateStores; it
// answers kMp4cOk or kMp4cBadPicture (-5). Whatever a damaged or cut picture could not
// decode is concealed (mp4c_ConcealMacroblocks), so the whole picture is always written:
//   MPEG-4: an error resynchronises at the next video packet when the VOL has resync
//           markers (the picture still answers -5); otherwise the rest is concealed.
//   H.263 / FLV1: an invalid code or a forbidden INTRADC (0, 128) gives -5; data that
//           ends early (16 zero bits, a start code, or the end of the sample) ends the
//           picture with kMp4cOk.
//   MS-MPEG4: any error, a negative DC among them, gives -5 at once.
#pragma once

#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cContext.h"

// intra_dc_vlc_thr: the quantiser from which intra DCs are coded among the coefficients.
extern const int kMp4cIntraDcVlcThreshold[8];

int mp4c_DecodeVOP_I(_mp4c_Info* ctx);
int mp4c_h263VOP_I(_mp4c_Info* ctx);
int mp4c_msmpeg4VOP_I(_mp4c_Info* ctx);

// One MPEG-4 intra macroblock at (mbx, mby) of ctx->cur: cbp has six bits (bit 5 Y0 ..
// bit 0 Cr); use_dc_vlc says whether DCs have their own code; ac_pred whether the first
// row or column is predicted. kMp4cOk or kMp4cBadPicture for a code outside the table.
int mp4c_DecodeIntraMB(_mp4c_Info* ctx, int mbx, int mby, int cbp, int quant, bool useDcVlc, bool acPred);
// dct_dc_size and dct_dc_differential of one block (luma or chroma table).
int mp4c_DecodeIntraDC(_mp4c_Info* ctx, bool luma);

// One H.263 / FLV1 intra macroblock: kMp4cOk, or kMp4cBadPicture for an INTRADC of 0
// or 128 or a code outside the table.
int mp4c_h263_IntraMB(_mp4c_Info* ctx, int mbx, int mby, int cbp, int quant);

// One MS-MPEG4 intra macroblock (ac_pred_flag first): kMp4cOk or kMp4cBadPicture.
int mp4c_msmpeg4_IntraMB(_mp4c_Info* ctx, int mbx, int mby, int cbp, int quant);
// The DC differential of block b (0..5) with the picture's DC tables.
int mp4c_msmpeg4_DecodeDC(_mp4c_Info* ctx, int block, int* differential);

// Dequantisation of an intra block's AC levels in place (coefficients 1 to 63):
// H.263 or MPEG (intra matrix) by the VOL's quantisation type.
void mp4c_DequantIntraAc(const _mp4c_Info* ctx, int16_t block[64], int quant);
