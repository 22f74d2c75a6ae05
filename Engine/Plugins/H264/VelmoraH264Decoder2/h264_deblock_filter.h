// The edge filters of the engine's H.264 in-loop deblocking (8-bit, 4:2:0): the normal
// filters for boundary strengths 1 to 3, the strong filters for strength 4, the
// alpha/beta/tc0 thresholds, and the edge replication that gives reference planes their
// margins.
//
// An edge filter works on the lines that cross one macroblock edge or inner 4x4 edge:
// 16 lines for luma (four segments of 4 lines, one per 4x4 block along the edge) and 8
// for chroma (four segments of 2). q0 points at the first sample on the right (or lower)
// side of the first line; `step` is the distance between samples across the edge (1 for
// a vertical edge, the row stride for a horizontal one) and `lineStep` the distance
// between lines (the row stride, or 1). p3..p0 lie at q0 - 4 step .. q0 - step, q1..q3 at
// q0 + step .. q0 + 3 step. Stateless: any thread.
//
// Two implementations of the four filters and of a macroblock's boundary strengths with
// one result: the plain per-line and per-segment ones (_c) and a fast set (SSE2 filters,
// h264_deblock_filter_fast.cpp; strengths by whole edges, h264_deblock_mb.cpp).
// Macroblock deblocking goes through H264DeblockFunctions(); both sets stay available for
// tests and benchmarks.
#pragma once

#include <cstdint>

struct SH264DeblockMb;

// The thresholds of one edge: alpha and beta, and per segment the tc0 of its boundary
// strength, or -1 when the segment has strength 0 (left alone).
struct SH264EdgeThresholds {
  int alpha = 0;
  int beta = 0;
  int tc0[4] = {-1, -1, -1, -1};
};

// The standard's alpha' (indexA), beta' (indexB) and tc0' (indexA, bS 1..3) tables.
extern const uint8_t kH264Alpha[52];
extern const uint8_t kH264Beta[52];
extern const uint8_t kH264Tc0[52][3];

// Thresholds for an edge with average QP qpAv (luma, or the averaged chroma QP), the
// slice's FilterOffsetA and FilterOffsetB, and the strengths of its four segments (0..3;
// strength 4 edges use the strong filters, which read alpha and beta only).
SH264EdgeThresholds h264_EdgeThresholds(int qpAv, int offsetA, int offsetB, const int bS[4]);

// The same in two steps, for a macroblock whose edges share QPs: alpha, beta and the tc0
// row (strengths 1..3) of one average QP, then an edge's thresholds from them and its
// four strengths (tc0 -1 for strengths 0 and 4).
struct SH264QpThresholds {
  int alpha = 0;
  int beta = 0;
  const uint8_t* tc0 = nullptr;
};
SH264QpThresholds h264_QpThresholds(int qpAv, int offsetA, int offsetB);
inline SH264EdgeThresholds h264_EdgeThresholdsOf(const SH264QpThresholds& q, const uint8_t bS[4]) {
  SH264EdgeThresholds t;
  t.alpha = q.alpha;
  t.beta = q.beta;
  for (int k = 0; k < 4; ++k) t.tc0[k] = unsigned(bS[k] - 1) < 3u ? q.tc0[bS[k] - 1] : -1;
  return t;
}

// bS 1..3 (clause 8.7.2.3): p1/q1 are corrected on the luma sides whose |p2 - p0|
// (|q2 - q0|) is below beta.
void h264_FilterLumaNormal_c(uint8_t* q0, int step, int lineStep, const SH264EdgeThresholds& t);
void h264_FilterChromaNormal_c(uint8_t* q0, int step, int lineStep, const SH264EdgeThresholds& t);
// bS 4 (clause 8.7.2.4), all 16 (8) lines.
void h264_FilterLumaStrong_c(uint8_t* q0, int step, int lineStep, int alpha, int beta);
void h264_FilterChromaStrong_c(uint8_t* q0, int step, int lineStep, int alpha, int beta);

struct SH264DeblockFunctions {
  void (*lumaNormal)(uint8_t* q0, int step, int lineStep, const SH264EdgeThresholds& t);
  void (*chromaNormal)(uint8_t* q0, int step, int lineStep, const SH264EdgeThresholds& t);
  void (*lumaStrong)(uint8_t* q0, int step, int lineStep, int alpha, int beta);
  void (*chromaStrong)(uint8_t* q0, int step, int lineStep, int alpha, int beta);
  void (*boundaryStrengths)(const SH264DeblockMb& mb, uint8_t bS[2][4][4]);
  const char* name;
};
extern const SH264DeblockFunctions kH264DeblockPlain;
extern const SH264DeblockFunctions kH264DeblockFast;
// The set in use (the fast one unless replaced).
const SH264DeblockFunctions& H264DeblockFunctions();
// Replaces the set in use (tests; null restores the default). Not synchronised: call it
// while no picture decodes.
void H264SetDeblockFunctions(const SH264DeblockFunctions* functions);

// Margins of a plane whose sample (0, 0) is at origin: each of `rows` rows starting at
// row `firstRow` gets `margin` copies of its first sample on the left and of its last on
// the right.
void h264_ExtendLeftRight(uint8_t* origin, int stride, int width, int firstRow, int rows,
                          int margin);
// The first row, margins included, copied into the `margin` rows above; the last row
// into the `margin` rows below. Run it after the left and right margins are filled.
void h264_ExtendTopBottom(uint8_t* origin, int stride, int width, int height, int margin);
