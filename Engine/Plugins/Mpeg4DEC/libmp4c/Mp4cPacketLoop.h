// The macroblock loop of MPEG-4 I-, P- and B-VOPs with video packets and error
// recovery, shared by the three picture decoders (an internal header of the core).
//
// The picture decoder supplies a `Macroblocks` object with
//   void StartPacket(int mb, int quant);  // picture start (mb 0) and every new packet
//   int Decode(int mb);                   // one macroblock: kMp4cOk or kMp4cBadPicture
//   void Finish();                        // after the last macroblock (trailing stuffing)
// After every macroblock but the last, unless the VOL disables resync markers, a video
// packet header is looked for; the macroblocks a packet skips over are concealed. An
// error (a macroblock in error, a read past the end of the sample, a packet header
// refused or one that goes backwards) makes the picture's result kMp4cBadPicture: with
// packets the decoder searches the next resync marker and goes on from its packet,
// concealing what lies between; without one, everything from the damaged macroblock to
// the end of the picture is concealed. Every step consumes bits, so the loop ends.
#pragma once

#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cFrames.h"
#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cStreamHeaders.h"

template <class Macroblocks>
int mp4c_RunPacketLoop(_mp4c_Info* ctx, Macroblocks& mbs) {
  mp4c_BitStream& bs = ctx->bs;
  const int total = ctx->mbCount;
  const bool packets = !ctx->resyncMarkerDisable;
  int result = kMp4cOk;
  int mb = 0;
  mbs.StartPacket(0, ctx->quant);
  while (mb < total) {
    int r = mbs.Decode(mb);
    if (r >= 0 && bs.Overrun()) r = kMp4cBadPicture;
    if (r >= 0) {
      ++mb;
      if (mb == total || !packets) continue;
      r = mp4c_CheckDecodeVideoPacket(ctx);
      if (r == 0) continue;
      if (r > 0 && ctx->packetMbNumber >= mb) {
        mp4c_ConcealMacroblocks(ctx, mb, ctx->packetMbNumber - mb);
        mb = ctx->packetMbNumber;
        mbs.StartPacket(mb, ctx->packetQuant);
        continue;
      }
    }
    // The macroblock at mb (or the packet header after it) is in error.
    result = kMp4cBadPicture;
    bool resumed = false;
    while (packets && !resumed && FSeekResyncMarker(ctx)) {
      int p = mp4c_CheckDecodeVideoPacket(ctx);
      if (p > 0 && ctx->packetMbNumber >= mb) {
        mp4c_ConcealMacroblocks(ctx, mb, ctx->packetMbNumber - mb);
        mb = ctx->packetMbNumber;
        mbs.StartPacket(mb, ctx->packetQuant);
        resumed = true;
      } else if (p == 0) {
        bs.SkipBits(8);  // not a packet after all: search on from the next byte
      }
    }
    if (!resumed) {
      mp4c_ConcealMacroblocks(ctx, mb, total - mb);
      return result;
    }
  }
  mbs.Finish();
  return result;
}
