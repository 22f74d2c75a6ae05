// The plane routines of the planar 4:2:0 resizers: one plane (luma or one chroma plane)
// resampled from a rectangle of the source into a block of W × H bytes. Every routine
// reads only inside the rectangle it is given and writes only the W × H output block.
//
//   ResizeNearest      point sampling, 16.16 steps, positions from the rectangle's corner
//   ResizeBilinear16   bilinear on 16-bit fractions (weights 65535 - f and f, truncating)
//   DownSample2x2      2×2 box average, (a + b + c + d) >> 2; may run in place
//   CubicPassT         separable 4-tap cubic along rows [0, L) to N positions, written
//                      transposed (sample j of position k at out[j × outPitch + k])
//   BilinearH12/V12    separable bilinear on 12-bit fractions (weights sum to 4095)
//   BilinearH8/V8      separable bilinear on 8-bit fractions with rounding (sum 255)
//
// The cubic pass works in groups of eight output positions: the first multiple-of-eight
// samples of each position take the eight-lane form (16-bit lanes whose products wrap),
// the rest and the last N mod 8 positions the per-sample form. The lane routine is passed
// in: CubicLanesPlain (scalar, 16-bit wrap emulated) or CubicLanesSSE2; both give the same
// bytes. DownSample2x2SSE2 likewise equals DownSample2x2.
#pragma once

#include <cstdint>

namespace yv12resize {

void ResizeNearest(const uint8_t* src, int srcPitch, int srcW, int srcH, uint8_t* dst, int dstPitch, int W, int H);
void ResizeBilinear16(const uint8_t* src, int srcPitch, int srcW, int srcH, uint8_t* dst, int dstPitch, int W,
                      int H);

// w × h outputs from 2w × 2h inputs. src and dst may be the same plane (same pitch).
void DownSample2x2(const uint8_t* src, int srcPitch, int w, int h, uint8_t* dst, int dstPitch);
void DownSample2x2SSE2(const uint8_t* src, int srcPitch, int w, int h, uint8_t* dst, int dstPitch);

// One output position of count samples (count a multiple of 8) in the eight-lane form:
// taps r0..r3 (rows u - 1 .. u + 2), tau the 5-bit phase, up the Catmull-Rom kernel.
typedef void (*FCubicLanes)(const uint8_t* r0, const uint8_t* r1, const uint8_t* r2, const uint8_t* r3, int count,
                            int tau, bool up, uint8_t* out);
void CubicLanesPlain(const uint8_t* r0, const uint8_t* r1, const uint8_t* r2, const uint8_t* r3, int count, int tau,
                     bool up, uint8_t* out);
void CubicLanesSSE2(const uint8_t* r0, const uint8_t* r1, const uint8_t* r2, const uint8_t* r3, int count, int tau,
                    bool up, uint8_t* out);
// The per-sample form with the 8-bit phase o.
uint8_t CubicSample(int p0, int p1, int p2, int p3, int o, bool up);

// Rows 0 .. L - 1 of in (len samples each) to N positions. staging: 8 rows of
// StagingPitch(len) bytes.
inline int StagingPitch(int len) { return (len + 15) & ~15; }
void CubicPassT(const uint8_t* in, int inPitch, int L, int len, uint8_t* out, int outPitch, int N, uint8_t* staging,
                FCubicLanes lanes);

// Horizontal: each of rows rows, L input columns to N outputs. Vertical: L input rows to
// N output rows, cols columns each.
void BilinearH12(const uint8_t* in, int inPitch, int L, int rows, uint8_t* out, int outPitch, int N);
void BilinearV12(const uint8_t* in, int inPitch, int L, int cols, uint8_t* out, int outPitch, int N);
void BilinearH8(const uint8_t* in, int inPitch, int L, int rows, uint8_t* out, int outPitch, int N);
void BilinearV8(const uint8_t* in, int inPitch, int L, int cols, uint8_t* out, int outPitch, int N);

// True when this build has the SSE2 routines.
bool HaveSSE2Kernels();

}  // namespace yv12resize
