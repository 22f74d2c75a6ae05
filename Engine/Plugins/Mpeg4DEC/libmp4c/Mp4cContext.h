// _mp4c_Info: the one decoding context of the decoder core, and _mp4c_Frame, the record
// laid over each picture buffer.
//
// The context is a plain record (zero-initialised: `_mp4c_Info info{};`) that the
// header parsers, the macroblock decoders and the core's API share. It survives between
// pictures: VOL parameters, time bases, rounding, the MS-MPEG4 table choices and the
// FLV1 version carry over. The only memory it points to is the per-stream stores
// (macroblock records, intra-prediction store, coded-block store), made by
// mp4c_AllocateStores and released by mp4c_FreeStores (Mp4cDecodeVop.h); a copy of the
// context (the peek-mode parsers make one) shares them and must never free them. The
// three frame records point into picture buffers the caller owns. No locking: one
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

// One picture buffer: three planes with edges (layout in the core's README;
// mp4c_SetupFrame in Mp4cFrames.h lays a record over a buffer).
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

// Macroblock types of the macroblock records (MPEG-4 / H.263 mcbpc types).
enum EMp4cMbType : uint8_t {
  kMp4cMbInter = 0,
  kMp4cMbInterQ = 1,
  kMp4cMbInter4V = 2,
  kMp4cMbIntra = 3,
  kMp4cMbIntraQ = 4,
};

// One macroblock of the last I- or P-picture: a vector per luma block (Y0..Y3,
// horizontal then vertical, half-pel units; zero for intra and skipped macroblocks),
// its type and whether it was skipped. A following B-VOP reads them as the co-located
// macroblocks.
struct mp4c_MbRecord {
  int16_t mv[4][2];
  uint8_t type;      // EMp4cMbType
  uint8_t notCoded;  // 1 for a skipped macroblock
};

// The intra-prediction entry of one 8 x 8 block: its reconstructed DC, the quantised
// levels of its first row and first column (coefficients 1 to 7 of each) after
// prediction, and the quantiser they were coded with (AC prediction rescales them to
// the quantiser of the block that predicts from them).
struct mp4c_IntraPredEntry {
  int16_t dc;
  int16_t row[7];
  int16_t column[7];
  uint8_t quant;
  uint8_t available;  // 0: outside the packet, inter, skipped or not yet decoded
};

// The six block entries of one macroblock (Y0, Y1, Y2, Y3, Cb, Cr).
struct mp4c_IntraPredMb {
  mp4c_IntraPredEntry block[6];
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
  int bVopsAnnounced;          // 1: the VOL's low_delay is 0 (B-VOPs may come)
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

  // Per-stream stores (mp4c_AllocateStores), sized for the grid at allocation.
  mp4c_MbRecord* mbRecords;          // mbCount records, raster order
  mp4c_IntraPredMb* intraPred;       // two rows of (mbWidth + 1): the current and the row
                                     // above; entry 0 of a row stands left of the picture
  uint8_t* codedBlocks;              // MS-MPEG4: 2 mbHeight x 2 mbWidth luma coded flags
  int storeMbWidth;                  // the grid the stores were made for
  int storeMbHeight;

  // The picture being decoded and its references (the B-VOP decoder exchanges the
  // two references so that forward is the past one).
  _mp4c_Frame cur;
  _mp4c_Frame fwd;
  _mp4c_Frame bwd;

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
