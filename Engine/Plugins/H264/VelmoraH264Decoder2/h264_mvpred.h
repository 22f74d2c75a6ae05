// Motion-vector prediction of the engine's H.264 decoder: the neighbour rules of a
// partition (median, 16x8 and 8x16 directional), P_Skip, and the per-list pieces of
// spatial and temporal direct prediction. Pure functions on one list's motion cache.
//
// A cache entry (the decoder's mv_t) packs one 4x4 block's motion for one list: the
// reference index in bits 0-7 (signed: 0..15, -1 (255) list not used or intra, -2 (254)
// not available) and the horizontal and vertical components in 12-bit two's complement
// at bits 8-19 and 20-31, quarter samples. Sums and scalings wrap within the 12 bits.
// A list's cache is 5 rows of 6 entries: row -1 holds the top-left, top 0..3 and
// top-right neighbours; rows 0..3 the left neighbour, the four blocks of the macroblock
// and one spare entry. Unavailable neighbours hold 254 with zero motion.
// Stateless: any thread.
#pragma once

#include <cstdint>

constexpr uint32_t kH264RefUnused = 0xff;
constexpr uint32_t kH264RefUnavailable = 0xfe;

inline int h264_EntryRef(uint32_t e) { return int(int8_t(uint8_t(e & 0xff))); }
inline int h264_EntryMvX(uint32_t e) { return int((e >> 8) & 0xfff) - int((e >> 8) & 0x800) * 2; }
inline int h264_EntryMvY(uint32_t e) { return int(e >> 20) - int((e >> 20) & 0x800) * 2; }
inline uint32_t h264_MakeEntry(int ref, int x, int y) {
  return (uint32_t(ref) & 0xff) | (uint32_t(x) & 0xfff) << 8 | (uint32_t(y) & 0xfff) << 20;
}
// Cache position of block (row, col), row and col from -1.
inline constexpr int h264_CacheIndex(int row, int col) { return (row + 1) * 6 + col + 1; }

// The median rule with the partition's reference index ref: the motion of the one
// neighbour (of A, B, C) that has ref, when exactly one has; else the component-wise
// median. The result carries ref.
uint32_t h264_MedianPrediction(int ref, const uint32_t neighbours[3]);

// Predicts the partition at block column x, row y, w x h blocks: its top-left entry's
// reference byte must be set; the predicted motion is written into that entry (the
// caller adds the difference and copies it over the partition).
void h264_PredictPartitionMotion(uint32_t* cache, int x, int y, int w, int h);

// P_Skip: reference 0 and zero motion when A or B is unavailable or either is reference 0
// without motion; else reference 0 with the 16x16 median prediction.
uint32_t h264_PSkipMotion(const uint32_t* cache);

// Copies entry over the w x h blocks from (x, y).
void h264_SetEntries(uint32_t* cache, int x, int y, int w, int h, uint32_t entry);

// Spatial direct, one list: the smallest non-negative reference index of A, B and C (C
// replaced by D when C is unavailable) and the 16x16 prediction with it, or -1 (255) when
// no neighbour uses the list.
uint32_t h264_SpatialDirectList(const uint32_t* cache);

// colZero of spatial direct: the colocated block (its list-0 and list-1 entries) uses
// reference 0 of list 0 (or, with list 0 unused, of list 1) with both components in
// -1..1, and list 1's first picture is a short-term reference.
bool h264_ColZero(uint32_t col0, uint32_t col1, bool list1FirstShortTerm);

// Temporal direct: the list-0 and list-1 motion from the colocated vector and the
// distance scale factor of the list-0 picture (256 for a long-term picture):
// mvL0 = (dsf mvCol + 128) >> 8, mvL1 = mvL0 - mvCol, per component. Returns the two
// entries with reference indices ref0 and 0.
void h264_TemporalDirect(uint32_t colEntry, int dsf, int ref0, uint32_t* l0, uint32_t* l1);
