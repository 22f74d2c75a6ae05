// Pieces of the macroblock layer shared by the picture decoders (an internal header of
// the core): the quantiser clamp, the dquant steps, and the macroblock loop of H.263 /
// FLV1 pictures with its GOB headers and early ends.
#pragma once

#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cFrames.h"
#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cPictureHeaders.h"

// dquant (2 bits) as a quantiser step.
constexpr int kMp4cDquant[4] = {-1, -2, 1, 2};

inline int mp4c_ClampQuant(int q) { return q < 1 ? 1 : q > 31 ? 31 : q; }

// The macroblocks of an H.263 / FLV1 picture. decode(mb, quant, rowStart) decodes one
// macroblock with the running quantiser (which dquant may change) and the first
// macroblock of the row after the last GOB header (0 before any), and answers kMp4cOk
// or kMp4cBadPicture. At the end of each row but the last a GOB header may follow
// (GQUANT becomes the quantiser). The picture ends early, without error, when the
// data ends inside a macroblock (bits past the end read, or a code failed within the
// last 32 bits) or when 16 zero bits follow a macroblock (a start code or the end);
// an invalid code gives kMp4cBadPicture. Whatever was not decoded is concealed. After
// the last macroblock, stuffing codes of stuffingBits bits are skipped.
template <class Decode>
int mp4c_RunShortHeaderLoop(_mp4c_Info* ctx, int stuffingBits, Decode decode) {
  mp4c_BitStream& bs = ctx->bs;
  const int total = ctx->mbCount;
  int quant = mp4c_ClampQuant(ctx->quant);
  int rowStart = 0;
  for (int mb = 0; mb < total; ++mb) {
    const int r = decode(mb, quant, rowStart);
    if (bs.Overrun() || (r < 0 && bs.BitsLeft() < 32)) {
      mp4c_ConcealMacroblocks(ctx, mb, total - mb);
      return kMp4cOk;
    }
    if (r < 0) {
      mp4c_ConcealMacroblocks(ctx, mb, total - mb);
      return kMp4cBadPicture;
    }
    if (mb + 1 == total) break;
    if ((mb + 1) % ctx->mbWidth == 0) {
      const int gquant = mp4c_h263_GetGOBHeader(ctx);
      if (gquant >= 0) {
        quant = mp4c_ClampQuant(gquant);
        rowStart = mb + 1;
      }
    }
    if (bs.ShowBits(16) == 0) {
      mp4c_ConcealMacroblocks(ctx, mb + 1, total - mb - 1);
      return kMp4cOk;
    }
  }
  while (bs.ShowBits(stuffingBits) == 1) bs.SkipBits(stuffingBits);
  return kMp4cOk;
}
