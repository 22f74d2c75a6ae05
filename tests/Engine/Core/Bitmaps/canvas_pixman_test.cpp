// The canvas's smooth scaling and alpha blits against pixman, a tolerance peer: its
// rounding and sampling positions differ, so smooth random pictures stay within 2 per
// channel (the PSNR is logged); gross errors would not.
#include <gtest/gtest.h>
#include <pixman.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "Engine/Core/Bitmaps/VelmoraCanvas.h"
#include "tests/support/ServicesFixture.h"

namespace {

// A smooth random picture: a few low-frequency waves per channel.
VVelmoraDIB Smooth(int w, int h, uint32_t seed, bool opaque) {
  VVelmoraDIB d(VelmoraCreate);
  d->Init(w, h, 1, nullptr, 0);
  std::mt19937 rng(seed);
  // At most 0.02 radians a pixel along each axis, so a channel changes by no more than about 127 *
  // 0.02 = 2.5 per pixel step, and a small shift in sampling position costs little.
  std::uniform_real_distribution<double> f(0.002, 0.02), ph(0, 6.28);
  double fx[4], fy[4], p[4];
  for (int k = 0; k < 4; ++k) {
    fx[k] = f(rng);
    fy[k] = f(rng);
    p[k] = ph(rng);
  }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t c[4];
      // The wave stays between 0.5 and 254.5, so the cast cannot overflow.
      for (int k = 0; k < 4; ++k) c[k] = uint8_t(127.5 + 127 * std::sin(fx[k] * x + fy[k] * y + p[k]));
      d->ScanLine(y)[x] = SRGBColor{c[0], c[1], c[2], opaque ? uint8_t(255) : c[3]};
    }
  return d;
}

pixman_image_t* Wrap(IVelmoraDIB* d) {
  // pixman borrows the rows and does not own them: the bitmap must outlive the image, and unref
  // leaves the pixels in place for Compare.
  return pixman_image_create_bits(PIXMAN_a8r8g8b8, d->GetWidth(), d->GetHeight(),
                                  reinterpret_cast<uint32_t*>(d->ScanLine(0)), d->GetPitch());
}

// Largest channel difference and PSNR over the pixels.
std::pair<int, double> Compare(IVelmoraDIB* a, IVelmoraDIB* b, int margin) {
  int worst = 0;
  double se = 0;
  int64_t n = 0;
  for (int y = margin; y < a->GetHeight() - margin; ++y)
    for (int x = margin; x < a->GetWidth() - margin; ++x) {
      const uint8_t* p = reinterpret_cast<const uint8_t*>(&a->ScanLine(y)[x]);
      const uint8_t* q = reinterpret_cast<const uint8_t*>(&b->ScanLine(y)[x]);
      // Only the three colour bytes are compared; alpha, the fourth, is left out.
      for (int k = 0; k < 3; ++k) {
        const int d = std::abs(int(p[k]) - int(q[k]));
        worst = std::max(worst, d);
        se += double(d) * d;
        ++n;
      }
    }
  // A margin that swallows the whole picture leaves n at 0; the floor of 1 avoids dividing by it.
  const double mse = se / double(std::max<int64_t>(n, 1));
  // Equal pictures would give an infinite PSNR, so 99 is returned instead. A mean square error of
  // 1 gives about 48.1 dB.
  return {worst, mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse)};
}

class CanvasAgainstPixman : public velmora::test::ServicesTest {};

TEST_F(CanvasAgainstPixman, SmoothScale) {
  for (uint32_t seed : {1u, 2u, 3u}) {
    VVelmoraDIB src = Smooth(480, 270, seed, true);
    Var<CVelmoraCanvas> canvas(VelmoraNew<CVelmoraCanvas>());
    canvas->Init(320, 180, 1, nullptr, 0);
    ASSERT_EQ(canvas->ScaleImage(SRect{0, 0, 320, 180}, src.get(), 0, nullptr), 0);
    VVelmoraDIB ref(VelmoraCreate);
    ref->Init(320, 180, 1, nullptr, 0);
    pixman_image_t* s = Wrap(src.get());
    pixman_image_t* d = Wrap(ref.get());
    pixman_transform_t t;
    // The transform leads from destination to source, with the last index over the last index as
    // its ratio. pixman applies it at pixel centres, so column 0 reads source position 0.5 *
    // 1.5016 - 0.5 = 0.25, not 0.
    pixman_transform_init_scale(&t, pixman_double_to_fixed(479.0 / 319), pixman_double_to_fixed(269.0 / 179));
    pixman_image_set_transform(s, &t);
    pixman_image_set_filter(s, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, 320, 180);
    pixman_image_unref(s);
    pixman_image_unref(d);
    // Near the border pixman's bilinear filter mixes in transparent pixels from beyond the source,
    // so two pixels on each side are skipped.
    const auto [worst, psnr] = Compare(canvas.get(), ref.get(), 2);
    std::printf("ScaleImage 480x270 -> 320x180 vs pixman: max %d, PSNR %.1f dB\n", worst, psnr);
    EXPECT_LE(worst, 2) << seed;
  }
}

TEST_F(CanvasAgainstPixman, AlphaBlit) {
  // The background is opaque, so its plain and premultiplied colours are the same and it can be
  // copied into ref unchanged.
  VVelmoraDIB src = Smooth(200, 150, 7, false), back = Smooth(200, 150, 8, true);
  Var<CVelmoraCanvas> canvas(VelmoraNew<CVelmoraCanvas>());
  canvas->Init(200, 150, 1, nullptr, 0);
  canvas->BlitImage(SPoint{}, back.get());
  ASSERT_EQ(canvas->BlitAlphaImage(SPoint{}, src.get()), 0);
  // pixman composes premultiplied colours.
  VVelmoraDIB pre(VelmoraCreate), ref(VelmoraCreate);
  pre->Init(200, 150, 1, nullptr, 0);
  ref->Init(200, 150, 1, nullptr, 0);
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 200; ++x) {
      const SRGBColor s = src->ScanLine(y)[x];
      // Adding 127 rounds to the nearest: 200 at alpha 128 gives 25727 / 255 = 100.
      pre->ScanLine(y)[x] = SRGBColor{uint8_t((s.b * s.a + 127) / 255), uint8_t((s.g * s.a + 127) / 255),
                                      uint8_t((s.r * s.a + 127) / 255), s.a};
      ref->ScanLine(y)[x] = back->ScanLine(y)[x];
    }
  pixman_image_t* s = Wrap(pre.get());
  pixman_image_t* d = Wrap(ref.get());
  pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, d, 0, 0, 0, 0, 0, 0, 200, 150);
  pixman_image_unref(s);
  pixman_image_unref(d);
  // No resampling takes place here, so every pixel counts, the border included.
  const auto [worst, psnr] = Compare(canvas.get(), ref.get(), 0);
  std::printf("BlitAlphaImage vs pixman OVER: max %d, PSNR %.1f dB\n", worst, psnr);
  EXPECT_LE(worst, 2);
}

}  // namespace
