/*
 * Reads three short picture-header syntaxes from the context's bit reader, and the H.263 GOB
 * header between macroblock rows. State carries over between calls: the GOB reader depends on the
 * h263Cpm flag left by the picture header, and an MS-MPEG4 inter picture depends on the rounding
 * type of the picture before it and on the flip-flop switch from an intra picture's trailer.
 * Fields must be read in exactly this order, since each read moves the shared reader on.
 */
#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cPictureHeaders.h"

namespace {

// Table indices coded 0 -> 0, 10 -> 1, 11 -> 2.
int Decode012(mp4c_BitStream& bs) { return bs.GetBit() ? 1 + int(bs.GetBit()) : 0; }

}  // namespace

int mp4c_Header_H263(_mp4c_Info* ctx, bool peek) {
  static const int kSizes[8][2] = {{0, 0}, {128, 96}, {176, 144}, {352, 288},
                                   {704, 576}, {1408, 1152}, {0, 0}, {0, 0}};
  mp4c_BitStream& bs = ctx->bs;
  if (!bs.FSeekStartCode_h263()) return kMp4cFail;
  bs.SkipBits(8);                                  // TR
  // The first PTYPE bit must be 1 and the second 0; the second is read only when the first passes.
  if (bs.GetBit() != 1 || bs.GetBit() != 0) return kMp4cFail;
  bs.SkipBits(3);                                  // split screen, document camera, freeze release
  int format = int(bs.GetBits(3));
  // Testing the width alone is enough, because the formats not taken are {0, 0}: format 2 gives
  // 176 x 144, format 7 is refused.
  if (!kSizes[format][0]) return kMp4cFail;        // forbidden, reserved or extended PTYPE
  int type = int(bs.GetBit());
  if (peek) return type;
  bs.SkipBits(1);                                  // unrestricted motion vectors: no effect here
  if (bs.GetBit()) return kMp4cFail;               // syntax-based arithmetic coding
  bs.SkipBits(1);                                  // advanced prediction: decoded without OBMC
  if (bs.GetBit()) return kMp4cFail;               // PB-frames
  ctx->width = kSizes[format][0];
  ctx->height = kSizes[format][1];
  ctx->vopCodingType = type;
  ctx->vopCoded = 1;
  ctx->roundingType = 0;
  ctx->quant = int(bs.GetBits(5));
  ctx->h263Cpm = int(bs.GetBit());
  if (ctx->h263Cpm) bs.SkipBits(2);                // PSBI
  bs.PEI();
  return kMp4cOk;
}

int mp4c_Header_FLV1(_mp4c_Info* ctx, bool peek) {
  static const int kSizes[8][2] = {{0, 0}, {0, 0}, {352, 288}, {176, 144},
                                   {128, 96}, {320, 240}, {160, 120}, {0, 0}};
  mp4c_BitStream& bs = ctx->bs;
  if (bs.GetBits(17) != 1) return kMp4cFail;
  uint32_t version = bs.GetBits(5);
  if (version > 1) return kMp4cFail;
  bs.SkipBits(8);  // temporal reference
  int code = int(bs.GetBits(3)), width, height;
  // Code 0 carries width and height in 8 bits each, code 1 in 16 bits each; the others index the
  // table. Code 7 yields 0 x 0, which the range test below refuses before the context is touched.
  if (code == 0 || code == 1) {
    int bits = code == 0 ? 8 : 16;
    width = int(bs.GetBits(bits));
    height = int(bs.GetBits(bits));
  } else {
    width = kSizes[code][0];
    height = kSizes[code][1];
  }
  if (width < 1 || height < 1 || width > kMp4cMaxDimension || height > kMp4cMaxDimension)
    return kMp4cFail;
  // Versions 0 and 1 are stored as 1 and 2. Version and size are stored even in peek mode, because
  // they precede the picture type.
  ctx->flvVersionPlus1 = int(version) + 1;
  ctx->width = width;
  ctx->height = height;
  int type = bs.GetBits(2) ? kMp4cPictureP : kMp4cPictureI;  // a disposable inter is inter
  if (peek) return type;
  ctx->vopCodingType = type;
  ctx->vopCoded = 1;
  ctx->roundingType = 0;
  bs.SkipBits(1);  // deblocking flag
  ctx->quant = int(bs.GetBits(5));
  bs.PEI();
  return kMp4cOk;
}

int mp4c_Header_MSMPEG4(_mp4c_Info* ctx, bool peek) {
  mp4c_BitStream& bs = ctx->bs;
  int type = int(bs.GetBits(2));
  if (type > kMp4cPictureP) return kMp4cFail;
  if (peek) return type;
  int quant = int(bs.GetBits(5));
  if (!quant) return kMp4cFail;
  if (type == kMp4cPictureI) {
    if (bs.GetBits(5) != 23) return kMp4cFail;  // one slice per picture
    ctx->msIntraChromaTable = Decode012(bs);
    ctx->msIntraLumaTable = Decode012(bs);
    mp4c_msmp4_InitDC(ctx);
    // An intra picture restarts the alternation at 1: with the flip-flop on, the following inter
    // pictures get 0, 1, 0 and so on; with it off they get 0.
    ctx->roundingType = 1;
  } else {
    ctx->msSkipSwitch = int(bs.GetBit());
    int table = Decode012(bs);
    // An inter picture codes a single index that serves for all three coefficient tables, whereas
    // an intra picture codes chroma and luma separately, in that order.
    ctx->msInterTable = ctx->msIntraLumaTable = ctx->msIntraChromaTable = table;
    mp4c_msmp4_InitDC(ctx);
    ctx->msMvTable = int(bs.GetBit());
    ctx->roundingType = ctx->msFlipFlop ? !ctx->roundingType : 0;
  }
  ctx->quant = quant;
  ctx->vopCodingType = type;
  ctx->vopCoded = 1;
  return kMp4cOk;
}

void mp4c_msmp4_InitDC(_mp4c_Info* ctx) { ctx->msDcTable = int(ctx->bs.GetBit()); }

void mp4c_msmpeg4Header2(_mp4c_Info* ctx) {
  ctx->bs.SkipBits(16);  // frame rate (5) and bit rate (11)
  ctx->msFlipFlop = int(ctx->bs.GetBit());
}

int mp4c_h263_GetGOBHeader(_mp4c_Info* ctx) {
  mp4c_BitStream& bs = ctx->bs;
  // The whole reader is copied because ByteAlign consumes stuffing; a failed second look must put
  // it back. The first look only peeks and needs no restoring.
  mp4c_BitStream saved = bs;
  if (bs.ShowBits(17) != 1) {
    if (bs.IsByteAligned()) return kMp4cFail;
    bs.ByteAlign();  // stuffing
    if (bs.ShowBits(17) != 1) {
      bs = saved;
      return kMp4cFail;
    }
  }
  bs.SkipBits(17);                  // GBSC
  bs.SkipBits(5);                   // GN
  if (ctx->h263Cpm) bs.SkipBits(2); // GSBI
  bs.SkipBits(2);                   // GFID
  // The value is 0 to 31, so it can't be confused with the negative kMp4cFail.
  return int(bs.GetBits(5));        // GQUANT
}
