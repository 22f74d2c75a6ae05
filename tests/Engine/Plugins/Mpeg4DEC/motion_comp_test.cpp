// Half-pel copies and averages: every implementation against the per-pixel formulas
// over many random blocks (at unaligned positions, with the source area allocated to
// the byte so ASan sees any read outside it), and the worked examples.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cMotionComp.h"

namespace {

// The sets of this build: plain, packed, and SSE2 where built.
std::vector<const SMp4cMcFunctions*> Sets() {
  std::vector<const SMp4cMcFunctions*> sets{&kMp4cMcPlain, &kMp4cMcPacked};
  if (Mp4cMcSSE2()) sets.push_back(Mp4cMcSSE2());
  return sets;
}

// The value of pixel (x, y) of copy entry `index` (rounding x 4 + v x 2 + h).
int Formula(const uint8_t* s, int stride, int x, int y, int index) {
  int r = index >> 2, v = (index >> 1) & 1, h = index & 1;
  int a = s[y * stride + x], b = s[y * stride + x + 1], c = s[(y + 1) * stride + x], d = s[(y + 1) * stride + x + 1];
  if (h && v) return (a + b + c + d + 2 - r) >> 2;
  if (h) return (a + b + 1 - r) >> 1;
  if (v) return (a + c + 1 - r) >> 1;
  return a;
}

// A source area of exactly the bytes an interpolating routine may read: 9 rows of
// `stride` bytes, the last row 9 bytes long.
struct Area {
  Area(int stride, std::mt19937& rng) : stride(stride), size(size_t(stride) * 8 + 9), bytes(new uint8_t[size]) {
    static const uint8_t kEdges[] = {0, 1, 2, 127, 128, 253, 254, 255};
    for (size_t i = 0; i < size; ++i)
      bytes[i] = rng() % 3 == 0 ? kEdges[rng() % 8] : uint8_t(rng());
  }
  int stride;
  size_t size;
  std::unique_ptr<uint8_t[]> bytes;
};

TEST(Mp4cMotionComp, EveryRoutineOfEverySetEqualsThePerPixelFormula) {
  std::mt19937 rng(1180);
  for (const SMp4cMcFunctions* set : Sets()) {
    for (int block = 0; block < 3000; ++block) {
      Area area(9 + int(rng() % 40), rng);
      uint8_t tmpInit[64];
      for (auto& t : tmpInit) t = uint8_t(rng());
      for (int index = 0; index < 8; ++index) {
        uint8_t out[8 * 13];
        const int dstStride = 13;
        set->copy8x8[index](area.bytes.get(), out, area.stride, dstStride);
        for (int y = 0; y < 8; ++y)
          for (int x = 0; x < 8; ++x)
            ASSERT_EQ(out[y * dstStride + x], Formula(area.bytes.get(), area.stride, x, y, index))
                << set->name << " copy " << index << " (" << x << "," << y << ")";
      }
      for (int index = 0; index < 4; ++index) {
        uint8_t tmp[64];
        std::copy(tmpInit, tmpInit + 64, tmp);
        set->add8x8[index](area.bytes.get(), tmp, area.stride);
        for (int i = 0; i < 64; ++i) {
          int p = Formula(area.bytes.get(), area.stride, i % 8, i / 8, index);
          ASSERT_EQ(tmp[i], (tmpInit[i] + p + 1) >> 1) << set->name << " add " << index << " at " << i;
        }
      }
    }
  }
}

TEST(Mp4cMotionComp, WorkedExamples) {
  struct Case {
    const char* name;
    int index;      // copy entry, or 8 + add entry
    uint8_t a, b, c, d, t;
    int expect;
  } cases[] = {
      {"H, rounding 1: (1 + 2) >> 1", 5, 1, 2, 0, 0, 0, 1},
      {"H, rounding 0: (1 + 2 + 1) >> 1", 1, 1, 2, 0, 0, 0, 2},
      {"HV, rounding 0: (6 + 2) >> 2", 3, 1, 1, 2, 2, 0, 2},
      {"HV, rounding 1: (6 + 1) >> 2", 7, 1, 1, 2, 2, 0, 1},
      {"average of 255 and 255", 8, 255, 0, 0, 0, 255, 255},
      {"average of 0 and 1", 8, 1, 0, 0, 0, 0, 1},
      {"V at the top of the range", 2, 255, 0, 255, 0, 0, 255},
  };
  for (const SMp4cMcFunctions* set : Sets()) {
    for (const Case& c : cases) {
      uint8_t src[9 * 9];
      for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x) src[y * 9 + x] = y % 2 == 0 ? (x % 2 == 0 ? c.a : c.b) : (x % 2 == 0 ? c.c : c.d);
      uint8_t out[64];
      std::fill(out, out + 64, c.t);
      if (c.index < 8)
        set->copy8x8[c.index](src, out, 9, 8);
      else
        set->add8x8[c.index - 8](src, out, 9);
      EXPECT_EQ(out[0], c.expect) << set->name << ": " << c.name;
    }
  }
}

TEST(Mp4cMotionComp, PlainCopiesMoveWholeBlocksOnly) {
  uint8_t src[20 * 16], dst[24 * 24] = {};
  for (int i = 0; i < 20 * 16; ++i) src[i] = uint8_t(1 + i * 7 % 251);
  mp4c_Copy16x16Aligned(src, dst, 20, 24);
  mp4c_Copy8x8Aligned(src + 2, dst + 16 * 24 + 16, 20, 24);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 24; ++x) {
      int expect = 0;
      if (y < 16 && x < 16) expect = src[y * 20 + x];
      if (y >= 16 && x >= 16) expect = src[(y - 16) * 20 + x - 16 + 2];
      EXPECT_EQ(dst[y * 24 + x], expect) << x << "," << y;
    }
}

}  // namespace
