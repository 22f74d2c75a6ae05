// The RGB to planar 4:2:0 converters: the colour values of each arithmetic, the row order
// of bottom-up sources, sizes, regions and refusals, every pixel against a plain
// reference of the formulas, and libswscale on a natural picture.
#include <gtest/gtest.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/VelmoraMediaGUIDs.h"
#include "Engine/Media/Conversion/VideoConverterRGB_YUV.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/ToolOutputCache.h"

namespace velmora::test {
namespace {

// An RGB record type; compression 0 unless given.
VVelmoraMediaType RGB(int bits, int width, int height, uint32_t compression = 0) {
  VVelmoraDSTypeConstructor records(VelmoraCreate);
  SBitmapInfoHeader h{};
  h.biSize = sizeof(SBitmapInfoHeader);
  h.biWidth = width;
  // The sign carries the row order: a positive height means bottom-up rows, a negative one
  // top-down rows.
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = uint16_t(bits);
  h.biCompression = compression;
  // The same row padding as in Pitch. The height's sign is dropped here because it says nothing
  // about the size.
  h.biSizeImage = uint32_t((width * bits / 8 + 3) / 4 * 4 * std::abs(height));
  VVelmoraDShowType t = records->CreateDShowVideoType(0, &h, 0, 0);
  return t ? VVelmoraMediaType(t.get()) : nullptr;
}

// Builds the type through the engine's own layout code, so pitches and plane offsets are those the
// engine gives for this size. Rotation is the one property varied besides the size.
VVelmoraMediaType Planar(int width, int height, int rotation = 0) {
  VVelmoraMediaOps ops(VelmoraCreate);
  VVelmoraMediaTypeConstructor types(VelmoraCreate);
  SVelmoraYUVVideo v;
  ops->ConvertResolutionToYUVVideo(&v, SSize{width, height}, SSize{0, 0}, rotation, false);
  VVelmoraVideoType t = types->VideoType(&v);
  return t ? VVelmoraMediaType(t.get()) : nullptr;
}

// Returns a copy of the current destination's layout, or a zeroed one when there is no video
// destination. Take it after the types are set, as it does not follow later changes.
SVelmoraYUVVideo Layout(IVelmoraSimpleVideoConverter* c) {
  VVelmoraMediaTypeConstructor types(VelmoraCreate);
  VVelmoraVideoType v = types->QueryVideoType(c->GetDestMediaType());
  return v ? *v->GetVideoType() : SVelmoraYUVVideo{};
}

// Bytes per row, rounded up to a multiple of 4 as bitmaps require: 30 pixels of 24 bits are 90
// bytes and take 92.
int Pitch(int bits, int width) { return (width * bits / 8 + 3) / 4 * 4; }

// A frame of `bits` per pixel filled by colour(x, y) of the picture (y from the top), stored
// bottom-up when bottomUp.
template <class F>
std::vector<uint8_t> Frame(int bits, int width, int height, bool bottomUp, F colour) {
  const int pitch = Pitch(bits, width);
  // Starts as zeros, so the padding at the row ends has a known value.
  std::vector<uint8_t> b(size_t(pitch) * height);
  for (int y = 0; y < height; ++y) {
    // In a bottom-up frame, picture row 0 is the last row in memory: with height 8 it is stored at
    // row 7.
    uint8_t* row = &b[size_t(bottomUp ? height - 1 - y : y) * pitch];
    for (int x = 0; x < width; ++x) {
      // colour is called once a pixel, left to right from the top row whichever way the rows are
      // stored, so a random source gives the same picture in both orders.
      const uint32_t c = colour(x, y);  // 0xRRGGBB
      const int r = (c >> 16) & 255, g = (c >> 8) & 255, bl = c & 255;
      // The bytes lie in the order blue, green, red. The fourth gets a value that is not zero, so
      // a converter that let it into the result would miss the expected colours.
      if (bits == 32) row[4 * x] = uint8_t(bl), row[4 * x + 1] = uint8_t(g), row[4 * x + 2] = uint8_t(r), row[4 * x + 3] = 0x77;
      if (bits == 24) row[3 * x] = uint8_t(bl), row[3 * x + 1] = uint8_t(g), row[3 * x + 2] = uint8_t(r);
      if (bits == 16) {  // RGB555
        // Keeps the upper 5 bits of each colour, so white becomes 0x7FFF with the top bit clear.
        const uint16_t p = uint16_t((r >> 3) << 10 | (g >> 3) << 5 | (bl >> 3));
        row[2 * x] = uint8_t(p), row[2 * x + 1] = uint8_t(p >> 8);
      }
    }
  }
  return b;
}

// Keeps the layout beside the bytes, because the pitches and the plane offsets are the
// destination's own and need not follow from the width. U and V take chroma coordinates, half
// those of the picture.
struct Converted {
  std::vector<uint8_t> bytes;
  SVelmoraYUVVideo layout;
  uint8_t Y(int x, int y) const { return bytes[size_t(y) * layout.pitchY + x]; }
  uint8_t U(int x, int y) const { return bytes[size_t(layout.offsetU) + size_t(y) * layout.pitchUV + x]; }
  uint8_t V(int x, int y) const { return bytes[size_t(layout.offsetV) + size_t(y) * layout.pitchUV + x]; }
};

class RGBToYV12Test : public ServicesTest {
 protected:
  void TearDown() override {
    // The converter goes before the base class takes down the services it was created under.
    converter.Release();
    ServicesTest::TearDown();
  }
  // Replaces the converter with a new one, so types and CPU settings of an earlier case are gone.
  void Make(ERGBSource kind) {
    switch (kind) {
      case ERGBSource::kRGB555: converter = VelmoraNew<CVelmoraVideoConverterRGB15_YUV>(); break;
      case ERGBSource::kRGB565: converter = VelmoraNew<CVelmoraVideoConverterRGB16_YUV>(); break;
      case ERGBSource::kRGB24: converter = VelmoraNew<CVelmoraVideoConverterRGB24_YUV>(); break;
      case ERGBSource::kRGB32: converter = VelmoraNew<CVelmoraVideoConverterRGB32_YUV>(); break;
      case ERGBSource::kRGB32Fast: converter = VelmoraNew<CVelmoraVideoFConverterRGB32_YUV>(); break;
    }
  }
  Converted Run(const std::vector<uint8_t>& source, uint8_t fill = 0xEE) {
    Converted c;
    // Buffer size and layout are both read from the current destination, so the types must be set
    // before Run.
    c.layout = Layout(converter.get());
    // The fill marks bytes the converter did not write, which shows up when whole buffers are
    // compared.
    c.bytes.assign(size_t(converter->GetDestBufferSize()), fill);
    EXPECT_EQ(converter->ConvertFrame(source.data(), c.bytes.data()), 0);
    return c;
  }
  Var<CVelmoraRGBToYV12> converter;
};

TEST_F(RGBToYV12Test, ColoursOfEachArithmetic) {
  struct Row {
    const char* what;
    ERGBSource kind;
    int bits;
    uint32_t colour;
    int y, u, v;
  };
  // RGB32 red by hand: luma is (66 * 255 + 128) / 256 + 16 = 82; Cr over four pixels is (112 *
  // 1020 + 512) / 1024 = 112, plus 128 = 240. RGB555 white stops at 248, since five bits shifted
  // left by 3 give 248 and the weights add up to 256. The F arithmetic only shifts: 31 + 15 + 127
  // + 15 + 63 = 251 for white, and its Cb comes to (1020 + 32832) / 256 = 132.
  const Row rows[] = {
      {"RGB32 white", ERGBSource::kRGB32, 32, 0xFFFFFF, 235, 128, 128},
      {"RGB32 black", ERGBSource::kRGB32, 32, 0x000000, 16, 128, 128},
      {"RGB32 red", ERGBSource::kRGB32, 32, 0xFF0000, 82, 90, 240},
      {"RGB24 red", ERGBSource::kRGB24, 24, 0xFF0000, 82, 90, 240},
      {"RGB24 white", ERGBSource::kRGB24, 24, 0xFFFFFF, 235, 128, 128},
      {"RGB555 white", ERGBSource::kRGB555, 16, 0xFFFFFF, 248, 128, 128},
      {"RGB555 black", ERGBSource::kRGB555, 16, 0x000000, 0, 128, 128},
      {"F white", ERGBSource::kRGB32Fast, 32, 0xFFFFFF, 251, 132, 128},
      {"F black", ERGBSource::kRGB32Fast, 32, 0x000000, 0, 128, 128},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Make(r.kind);
    ASSERT_EQ(converter->SetMediaType(RGB(r.bits, 16, 8)), 0);
    // The whole picture has one colour, so any pixel away from the edges can stand for it, and the
    // block averaging of chroma changes nothing.
    const Converted c = Run(Frame(r.bits, 16, 8, true, [&](int, int) { return r.colour; }));
    EXPECT_EQ(c.Y(5, 3), r.y);
    EXPECT_EQ(c.U(2, 1), r.u);
    EXPECT_EQ(c.V(2, 1), r.v);
  }
}

// The formulas per 2×2 block, written again from the definitions.
void Reference(ERGBSource kind, int bits, const std::vector<uint8_t>& src, int width, int height, bool bottomUp,
               std::vector<int>& Y, std::vector<int>& U, std::vector<int>& V) {
  const int pitch = Pitch(bits, width);
  // Reads by picture coordinates and hides the row order, so the formulas below can count from the
  // top in both cases.
  auto at = [&](int x, int y, int& r, int& g, int& b) {
    const uint8_t* p = &src[size_t(bottomUp ? height - 1 - y : y) * pitch];
    if (bits == 16) {
      const int w = p[2 * x] | p[2 * x + 1] << 8;
      // Five-bit colours are widened by a plain shift, so the largest is 248 and not 255; the
      // expected values depend on this.
      r = ((w >> 10) & 31) << 3, g = ((w >> 5) & 31) << 3, b = (w & 31) << 3;
    } else {
      const int s = bits / 8;
      b = p[s * x], g = p[s * x + 1], r = p[s * x + 2];
    }
  };
  const int w2 = width / 2, h2 = height / 2;
  Y.assign(size_t(width) * height, 0);
  U.assign(size_t(w2) * h2, 0);
  V.assign(size_t(w2) * h2, 0);
  for (int by = 0; by < h2; ++by)
    for (int bx = 0; bx < w2; ++bx) {
      // sr, sg and sb sum the colours of the four pixels. sy1 and sy2 are for the 16-bit case,
      // which works out chroma per pixel and then averages the results.
      int sr = 0, sg = 0, sb = 0, sy1 = 0, sy2 = 0;
      for (int k = 0; k < 4; ++k) {
        // k runs over the block row by row: bit 0 is the column and bit 1 the row, so k = 3 is the
        // lower right pixel.
        const int x = 2 * bx + (k & 1), y = 2 * by + (k >> 1);
        int r, g, b;
        at(x, y, r, g, b);
        sr += r, sg += g, sb += b;
        int luma;
        if (kind == ERGBSource::kRGB32Fast) {
          // Each term is shifted on its own and loses its own fraction. Adding first and shifting
          // afterwards would give other values, so the terms must stay apart.
          luma = (b >> 3) + (g >> 4) + (g >> 1) + (r >> 4) + (r >> 2);
        } else if (bits == 16) {
          luma = std::clamp((77 * r + 150 * g + 29 * b) / 256, 0, 255);
          // Rounded down for each pixel, before the average. Averaging the colours first would
          // differ by a step in some blocks.
          sy1 += std::clamp(int(std::floor((128.0 * r - 107 * g - 21 * b + 32768) / 256)), 0, 255);
          sy2 += std::clamp(int(std::floor((-43.0 * r - 85 * g + 128 * b + 32768) / 256)), 0, 255);
        } else {
          luma = (66 * r + 129 * g + 25 * b + 128) / 256 + 16;
        }
        Y[size_t(y) * width + x] = luma;
      }
      int u, v;
      if (kind == ERGBSource::kRGB32Fast) {
        u = int(std::floor((28.0 * sb - 18 * sg - 9 * sr + 32832) / 256));
        v = int(std::floor((7.0 * sr - 6 * sg - sb + 8208) / 64));
      } else if (bits == 16) {
        // sy1 carries the positive weight on red and so becomes V; sy2 has it on blue and becomes
        // U.
        v = sy1 / 4, u = sy2 / 4;
      } else {
        // floor on a double, because integer division cuts negative values towards zero. Pure red
        // gives -38248 / 1024 = -37.35, which must become -38 and so 90; cutting would give 91.
        u = int(std::floor((112.0 * sb - 74 * sg - 38 * sr + 512) / 1024)) + 128;
        v = int(std::floor((112.0 * sr - 94 * sg - 18 * sb + 512) / 1024)) + 128;
      }
      U[size_t(by) * w2 + bx] = u;
      V[size_t(by) * w2 + bx] = v;
    }
}

TEST_F(RGBToYV12Test, EveryPixelFollowsTheFormulas) {
  // A fixed seed makes the random pictures the same in every run, so a mismatch can be reproduced.
  std::mt19937 rng(3);
  struct Row {
    ERGBSource kind;
    int bits;
    int width, height;
    bool bottomUp;
  };
  // Widths such as 34, 30 and 20 are not multiples of 8, and the 30-pixel rows of 24 bits also
  // need padding.
  const Row rows[] = {
      {ERGBSource::kRGB32, 32, 64, 48, true},  {ERGBSource::kRGB32, 32, 34, 22, false},
      {ERGBSource::kRGB24, 24, 30, 18, true},  {ERGBSource::kRGB555, 16, 40, 20, true},
      {ERGBSource::kRGB32Fast, 32, 64, 48, true}, {ERGBSource::kRGB32Fast, 32, 20, 10, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(int(r.kind)) + " " + std::to_string(r.width) + "x" + std::to_string(r.height));
    Make(r.kind);
    ASSERT_EQ(converter->SetMediaType(RGB(r.bits, r.width, r.bottomUp ? r.height : -r.height)), 0);
    const std::vector<uint8_t> src = Frame(r.bits, r.width, r.height, r.bottomUp, [&](int, int) { return rng() & 0xFFFFFF; });
    const Converted c = Run(src);
    std::vector<int> Y, U, V;
    Reference(r.kind, r.bits, src, r.width, r.height, r.bottomUp, Y, U, V);
    // Mismatches are counted and checked once, so a wrong formula gives one failure for the
    // picture and not one for each pixel.
    int bad = 0;
    for (int y = 0; y < r.height; ++y)
      for (int x = 0; x < r.width; ++x) bad += c.Y(x, y) != Y[size_t(y) * r.width + x];
    for (int y = 0; y < r.height / 2; ++y)
      for (int x = 0; x < r.width / 2; ++x)
        bad += (c.U(x, y) != U[size_t(y) * (r.width / 2) + x]) + (c.V(x, y) != V[size_t(y) * (r.width / 2) + x]);
    EXPECT_EQ(bad, 0);
  }
}

TEST_F(RGBToYV12Test, RowOrderSizesAndRefusals) {
  // Bottom-up 640 × 480: output row r comes from memory row 479 - r, for both halves.
  Make(ERGBSource::kRGB32);
  ASSERT_EQ(converter->SetMediaType(RGB(32, 640, 480)), 0);
  std::vector<uint8_t> src(size_t(640) * 4 * 480);
  // Every memory row is a flat grey of half its number, at most 239, so the luma tells which row
  // an output line was read from.
  for (int m = 0; m < 480; ++m)
    for (int x = 0; x < 640; ++x)
      for (int k = 0; k < 3; ++k) src[size_t(m) * 2560 + 4 * x + k] = uint8_t(m / 2);
  const Converted c = Run(src);
  // The first and last rows, and those on either side of the middle, where a mistake between the
  // two halves would show.
  for (int r : {0, 1, 238, 239, 240, 241, 479}) {
    // Output row 0 comes from memory row 479, grey 239, and must have luma (220 * 239 + 128) / 256
    // + 16 = 221.
    const int grey = (479 - r) / 2;
    EXPECT_EQ(c.Y(17, r), ((66 + 129 + 25) * grey + 128) / 256 + 16) << r;
  }

  // An odd size gives the even default destination.
  ASSERT_EQ(converter->SetMediaType(RGB(32, 641, 481)), 0);
  SVelmoraYUVVideo d = Layout(converter.get());
  EXPECT_EQ(d.width, 640);
  // Only the magnitude is checked, so the sign of the destination's height is left open.
  EXPECT_EQ(std::abs(d.height), 480);
  Run(std::vector<uint8_t>(size_t(Pitch(32, 641)) * 481, 0x40));  // ASan: no read past the frame

  // Refusals leave no types.
  EXPECT_EQ(converter->SetMediaType(RGB(32, 64, 48, 3)), -8);  // bit fields
  // The types accepted just before are gone as well: a refused input clears them and does not fall
  // back to them.
  EXPECT_FALSE(converter->GetDestMediaType());
  EXPECT_EQ(converter->GetDestSupportedMediaTypes()->Count(), 0);
  // Without an input the answer is -11, whatever the output; with an input, an unsuitable output
  // gives -24.
  EXPECT_EQ(converter->SetDestMediaType(Planar(64, 48)), -11);
  EXPECT_EQ(converter->SetMediaType(RGB(24, 64, 48)), -8);
  EXPECT_EQ(converter->SetMediaType(Planar(64, 48)), -8);
  // Null is a valid way to clear the input, so it returns 0, unlike the refused types above.
  EXPECT_EQ(converter->SetMediaType(nullptr), 0);
  uint8_t byte = 0;
  // One-byte buffers are enough here because the call must return before it reads or writes
  // anything.
  EXPECT_EQ(converter->ConvertFrame(&byte, &byte), -1);
  ASSERT_EQ(converter->SetMediaType(RGB(32, 64, 48)), 0);
  EXPECT_EQ(converter->SetDestMediaType(Planar(66, 48)), -24);
  // A refused destination also drops the default one set with the input, so the size falls to 0.
  EXPECT_EQ(converter->GetDestBufferSize(), 0);
  EXPECT_EQ(converter->SetDestMediaType(Planar(64, 48, 1)), -24);  // another rotation
  EXPECT_EQ(converter->SetDestMediaType(RGB(32, 64, 48)), -24);
  EXPECT_EQ(converter->SetDestMediaType(Planar(32, 16)), 0);
  // A smaller destination: only its own area is written, from the top of the picture.
  std::vector<uint8_t> big = Frame(32, 64, 48, true, [](int, int y) { return y < 16 ? 0xFFFFFFu : 0u; });
  const Converted small = Run(big);
  EXPECT_EQ(small.Y(31, 15), 235);
  EXPECT_EQ(small.Y(0, 0), 235);
  // A planar record whose planes reach past its frame size is refused.
  {
    VVelmoraMediaOps ops(VelmoraCreate);
    VVelmoraMediaTypeConstructor types(VelmoraCreate);
    SVelmoraYUVVideo v;
    ops->ConvertResolutionToYUVVideo(&v, SSize{32, 16}, SSize{0, 0}, 0, false);
    // An unpadded 32 by 16 picture takes 32 * 16 * 3 / 2 = 768 bytes in all, so an offset moved by
    // 4000 points far behind it.
    v.offsetU += 4000;
    EXPECT_EQ(converter->SetDestMediaType(VVelmoraMediaType(types->VideoType(&v).get())), -24);
    // Sets a good destination again, so the null source below is the one reason left for a
    // refusal.
    ASSERT_EQ(converter->SetDestMediaType(Planar(32, 16)), 0);
  }
  EXPECT_EQ(converter->ConvertFrame(nullptr, &byte), -1);
  EXPECT_EQ(converter->IsRegionsSupported(), -24);
  // Region support shows in two ways that must agree: the return value above and the presence of
  // the interface.
  EXPECT_FALSE(converter->QueryInterfaceID(GID_IVelmoraSimpleVideoConverterRegion));
}

TEST_F(RGBToYV12Test, RegionOfTheShiftAndAddConverter) {
  Make(ERGBSource::kRGB32Fast);
  ASSERT_TRUE(converter->QueryInterfaceID(GID_IVelmoraSimpleVideoConverterRegion));
  ASSERT_EQ(converter->SetMediaType(RGB(32, 640, 480)), 0);
  std::mt19937 rng(11);
  const std::vector<uint8_t> src = Frame(32, 640, 480, true, [&](int, int) { return rng() & 0xFFFFFF; });
  // The full conversion serves as the reference: a region must hold the same bytes as the same
  // area of the whole.
  const Converted whole = Run(src);
  Converted part;
  part.layout = whole.layout;
  part.bytes.assign(whole.bytes.size(), 0xEE);
  ASSERT_EQ(converter->IsRegionsSupported(), 0);
  // The rectangle is left, top, right, bottom with the last two exclusive: 200 by 100 pixels. Its
  // edges are even, so it covers whole chroma blocks.
  ASSERT_EQ(converter->ConvertFrameRegion(src.data(), part.bytes.data(), SRect{100, 50, 300, 150}), 0);
  int inside = 0, outside = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const bool in = x >= 100 && x < 300 && y >= 50 && y < 150;
      if (in) inside += part.Y(x, y) != whole.Y(x, y);
      if (!in) outside += part.Y(x, y) != 0xEE;
    }
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) {
      // The same area in chroma coordinates, every edge halved.
      const bool in = x >= 50 && x < 150 && y >= 25 && y < 75;
      if (in) inside += (part.U(x, y) != whole.U(x, y)) + (part.V(x, y) != whole.V(x, y));
      if (!in) outside += (part.U(x, y) != 0xEE) + (part.V(x, y) != 0xEE);
    }
  EXPECT_EQ(inside, 0);
  EXPECT_EQ(outside, 0);
  // A region reaching outside the frame is clipped to it.
  std::vector<uint8_t> out(whole.bytes.size(), 0xEE);
  // Clipping leaves columns 600 to 639 and rows 460 to 479, so the picture's last pixel must have
  // been converted.
  EXPECT_EQ(converter->ConvertFrameRegion(src.data(), out.data(), SRect{600, 460, 900, 700}), 0);
  EXPECT_EQ(out[size_t(479) * whole.layout.pitchY + 639], whole.Y(639, 479));
  // Nothing of this rectangle lies inside the frame; an empty region counts as success.
  EXPECT_EQ(converter->ConvertFrameRegion(src.data(), out.data(), SRect{-50, -50, -10, -10}), 0);
}

// The SSE2 rows against the plain ones, byte for byte over the whole destination (so the
// pitch tails and anything past the converted area must match too): widths around the
// 8-pixel step, both row orders, smaller destinations, saturating colours, and regions.
TEST_F(RGBToYV12Test, VectorRowsEqualThePlainOnes) {
  if (!HaveRGBToYV12SSE2()) GTEST_SKIP() << "built without SSE2";
  std::mt19937 rng(29);
  const uint32_t extremes[] = {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF};
  // About a third of the pixels are pure extremes, which drive sums to their limits; plain random
  // colours would seldom do so.
  auto colour = [&](int, int) { return rng() % 3 == 0 ? extremes[rng() % 8] : rng() & 0xFFFFFF; };
  int cases = 0;
  for (ERGBSource kind : {ERGBSource::kRGB32, ERGBSource::kRGB32Fast}) {
    for (int width : {2, 6, 8, 10, 16, 17, 23, 24, 33, 64, 71}) {
      // Heights run from 2 to 16, odd ones included, so an unpaired last row is covered too.
      const int height = 2 + int(rng() % 15);
      for (bool bottomUp : {true, false}) {
        SCOPED_TRACE(std::to_string(int(kind)) + " " + std::to_string(width) + "x" + std::to_string(height) +
                     (bottomUp ? " bottom-up" : " top-down"));
        const std::vector<uint8_t> src = Frame(32, width, height, bottomUp, colour);
        Make(kind);
        ASSERT_EQ(converter->SetMediaType(RGB(32, width, bottomUp ? height : -height)), 0);
        // Half the cases into a smaller destination.
        if (rng() & 1 && width >= 4 && height >= 4) {
          // Two less and rounded down to even: a width of 17 gives 14. The destination has to be
          // even and no larger than the source.
          ASSERT_EQ(converter->SetDestMediaType(Planar((width - 2) & ~1, (height - 2) & ~1)), 0);
        }
        // The same converter and types serve both runs; the CPU setting is all that changes, so a
        // difference can come only from the row code.
        converter->SetCPUFeatures(0);
        const Converted plain = Run(src);
        converter->SetCPUFeatures(0x08);
        const Converted vector = Run(src);
        // Both buffers began with the same fill, so bytes that neither run wrote compare equal,
        // and a stray write by one of them does not.
        EXPECT_EQ(plain.bytes, vector.bytes);
        if (kind == ERGBSource::kRGB32Fast && width >= 8) {
          // The left edge is at most 3 and the right at least width - 2, so from width 8 on some
          // columns remain. Odd edges are wanted: they split chroma blocks.
          const int l = int(rng() % 4), t = int(rng() % 3);
          const SRect region{l, t, width - int(rng() % 3), height};
          std::vector<uint8_t> a(plain.bytes.size(), 0xEE), b(a);
          converter->SetCPUFeatures(0);
          ASSERT_EQ(converter->ConvertFrameRegion(src.data(), a.data(), region), 0);
          converter->SetCPUFeatures(0x08);
          ASSERT_EQ(converter->ConvertFrameRegion(src.data(), b.data(), region), 0);
          EXPECT_EQ(a, b);
        }
        ++cases;
      }
    }
  }
  // 2 kinds * 11 widths * 2 row orders. The count catches a loop that was cut short.
  EXPECT_EQ(cases, 44);
}

// PSNR in dB of b against a over n samples.
double Psnr(const uint8_t* a, const uint8_t* b, size_t n) {
  double e = 0;
  for (size_t i = 0; i < n; ++i) e += double(a[i] - b[i]) * (a[i] - b[i]);
  // Identical planes would divide by zero and get 99 instead. A mean squared error of 1 gives 48.1
  // dB, and the limit of 40 dB allows about 6.5.
  return e == 0 ? 99 : 10 * std::log10(255.0 * 255 * n / e);
}

TEST_F(RGBToYV12Test, AgreesWithSwscaleOnANaturalPicture) {
  const int w = 320, h = 240;
  const std::string bgra = CachedCommandOutput(
      "ffmpeg -v error -f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 1 -f rawvideo -pix_fmt bgra -", {});
  // The loops below index the picture by w and h, so a short or missing command output has to stop
  // the test here.
  ASSERT_EQ(bgra.size(), size_t(w) * h * 4);
  // libswscale, studio range, the picture top-down.
  std::vector<uint8_t> y(size_t(w) * h), u(size_t(w / 2) * (h / 2)), v(u.size());
  // Area scaling averages the chroma of neighbouring pixels, and the full chroma input flag keeps
  // every source column in it, which is closest to the converter's 2 by 2 average.
  SwsContext* sws = sws_getContext(w, h, AV_PIX_FMT_BGRA, w, h, AV_PIX_FMT_YUV420P, SWS_AREA | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP,
                                   nullptr, nullptr, nullptr);
  ASSERT_TRUE(sws);
  const uint8_t* srcPlanes[1] = {reinterpret_cast<const uint8_t*>(bgra.data())};
  const int srcStride[1] = {w * 4};
  uint8_t* dst[3] = {y.data(), u.data(), v.data()};
  const int dstStride[3] = {w, w / 2, w / 2};
  sws_scale(sws, srcPlanes, srcStride, 0, h, dst, dstStride);
  sws_freeContext(sws);

  for (ERGBSource kind : {ERGBSource::kRGB32, ERGBSource::kRGB24}) {
    SCOPED_TRACE(int(kind));
    Make(kind);
    const int bits = kind == ERGBSource::kRGB24 ? 24 : 32;
    // The height is negative because ffmpeg writes the top row first.
    ASSERT_EQ(converter->SetMediaType(RGB(bits, w, -h)), 0);
    std::vector<uint8_t> src(size_t(Pitch(bits, w)) * h);
    // Copies blue, green and red and skips alpha, so both layouts carry the same picture and can
    // share one reference.
    for (int r = 0; r < h; ++r)
      for (int x = 0; x < w; ++x)
        for (int k = 0; k < 3; ++k) src[size_t(r) * Pitch(bits, w) + size_t(bits / 8) * x + k] = uint8_t(bgra[(size_t(r) * w + x) * 4 + k]);
    const Converted c = Run(src);
    int worst = 0;
    std::vector<uint8_t> cu(u.size()), cv(v.size());
    for (int r = 0; r < h; ++r)
      for (int x = 0; x < w; ++x) worst = std::max(worst, std::abs(int(c.Y(x, r)) - int(y[size_t(r) * w + x])));
    // Gathers the chroma into planes without padding, as the converter's pitch need not be w / 2
    // while the reference's is.
    for (int r = 0; r < h / 2; ++r)
      for (int x = 0; x < w / 2; ++x) cu[size_t(r) * (w / 2) + x] = c.U(x, r), cv[size_t(r) * (w / 2) + x] = c.V(x, r);
    EXPECT_LE(worst, 1);
    EXPECT_GE(Psnr(u.data(), cu.data(), u.size()), 40.0);
    EXPECT_GE(Psnr(v.data(), cv.data(), v.size()), 40.0);
  }
}

// libswscale's full-range 4:2:0 of a top-down picture: format `from`, `pitch` bytes a row.
void SwscaleFullRange(const uint8_t* source, AVPixelFormat from, int pitch, int w, int h, std::vector<uint8_t>& y,
                      std::vector<uint8_t>& u, std::vector<uint8_t>& v) {
  // The planes get their size before anything can fail. The assertion below leaves only this
  // helper, so the caller goes on and must find planes it can index.
  y.assign(size_t(w) * h, 0), u.assign(size_t(w / 2) * (h / 2), 0), v.assign(u.size(), 0);
  SwsContext* sws = sws_getContext(w, h, from, w, h, AV_PIX_FMT_YUV420P, SWS_AREA | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP,
                                   nullptr, nullptr, nullptr);
  ASSERT_TRUE(sws);
  const int* coefficients = sws_getCoefficients(SWS_CS_ITU601);
  // The two 1s after the coefficient tables select full range for source and destination; the last
  // three arguments are neutral brightness, contrast and saturation, with 1 << 16 standing for
  // 1.0.
  sws_setColorspaceDetails(sws, coefficients, 1, coefficients, 1, 0, 1 << 16, 1 << 16);
  const uint8_t* planes[1] = {source};
  const int strides[1] = {pitch};
  uint8_t* dst[3] = {y.data(), u.data(), v.data()};
  const int dstStride[3] = {w, w / 2, w / 2};
  sws_scale(sws, planes, strides, 0, h, dst, dstStride);
  sws_freeContext(sws);
}

// The 16-bit converters against libswscale's full-range conversion of the same 16-bit
// words (measured: luma within 1 step, PSNR Y / Cb / Cr 50.9 / 52.6 / 52.5 dB for RGB555,
// 52.6 / 51.1 / 52.4 dB for RGB565).
TEST_F(RGBToYV12Test, SixteenBitLayoutsAgreeWithSwscaleFullRange) {
  const int w = 320, h = 240;
  const std::string bgra = CachedCommandOutput(
      "ffmpeg -v error -f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 1 -f rawvideo -pix_fmt bgra -", {});
  ASSERT_EQ(bgra.size(), size_t(w) * h * 4);
  for (ERGBSource kind : {ERGBSource::kRGB555, ERGBSource::kRGB565}) {
    const bool six = kind == ERGBSource::kRGB565;
    SCOPED_TRACE(six ? "RGB565" : "RGB555");
    std::vector<uint8_t> words(size_t(w) * h * 2);
    for (size_t i = 0; i < size_t(w) * h; ++i) {
      // 5-6-5 keeps six bits of green, hence the shift by 2; the other colours have five bits in
      // both layouts.
      const int b = uint8_t(bgra[4 * i]) >> 3, g = uint8_t(bgra[4 * i + 1]) >> (six ? 2 : 3),
                r = uint8_t(bgra[4 * i + 2]) >> 3;
      // The extra green bit moves red up by one, from bit 10 to bit 11.
      const uint16_t p = uint16_t(six ? (r << 11 | g << 5 | b) : (r << 10 | g << 5 | b));
      // The low byte goes first, to match the LE pixel formats given to libswscale below.
      words[2 * i] = uint8_t(p), words[2 * i + 1] = uint8_t(p >> 8);
    }
    Make(kind);
    VVelmoraMediaType type = RGB(16, w, -h);
    if (six) {
      // 13 bits name the 5-6-5 layout.
      VVelmoraDSTypeConstructor records(VelmoraCreate);
      SBitmapInfoHeader hd{};
      hd.biSize = sizeof(SBitmapInfoHeader), hd.biWidth = w, hd.biHeight = -h, hd.biPlanes = 1, hd.biBitCount = 13;
      hd.biSizeImage = uint32_t(w * 2 * h);
      VVelmoraDShowType t = records->CreateDShowVideoType(0, &hd, 0, 0);
      ASSERT_TRUE(t);
      type = VVelmoraMediaType(t.get());
    }
    ASSERT_EQ(converter->SetMediaType(type), 0);
    // Converter and libswscale read the same words, so the bits lost in packing are lost for both
    // and do not count as a difference.
    const Converted c = Run(words);
    std::vector<uint8_t> cy(size_t(w) * h), cu(size_t(w / 2) * (h / 2)), cv(cu.size());
    for (int r = 0; r < h; ++r)
      for (int x = 0; x < w; ++x) cy[size_t(r) * w + x] = c.Y(x, r);
    for (int r = 0; r < h / 2; ++r)
      for (int x = 0; x < w / 2; ++x) cu[size_t(r) * (w / 2) + x] = c.U(x, r), cv[size_t(r) * (w / 2) + x] = c.V(x, r);
    std::vector<uint8_t> y, u, v;
    SwscaleFullRange(words.data(), six ? AV_PIX_FMT_RGB565LE : AV_PIX_FMT_RGB555LE, w * 2, w, h, y, u, v);
    int worst = 0;
    for (size_t i = 0; i < y.size(); ++i) worst = std::max(worst, std::abs(int(y[i]) - int(cy[i])));
    EXPECT_LE(worst, 1);
    EXPECT_GE(Psnr(u.data(), cu.data(), u.size()), 40.0);
    EXPECT_GE(Psnr(v.data(), cv.data(), v.size()), 40.0);
  }
}

}  // namespace
}  // namespace velmora::test
