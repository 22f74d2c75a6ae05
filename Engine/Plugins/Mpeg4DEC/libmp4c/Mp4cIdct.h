// The 8 x 8 inverse DCT of the decoder core: the fast integer Chen-Wang factorisation
// (constants 2048 x sqrt(2) x cos(k pi / 16) and 181/256 for 1/sqrt(2)), first down the
// columns, then along the rows, with shortcuts for zero columns and rows and for
// columns whose only inputs are the first one or two. Meets the IEEE 1180 accuracy
// limits. Stateless: any thread.
#pragma once

#include <cstdint>

// Transforms 64 raster-order coefficients in place into the signed residual (not
// saturated). `columns` is 8, or 4 when columns 4 to 7 of the block are all zero (the
// result is then the same, with less work).
void mp4c_IdctTransform(int16_t block[64], int columns);

// Inverse DCT of block (destroyed) into an 8 x 8 pixel block at dst: each residual,
// plus the prediction pixel when prediction (8 x 8, stride 8) is given, saturated to
// 0..255.
void mp4c_IdctPut8x8(int16_t block[64], uint8_t* dst, int stride, const uint8_t* prediction);
// The same for a block whose columns 4 to 7 are all zero (the decoders use it when the
// last coefficient's zigzag position is 13 or less).
void mp4c_IdctPut4x8(int16_t block[64], uint8_t* dst, int stride, const uint8_t* prediction);

// The column/row choice the decoders make from the last coefficient's scan position
// + 1 (what the coefficient decoders answer): the 8-column transform from 14 on.
inline void mp4c_IdctPut(int16_t block[64], int lastPlusOne, uint8_t* dst, int stride,
                         const uint8_t* prediction) {
  if (lastPlusOne > 14)
    mp4c_IdctPut8x8(block, dst, stride, prediction);
  else
    mp4c_IdctPut4x8(block, dst, stride, prediction);
}
