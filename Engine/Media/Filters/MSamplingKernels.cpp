/*
 * Builds the picture halfway between two frames from block-matched motion. A cost and a vector per
 * 8 x 8 cell come first, are smoothed, and are then spread to one vector per luma pixel and one
 * per chroma pixel, which steer the blend of the two frames. The steps share only the caller's
 * buffers, so they must run in that order, each reading what the previous one left. Vectors are in
 * whole pixels, and their parts stay within -16 to 16, which the narrow types and the unclamped
 * reads rely on.
 */
#include "Engine/Media/Filters/MSamplingKernels.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace velmora;

int Sad16Plain(const uint8_t* a, const uint8_t* b, int pitch) {
  int sum = 0;
  for (int y = 0; y < 16; ++y, a += pitch, b += pitch)
    for (int x = 0; x < 16; ++x) sum += std::abs(int(a[x]) - int(b[x]));
  return sum;
}

// Gives the same sum as Sad16Plain, two rows per step, and falls back to it where SSE2 is not
// compiled in. Loads are unaligned because a displaced block can start at any byte.
int Sad16SSE2(const uint8_t* a, const uint8_t* b, int pitch) {
#if defined(__SSE2__)
  __m128i acc = _mm_setzero_si128();
  for (int y = 0; y < 16; y += 2, a += 2 * pitch, b += 2 * pitch) {
    const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
    const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + pitch));
    const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + pitch));
    acc = _mm_add_epi64(acc, _mm_add_epi64(_mm_sad_epu8(a0, b0), _mm_sad_epu8(a1, b1)));
  }
  // The SAD instruction leaves one partial sum for each 8-byte half of a row, so the two 64-bit
  // lanes are added here.
  return _mm_cvtsi128_si32(acc) + _mm_cvtsi128_si32(_mm_srli_si128(acc, 8));
#else
  return Sad16Plain(a, b, pitch);
#endif
}

// The radius grows by one pixel per 72 rows above 576: 720 rows give 8 + 2 = 10, 1080 give 8 + 7 =
// 15.
int MSamplingRadius(int h) { return 8 + std::min(8, std::max(0, h / 72 - 8)); }

void MSamplingScanRows(const SMSamplingPicture& p, const uint8_t* cur, const uint8_t* prev, SMSamplingField& f,
                       int j0, int j1, TSad16 sad) {
  if (p.w < 8) return;
  const int S = MSamplingRadius(p.h);
  const int maxX = p.w - 16, maxY = p.h - 16;
  for (int j = j0; j < j1; ++j) {
    for (int i = 0; i < f.bw; ++i) {
      const int x = 8 * i, y = 8 * j;
      // Away from these margins a block starts at most 12 pixels before its cell and ends at most
      // 20 after the cell's start, so only border cells pay for clamping.
      const bool border = y <= 16 || x <= 16 || x >= p.w - 32 || y >= p.h - 32;
      auto cost = [&](int dx, int dy) {
        // The displacement is split between the frames, cur moving against it and prev along it;
        // the shifts always add up to the whole. For dx = 3, cur moves by -2 and prev by +1.
        int ax = x - 4 - ((dx + 1) >> 1), ay = y - 4 - ((dy + 1) >> 1);
        int bx = x - 4 + (dx >> 1), by = y - 4 + (dy >> 1);
        if (border) {
          ax = std::clamp(ax, 0, maxX);
          ay = std::clamp(ay, 0, maxY);
          bx = std::clamp(bx, 0, maxX);
          by = std::clamp(by, 0, maxY);
        }
        return sad(cur + ptrdiff_t(ay) * p.pitchY + ax, prev + ptrdiff_t(by) * p.pitchY + bx, p.pitchY);
      };
      int bestX = 0, bestY = 0, best = cost(0, 0);
      if (best > kMSCostSearch) {
        for (int dx = -S; dx <= S; ++dx) {
          if (dx == 0) continue;
          for (int dy = -S; dy <= S; ++dy) {
            if (dy == 0) continue;
            const int c = cost(dx, dy);
            // The strict comparison keeps the earlier candidate on a tie, so zero displacement
            // wins unless another is really better.
            if (c < best) best = c, bestX = dx, bestY = dy;
          }
        }
      }
      const int k = j * f.bw + i;
      // The cost is stored even when the vector is dropped below. The 8192 limit is a mean
      // difference of 32 levels over the 256 samples.
      f.cost[k] = best;
      f.vx[k] = best <= kMSCostVector ? bestX : 0;
      f.vy[k] = best <= kMSCostVector ? bestY : 0;
    }
  }
}

namespace {

// One pass over one component; true when something changed.
bool SmoothPass(int32_t* v, int32_t* copy, int bw, int bh, bool horizontal) {
  const size_t n = size_t(bw) * size_t(bh);
  // Neighbours are read from this snapshot, so the result does not depend on the scan order.
  std::memcpy(copy, v, n * sizeof(int32_t));
  bool changed = false;
  for (int j = 0; j < bh; ++j) {
    for (int i = 0; i < bw; ++i) {
      const int k = j * bw + i;
      int32_t value = v[k];
      int next;
      if (value >= 0) {
        // A cell in the last column or row is its own neighbour and therefore stays unchanged.
        next = horizontal ? (i + 1 < bw ? k + 1 : k) : (j + 1 < bh ? k + bw : k);
        const int32_t nb = copy[next];
        // Moves the value halfway to the neighbour plus 4: 12 beside 0 becomes 8, and 6 in a
        // second pass.
        if (value > nb + 4) value = (value + nb + 4) / 2;
      } else {
        next = horizontal ? (i > 0 ? k - 1 : k) : (j > 0 ? k - bw : k);
        const int32_t nb = copy[next];
        if (value < nb - 4) value = (value + nb - 4) / 2;
      }
      if (value != v[k]) changed = true;
      v[k] = value;
    }
  }
  return changed;
}

}  // namespace

void MSamplingSmooth(SMSamplingField& f, int32_t* scratch) {
  for (int pass = 0; pass < 2; ++pass) {
    const bool a = SmoothPass(f.vx, scratch, f.bw, f.bh, true);
    const bool b = SmoothPass(f.vy, scratch, f.bw, f.bh, false);
    if (!a && !b) break;
  }
}

void MSamplingFillVectors(const SMSamplingField& f, SMSVector* pixels) {
  const int W = 8 * f.bw, H = 8 * f.bh;
  // The loops below fill only the area between cell centres, so a 4-pixel rim keeps zero vectors,
  // as does the whole field when it has a single row or column of cells.
  std::memset(static_cast<void*>(pixels), 0, size_t(W) * size_t(H) * sizeof(SMSVector));
  for (int j = 0; j + 1 < f.bh; ++j) {
    for (int i = 0; i + 1 < f.bw; ++i) {
      const int k = j * f.bw + i;
      const int8_t ax = int8_t(f.vx[k]), bx = int8_t(f.vx[k + 1]), cx = int8_t(f.vx[k + f.bw]),
                   dx = int8_t(f.vx[k + f.bw + 1]);
      const int8_t ay = int8_t(f.vy[k]), by = int8_t(f.vy[k + 1]), cy = int8_t(f.vy[k + f.bw]),
                   dy = int8_t(f.vy[k + f.bw + 1]);
      for (int r = 0; r < 8; ++r) {
        // The column ends are held at twice their value to keep half steps, and the division by 16
        // below removes the factor. With 4 above and 8 below, r = 4 gives 48 / 4 = 12, which ends
        // as 6.
        const int8_t lx = int8_t((8 * ax + r * (cx - ax)) / 4), rx = int8_t((8 * bx + r * (dx - bx)) / 4);
        const int8_t ly = int8_t((8 * ay + r * (cy - ay)) / 4), ry = int8_t((8 * by + r * (dy - by)) / 4);
        SMSVector* row = pixels + ptrdiff_t(8 * j + 4 + r) * W + (8 * i + 4);
        for (int c = 0; c < 8; ++c) {
          row[c].x = int8_t((8 * lx + c * (rx - lx)) / 16);
          row[c].y = int8_t((8 * ly + c * (ry - ly)) / 16);
        }
      }
    }
  }
}

void MSamplingDownVectors(const SMSamplingField& f, const SMSVector* pixels, SMSVector* chroma) {
  if (f.bw < 2) return;
  const int W = 8 * f.bw, cw = W / 2, ch = 8 * (f.bh / 2);
  for (int y = 0; y < ch; ++y) {
    const SMSVector* a = pixels + ptrdiff_t(2 * y) * W;
    const SMSVector* b = a + W;
    SMSVector* out = chroma + ptrdiff_t(y) * cw;
    for (int x = 0; x < cw; ++x) {
      // Dividing the sum of four by 8 averages and halves at once, as chroma has half the
      // resolution: four parts of 6 give 3.
      out[x].x = int8_t((a[2 * x].x + a[2 * x + 1].x + b[2 * x].x + b[2 * x + 1].x) / 8);
      out[x].y = int8_t((a[2 * x].y + a[2 * x + 1].y + b[2 * x].y + b[2 * x + 1].y) / 8);
    }
  }
}

void MSamplingMixLayer(uint8_t* out, const uint8_t* cur, const uint8_t* prev, int pitch, int wb, int hb,
                       const SMSVector* vectors, int vectorPitch) {
  for (int y = 0; y < hb; ++y) {
    const bool edgeRow = y < 16 || y >= hb - 16;
    const SMSVector* v = vectors + ptrdiff_t(y) * vectorPitch;
    uint8_t* o = out + ptrdiff_t(y) * pitch;
    for (int x = 0; x < wb; ++x) {
      // The two reads lie exactly one vector apart around the output pixel: a part of 3 reads cur
      // at x - 1 and prev at x + 2. Because they are displaced, out must not overlap cur or prev.
      int ax = x - (v[x].x >> 1), ay = y - (v[x].y >> 1);
      int bx = x + ((v[x].x + 1) >> 1), by = y + ((v[x].y + 1) >> 1);
      // Parts within -16 to 16 move a read by at most 8 samples, so pixels further in need no
      // clamping.
      if (edgeRow || x < 8 || x >= wb - 8) {
        ax = std::clamp(ax, 0, wb - 1);
        bx = std::clamp(bx, 0, wb - 1);
        ay = std::clamp(ay, 0, hb - 1);
        by = std::clamp(by, 0, hb - 1);
      }
      o[x] = uint8_t((cur[ptrdiff_t(ay) * pitch + ax] + prev[ptrdiff_t(by) * pitch + bx]) >> 1);
    }
  }
}

void MSamplingClean(const SMSamplingPicture& p, uint8_t* out) {
  const int bw = p.w / 8, bh = p.h / 8, W = 8 * bw, H = 8 * bh;
  for (int y = 0; y < H; ++y)
    if (p.w > W) std::memset(out + ptrdiff_t(y) * p.pitchY + W, 0, size_t(p.w - W));
  for (int y = H; y < p.h; ++y) std::memset(out + ptrdiff_t(y) * p.pitchY, 0, size_t(p.w));
  // Chroma outside the blended bands, the strip between band and cells included.
  const int cw = p.w / 2, chh = p.h / 2, bandW = 8 * (p.w / 16), bandH = 8 * (p.h / 16);
  // The chroma band can end before the cells do: 1080 rows make 135 luma cell rows but only 8 * 67
  // = 536 blended chroma rows, leaving rows 536 to 539 to fill.
  for (int offset : {p.offsetU, p.offsetV}) {
    uint8_t* plane = out + offset;
    for (int y = 0; y < bandH; ++y)
      if (cw > bandW) std::memset(plane + ptrdiff_t(y) * p.pitchUV + bandW, 128, size_t(cw - bandW));
    for (int y = bandH; y < chh; ++y) std::memset(plane + ptrdiff_t(y) * p.pitchUV, 128, size_t(cw));
  }
}
