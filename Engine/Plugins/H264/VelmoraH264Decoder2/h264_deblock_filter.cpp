/*
 * Smooths block edges of a decoded picture in place and widens a plane by repeating its border
 * samples. Thresholds are looked up from the average QP and the two offsets, then handed to edge
 * filters that work line by line. In these filters q0 points at the first sample behind the edge,
 * step crosses the edge and lineStep runs along it, so the same code serves vertical and
 * horizontal edges. The filters are reached through a function table that can be swapped for the
 * whole process. Margins are filled from the samples present at the time, so filtering has to come
 * first.
 */
#include "h264_deblock_filter.h"

#include "h264_deblock_mb.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

inline int Clip3(int lo, int hi, int v) { return v < lo ? lo : v > hi ? hi : v; }
inline uint8_t Clip255(int v) { return uint8_t(Clip3(0, 255, v)); }

// One line of the normal filter; chroma changes p0 and q0 only.
inline void NormalLine(uint8_t* q, int step, int alpha, int beta, int tc0, bool luma) {
  const int p0 = q[-step], p1 = q[-2 * step], q0 = q[0], q1 = q[step];
  if (std::abs(p0 - q0) >= alpha || std::abs(p1 - p0) >= beta || std::abs(q1 - q0) >= beta) return;
  int tc = tc0 + 1;
  bool ap = false, aq = false;
  if (luma) {
    const int p2 = q[-3 * step], q2 = q[2 * step];
    ap = std::abs(p2 - p0) < beta;
    aq = std::abs(q2 - q0) < beta;
    // Each flat luma side raises the limit by 1, while chroma keeps tc0 + 1.
    tc = tc0 + ap + aq;
    // The writes go to the picture while p1 and q1 keep the unfiltered values, which delta below
    // still needs.
    if (ap) q[-2 * step] = uint8_t(p1 + Clip3(-tc0, tc0, (p2 + ((p0 + q0 + 1) >> 1) - (p1 << 1)) >> 1));
    if (aq) q[step] = uint8_t(q1 + Clip3(-tc0, tc0, (q2 + ((p0 + q0 + 1) >> 1) - (q1 << 1)) >> 1));
  }
  // With 60, 60 on the p side, 68, 68 on the q side and tc = 3, delta is (32 - 8 + 4) >> 3 = 3,
  // and the edge becomes 63, 65.
  const int delta = Clip3(-tc, tc, (((q0 - p0) << 2) + (p1 - q1) + 4) >> 3);
  q[-step] = Clip255(p0 + delta);
  q[0] = Clip255(q0 - delta);
}

inline void StrongLine(uint8_t* q, int step, int alpha, int beta, bool luma) {
  const int p0 = q[-step], p1 = q[-2 * step], q0 = q[0], q1 = q[step];
  if (std::abs(p0 - q0) >= alpha || std::abs(p1 - p0) >= beta || std::abs(q1 - q0) >= beta) return;
  if (!luma) {
    q[-step] = uint8_t((2 * p1 + p0 + q1 + 2) >> 2);
    q[0] = uint8_t((2 * q1 + q0 + p1 + 2) >> 2);
    return;
  }
  const int p2 = q[-3 * step], p3 = q[-4 * step], q2 = q[2 * step], q3 = q[3 * step];
  // For alpha 40 the step must be under 12; otherwise only p0 and q0 change.
  const bool close = std::abs(p0 - q0) < ((alpha >> 2) + 2);
  if (close && std::abs(p2 - p0) < beta) {
    // Flat sides of 60 and 68 become the ramp 61, 62, 63 on the p side and 65, 66, 67 on the q
    // side.
    q[-step] = uint8_t((p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3);
    q[-2 * step] = uint8_t((p2 + p1 + p0 + q0 + 2) >> 2);
    q[-3 * step] = uint8_t((2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3);
  } else {
    q[-step] = uint8_t((2 * p1 + p0 + q1 + 2) >> 2);
  }
  if (close && std::abs(q2 - q0) < beta) {
    q[0] = uint8_t((p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3);
    q[step] = uint8_t((p0 + q0 + q1 + q2 + 2) >> 2);
    q[2 * step] = uint8_t((2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3);
  } else {
    q[0] = uint8_t((2 * q1 + q0 + p1 + 2) >> 2);
  }
}

}  // namespace

// The zeros up to index 15 switch the filter off: a line is skipped when its step is >= alpha,
// which 0 always meets.
const uint8_t kH264Alpha[52] = {
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   0,   0,   0,   4,   4,
    5,  6,  7,  8,  9,  10, 12, 13, 15, 17, 20, 22, 25,  28,  32,  36,  40,  45,
    50, 56, 63, 71, 80, 90, 101, 113, 127, 144, 162, 182, 203, 226, 255, 255};

const uint8_t kH264Beta[52] = {
    0, 0, 0, 0, 0, 0, 0, 0,  0,  0,  0,  0,  0,  0,  0,  0,  2,  2,
    2, 3, 3, 3, 3, 4, 4, 4,  6,  6,  7,  7,  8,  8,  9,  9,  10, 10,
    11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 16, 17, 17, 18, 18};

const uint8_t kH264Tc0[52][3] = {
    {0, 0, 0},   {0, 0, 0},   {0, 0, 0},    {0, 0, 0},    {0, 0, 0},    {0, 0, 0},
    {0, 0, 0},   {0, 0, 0},   {0, 0, 0},    {0, 0, 0},    {0, 0, 0},    {0, 0, 0},
    {0, 0, 0},   {0, 0, 0},   {0, 0, 0},    {0, 0, 0},    {0, 0, 0},    {0, 0, 1},
    {0, 0, 1},   {0, 0, 1},   {0, 0, 1},    {0, 1, 1},    {0, 1, 1},    {1, 1, 1},
    {1, 1, 1},   {1, 1, 1},   {1, 1, 1},    {1, 1, 2},    {1, 1, 2},    {1, 1, 2},
    {1, 1, 2},   {1, 2, 3},   {1, 2, 3},    {2, 2, 3},    {2, 2, 4},    {2, 3, 4},
    {2, 3, 4},   {3, 3, 5},   {3, 4, 6},    {3, 4, 6},    {4, 5, 7},    {4, 5, 8},
    {4, 6, 9},   {5, 7, 10},  {6, 8, 11},   {6, 8, 13},   {7, 10, 14},  {8, 11, 16},
    {9, 12, 18}, {10, 13, 20}, {11, 15, 23}, {13, 17, 25}};

SH264QpThresholds h264_QpThresholds(int qpAv, int offsetA, int offsetB) {
  // QP plus offset can leave the tables, so it is clipped: 48 + 12 is looked up at 51. tc0 goes
  // with indexA like alpha; only beta uses indexB.
  const int indexA = Clip3(0, 51, qpAv + offsetA);
  const int indexB = Clip3(0, 51, qpAv + offsetB);
  return {kH264Alpha[indexA], kH264Beta[indexB], kH264Tc0[indexA]};
}

SH264EdgeThresholds h264_EdgeThresholds(int qpAv, int offsetA, int offsetB, const int bS[4]) {
  const uint8_t strengths[4] = {uint8_t(bS[0]), uint8_t(bS[1]), uint8_t(bS[2]), uint8_t(bS[3])};
  return h264_EdgeThresholdsOf(h264_QpThresholds(qpAv, offsetA, offsetB), strengths);
}

// Each tc0 covers four lines. A negative one leaves its lines untouched, while 0 still filters, as
// tc can reach 2 on flat sides.
void h264_FilterLumaNormal_c(uint8_t* q0, int step, int lineStep, const SH264EdgeThresholds& t) {
  for (int line = 0; line < 16; ++line)
    if (t.tc0[line >> 2] >= 0) NormalLine(q0 + line * lineStep, step, t.alpha, t.beta, t.tc0[line >> 2], true);
}

// The same four values cover two lines each, as this edge has 8 lines.
void h264_FilterChromaNormal_c(uint8_t* q0, int step, int lineStep, const SH264EdgeThresholds& t) {
  for (int line = 0; line < 8; ++line)
    if (t.tc0[line >> 1] >= 0) NormalLine(q0 + line * lineStep, step, t.alpha, t.beta, t.tc0[line >> 1], false);
}

void h264_FilterLumaStrong_c(uint8_t* q0, int step, int lineStep, int alpha, int beta) {
  for (int line = 0; line < 16; ++line) StrongLine(q0 + line * lineStep, step, alpha, beta, true);
}

void h264_FilterChromaStrong_c(uint8_t* q0, int step, int lineStep, int alpha, int beta) {
  for (int line = 0; line < 8; ++line) StrongLine(q0 + line * lineStep, step, alpha, beta, false);
}

const SH264DeblockFunctions kH264DeblockPlain = {h264_FilterLumaNormal_c, h264_FilterChromaNormal_c,
                                                 h264_FilterLumaStrong_c, h264_FilterChromaStrong_c,
                                                 h264_BoundaryStrengths_c, "plain"};

namespace {
// Null selects kH264DeblockFast. The pointer is kept without a lock or a copy, so the table must
// outlive its use and be set while no thread filters.
const SH264DeblockFunctions* g_inUse = nullptr;
}  // namespace

const SH264DeblockFunctions& H264DeblockFunctions() { return g_inUse ? *g_inUse : kH264DeblockFast; }

void H264SetDeblockFunctions(const SH264DeblockFunctions* functions) { g_inUse = functions; }

void h264_ExtendLeftRight(uint8_t* origin, int stride, int width, int firstRow, int rows,
                          int margin) {
  for (int y = firstRow; y < firstRow + rows; ++y) {
    uint8_t* row = origin + std::ptrdiff_t(y) * stride;
    std::memset(row - margin, row[0], size_t(margin));
    std::memset(row + width, row[width - 1], size_t(margin));
  }
}

// Copies the first and last rows together with their side margins, so h264_ExtendLeftRight must
// have run on those two rows before, or the corners receive stale samples.
void h264_ExtendTopBottom(uint8_t* origin, int stride, int width, int height, int margin) {
  const size_t span = size_t(width + 2 * margin);
  const uint8_t* first = origin - margin;
  const uint8_t* last = origin + std::ptrdiff_t(height - 1) * stride - margin;
  for (int i = 1; i <= margin; ++i) {
    std::memcpy(origin - std::ptrdiff_t(i) * stride - margin, first, span);
    std::memcpy(origin + std::ptrdiff_t(height - 1 + i) * stride - margin, last, span);
  }
}
