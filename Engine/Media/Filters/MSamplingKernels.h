// The motion-compensated frame interpolation of the frame-doubling filter
// (VelmoraVideoFilterMSampling.h), as plain functions over planar 4:2:0 pictures:
//
//   Sad16Plain / Sad16SSE2   sum of absolute differences of two 16 x 16 luma blocks
//   MSamplingScanRows        block matching for the 8 x 8 cells of rows [j0, j1): a 16 x 16
//                            block around each cell, zero displacement first, then (when
//                            its cost is above 511) every displacement with both parts
//                            non-zero within the radius (8 pixels, growing to 16 from
//                            1,152 rows); vectors whose cost exceeds 8,192 become (0, 0)
//   MSamplingSmooth          up to two passes that pull outlying vector parts towards
//                            their neighbour (right or below for positive parts, left or
//                            above for negative ones)
//   MSamplingFillVectors     one vector per luma pixel, bilinear between cell centres
//   MSamplingDownVectors     one per chroma pixel (the 2 x 2 average, halved)
//   MSamplingMixLayer        out = the average of cur and prev read half a vector apart
//                            each way, reads clamped to the band near its edges
//   MSamplingClean           what the bands do not cover: luma 0, chroma 128
//
// Geometry: w x h luma, bw = w / 8, bh = h / 8 cells; W = 8 bw, H = 8 bh. Callers pass
// pictures of at least 32 x 32 (smaller ones are not interpolated). No allocation, no
// lock; disjoint rows may run on different threads.
#pragma once

#include <cstddef>
#include <cstdint>

struct SMSVector {
  int8_t x = 0;
  int8_t y = 0;
};

struct SMSamplingPicture {
  int w = 0, h = 0;
  int pitchY = 0, pitchUV = 0;
  int offsetU = 0, offsetV = 0;
};

// The cells of one pair: vectors and costs, bw x bh each, row order.
struct SMSamplingField {
  int32_t* vx = nullptr;
  int32_t* vy = nullptr;
  int32_t* cost = nullptr;
  int bw = 0, bh = 0;
};

namespace velmora {
inline constexpr int kMSCostSearch = 511;    // zero-displacement cost above which the search runs
inline constexpr int kMSCostVector = 8192;   // best cost above which the cell keeps (0, 0)
inline constexpr int kMSCostCut = 6144;      // mean cost per cell above which the pair is a cut
}  // namespace velmora

typedef int (*TSad16)(const uint8_t* a, const uint8_t* b, int pitch);
int Sad16Plain(const uint8_t* a, const uint8_t* b, int pitch);
int Sad16SSE2(const uint8_t* a, const uint8_t* b, int pitch);

int MSamplingRadius(int h);
void MSamplingScanRows(const SMSamplingPicture& p, const uint8_t* cur, const uint8_t* prev, SMSamplingField& f,
                       int j0, int j1, TSad16 sad);
// scratch: 2 x bw x bh values; at most two passes, the second only after a change.
void MSamplingSmooth(SMSamplingField& f, int32_t* scratch);
// pixels: W x H entries.
void MSamplingFillVectors(const SMSamplingField& f, SMSVector* pixels);
// chroma: (W / 2) x (8 (bh / 2)) entries; nothing when bw < 2.
void MSamplingDownVectors(const SMSamplingField& f, const SMSVector* pixels, SMSVector* chroma);
// One band: wb x hb samples at the given pitch; vectors of vectorPitch entries a row.
void MSamplingMixLayer(uint8_t* out, const uint8_t* cur, const uint8_t* prev, int pitch, int wb, int hb,
                       const SMSVector* vectors, int vectorPitch);
void MSamplingClean(const SMSamplingPicture& p, uint8_t* out);
