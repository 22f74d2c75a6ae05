/*
 * Rebuilds intra macroblocks, both for whole I-pictures and for single macroblocks inside the
 * P-pictures of the inter decoder. In MPEG-4 and MS-MPEG4 a block predicts its DC, and on request
 * a row or column of AC levels, from its neighbours, stores its own levels for later blocks, and
 * only then is dequantised and transformed into ctx->cur. H.263 blocks carry a plain DC and use no
 * neighbours. The picture functions clear the macroblock records first, then run the packet loop,
 * the short-header loop or, for MS-MPEG4, a loop of their own.
 */
#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cIntraPicture.h"

#include <cstring>

#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cCodeTables.h"
#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cCoefficients.h"
#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cFrames.h"
#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cIdct.h"
#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cIntraPred.h"
#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cMacroblockLayer.h"
#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cMotionVectors.h"
#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cPacketLoop.h"
#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cPictureHeaders.h"

// Indexed by the picture's intraDcVlcThr: the DC has its own code while the running quantiser is
// below the entry. Quantisers end at 31, so entry 0 (512) always selects that code, and entry 7
// (0) never does, leaving the DC among the ordinary coefficients.
const int kMp4cIntraDcVlcThreshold[8] = {512, 13, 15, 17, 19, 21, 23, 0};

namespace {

int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
int Abs(int v) { return v < 0 ? -v : v; }

// The intra MCBPC of an I-picture, stuffing skipped: 0..7, or kMp4cVlcInvalid.
int ReadIntraMcbpc(mp4c_BitStream& bs) {
  const mp4c_VlcTable& t = Mp4cTables().mcbpcIntra;
  int v;
  do v = t.Decode(bs);
  while (v == kMp4cMcbpcStuffing);
  return v;
}

// Drops stuffing codes, eight zeros and a one, behind the last macroblock of a packet. Looking
// ahead before skipping leaves other bits unread.
void SkipIntraStuffing(mp4c_BitStream& bs) {
  while (bs.ShowBits(9) == 1) bs.SkipBits(9);
}

void SetIntraRecord(_mp4c_Info* ctx, int mb, int type) {
  ctx->mbRecords[mb] = mp4c_MbRecord{{{0, 0}, {0, 0}, {0, 0}, {0, 0}}, uint8_t(type), 0};
}

// Covers the whole record store, not just the macroblocks that get decoded, so no vector or
// notCoded flag of an earlier picture survives an I-picture.
void ClearRecords(_mp4c_Info* ctx) {
  const int n = ctx->storeMbWidth * ctx->storeMbHeight;
  for (int i = 0; i < n; ++i) ctx->mbRecords[i] = mp4c_MbRecord{{{0, 0}, {0, 0}, {0, 0}, {0, 0}}, kMp4cMbIntra, 0};
}

// The scan follows the direction of AC prediction: prediction from above uses the alternate
// horizontal scan, prediction from the left the alternate vertical one. Without AC prediction the
// direction does not matter and the order is zigzag.
const uint8_t* ScanFor(bool acPred, bool fromAbove) {
  if (!acPred) return mp4c_scan_tables[kMp4cScanZigzag];
  return mp4c_scan_tables[fromAbove ? kMp4cScanAltHorizontal : kMp4cScanAltVertical];
}

void FillBlock(uint8_t* dst, int stride, uint8_t value) {
  for (int y = 0; y < 8; ++y) std::memset(dst + ptrdiff_t(y) * stride, value, 8);
}

// One MPEG-4 intra block.
int DecodeMpeg4IntraBlock(_mp4c_Info* ctx, int mbx, int mby, int b, bool coded, int quant, bool useDcVlc,
                          bool acPred) {
  // a is the left neighbour, b the one above left and c the one above. An unavailable one counts
  // as 1024, the DC of a flat block of value 128.
  const SMp4cIntraNeighbours n = mp4c_IntraNeighbours(ctx, mbx, mby, b);
  const int dcA = n.a->available ? n.a->dc : 1024;
  const int dcB = n.b->available ? n.b->dc : 1024;
  const int dcC = n.c->available ? n.c->dc : 1024;
  // The smaller gradient decides: with left and above-left at 1024 and above at 800, the left pair
  // differs by 0 and the upper pair by 224, so the DC comes from above. A tie goes to the left.
  const bool fromAbove = Abs(dcA - dcB) < Abs(dcB - dcC);
  const int scaler = b < 4 ? kMp4cLumaDcScaler[quant] : kMp4cChromaDcScaler[quant];
  const int prediction = mp4c_DivideByScaler(fromAbove ? dcC : dcA, scaler);

  int16_t block[64];
  // Without the separate DC code the differential starts at 0, and the coefficient decoder,
  // starting at scan position 0 instead of 1, supplies it if the block is coded.
  block[0] = int16_t(useDcVlc ? mp4c_DecodeIntraDC(ctx, b < 4) : 0);
  if (coded) {
    if (mp4c_DecodeCoeffLevels_mpeg4(ctx, &Mp4cTables().tcoefIntra, ScanFor(acPred, fromAbove), useDcVlc ? 1 : 0,
                                     block) < 0)
      return kMp4cBadPicture;
  } else {
    std::memset(block + 1, 0, 63 * sizeof(int16_t));
  }
  // Prediction and differential add up in quantised units: a neighbour's 800 with scaler 8
  // predicts 100, and a differential of 3 gives 103 x 8 = 824.
  const int dc = Clamp((block[0] + prediction) * scaler, -2048, 2043);
  // AC prediction adds levels, not dequantised values, so it comes before the dequantisation. The
  // entry is stored between the two: later blocks need the predicted levels, with the quantiser
  // they belong to.
  if (acPred) mp4c_PredictAc(block, fromAbove ? n.c : n.a, fromAbove, quant);
  mp4c_StoreIntraEntry(n.self, block, dc, quant);
  mp4c_DequantIntraAc(ctx, block, quant);
  block[0] = int16_t(dc);
  int stride;
  uint8_t* dst = mp4c_BlockPointer(&ctx->cur, mbx, mby, b, &stride);
  // The full transform is needed whatever the last decoded position was, because AC prediction can
  // fill the first row up to column 7.
  mp4c_IdctPut8x8(block, dst, stride, nullptr);
  return kMp4cOk;
}

// One MS-MPEG4 intra block.
int DecodeMsmpeg4IntraBlock(_mp4c_Info* ctx, int mbx, int mby, int b, bool coded, int quant, bool acPred) {
  // Differs from the MPEG-4 block in its DC rule: the three neighbours are divided by the scaler
  // before they are compared, and a tie goes to the block above instead of the left one.
  const SMp4cIntraNeighbours n = mp4c_IntraNeighbours(ctx, mbx, mby, b);
  const int scaler = b < 4 ? kMp4cLumaDcScaler[quant] : kMp4cChromaDcScaler[quant];
  const int a = mp4c_DivideByScaler(n.a->available ? n.a->dc : 1024, scaler);
  const int bb = mp4c_DivideByScaler(n.b->available ? n.b->dc : 1024, scaler);
  const int c = mp4c_DivideByScaler(n.c->available ? n.c->dc : 1024, scaler);
  const bool fromAbove = !(Abs(c - bb) < Abs(a - bb));
  int differential;
  if (mp4c_msmpeg4_DecodeDC(ctx, b, &differential) < 0) return kMp4cBadPicture;

  int16_t block[64];
  // The DC never comes from the coefficient codes here, which start at scan position 1; this entry
  // is a placeholder until the reconstructed DC replaces it below.
  block[0] = 0;
  if (coded) {
    const SMp4cTables& t = Mp4cTables();
    const mp4c_RunLevelTable* table =
        b < 4 ? t.msIntraLuma[ctx->msIntraLumaTable % 3] : t.msIntraChroma[ctx->msIntraChromaTable % 3];
    if (mp4c_DecodeCoeffLevels_msmpeg4(ctx, table, ScanFor(acPred, fromAbove), 1, block, false) < 0)
      return kMp4cBadPicture;
  } else {
    std::memset(block + 1, 0, 63 * sizeof(int16_t));
  }
  const int dc = Clamp((differential + (fromAbove ? c : a)) * scaler, -2048, 2047);
  // A negative DC is taken as a sign of damage and ends the block before its entry is stored or
  // any pixel is written.
  if (dc < 0) return kMp4cBadPicture;
  if (acPred) mp4c_PredictAc(block, fromAbove ? n.c : n.a, fromAbove, quant);
  mp4c_StoreIntraEntry(n.self, block, dc, quant);
  for (int i = 1; i < 64; ++i)
    if (block[i]) block[i] = int16_t(mp4c_DequantMsmpeg4(block[i], quant));
  block[0] = int16_t(dc);
  int stride;
  uint8_t* dst = mp4c_BlockPointer(&ctx->cur, mbx, mby, b, &stride);
  mp4c_IdctPut8x8(block, dst, stride, nullptr);
  return kMp4cOk;
}

// The MPEG-4 I-VOP's macroblocks for the packet loop.
struct SIntraMacroblocks {
  // Reads one I-VOP macroblock per Decode call, carrying the quantiser from one to the next until
  // StartPacket sets it anew.
  _mp4c_Info* ctx;
  int quant = 1;
  bool firstOfPacket = true;

  void StartPacket(int mb, int q) {
    quant = mp4c_ClampQuant(q);
    firstOfPacket = true;
    mp4c_IntraPredStartPacket(ctx, mb);
  }

  int Decode(int mb) {
    mp4c_BitStream& bs = ctx->bs;
    const int mcbpc = ReadIntraMcbpc(bs);
    if (mcbpc < 0) return kMp4cBadPicture;
    const bool acPred = bs.GetBit() != 0;
    const int cbpy = Mp4cTables().cbpy.Decode(bs);
    if (cbpy < 0) return kMp4cBadPicture;
    int q = quant;
    // Values 4 to 7 carry a quantiser change, and the low two bits are the chroma pattern. mcbpc 6
    // with cbpy 12 thus gives cbp 50 (110010): blocks 0, 1 and 4 are coded.
    if (mcbpc >= 4) q = mp4c_ClampQuant(q + kMp4cDquant[bs.GetBits(2)]);
    // The running quantiser is the previous macroblock's, except for a packet's first.
    const int running = firstOfPacket ? q : quant;
    quant = q;
    firstOfPacket = false;
    SetIntraRecord(ctx, mb, mcbpc >= 4 ? kMp4cMbIntraQ : kMp4cMbIntra);
    // If the quantiser goes from 12 to 14 under a threshold of 13, the DC still has its own code,
    // since 12 is compared; for a packet's first macroblock 14 is compared and it has not.
    const bool useDcVlc = running < kMp4cIntraDcVlcThreshold[ctx->intraDcVlcThr & 7];
    return mp4c_DecodeIntraMB(ctx, mb % ctx->mbWidth, mb / ctx->mbWidth, cbpy << 2 | (mcbpc & 3), quant,
                              useDcVlc, acPred);
  }

  void Finish() { SkipIntraStuffing(ctx->bs); }
};

}  // namespace

// Works in place on levels 1 to 63; entry 0 is left for the caller, whose DC has its own scaler.
// Zero levels are passed over because the H.263 rule adds an offset that holds only for nonzero
// levels.
void mp4c_DequantIntraAc(const _mp4c_Info* ctx, int16_t block[64], int quant) {
  if (ctx->quantType) {
    for (int i = 1; i < 64; ++i)
      if (block[i]) block[i] = int16_t(mp4c_DequantMpeg(block[i], quant, ctx->intraMatrix[i], false));
  } else {
    for (int i = 1; i < 64; ++i)
      if (block[i]) block[i] = int16_t(mp4c_DequantH263(block[i], quant));
  }
}

int mp4c_DecodeIntraDC(_mp4c_Info* ctx, bool luma) {
  mp4c_BitStream& bs = ctx->bs;
  const SMp4cTables& t = Mp4cTables();
  const int size = (luma ? t.dcSizeLuma : t.dcSizeChroma).Decode(bs);
  if (size <= 0) return 0;  // size 0, or no 1 within the longest code: nothing consumed
  int v = int(bs.GetBits(size));
  // A leading 0 marks a negative value: with size 3, the bits 101 give 5, while 010 gives 2 - 8 +
  // 1 = -5.
  if (!(v >> (size - 1))) v = v - (1 << size) + 1;
  if (size > 8) bs.SkipBits(1);  // marker
  return v;
}

int mp4c_DecodeIntraMB(_mp4c_Info* ctx, int mbx, int mby, int cbp, int quant, bool useDcVlc, bool acPred) {
  // The quantiser indexes the DC scaler tables, so it is limited before any block uses it.
  quant = mp4c_ClampQuant(quant);
  for (int b = 0; b < 6; ++b)
    if (DecodeMpeg4IntraBlock(ctx, mbx, mby, b, (cbp >> (5 - b)) & 1, quant, useDcVlc, acPred) < 0)
      return kMp4cBadPicture;
  return kMp4cOk;
}

int mp4c_DecodeVOP_I(_mp4c_Info* ctx) {
  ClearRecords(ctx);
  mp4c_IntraPredStartPicture(ctx);
  SIntraMacroblocks mbs{ctx};
  return mp4c_RunPacketLoop(ctx, mbs);
}

int mp4c_h263_IntraMB(_mp4c_Info* ctx, int mbx, int mby, int cbp, int quant) {
  mp4c_BitStream& bs = ctx->bs;
  quant = mp4c_ClampQuant(quant);
  for (int b = 0; b < 6; ++b) {
    const int v = int(bs.GetBits(8));
    // The codes 0 and 128 are not allowed; the level 128 is written as 255, which is why 255 maps
    // to 1024 below.
    if (v == 0 || v == 128) return kMp4cBadPicture;
    const int dc = v == 255 ? 1024 : 8 * v;
    int stride;
    uint8_t* dst = mp4c_BlockPointer(&ctx->cur, mbx, mby, b, &stride);
    if (!((cbp >> (5 - b)) & 1)) {
      // A block with only a DC is flat, so the transform can be spared: code 100 gives DC 800 and
      // pixels of 800 >> 3 = 100.
      FillBlock(dst, stride, uint8_t(dc >> 3));
      continue;
    }
    int16_t block[64];
    block[0] = int16_t(dc);
    const int end =
        mp4c_DecodeCoeffDeQuant_h263(ctx, &Mp4cTables().tcoefInter, mp4c_scan_tables[kMp4cScanZigzag], 1, block, quant);
    if (end < 0) return kMp4cBadPicture;
    mp4c_IdctPut(block, end, dst, stride, nullptr);
  }
  return kMp4cOk;
}

int mp4c_h263VOP_I(_mp4c_Info* ctx) {
  ClearRecords(ctx);
  // quant is the loop's own running value, so a change read here lasts beyond this macroblock.
  return mp4c_RunShortHeaderLoop(ctx, 9, [ctx](int mb, int& quant, int) -> int {
    mp4c_BitStream& bs = ctx->bs;
    const int mcbpc = ReadIntraMcbpc(bs);
    if (mcbpc < 0) return kMp4cBadPicture;
    const int cbpy = Mp4cTables().cbpy.Decode(bs);
    if (cbpy < 0) return kMp4cBadPicture;
    if (mcbpc >= 4) quant = mp4c_ClampQuant(quant + kMp4cDquant[bs.GetBits(2)]);
    SetIntraRecord(ctx, mb, mcbpc >= 4 ? kMp4cMbIntraQ : kMp4cMbIntra);
    return mp4c_h263_IntraMB(ctx, mb % ctx->mbWidth, mb / ctx->mbWidth, cbpy << 2 | (mcbpc & 3), quant);
  });
}

int mp4c_msmpeg4_DecodeDC(_mp4c_Info* ctx, int block, int* differential) {
  mp4c_BitStream& bs = ctx->bs;
  const SMp4cTables& t = Mp4cTables();
  const int set = ctx->msDcTable & 1;
  int v = (block < 4 ? t.msDcLuma[set] : t.msDcChroma[set]).Decode(bs);
  if (v < 0) return kMp4cBadPicture;
  if (v == kMp4cMsDcEscape) {
    // An escaped value is sent as 8 bits plus a sign, and the sign bit is there even for 0, so it
    // is skipped here. A 0 straight from the table has none, and nonzero values read theirs below.
    v = int(bs.GetBits(8));
    if (!v) bs.SkipBits(1);
  }
  if (v && bs.GetBit()) v = -v;
  *differential = v;
  return kMp4cOk;
}

int mp4c_msmpeg4_IntraMB(_mp4c_Info* ctx, int mbx, int mby, int cbp, int quant) {
  quant = mp4c_ClampQuant(quant);
  const bool acPred = ctx->bs.GetBit() != 0;
  for (int b = 0; b < 6; ++b)
    if (DecodeMsmpeg4IntraBlock(ctx, mbx, mby, b, (cbp >> (5 - b)) & 1, quant, acPred) < 0) return kMp4cBadPicture;
  return kMp4cOk;
}

int mp4c_msmpeg4VOP_I(_mp4c_Info* ctx) {
  mp4c_BitStream& bs = ctx->bs;
  const int total = ctx->mbCount;
  const int bw = 2 * ctx->mbWidth;
  // One byte for each luma block, two per macroblock in both directions, holding the final coded
  // flag. It must be zeroed for each picture before prediction reads it.
  uint8_t* coded = ctx->codedBlocks;
  ClearRecords(ctx);
  std::memset(coded, 0, size_t(bw) * size_t(2 * ctx->mbHeight));
  mp4c_IntraPredStartPicture(ctx);
  // Positions left of or above the picture count as not coded.
  auto at = [&](int x, int y) -> int { return x < 0 || y < 0 ? 0 : coded[size_t(y) * bw + x]; };
  for (int mb = 0; mb < total; ++mb) {
    const int mbx = mb % ctx->mbWidth, mby = mb / ctx->mbWidth;
    const int code = Mp4cTables().msMbIntra.Decode(bs);
    int r = kMp4cBadPicture;
    if (code >= 0) {
      int cbp = code & 3;  // chroma bits as decoded
      for (int k = 0; k < 4; ++k) {
        // Luma bits against their prediction: left when above-left equals above, else above.
        const int x = 2 * mbx + (k & 1), y = 2 * mby + (k >> 1);
        const int a = at(x - 1, y), b = at(x - 1, y - 1), c = at(x, y - 1);
        // The decoded bit says whether the prediction was wrong: with left 1 and both upper
        // neighbours 0 the prediction is 1, so a decoded 1 means not coded.
        const int bit = ((code >> (5 - k)) & 1) ^ (b == c ? a : c);
        // Stored at once, because the next k and the macroblocks to the right and below predict
        // from it.
        coded[size_t(y) * bw + x] = uint8_t(bit);
        cbp |= bit << (5 - k);
      }
      SetIntraRecord(ctx, mb, kMp4cMbIntra);
      r = mp4c_msmpeg4_IntraMB(ctx, mbx, mby, cbp, ctx->quant);
    }
    if (r < 0 || bs.Overrun()) {
      mp4c_ConcealMacroblocks(ctx, mb, total - mb);
      return kMp4cBadPicture;
    }
  }
  // Runs only after every macroblock has decoded, when the stream stands right behind the last
  // one.
  mp4c_msmpeg4Header2(ctx);
  return kMp4cOk;
}
