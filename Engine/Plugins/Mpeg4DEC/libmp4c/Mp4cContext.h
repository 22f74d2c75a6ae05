// _mp4c_Info: the one decoding context of the decoder core, and _mp4c_Frame, the record
// laid over each picture buffer.
//
// The context is a plain record (zero-initialised: `_mp4c_Info info{};`) that the
// header parsers, the macroblock decoders and the core's API share; it owns no memory
// in this file's fields. It survives between pictures: VOL parameters, time bases,
// rounding, the MS-MPEG4 table choices and the FLV1 version carry over. No locking: one
// decoder, one thread.
#pragma once

#include <cstdint>

#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cBitStream.h"
#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cDefs.h"
#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cMotionComp.h"

struct _mp4c_Info;
struct mp4c_RunLevelTable;

// A coefficient decoder with dequantisation (see Mp4cCoefficients.h): decodes one
// block's codes from the context's bit reader, starting at scan position `first`, into
// 64 raster-order coefficients; answers the last coefficient's scan position + 1, or a
// negative code for an invalid code.
typedef int (*mp4c_CoeffDecoder)(_mp4c_Info* ctx, const mp4c_RunLevelTable* table, const uint8_t* scan,
                                 int first, int16_t* block, int quant);

// One picture buffer: three planes with edges (layout in the core's README).
struct _mp4c_Frame {
  uint8_t* lumaPlane = nullptr;
  uint8_t* cbPlane = nullptr;
  uint8_t* crPlane = nullptr;
  int lumaStride = 0;
  int crStride = 0;
  int cbStride = 0;
  uint8_t* lumaOrigin = nullptr;  // first visible pixel
  uint8_t* cbOrigin = nullptr;
  uint8_t* crOrigin = nullptr;
  int pictureType = 0;
  int64_t pictureTime = 0;
  int mbWidth = 0;
  int mbHeight = 0;
};

struct _mp4c_Info {
  // Stream identity.
  uint32_t fourcc;             // replaced by "dx50" when user data names the DivX encoder
  int codecKind;               // EMp4cCodecKind
  int flvVersionPlus1;         // FLV1 format version + 1 (1 until a picture header says)
  int profileLevel;            // profile_and_level_indication
  int visualObjectVerid;       // 1 by default
  int volVerid;

  // Video object layer (or the size from a short picture header or the media type).
  int timeIncrementResolution;
  int timeIncrementBits;       // bits of vop_time_increment
  int fixedVopRate;
  int fixedVopTimeIncrement;
  int width;
  int height;
  int aspectRatioInfo;
  int parWidth;
  int parHeight;
  int quantType;               // 0 H.263 reconstruction, 1 MPEG (matrices)
  uint8_t intraMatrix[64];     // raster order
  uint8_t nonIntraMatrix[64];
  int complexityEstimationDisable;
  int estimationMethod;
  int resyncMarkerDisable;

  // Group of VOPs.
  int64_t govTime;             // in time-increment units
  int closedGov;
  int brokenLink;

  // The current VOP / picture.
  int vopCodingType;           // EMp4cPictureType
  int moduloTimeBase;
  int vopTimeIncrement;
  int vopCoded;
  int roundingType;
  int intraDcVlcThr;
  int quant;
  int fcodeForward;
  int fcodeBackward;
  int packetMbNumber;          // of the last video packet header
  int packetQuant;

  // Time bookkeeping in time-increment units.
  int64_t timeBase;
  int64_t prevTimeBase;
  int64_t pastTime;
  int64_t futureTime;
  int trb;
  int trd;

  // Macroblock grid (Mp4cComputeGrid).
  int mbWidth;
  int mbHeight;
  int mbCount;
  int mbNumberBits;            // bits of a video packet's macroblock_number

  // H.263.
  int h263Cpm;                 // continuous presence multipoint

  // MS-MPEG4 version 3.
  int msSkipSwitch;            // inter macroblocks carry a skip bit
  int msFlipFlop;              // flip-flop rounding switch (from the intra trailer)
  int msDcTable;               // DC table set 0 or 1 (luma and chroma)
  int msMvTable;               // motion-vector table set 0 or 1
  int msIntraLumaTable;        // 0, 1, 2: Iy0, Iy10, Iy11
  int msIntraChromaTable;      // 0, 1, 2: IcP0, Ic10, IcP11
  int msInterTable;            // 0, 1, 2: IcP0, P10, IcP11

  // The coefficient decoding in force for MPEG-4 and H.263 blocks, and the raw level
  // that the last block decoded at scan position 0 (an MPEG-4 intra DC coded among the
  // coefficients is rebuilt from it, not from its dequantised value).
  mp4c_CoeffDecoder coeffDecode;
  int dcLevel;

  // Motion compensation: the routines chosen at initialisation (Mp4cMcFunctions), and
  // the half of the copy table in force for the current picture's rounding type.
  const SMp4cMcFunctions* mc;
  const mp4c_CopyFn* copyHalf;

  mp4c_BitStream bs;
};

// Sets the macroblock grid from the context's width and height.
inline void Mp4cComputeGrid(_mp4c_Info* ctx) {
  ctx->mbWidth = (ctx->width + 15) / 16;
  ctx->mbHeight = (ctx->height + 15) / 16;
  ctx->mbCount = ctx->mbWidth * ctx->mbHeight;
  int n = 1;
  while ((1 << n) < ctx->mbCount) ++n;
  ctx->mbNumberBits = n;
}
