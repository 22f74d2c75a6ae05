// Intra prediction of the engine's H.264 decoder (8-bit, 4:2:0, frame pictures): the
// nine Intra_4x4 luma predictors, the four Intra_16x16 luma predictors and the four
// chroma predictors, and the walk over an Intra_4x4 macroblock that predicts each block
// and adds its residual before the next block is predicted.
//
// Every predictor writes a square block at dst (rows `stride` bytes apart) and reads its
// neighbours through two pointers:
//   top   the samples above the block, contiguous (4 + 4 above-right for 4x4, 16 for
//         16x16, 8 for chroma), with the top-left corner sample at top[-1];
//   left  the sample left of the block's first row; the next rows are `leftStride`
//         bytes apart.
// Both must point at readable memory even when the neighbour is unavailable: the
// availability flags decide what is used, never whether the pointers are read. The
// caller keeps the neighbours unfiltered (deblocking must not have touched them).
// Stateless: any thread.
//
// Two implementations with one result: the plain predictors (_c, the standard's
// formulas sample by sample) and a fast set (h264_intra_pred_fast.cpp). The decoder goes
// through H264IntraFunctions(); both sets stay available for tests and benchmarks.
#pragma once

#include <cstdint>

// Availability bits of the 4x4 predictors.
constexpr unsigned kH264I4TopRight = 0x001;  // the four above-right samples exist
constexpr unsigned kH264I4Left = 0x010;
constexpr unsigned kH264I4Top = 0x100;

// Availability bits of a macroblock (the decoder's mb_avail word), read by the 16x16 and
// chroma predictors; their prediction mode travels in bits 0-1 of the same word.
constexpr unsigned kH264MbLeft = 0x040;
constexpr unsigned kH264MbTop = 0x080;
constexpr unsigned kH264MbTopRight = 0x100;

// Intra_4x4 prediction modes (the standard's numbering).
enum EH264Intra4x4Mode {
  kH264I4Vertical = 0,
  kH264I4Horizontal = 1,
  kH264I4DC = 2,
  kH264I4DiagDownLeft = 3,
  kH264I4DiagDownRight = 4,
  kH264I4VerticalRight = 5,
  kH264I4HorizontalDown = 6,
  kH264I4VerticalLeft = 7,
  kH264I4HorizontalUp = 8,
};
// Intra_16x16 modes: 0 vertical, 1 horizontal, 2 DC, 3 plane.
// Chroma modes: 0 DC, 1 horizontal, 2 vertical, 3 plane.

using H264IPred4Fn = void (*)(uint8_t* dst, int stride, const uint8_t* top, const uint8_t* left,
                              int leftStride, unsigned avail);

// One 4x4 predictor: mode 0..8; avail holds kH264I4* bits. Without kH264I4TopRight the
// diagonal down-left and vertical-left modes use the fourth top sample in place of the
// above-right ones.
void h264_IPred4_c(int mode, uint8_t* dst, int stride, const uint8_t* top, const uint8_t* left,
                   int leftStride, unsigned avail);

// Intra_16x16 luma: word = mode (bits 0-1) | kH264MbLeft/kH264MbTop.
void h264_IPred16x16_c(uint8_t* dst, int stride, const uint8_t* top, const uint8_t* left,
                       int leftStride, unsigned word);

// One 8x8 chroma plane: word = chroma mode (bits 0-1) | kH264MbLeft/kH264MbTop. DC takes
// its edges by availability alone (an available edge of four zero samples is still used).
void h264_IPredChroma8x8_c(uint8_t* dst, int stride, const uint8_t* top, const uint8_t* left,
                           int leftStride, unsigned word);

struct SH264IntraFunctions {
  H264IPred4Fn pred4[9];  // by mode
  void (*pred16x16)(uint8_t* dst, int stride, const uint8_t* top, const uint8_t* left,
                    int leftStride, unsigned word);
  void (*predChroma)(uint8_t* dst, int stride, const uint8_t* top, const uint8_t* left,
                     int leftStride, unsigned word);
  const char* name;
};
extern const SH264IntraFunctions kH264IntraPlain;
extern const SH264IntraFunctions kH264IntraFast;
// The set in use (the fast one unless replaced).
const SH264IntraFunctions& H264IntraFunctions();
// Replaces the set in use (tests; null restores the default). Not synchronised: call it
// while no picture decodes.
void H264SetIntraFunctions(const SH264IntraFunctions* functions);

// Availability bytes of the sixteen 4x4 blocks of an Intra_4x4 macroblock, indexed by
// (left available) + 2 (top available) + 4 (top-right available). Byte r belongs to
// block row r; bit c says block column c has its above-right samples, bit 4 + c its left
// samples. The top-right flags follow the standard's decoding order (quadrant by
// quadrant), so processing the blocks in raster order gives the standard's result.
extern const uint32_t kH264I4Availability[8];

// The whole Intra_4x4 macroblock: for each block in raster order, predict with its mode,
// then add its residual (luma_coded 2 bits per block at 2 (4 row + column): 3 full
// transform, 1 or 2 DC only, 0 none). modes holds block (r, c) at modes[r * modeStride +
// c]; coef the 16 luma blocks of 16 coefficients in raster block order (column by
// column inside a block). top is the row above the macroblock (its corner at top[-1],
// 16 samples, 4 above-right), left the column left of it.
// mbAvail holds the kH264Mb* bits. Modes outside 0..8 are taken as DC.
void h264_LumaI4x4_c(uint8_t* dst, int stride, const int16_t* coef, unsigned mbAvail,
                     const int8_t* modes, int modeStride, uint32_t lumaCoded, const uint8_t* top,
                     const uint8_t* left, int leftStride);
