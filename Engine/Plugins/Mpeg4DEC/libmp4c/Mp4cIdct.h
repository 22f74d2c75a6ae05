// The 8 x 8 inverse DCT of the decoder core: the fast integer Chen-Wang factorisation
// (constants 2048 x sqrt(2) x cos(k pi / 16) and 181/256 for 1/sqrt(2)), first down the
// columns, then along the rows, with shortcuts for zero columns and rows and for
// columns whose only inputs are the first one or two. Meets the IEEE 1180 accuracy
// limits. Stateless: any thread.
//
// Two implementations with one result: the plain one below and an AVX2 one
// (Mp4cIdctAvx2.cpp) equal to it bit for bit. The entry points go through the set picked
// once at start from the processor's features; both sets stay available for tests and
// benchmarks.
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

struct SMp4cIdctFunctions {
  void (*transform)(int16_t block[64], int columns);
  void (*put8x8)(int16_t block[64], uint8_t* dst, int stride, const uint8_t* prediction);
  void (*put4x8)(int16_t block[64], uint8_t* dst, int stride, const uint8_t* prediction);
  const char* name;
};

extern const SMp4cIdctFunctions kMp4cIdctPlain;
// The AVX2 set, or null when the processor (or the build's target) has no AVX2.
const SMp4cIdctFunctions* Mp4cIdctAvx2();
// The set in use: AVX2 where the processor has it, else the plain one.
const SMp4cIdctFunctions& Mp4cIdctFunctions();
// Replaces the set in use (tests; null restores the one picked at start). Not
// synchronised: call it while no picture decodes.
void Mp4cSetIdctFunctions(const SMp4cIdctFunctions* functions);

// The column/row choice the decoders make from the last coefficient's scan position
// + 1 (what the coefficient decoders answer): the 8-column transform from 14 on.
inline void mp4c_IdctPut(int16_t block[64], int lastPlusOne, uint8_t* dst, int stride,
                         const uint8_t* prediction) {
  if (lastPlusOne > 14)
    mp4c_IdctPut8x8(block, dst, stride, prediction);
  else
    mp4c_IdctPut4x8(block, dst, stride, prediction);
}
