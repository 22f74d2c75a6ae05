// Inter prediction samples of the engine's H.264 decoder (8-bit, 4:2:0): luma
// quarter-sample interpolation with the 6-tap filter, chroma eighth-sample bilinear
// interpolation, the average of two predictions, the implicit weighted bi-prediction,
// and edge emulation for blocks that reach outside a reference picture.
//
// Blocks are w x h samples with w and h in {2, 4, 8, 16}. src points at the integer
// sample at (or above-left of) the block's position in the reference plane; the luma
// routines read rows -2 .. h + 2 and columns -2 .. w + 2 around it, the chroma ones
// rows 0 .. h and columns 0 .. w. The caller keeps those inside the plane's margins
// (or builds them with h264_EmulateEdge_c). Destinations may have any stride.
//
// Two implementations with one result: the plain per-sample formulas (the _c entries)
// and a fast set (separable passes over whole blocks, packed-word averaging, SSE2
// weighted averages). The
// decoder goes through H264McFunctions(), picked once at start; both sets stay
// available for tests and benchmarks. Stateless: any thread.
#pragma once

#include <cstdint>

// Luma prediction at quarter-sample fraction (fx, fy), each 0..3.
void h264_LumaPredict_c(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride, int w,
                        int h, int fx, int fy);
// Chroma prediction at eighth-sample fraction (fx, fy), each 0..7.
void h264_ChromaPredict_c(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride, int w,
                          int h, int fx, int fy);
// dst = (dst + other + 1) >> 1: the second prediction of a bi-predicted block.
void h264_Average_c(uint8_t* dst, int dstStride, const uint8_t* other, int otherStride, int w,
                    int h);
// Implicit weighted bi-prediction: dst = Clip1((dst w0 + other w1 + 32) >> 6), weights
// -64..128 (their sum is 64).
void h264_WeightedAverage_c(uint8_t* dst, int dstStride, const uint8_t* other, int otherStride,
                            int w, int h, int w0, int w1);

struct SH264McFunctions {
  void (*lumaPredict)(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride, int w, int h,
                      int fx, int fy);
  void (*chromaPredict)(uint8_t* dst, int dstStride, const uint8_t* src, int srcStride, int w,
                        int h, int fx, int fy);
  void (*average)(uint8_t* dst, int dstStride, const uint8_t* other, int otherStride, int w, int h);
  void (*weightedAverage)(uint8_t* dst, int dstStride, const uint8_t* other, int otherStride, int w,
                          int h, int w0, int w1);
  const char* name;
};

extern const SH264McFunctions kH264McPlain;
extern const SH264McFunctions kH264McFast;
// The set in use (the fast one unless replaced).
const SH264McFunctions& H264McFunctions();
// Replaces the set in use (tests; null restores the default). Not synchronised: call it
// while no picture decodes.
void H264SetMcFunctions(const SH264McFunctions* functions);

// Copies the w x h block whose top-left sample is at (x, y) of a width x height plane
// (sample (0, 0) at origin) into buf, every coordinate clamped into the plane: the
// standard's reference sample rule for positions outside the picture. Luma callers ask
// for the block with its filter margins (x - 2, y - 2, w + 5, h + 5).
void h264_EmulateEdge_c(uint8_t* buf, int bufStride, const uint8_t* origin, int stride, int width,
                        int height, int x, int y, int w, int h);

// The scale factor between two picture distances (clause 8.4.1.2.3): tb = POC(current) -
// POC(ref0), td = POC(ref1) - POC(ref0), each clipped to -128..127; 256 when td is 0.
int h264_DistScaleFactor(int pocCurrent, int poc0, int poc1);
// The implicit bi-prediction weights of a block whose references have the given POCs
// (clause 8.4.2.3.1): 32 and 32 when either reference is long-term, when the two POCs are
// equal, or when the scale factor falls outside -256..515; else 64 - DSF / 4 and DSF / 4.
void h264_ImplicitWeights(int pocCurrent, int poc0, bool longTerm0, int poc1, bool longTerm1,
                          int* w0, int* w1);
