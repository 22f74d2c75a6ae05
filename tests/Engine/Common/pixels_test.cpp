/*
 * Checks the packed 32-bit pixel arithmetic, the row addressing and the raw memory helpers against
 * values worked out by hand. The tests share no state and call the functions directly on small
 * inputs. Blending is covered twice: at chosen weights with known results, then over random pixels
 * against a formula applied byte by byte.
 */
#include "Engine/Common/VelmoraPixels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

TEST(Pixels, Blending) {
  const uint32_t a = 0x10203040, b = 0xF0E0D0C0;
  EXPECT_EQ(BaseMix32(a, b, 0), a);
  EXPECT_EQ(BaseMix32(a, b, -3), a);
  EXPECT_EQ(BaseMix32(a, b, 255), b);
  EXPECT_EQ(BaseMix32(a, b, 1000), b);
  // Products are truncated, not rounded: 255 * 128 >> 8 = 127 = 0x7F.
  EXPECT_EQ(BaseMix32(0x00000000, 0xFFFFFFFF, 128), 0x7F7F7F7Fu);
  // One channel by hand: (0xC0*64 + 0x40*192) >> 8 = 0x60.
  EXPECT_EQ(BaseMix32(a, b, 64) & 0xFF, 0x60u);

  // Union of coverages: two half-opaque layers give 3/4.
  EXPECT_EQ(BaseMix32_(0x80000000, 0x80000000, 0) >> 24, 0xC0u);
  EXPECT_EQ(BaseMix32_(0xFF000000, 0xFF000000, 0) >> 24, 0xFFu);
  EXPECT_EQ(BaseMix32_(0x00000000, 0x00000000, 0) >> 24, 0x00u);

  // b over a by b's alpha; a transparent destination takes b as it is.
  EXPECT_EQ(BasePrint32Mix(0xFF000000, 0x00FFFFFF), 0xFF000000u);
  EXPECT_EQ(BasePrint32Mix(0xFF000000, 0xFFFFFFFF), 0xFFFFFFFFu);
  EXPECT_EQ(BasePrint32(0x00123456, 0x80ABCDEF), 0x80ABCDEFu);
  // An opaque destination keeps alpha 0xFF, while each colour byte becomes 255 * 128 >> 8 = 0x7F.
  EXPECT_EQ(BasePrint32(0xFF000000, 0x80FFFFFF), 0xFF7F7F7Fu);

  EXPECT_EQ(BaseMul32(0xFFFFFFFF, 0), 0u);
  EXPECT_EQ(BaseMul32(0xFFFFFFFF, 255), 0xFFFFFFFFu);
  EXPECT_EQ(BaseMul32(0xFF804020, 128), 0x7F402010u);
}

// Per channel, the packed blend equals the plain formula on each byte.
TEST(Pixels, MixMatchesPerChannelFormula) {
  std::mt19937 rng(32);
  for (int i = 0; i < 20000; ++i) {
    const uint32_t a = rng(), b = rng();
    // Weights 0 and 255 stay out because they return a or b exactly; at 255 the formula would give
    // 255 * 255 >> 8 = 254 for bytes 0 and 255.
    const int w = 1 + int(rng() % 254);
    const uint32_t m = BaseMix32(a, b, w);
    for (int c = 0; c < 4; ++c) {
      const uint32_t ca = (a >> (8 * c)) & 0xFF, cb = (b >> (8 * c)) & 0xFF;
      ASSERT_EQ((m >> (8 * c)) & 0xFF, (cb * uint32_t(w) + ca * uint32_t(256 - w)) >> 8);
    }
  }
}

TEST(Pixels, ScanLines) {
  // One negative value among pitch, y and height reverses the row order; a negative pitch and
  // height together cancel out. With 100 rows, y = 5 gives (99 - 5) * 400 = 37600 reversed and 5 *
  // 400 = 2000 otherwise.
  struct { int pitch, y, height; int64_t offset; } cases[] = {
      {400, 0, -100, 39600}, {400, 5, 100, 2000}, {-400, 5, 100, 37600},
      {-400, 5, -100, 2000}, {400, -5, 100, 37600}, {400, 99, -100, 0},
      {1 << 20, 4000, 8192, int64_t(1 << 20) * 4000},  // beyond 32 bits
  };
  for (auto c : cases) EXPECT_EQ(BaseScanLine(c.pitch, c.y, c.height), c.offset) << c.pitch << " " << c.y;

  std::vector<uint8_t> image(4 * 10);
  int pitch = 4, height = -10;
  // A negative height moves the start to the last row, 9 * 4 = 36 bytes in, and flips the signs of
  // both variables in place.
  uint8_t* first = static_cast<uint8_t*>(BaseCorrectScanDirection(image.data(), pitch, height));
  EXPECT_EQ(first, image.data() + 36);
  EXPECT_EQ(pitch, -4);
  EXPECT_EQ(height, 10);
  pitch = 4;
  height = 10;
  EXPECT_EQ(BaseCorrectScanDirection(image.data(), pitch, height), image.data());
  EXPECT_EQ(pitch, 4);
}

TEST(Pixels, MemoryPrimitives) {
  uint8_t buf[6] = {};
  // Six bytes are one whole value, low byte first, and a tail that continues the pattern.
  BaseFastFillData(buf, 6, 0x44332211);
  const uint8_t expected[6] = {0x11, 0x22, 0x33, 0x44, 0x11, 0x22};
  EXPECT_EQ(std::memcmp(buf, expected, 6), 0);

  uint8_t x[] = {1, 2, 3, 4, 5, 6, 7, 8};
  // A plain forward byte copy would reread what it had just written and give 1 2 1 2 1 2 1 8.
  BaseFastMoveData(x + 2, x, 5);  // overlapping, destination above
  const uint8_t moved[] = {1, 2, 1, 2, 3, 4, 5, 8};
  EXPECT_EQ(std::memcmp(x, moved, 8), 0);
  BaseFastMoveData(x, x + 3, 5);  // overlapping, destination below
  const uint8_t back[] = {2, 3, 4, 5, 8, 4, 5, 8};
  EXPECT_EQ(std::memcmp(x, back, 8), 0);
  BaseFastCopyData(x, moved, 0);
  EXPECT_EQ(x[0], 2);

  const uint8_t p[] = {1, 2, 0x80}, q[] = {1, 2, 0x7F};
  EXPECT_EQ(BaseFastCompareData(p, q, 3), 1);  // unsigned bytes
  EXPECT_EQ(BaseFastCompareData(q, p, 3), -1);
  EXPECT_EQ(BaseFastCompareData(p, q, 2), 0);
  EXPECT_EQ(BaseFastCompareData(p, q, 0), 0);
}

TEST(Pixels, Hash) {
  const uint8_t a = 0x41;
  EXPECT_EQ(BaseHash(&a, 1), 65);
  const uint8_t b[] = {1, 2};
  // The hash runs from the last byte to the first: 2 * 37 + 1 = 75; the other direction would give
  // 39.
  EXPECT_EQ(BaseHash(b, 2), 75);
  EXPECT_EQ(BaseHash(b, 0), 0);
  EXPECT_EQ(BaseHash(b, -1), 0);
  // Long inputs wrap in 32 bits (a plain reference with uint64 reduced each step).
  std::vector<uint8_t> big(1000);
  for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 131 + 7);
  uint64_t h = 0;
  for (size_t i = big.size(); i-- > 0;) h = (h * 37 + big[i]) & 0xFFFFFFFFu;
  EXPECT_EQ(uint32_t(BaseHash(big.data(), int(big.size()))), uint32_t(h));
}

}  // namespace
