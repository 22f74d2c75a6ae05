/*
 * Derives a block's predicted motion from entries already in one list's cache. Neighbours gathers
 * the three entries around a partition, and Predict then applies the directional rule or hands
 * them to the median rule. Partition, P_Skip and spatial direct prediction share that path and
 * differ in how the reference index is chosen. Callers must fill the neighbour row and column
 * first and handle partitions in decoding order, since a later one reads the entries of an earlier
 * one.
 */
#include "h264_mvpred.h"

#include <algorithm>

namespace {

inline int Median(int a, int b, int c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

inline uint32_t WithRef(uint32_t e, int ref) { return (e & ~0xffu) | (uint32_t(ref) & 0xff); }

// Neighbours A (left), B (above) and C (above-right, or D above-left where C is missing
// or not decoded yet) of the partition at (x, y), w blocks wide.
void Neighbours(const uint32_t* cache, int x, int y, int w, uint32_t out[3]) {
  out[0] = cache[h264_CacheIndex(y, x - 1)];
  out[1] = cache[h264_CacheIndex(y - 1, x)];
  uint32_t c = cache[h264_CacheIndex(y - 1, x + w)];
  // C is not decoded yet when the partition ends at the right border below row 0, or at column 2
  // on an odd row: x 0, y 1, w 2 would read row 0, column 2, which belongs to the next quadrant.
  const bool later = (x + w > 3 && y > 0) || ((y & 1) && x + w == 2);
  if ((c & 0xff) == kH264RefUnavailable || later) c = cache[h264_CacheIndex(y - 1, x - 1)];
  out[2] = c;
}

uint32_t Predict(const uint32_t nb[3], int ref, int x, int y, int w, int h) {
  // Only A can count here, so its motion is used even when its reference index differs.
  if ((nb[1] & 0xff) == kH264RefUnavailable && (nb[2] & 0xff) == kH264RefUnavailable)
    return WithRef(nb[0], ref);
  if (w + h == 6) {  // 16x8 and 8x16
    const uint32_t* candidate = nullptr;
    if (w == 4)
      candidate = y == 0 ? &nb[1] : &nb[0];
    else
      candidate = x == 0 ? &nb[0] : &nb[2];
    if (h264_EntryRef(*candidate) == ref) return *candidate;
  }
  return h264_MedianPrediction(ref, nb);
}

}  // namespace

uint32_t h264_MedianPrediction(int ref, const uint32_t nb[3]) {
  const int matches = (h264_EntryRef(nb[0]) == ref) + (h264_EntryRef(nb[1]) == ref) + (h264_EntryRef(nb[2]) == ref);
  if (matches == 1)
    for (int i = 0; i < 3; ++i)
      if (h264_EntryRef(nb[i]) == ref) return WithRef(nb[i], ref);
  return h264_MakeEntry(ref, Median(h264_EntryMvX(nb[0]), h264_EntryMvX(nb[1]), h264_EntryMvX(nb[2])),
                        Median(h264_EntryMvY(nb[0]), h264_EntryMvY(nb[1]), h264_EntryMvY(nb[2])));
}

void h264_PredictPartitionMotion(uint32_t* cache, int x, int y, int w, int h) {
  uint32_t& entry = cache[h264_CacheIndex(y, x)];
  uint32_t nb[3];
  Neighbours(cache, x, y, w, nb);
  entry = Predict(nb, h264_EntryRef(entry), x, y, w, h);
}

uint32_t h264_PSkipMotion(const uint32_t* cache) {
  const uint32_t a = cache[h264_CacheIndex(0, -1)], b = cache[h264_CacheIndex(-1, 0)];
  // A whole word of 0 means reference 0 with both components 0.
  if ((a & 0xff) == kH264RefUnavailable || (b & 0xff) == kH264RefUnavailable || a == 0 || b == 0)
    return 0;  // reference 0, no motion
  uint32_t nb[3];
  Neighbours(cache, 0, 0, 4, nb);
  return Predict(nb, 0, 0, 0, 4, 4);
}

void h264_SetEntries(uint32_t* cache, int x, int y, int w, int h, uint32_t entry) {
  for (int r = y; r < y + h; ++r)
    for (int c = x; c < x + w; ++c) cache[h264_CacheIndex(r, c)] = entry;
}

uint32_t h264_SpatialDirectList(const uint32_t* cache) {
  uint32_t nb[3];
  Neighbours(cache, 0, 0, 4, nb);
  int ref = -1;
  for (const uint32_t e : nb) {
    const int r = h264_EntryRef(e);
    if (r >= 0 && (ref < 0 || r < ref)) ref = r;
  }
  if (ref < 0) return kH264RefUnused;
  return Predict(nb, ref, 0, 0, 4, 4);
}

bool h264_ColZero(uint32_t col0, uint32_t col1, bool list1FirstShortTerm) {
  if (!list1FirstShortTerm) return false;
  uint32_t col;
  if (h264_EntryRef(col0) == 0)
    col = col0;
  else if (h264_EntryRef(col0) < 0 && h264_EntryRef(col1) == 0)
    col = col1;
  else
    return false;
  const int x = h264_EntryMvX(col), y = h264_EntryMvY(col);
  return x >= -1 && x <= 1 && y >= -1 && y <= 1;
}

void h264_TemporalDirect(uint32_t colEntry, int dsf, int ref0, uint32_t* l0, uint32_t* l1) {
  const int cx = h264_EntryMvX(colEntry), cy = h264_EntryMvY(colEntry);
  // Example: dsf 128 and a component of 10 give (1280 + 128) >> 8 = 5 for list 0 and 5 - 10 = -5
  // for list 1.
  const int x0 = (dsf * cx + 128) >> 8, y0 = (dsf * cy + 128) >> 8;
  *l0 = h264_MakeEntry(ref0, x0, y0);
  *l1 = h264_MakeEntry(0, x0 - cx, y0 - cy);
}
