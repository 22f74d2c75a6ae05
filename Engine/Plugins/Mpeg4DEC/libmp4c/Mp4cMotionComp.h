// Block operations of motion compensation: half-pel interpolated 8 x 8 copies with the
// two MPEG-4 rounding types, averaging copies for bidirectional prediction, and plain
// 8 x 8 and 16 x 16 copies for skipped and concealed macroblocks.
//
// Per pixel, with a = src[x, y], b = src[x + 1, y], c = src[x, y + 1], d = src[x + 1, y + 1]
// and t the temporary block's pixel:
//   copy: full a; H (a + b + 1 - r) >> 1; V (a + c + 1 - r) >> 1; HV (a + b + c + d + 2 - r) >> 2
//   (r the rounding type, 0 or 1); average: (t + p + 1) >> 1 with p the rounding-0 copy.
// Interpolating routines read a 9 x 8, 8 x 9 or 9 x 9 source area; the caller keeps it
// inside the padded reference planes. Three implementations share these contracts: a
// plain per-pixel one, a packed one that works on four pixels in one 32-bit word (memcpy
// loads, no reads outside the area above) and an SSE2 one on two rows of eight pixels per
// register (8-byte loads, likewise). Mp4cMcFunctions() is the set picked at start (SSE2
// where the build has it, else packed); all stay available for tests and benchmarks.
// Stateless: any thread.
#pragma once

#include <cstdint>

typedef void (*mp4c_CopyFn)(const uint8_t* src, uint8_t* dst, int srcStride, int dstStride);
typedef void (*mp4c_AddFn)(const uint8_t* src, uint8_t* tmp, int srcStride);  // tmp stride 8

struct SMp4cMcFunctions {
  // mp4c_fnCopy8x8: rounding type x 4 + vertical half x 2 + horizontal half.
  mp4c_CopyFn copy8x8[8];
  // mp4c_fnAdd8x8: vertical half x 2 + horizontal half; always rounding type 0.
  mp4c_AddFn add8x8[4];
  const char* name;
};

extern const SMp4cMcFunctions kMp4cMcPlain;
extern const SMp4cMcFunctions kMp4cMcPacked;

// The SSE2 set, or null in a build without SSE2.
const SMp4cMcFunctions* Mp4cMcSSE2();
// The set the decoders use.
const SMp4cMcFunctions& Mp4cMcFunctions();

// Plain block copies (whole rows).
void mp4c_Copy8x8Aligned(const uint8_t* src, uint8_t* dst, int srcStride, int dstStride);
void mp4c_Copy16x16Aligned(const uint8_t* src, uint8_t* dst, int srcStride, int dstStride);
