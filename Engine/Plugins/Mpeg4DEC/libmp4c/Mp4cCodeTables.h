// The decoder core's constant tables: scan orders, default quantiser matrices and the
// variable-length code tables of MPEG-4, H.263 and MS-MPEG4 version 3.
//
// The code lists (SMp4cVlcCode) are facts of the formats; Mp4cTables() builds the
// lookups from them once per process (thread-safe, on first use; Init calls it so that
// no picture decode allocates) and hands out one immutable set.
#pragma once

#include <cstdint>

#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cVlcTable.h"

// Scan orders as raster positions: 0 zigzag, 1 alternate-vertical, 2 alternate-horizontal.
enum EMp4cScan : int { kMp4cScanZigzag = 0, kMp4cScanAltVertical = 1, kMp4cScanAltHorizontal = 2 };
extern const uint8_t mp4c_scan_tables[3][64];

// Default MPEG quantisation matrices, raster order.
extern const uint8_t kMp4cDefaultIntraMatrix[64];
extern const uint8_t kMp4cDefaultNonIntraMatrix[64];

// Code lists (values as the tables below decode them).
extern const SMp4cVlcCode kMp4cTcoefIntraCodes[103];
extern const SMp4cVlcCode kMp4cTcoefInterCodes[103];
extern const SMp4cVlcCode kMp4cMsRl0Codes[133];
extern const SMp4cVlcCode kMp4cMsRl1Codes[186];
extern const SMp4cVlcCode kMp4cMsRl2Codes[149];
extern const SMp4cVlcCode kMp4cMsRl3Codes[169];
extern const SMp4cVlcCode kMp4cMsMbIntraCodes[64];
extern const SMp4cVlcCode kMp4cMsMbInterCodes[128];
extern const SMp4cVlcCode kMp4cMsDcLuma0Codes[120];
extern const SMp4cVlcCode kMp4cMsDcChroma0Codes[120];
extern const SMp4cVlcCode kMp4cMsDcLuma1Codes[120];
extern const SMp4cVlcCode kMp4cMsDcChroma1Codes[120];
extern const SMp4cVlcCode kMp4cMsMv0Codes[1100];
extern const SMp4cVlcCode kMp4cMsMv1Codes[1100];
extern const SMp4cVlcCode kMp4cMcbpcIntraCodes[9];
extern const SMp4cVlcCode kMp4cCbpyCodes[16];
extern const SMp4cVlcCode kMp4cMcbpcInterCodes[21];
extern const SMp4cVlcCode kMp4cMvdCodes[65];
extern const SMp4cVlcCode kMp4cDcSizeLumaCodes[13];
extern const SMp4cVlcCode kMp4cDcSizeChromaCodes[13];

// The MCBPC value of the stuffing code in I-pictures and in P-pictures.
constexpr int kMp4cMcbpcStuffing = 8;
constexpr int kMp4cMcbpcInterStuffing = 20;
// kMp4cMvdCodes values are the motion_code + this.
constexpr int kMp4cMvdOffset = 32;

// The MS-MPEG4 DC value that escapes to an 8-bit magnitude.
constexpr int kMp4cMsDcEscape = 119;

struct SMp4cTables {
  bool ok = false;  // every table built

  // TCOEF: MPEG-4 intra blocks; inter blocks of MPEG-4, and every H.263 / FLV1 block.
  mp4c_RunLevelTable tcoefIntra;  // mp4c_IntraVLC
  mp4c_RunLevelTable tcoefInter;  // mp4c_InterVLC
  mp4c_RunLevelTable msRl[4];     // kMp4cMsRl0Codes..kMp4cMsRl3Codes

  // MS-MPEG4 coefficient tables by the picture header's index 0, 1, 2:
  // luma intra (Iy0, Iy10, Iy11), chroma intra (IcP0, Ic10, IcP11), inter (IcP0, P10, IcP11).
  const mp4c_RunLevelTable* msIntraLuma[3] = {};
  const mp4c_RunLevelTable* msIntraChroma[3] = {};
  const mp4c_RunLevelTable* msInter[3] = {};

  // MS-MPEG4 lookups: macroblock codes, DC sizes by table set, motion vectors by set.
  mp4c_VlcTable msMbIntra;
  mp4c_VlcTable msMbInter;
  mp4c_VlcTable msDcLuma[2];
  mp4c_VlcTable msDcChroma[2];
  mp4c_VlcTable msMv[2];

  // Macroblock layer of MPEG-4 and H.263 pictures.
  mp4c_VlcTable mcbpcIntra;
  mp4c_VlcTable mcbpcInter;
  mp4c_VlcTable cbpy;
  mp4c_VlcTable mvd;           // motion_code, -32..32 (value - kMp4cMvdOffset)
  mp4c_VlcTable dcSizeLuma;    // dct_dc_size
  mp4c_VlcTable dcSizeChroma;
};

const SMp4cTables& Mp4cTables();
