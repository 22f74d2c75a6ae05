/*
 * Rebuilds predicted pictures macroblock by macroblock: read the type and coded-block pattern,
 * obtain the vectors, predict six 8 x 8 blocks from a reference and add the inverse-transformed
 * residual. The MPEG-4 P- and B-VOPs hand a struct of callbacks to the packet loop, H.263 hands a
 * lambda to the short-header loop, and MS-MPEG4 runs its own loop. P-pictures leave type, vectors
 * and a skipped flag in ctx->mbRecords, which serve vector prediction inside the picture and then
 * the B-VOP's direct mode, so a B-VOP has to run while the records of its future reference still
 * stand.
 */
#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cInterPicture.h"

#include <cstring>

#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cCodeTables.h"
#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cCoefficients.h"
#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cFrames.h"
#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cIdct.h"
#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cIntraPicture.h"
#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cIntraPred.h"
#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cMacroblockLayer.h"
#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cMotionVectors.h"
#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cPacketLoop.h"
#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cPictureHeaders.h"

namespace {

const uint8_t* const kZigzag = mp4c_scan_tables[kMp4cScanZigzag];


bool IsIntraType(int type) { return type == kMp4cMbIntra || type == kMp4cMbIntraQ; }

// A skipped macroblock: zero vectors, copied from the forward reference.
void SkipMacroblock(_mp4c_Info* ctx, int mb) {
  const int mbx = mb % ctx->mbWidth, mby = mb / ctx->mbWidth;
  // The final 1 is notCoded: a B-VOP that finds it set copies its own macroblock here without
  // reading a single bit. The zero vectors also stand as candidates when neighbouring vectors are
  // predicted.
  ctx->mbRecords[mb] = mp4c_MbRecord{{{0, 0}, {0, 0}, {0, 0}, {0, 0}}, kMp4cMbInter, 1};
  mp4c_IntraPredMarkInter(ctx, mbx, mby);
  mp4c_CopyMacroblock(&ctx->fwd, &ctx->cur, mbx, mby);
}

// The P-picture MCBPC after a zero not_coded / COD bit, stuffing skipped (each stuffing
// code is followed by another not_coded bit): the value, kMp4cMcbpcInterStuffing + 1
// for a macroblock skipped after stuffing, or kMp4cVlcInvalid.
constexpr int kSkippedAfterStuffing = kMp4cMcbpcInterStuffing + 1;
int ReadInterMcbpc(mp4c_BitStream& bs, bool hasSkipBit) {
  const mp4c_VlcTable& t = Mp4cTables().mcbpcInter;
  for (;;) {
    int v = t.Decode(bs);
    if (v != kMp4cMcbpcInterStuffing) return v;
    if (hasSkipBit && bs.GetBit()) return kSkippedAfterStuffing;
  }
}

// Predicts every block of an inter macroblock from ctx->fwd and adds the residual of
// the blocks cbp marks coded; residual(block, coefficients) decodes one block's
// coefficients and answers the last scan position + 1 or a negative code.
template <class Residual>
int ReconstructInter(_mp4c_Info* ctx, int mbx, int mby, const SMp4cMotion& m, int cbp, Residual residual) {
  // An uncoded block is predicted straight into the picture. A coded one goes through this buffer,
  // because the inverse DCT takes its prediction with stride 8 and writes the sum to the picture
  // itself.
  uint8_t prediction[64];
  for (int b = 0; b < 6; ++b) {
    int stride;
    uint8_t* dst = mp4c_BlockPointer(&ctx->cur, mbx, mby, b, &stride);
    // Bit 5 of cbp belongs to block 0 and bit 0 to block 5: the four luma blocks first, then the
    // two chroma blocks. With cbp 37 (100101 in binary), blocks 0, 3 and 5 carry a residual.
    if (!((cbp >> (5 - b)) & 1)) {
      mp4c_PredictBlock(ctx, &ctx->fwd, m, mbx, mby, b, ctx->copyHalf, false, dst, stride);
      continue;
    }
    mp4c_PredictBlock(ctx, &ctx->fwd, m, mbx, mby, b, ctx->copyHalf, false, prediction, 8);
    // The array starts uninitialised and the transform may read all 64 entries, so residual has to
    // set every coefficient, zeros included.
    int16_t block[64];
    const int end = residual(b, block);
    // Blocks finished before the error stay in the picture; the caller passes the failure on to
    // its loop.
    if (end < 0) return kMp4cBadPicture;
    mp4c_IdctPut(block, end, dst, stride, prediction);
  }
  return kMp4cOk;
}

// Vectors of an inter macroblock into its record: one (copied to the four blocks) or
// four, each predicted from its candidates and decoded with fcode.
int DecodeVectors(_mp4c_Info* ctx, int mb, bool four, int fcode, int packetStart) {
  // The caller must have reset this record already. Each vector is stored before the next one is
  // predicted, since in four-vector mode the earlier blocks of the same macroblock are candidates
  // for the later ones.
  mp4c_MbRecord& r = ctx->mbRecords[mb];
  for (int b = 0; b < (four ? 4 : 1); ++b) {
    int16_t v[2];
    mp4c_PredictMV(ctx, mb, b, packetStart, v);
    if (mp4c_DecodeMV(ctx, v, fcode) < 0) return kMp4cBadPicture;
    r.mv[b][0] = v[0];
    r.mv[b][1] = v[1];
  }
  // All four entries are filled even for a single vector, so that readers can index mv[b] without
  // asking for the macroblock's type.
  if (!four)
    for (int b = 1; b < 4; ++b) std::memcpy(r.mv[b], r.mv[0], sizeof(r.mv[0]));
  return kMp4cOk;
}

// The MPEG-4 P-VOP's macroblocks for the packet loop.
struct SPMacroblocks {
  // Reads one macroblock per Decode call; quant, firstOfPacket and packetStart carry over between
  // calls, and StartPacket has to set them before a packet's first macroblock.
  _mp4c_Info* ctx;
  int quant = 1;
  bool firstOfPacket = true;
  int packetStart = 0;

  void StartPacket(int mb, int q) {
    quant = mp4c_ClampQuant(q);
    firstOfPacket = true;
    // Vector prediction takes this as the start of the current packet. Without resync markers the
    // picture counts as one packet that begins at macroblock 0.
    packetStart = ctx->resyncMarkerDisable ? 0 : mb;
    mp4c_IntraPredStartPacket(ctx, mb);
  }

  int Decode(int mb) {
    mp4c_BitStream& bs = ctx->bs;
    const int mbx = mb % ctx->mbWidth, mby = mb / ctx->mbWidth;
    int mcbpc = bs.GetBit() ? kSkippedAfterStuffing : ReadInterMcbpc(bs, true);
    if (mcbpc == kSkippedAfterStuffing) {
      SkipMacroblock(ctx, mb);
      // A skipped macroblock uses up the packet's first place too: the next one then compares the
      // packet's own quantiser, not its updated one, with the DC threshold.
      firstOfPacket = false;
      return kMp4cOk;
    }
    if (mcbpc < 0) return kMp4cBadPicture;
    // The two low bits of mcbpc are the chroma pattern and the rest is the type: 9 gives type 2
    // with only the second chroma block coded.
    const int type = mcbpc >> 2;
    const bool intra = IsIntraType(type);
    const bool acPred = intra && bs.GetBit();
    int cbpy = Mp4cTables().cbpy.Decode(bs);
    if (cbpy < 0) return kMp4cBadPicture;
    // The luma pattern code is shared by intra and inter macroblocks, with the meaning inverted
    // for inter: a decoded 12 (1100) becomes 3 (0011), so blocks 2 and 3 are coded.
    if (!intra) cbpy = 15 - cbpy;
    int q = quant;
    if (type == kMp4cMbInterQ || type == kMp4cMbIntraQ) q = mp4c_ClampQuant(q + kMp4cDquant[bs.GetBits(2)]);
    // The intra DC choice looks at the quantiser before this macroblock's change, except at the
    // start of a packet. It must therefore be taken before quant is overwritten.
    const int running = firstOfPacket ? q : quant;
    quant = q;
    firstOfPacket = false;
    const int cbp = cbpy << 2 | (mcbpc & 3);
    mp4c_MbRecord& r = ctx->mbRecords[mb];
    // Resetting the whole record first leaves an intra macroblock with zero vectors and clears a
    // notCoded flag left by an earlier picture.
    r = mp4c_MbRecord{{{0, 0}, {0, 0}, {0, 0}, {0, 0}}, uint8_t(type), 0};
    if (intra)
      return mp4c_DecodeIntraMB(ctx, mbx, mby, cbp, quant,
                                running < kMp4cIntraDcVlcThreshold[ctx->intraDcVlcThr & 7], acPred);
    mp4c_IntraPredMarkInter(ctx, mbx, mby);
    const bool four = type == kMp4cMbInter4V;
    if (DecodeVectors(ctx, mb, four, ctx->fcodeForward, packetStart) < 0) return kMp4cBadPicture;
    SMp4cMotion m;
    mp4c_MotionFor(ctx, mbx, mby, r.mv, four, &m);
    return ReconstructInter(ctx, mbx, mby, m, cbp, [&](int, int16_t* block) {
      return ctx->coeffDecode(ctx, &Mp4cTables().tcoefInter, kZigzag, 0, block, quant);
    });
  }

  void Finish() {
    while (ctx->bs.ShowBits(10) == 1) ctx->bs.SkipBits(10);  // not_coded 0 + stuffing
  }
};

// The B-VOP's macroblocks for the packet loop.
struct SBMacroblocks {
  // Reads B macroblocks with the P-picture's records as co-located data and never writes those
  // records. The quantiser and both vector predictors run on from one macroblock to the next.
  _mp4c_Info* ctx;
  int quant = 1;
  int16_t forward[2] = {0, 0};  // vector predictors
  int16_t backward[2] = {0, 0};

  void ResetPredictors() {
    forward[0] = forward[1] = backward[0] = backward[1] = 0;
  }

  void StartPacket(int, int q) {
    quant = mp4c_ClampQuant(q);
    ResetPredictors();
  }

  enum EMode { kDirect, kInterpolate, kBackward, kForward };

  int Decode(int mb) {
    mp4c_BitStream& bs = ctx->bs;
    const int mbx = mb % ctx->mbWidth, mby = mb / ctx->mbWidth;
    // Vector predictors do not cross macroblock rows, so each row starts again from zero, as each
    // packet does.
    if (mbx == 0) ResetPredictors();
    const mp4c_MbRecord& colocated = ctx->mbRecords[mb];
    // No bits exist for a macroblock whose co-located one was skipped. This test has to come
    // before the first read, or the stream position would be lost; the predictors stay as they
    // are.
    if (colocated.notCoded) {
      mp4c_CopyMacroblock(&ctx->fwd, &ctx->cur, mbx, mby);
      return kMp4cOk;
    }
    int mode = kDirect, cbp = 0;
    // A set bit means direct mode with no residual and no vector difference, so nothing more is
    // read for this macroblock.
    const bool modb1 = bs.GetBit() != 0;
    if (!modb1) {
      const bool noCbp = bs.GetBit() != 0;
      mode = 0;
      while (mode < 4 && !bs.GetBit()) ++mode;  // 1, 01, 001, 0001
      // The count of zero bits before the 1 is the EMode value, so 001 gives 2, kBackward. Four
      // zeros match no mode.
      if (mode == 4) return kMp4cBadPicture;
      if (!noCbp) cbp = int(bs.GetBits(6));
      // The quantiser code is present only outside direct mode and with a nonzero cbp: 0 keeps the
      // value, 10 lowers it by 2 and 11 raises it by 2. The change lasts for the following
      // macroblocks.
      if (mode != kDirect && cbp && bs.GetBit()) quant = mp4c_ClampQuant(quant + (bs.GetBit() ? 2 : -2));
    }

    int16_t mvf[4][2], mvb[4][2];
    bool four = false;
    if (mode == kForward || mode == kInterpolate) {
      // The predictor is decoded in place: it goes in as the prediction and comes out as this
      // macroblock's vector, ready to predict the next. In interpolated mode the forward vector
      // comes first in the stream.
      if (mp4c_DecodeMV(ctx, forward, ctx->fcodeForward) < 0) return kMp4cBadPicture;
    }
    if (mode == kBackward || mode == kInterpolate) {
      if (mp4c_DecodeMV(ctx, backward, ctx->fcodeBackward) < 0) return kMp4cBadPicture;
    }
    for (int b = 0; b < 4; ++b) {
      std::memcpy(mvf[b], forward, sizeof(forward));
      std::memcpy(mvb[b], backward, sizeof(backward));
    }
    if (mode == kDirect) {
      int dx = 0, dy = 0;
      if (!modb1 && mp4c_DecodeMVD(ctx, &dx, &dy, 1) < 0) return kMp4cBadPicture;
      // Direct mode takes its vector count from the co-located macroblock and scales that
      // macroblock's vectors. The running predictors are not touched, so a later macroblock still
      // predicts from the last explicitly coded vectors.
      four = colocated.type == kMp4cMbInter4V;
      for (int b = 0; b < (four ? 4 : 1); ++b) {
        int f, k;
        mp4c_DirectVectors(colocated.mv[b][0], dx, ctx->trb, ctx->trd, &f, &k);
        mvf[b][0] = int16_t(f);
        mvb[b][0] = int16_t(k);
        mp4c_DirectVectors(colocated.mv[b][1], dy, ctx->trb, ctx->trd, &f, &k);
        mvf[b][1] = int16_t(f);
        mvb[b][1] = int16_t(k);
      }
    }

    SMp4cMotion mf, mbk;
    const bool useForward = mode != kBackward, useBackward = mode != kForward;
    if (useForward) mp4c_MotionFor(ctx, mbx, mby, mvf, four, &mf);
    if (useBackward) mp4c_MotionFor(ctx, mbx, mby, mvb, four, &mbk);
    const mp4c_CopyFn* copy = ctx->mc->copy8x8;  // B-VOPs round with type 0
    uint8_t prediction[64];
    for (int b = 0; b < 6; ++b) {
      int stride;
      uint8_t* dst = mp4c_BlockPointer(&ctx->cur, mbx, mby, b, &stride);
      const bool coded = (cbp >> (5 - b)) & 1;
      // Two predictions are blended in one buffer: the forward call fills it and the backward
      // call, with its flag set, averages into it. Their order matters.
      if (useForward && useBackward) {
        mp4c_PredictBlock(ctx, &ctx->fwd, mf, mbx, mby, b, copy, false, prediction, 8);
        mp4c_PredictBlock(ctx, &ctx->bwd, mbk, mbx, mby, b, copy, true, prediction, 8);
      } else {
        const bool fw = useForward;
        uint8_t* out = coded ? prediction : dst;
        mp4c_PredictBlock(ctx, fw ? &ctx->fwd : &ctx->bwd, fw ? mf : mbk, mbx, mby, b, copy, false, out,
                          coded ? 8 : stride);
        if (!coded) continue;
      }
      // Reached only with a blended prediction, which lies in the buffer and still has to be
      // copied to the picture.
      if (!coded) {
        for (int y = 0; y < 8; ++y) std::memcpy(dst + ptrdiff_t(y) * stride, prediction + 8 * y, 8);
        continue;
      }
      int16_t block[64];
      const int end = ctx->coeffDecode(ctx, &Mp4cTables().tcoefInter, kZigzag, 0, block, quant);
      if (end < 0) return kMp4cBadPicture;
      mp4c_IdctPut(block, end, dst, stride, prediction);
    }
    return kMp4cOk;
  }

  void Finish() {}
};

}  // namespace

// Uses 64-bit products so that the multiplication cannot overflow, and replaces a distance of zero
// or less by 1 to keep the division defined. The two backward formulas differ by truncation: for
// mv -7, trb 1, trd 3 and mvd 0, forward is -2 and backward 14 / 3 = 4, while forward - mv would
// be 5.
void mp4c_DirectVectors(int mv, int mvd, int trb, int trd, int* forward, int* backward) {
  if (trd <= 0) trd = 1;
  const int f = int(int64_t(trb) * mv / trd) + mvd;
  *forward = f;
  *backward = mvd ? f - mv : int(int64_t(trb - trd) * mv / trd);
}

int mp4c_DecodeVOP_P(_mp4c_Info* ctx) {
  SPMacroblocks mbs{ctx};
  return mp4c_RunPacketLoop(ctx, mbs);
}

int mp4c_DecodeVOP_B(_mp4c_Info* ctx) {
  SBMacroblocks mbs{ctx};
  return mp4c_RunPacketLoop(ctx, mbs);
}

int mp4c_h263VOP_P(_mp4c_Info* ctx) {
  mp4c_IntraPredStartPicture(ctx);
  // quant refers to the loop's running quantiser, so a change made here holds for later
  // macroblocks. rowStart plays the part of the packet start in vector prediction.
  return mp4c_RunShortHeaderLoop(ctx, 10, [ctx](int mb, int& quant, int rowStart) -> int {
    mp4c_BitStream& bs = ctx->bs;
    const SMp4cTables& t = Mp4cTables();
    const int mbx = mb % ctx->mbWidth, mby = mb / ctx->mbWidth;
    const int mcbpc = bs.GetBit() ? kSkippedAfterStuffing : ReadInterMcbpc(bs, true);
    if (mcbpc == kSkippedAfterStuffing) {
      SkipMacroblock(ctx, mb);
      return kMp4cOk;
    }
    if (mcbpc < 0) return kMp4cBadPicture;
    const int type = mcbpc >> 2;
    const bool intra = IsIntraType(type);
    int cbpy = t.cbpy.Decode(bs);
    if (cbpy < 0) return kMp4cBadPicture;
    if (!intra) cbpy = 15 - cbpy;
    if (type == kMp4cMbInterQ || type == kMp4cMbIntraQ) quant = mp4c_ClampQuant(quant + kMp4cDquant[bs.GetBits(2)]);
    const int cbp = cbpy << 2 | (mcbpc & 3);
    mp4c_MbRecord& rec = ctx->mbRecords[mb];
    rec = mp4c_MbRecord{{{0, 0}, {0, 0}, {0, 0}, {0, 0}}, uint8_t(type), 0};
    if (intra) return mp4c_h263_IntraMB(ctx, mbx, mby, cbp, quant);
    mp4c_IntraPredMarkInter(ctx, mbx, mby);
    const bool four = type == kMp4cMbInter4V;
    // The vector range is fixed at f_code 1; this syntax has no field for it in ctx->fcodeForward.
    if (DecodeVectors(ctx, mb, four, 1, rowStart) < 0) return kMp4cBadPicture;
    SMp4cMotion m;
    mp4c_MotionFor(ctx, mbx, mby, rec.mv, four, &m);
    const int q = quant;
    return ReconstructInter(ctx, mbx, mby, m, cbp, [&](int, int16_t* block) {
      return mp4c_DecodeCoeffDeQuant_h263(ctx, &t.tcoefInter, kZigzag, 0, block, q);
    });
  });
}

int mp4c_msmpeg4VOP_P(_mp4c_Info* ctx) {
  mp4c_BitStream& bs = ctx->bs;
  const SMp4cTables& t = Mp4cTables();
  const int total = ctx->mbCount;
  // One quantiser serves the whole picture, as no macroblock here carries a change.
  const int quant = mp4c_ClampQuant(ctx->quant);
  const mp4c_RunLevelTable* inter = t.msInter[ctx->msInterTable % 3];
  mp4c_IntraPredStartPicture(ctx);
  for (int mb = 0; mb < total; ++mb) {
    const int mbx = mb % ctx->mbWidth, mby = mb / ctx->mbWidth;
    int r = kMp4cOk;
    // The skip bit is in the stream only when the picture's switch is on; otherwise every
    // macroblock begins with its code.
    if (ctx->msSkipSwitch && bs.GetBit()) {
      SkipMacroblock(ctx, mb);
    } else {
      const int code = t.msMbInter.Decode(bs);
      mp4c_MbRecord& rec = ctx->mbRecords[mb];
      rec = mp4c_MbRecord{{{0, 0}, {0, 0}, {0, 0}, {0, 0}}, kMp4cMbInter, 0};
      if (code < 0) {
        r = kMp4cBadPicture;
      } else if (code & 64) {
        mp4c_IntraPredMarkInter(ctx, mbx, mby);
        int16_t v[2];
        mp4c_PredictMV(ctx, mb, 0, 0, v);
        r = mp4c_msmpeg4_DecodeMV(ctx, v);
        if (r >= 0) {
          for (auto& mv : rec.mv) std::memcpy(mv, v, sizeof(v));
          SMp4cMotion m;
          mp4c_MotionFor(ctx, mbx, mby, rec.mv, false, &m);
          r = ReconstructInter(ctx, mbx, mby, m, code & 63, [&](int, int16_t* block) {
            return mp4c_DecodeCoeffDeQuant_msmpeg4(ctx, inter, kZigzag, 0, block, quant, true);
          });
        }
      } else {
        rec.type = kMp4cMbIntra;
        r = mp4c_msmpeg4_IntraMB(ctx, mbx, mby, code & 63, quant);
      }
    }
    // Reading past the end counts as an error even if the codes were valid. Concealment begins
    // with the failing macroblock itself, whose blocks may be half written, and covers the rest of
    // the picture.
    if (r < 0 || bs.Overrun()) {
      mp4c_ConcealMacroblocks(ctx, mb, total - mb);
      return kMp4cBadPicture;
    }
  }
  return kMp4cOk;
}
