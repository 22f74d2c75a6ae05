// Inner-loop building blocks: blending and scaling of 32-bit colours, scan-line
// addressing of images stored top-down or bottom-up, byte copy/move/fill/compare and
// the engine's byte hash. Pure functions: no state, no lock, any thread.
//
// A colour is a 32-bit word of four 8-bit channels; the top byte is the alpha
// (opacity). A weight w runs from 0 to 255.
#pragma once

#include <cstdint>

// a for w <= 0, b for w >= 255, else each channel (b*w + a*(256 - w)) >> 8.
uint32_t BaseMix32(uint32_t a, uint32_t b, int w);
// Colour channels as BaseMix32 (without the limits on w); the alpha is the union of
// the two coverages, ((aa + ab) * 256 - aa * ab) >> 8.
uint32_t BaseMix32_(uint32_t a, uint32_t b, int w);
// b drawn over a with b's opacity.
uint32_t BasePrint32Mix(uint32_t a, uint32_t b);
// b when a is fully transparent, else BaseMix32_ with b's opacity.
uint32_t BasePrint32(uint32_t a, uint32_t b);
// 0 for w <= 0, a for w >= 255, else each channel (channel * w) >> 8.
uint32_t BaseMul32(uint32_t a, int w);

// Byte offset of line y: |pitch| * |y| when an even number of pitch, y and height are
// negative, else |pitch| * (|height| - |y| - 1) (a bottom-up image).
int64_t BaseScanLine(int pitch, int y, int height);
// For height < 0 (rows stored bottom-up) returns the last row, negates pitch and makes
// height positive, so that walking from the result by the new pitch visits the rows
// in order; otherwise returns p unchanged.
void* BaseCorrectScanDirection(void* p, int& pitch, int& height);
const void* BaseCorrectScanDirection(const void* p, int& pitch, int& height);

// n bytes; nothing for n <= 0. Overlapping regions are copied correctly by both.
void BaseFastCopyData(void* dst, const void* src, int n);
void BaseFastMoveData(void* dst, const void* src, int n);
// n bytes of the 32-bit pattern repeated in little-endian byte order.
void BaseFastFillData(void* p, int n, uint32_t pattern);
// 1, -1 or 0 by the first differing unsigned byte.
int BaseFastCompareData(const void* a, const void* b, int n);
// hash * 37 + byte over the bytes from the last to the first, 32-bit wrap-around;
// 0 for n <= 0.
int BaseHash(const void* data, int n);
