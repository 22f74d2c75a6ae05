// Coefficient decoding with dequantisation: the run/level/last codes of one block are
// read from the context's bit reader, placed through a scan table and reconstructed at
// once, so each coefficient is touched once.
//
// Every decoder takes (context, code table, scan table, first scan position, block,
// quantiser); it clears the block (all but coefficient 0 when it starts at position 1,
// where the intra DC was set before), decodes until a code with last = 1 or position 64,
// and answers the last coefficient's scan position + 1, or kMp4cBadPicture for a code
// that is not in the table. A run past position 63 wraps within the block (the data is
// broken, the block stays inside its 64 entries). Reconstructed values saturate to
// -2048..2047.
//   _h263_mpeg4: MPEG-4 codes (three escapes), H.263 reconstruction (quant_type 0):
//                |F| = 2Q|L| + ((Q - 1) | 1), sign of L.
//   _mpeg:       MPEG-4 codes, MPEG reconstruction with the VOL's matrices:
//                |F| = ((2|L| + k) W Q) >> 4, k = 1 and the non-intra matrix with the
//                inter table, k = 0 and the intra matrix otherwise.
//   _h263:       H.263 / FLV1 codes and escapes (FLV1 version 1: 7- or 11-bit escape
//                levels), H.263 reconstruction.
//   _msmpeg4:    MS-MPEG4 version 3 codes and escapes (the run escape adds one more
//                in inter blocks); F = 2QL plus (Q - 1) | 1 with the sign of F, intra
//                and inter blocks alike (what the format's encoders reconstruct).
#pragma once

#include <cstdint>

#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cContext.h"
#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cVlcTable.h"

int mp4c_DecodeCoeffDeQuant_h263_mpeg4(_mp4c_Info* ctx, const mp4c_RunLevelTable* table,
                                       const uint8_t* scan, int first, int16_t* block, int quant);
int mp4c_DecodeCoeffDeQuant_mpeg(_mp4c_Info* ctx, const mp4c_RunLevelTable* table, const uint8_t* scan,
                                 int first, int16_t* block, int quant);
int mp4c_DecodeCoeffDeQuant_h263(_mp4c_Info* ctx, const mp4c_RunLevelTable* table, const uint8_t* scan,
                                 int first, int16_t* block, int quant);
int mp4c_DecodeCoeffDeQuant_msmpeg4(_mp4c_Info* ctx, const mp4c_RunLevelTable* table, const uint8_t* scan,
                                    int first, int16_t* block, int quant, bool inter);

// The same codes without reconstruction: block receives the quantised levels (intra
// blocks predict their first row or column on levels, then reconstruct).
int mp4c_DecodeCoeffLevels_mpeg4(_mp4c_Info* ctx, const mp4c_RunLevelTable* table, const uint8_t* scan,
                                 int first, int16_t* block);
int mp4c_DecodeCoeffLevels_msmpeg4(_mp4c_Info* ctx, const mp4c_RunLevelTable* table, const uint8_t* scan,
                                   int first, int16_t* block, bool inter);

// The reconstruction rules on their own (saturated), for one level L at quantiser Q;
// inline, since the block decoders apply them to every coefficient.
inline int mp4c_SaturateCoefficient(int v) { return v < -2048 ? -2048 : v > 2047 ? 2047 : v; }
inline int mp4c_DequantH263(int level, int quant) {
  const int offset = (quant - 1) | 1;
  const int f = 2 * quant * level;
  return mp4c_SaturateCoefficient(level > 0 ? f + offset : f - offset);
}
inline int mp4c_DequantMpeg(int level, int quant, int weight, bool inter) {
  if (!level) return 0;
  const int magnitude = level < 0 ? -level : level;
  const int f = ((2 * magnitude + (inter ? 1 : 0)) * weight * quant) >> 4;
  return mp4c_SaturateCoefficient(level < 0 ? -f : f);
}
inline int mp4c_DequantMsmpeg4(int level, int quant) {
  int f = 2 * quant * level;
  if (f) f += f > 0 ? ((quant - 1) | 1) : -((quant - 1) | 1);
  return mp4c_SaturateCoefficient(f);
}
