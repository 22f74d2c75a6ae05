// The canvas: surface and crop rules, image transfer, pixel effects, vector drawing and
// text, each against the rule it follows; random rectangles, partly outside, stay inside
// the bitmap (ASan watches).
#include <gtest/gtest.h>

#include <cmath>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "Engine/Common/VelmoraPixels.h"
#include "Engine/Core/Bitmaps/VelmoraCanvas.h"
#include "Engine/Core/Bitmaps/VelmoraDDBServer.h"
#include "Engine/Core/Bitmaps/VelmoraLineUtils.h"
#include "tests/support/FakeBitmap.h"
#include "tests/support/FakeDDB.h"
#include "tests/support/TestRegistry.h"

namespace {

uint32_t U(SRGBColor c) { return std::bit_cast<uint32_t>(c); }
SRGBColor C(uint32_t v) { return std::bit_cast<SRGBColor>(v); }

// Without an OSD accelerator: the shared line utilities blend plainly (BaseMix32).
class Canvas : public velmora::test::RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    canvas = VelmoraNew<CVelmoraCanvas>();
  }
  void ReleaseAll() override { canvas.Release(); }
  // A bitmap whose pixel (x, y) is Pattern(x, y).
  static uint32_t Pattern(int x, int y) { return 0xFF000000u | uint32_t(x) << 8 | uint32_t(y) | uint32_t(x * 7 + y) << 16; }
  VVelmoraDIB Image(int w, int h, int orientation = 1) {
    VVelmoraDIB d(VelmoraCreate);
    d->Init(w, h, orientation, nullptr, 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) d->ScanLine(y)[x] = C(Pattern(x, y));
    return d;
  }
  void Make(int w, int h, uint32_t fill = 0) {
    ASSERT_EQ(canvas->Init(w, h, 1, nullptr, 0), 0);
    canvas->FillColor(canvas->GetRect(), C(fill));
  }
  uint32_t At(int x, int y) { return U(canvas->ScanLine(y)[x]); }
  Var<CVelmoraCanvas> canvas;
};

TEST_F(Canvas, SurfaceCropAndNesting) {
  EXPECT_EQ(canvas->GetWidth(), 0);
  EXPECT_EQ(canvas->ScanLine(0), nullptr);
  EXPECT_EQ(canvas->FillColor(SRect{0, 0, 5, 5}, C(1)), -1) << "no bitmap";
  EXPECT_EQ(canvas->BlitImage(SPoint{}, nullptr), -1);
  EXPECT_EQ(canvas->ScaleImage(SRect{0, 0, 2, 2}, nullptr, 0, nullptr), -1);
  EXPECT_EQ(canvas->DownScale(SPoint{}, nullptr), 0);
  EXPECT_EQ(canvas->IsAlphaUsed(nullptr), -1);
  EXPECT_EQ(canvas->DrawGradient(SRect{0, 0, 2, 2}, C(1), C(1), C(1), C(1), nullptr, 0, false, false), -1);
  EXPECT_EQ(canvas->GetPoint(1, 1), SRGBColor{});
  canvas->SetCropRect(SRect{0, 0, 4, 4});
  EXPECT_TRUE(canvas->GetCropRect().Width() <= 0) << "no bitmap: empty crop";

  ASSERT_EQ(canvas->Init(20, 10, 1, nullptr, 0), 0);
  EXPECT_EQ(canvas->GetCropRect(), (SRect{0, 0, 20, 10}));
  canvas->SetCropRect(SRect{-5, 2, 8, 30});
  EXPECT_EQ(canvas->GetCropRect(), (SRect{0, 2, 8, 10})) << "cut to the bitmap";
  EXPECT_TRUE(canvas->IsCropped());
  EXPECT_EQ(canvas->Init(-1, 3, 1, nullptr, 0), -5) << "the bitmap's refusal";
  EXPECT_EQ(canvas->GetWidth(), 0) << "a fresh bitmap replaced the refusing one";
  ASSERT_EQ(canvas->Init(6, 4, -1, nullptr, 0), 0);
  EXPECT_EQ(canvas->IsInverted(), 0);

  // A canvas over a bitmap draws into it; a canvas over that canvas reaches it too, and
  // LockDIB passes down to the innermost canvas.
  VVelmoraDIB bitmap = Image(6, 4);
  Var<CVelmoraCanvas> outer(VelmoraNew<CVelmoraCanvas>());
  ASSERT_EQ(canvas->InitDIB(bitmap.get()), 0);
  ASSERT_EQ(outer->InitDIB(canvas.get()), 0);
  EXPECT_EQ(outer->LockDIB(), 1) << "the inner canvas's bitmap is no canvas";
  EXPECT_EQ(outer->GetWidth(), 6);
  outer->FillColor(SRect{1, 1, 2, 2}, C(0x12345678));
  EXPECT_EQ(U(bitmap->ScanLine(1)[1]), 0x12345678u);
  EXPECT_EQ(outer->ScanLine(2), bitmap->ScanLine(2));
  outer.Release();
}

// A bitmap with a lock facet that counts what reaches it.
class CountingLockBitmap : public CImplements2<IVelmoraDIB, CVIDTemplate<GID_IVelmoraDIB>, IVelmoraDIBLock,
                                               CVIDTemplate<GID_IVelmoraDIBLock>, CVelmoraObject> {
 public:
  int Init(int w, int h, int o, SRGBColor* bits, int pitch) override { return bitmap.Init(w, h, o, bits, pitch); }
  SRGBColor* GetSurface() override { return bitmap.GetSurface(); }
  int GetWidth() override { return bitmap.GetWidth(); }
  int GetHeight() override { return bitmap.GetHeight(); }
  SRGBColor* ScanLine(int line) override { return bitmap.ScanLine(line); }
  int GetPitch() override { return bitmap.GetPitch(); }
  int IsInverted() override { return bitmap.IsInverted(); }
  int LockDIB() override {
    ++depth;
    ++locks;
    return 7;
  }
  int UnlockDIB() override {
    --depth;
    return 8;
  }
  velmora::test::FakeBitmap bitmap;
  int depth = 0, locks = 0;
};

// Two canvases stacked over a canvas over a lockable bitmap: the lock calls of the outermost
// reach the bitmap with its own results, the rows are the bitmap's own, and what is drawn
// through the outermost while it holds the lock is what the inner canvas reads back.
TEST_F(Canvas, LockDIBPassesThroughNestedCanvases) {
  Var<CountingLockBitmap> base(VelmoraNew<CountingLockBitmap>());
  ASSERT_EQ(base->Init(8, 5, 1, nullptr, 0), 0);
  Var<CVelmoraCanvas> middle(VelmoraNew<CVelmoraCanvas>()), outer(VelmoraNew<CVelmoraCanvas>());
  ASSERT_EQ(canvas->InitDIB(base.get()), 0);
  ASSERT_EQ(middle->InitDIB(canvas.get()), 0);
  ASSERT_EQ(outer->InitDIB(middle.get()), 0);

  EXPECT_EQ(outer->LockDIB(), 7) << "the bitmap's own answer comes back";
  EXPECT_EQ(base->depth, 1);
  EXPECT_EQ(base->locks, 1);
  EXPECT_EQ(outer->GetSurface(), base->GetSurface());
  EXPECT_EQ(outer->GetPitch(), base->GetPitch());
  for (int y = 0; y < 5; ++y) EXPECT_EQ(outer->ScanLine(y), base->ScanLine(y)) << y;
  outer->ScanLine(3)[6] = C(0xFF102030);
  EXPECT_EQ(outer->SetPoint(2, 1, C(0xFF405060)), 0);
  EXPECT_EQ(U(canvas->GetPoint(6, 3)), 0xFF102030u);
  EXPECT_EQ(U(canvas->GetPoint(2, 1)), 0xFF405060u);
  EXPECT_EQ(U(base->ScanLine(1)[2]), 0xFF405060u);
  EXPECT_EQ(outer->UnlockDIB(), 8);
  EXPECT_EQ(base->depth, 0);

  // Drawing through the outermost takes and gives back the bitmap's lock, balanced.
  const int before = base->locks;
  EXPECT_EQ(outer->FillColor(SRect{0, 0, 3, 2}, C(0xFFABCDEF)), 0);
  EXPECT_GT(base->locks, before);
  EXPECT_EQ(base->depth, 0);
  EXPECT_EQ(U(canvas->GetPoint(2, 1)), 0xFFABCDEFu);
  EXPECT_EQ(U(canvas->GetPoint(3, 1)), 0u);

  // A canvas over a plain bitmap locks nothing.
  EXPECT_EQ(middle->InitDIB(Image(2, 2).get()), 0);
  EXPECT_EQ(outer->LockDIB(), 1);
  EXPECT_EQ(outer->UnlockDIB(), 1);
  outer.Release();
  middle.Release();
}

TEST_F(Canvas, BlitsAndParts) {
  Make(10, 8, 0xFF000000);
  VVelmoraDIB img = Image(4, 3);
  // A part beyond the image: only the overlap, placed as if the whole part were drawn.
  ASSERT_EQ(canvas->BlitImagePart(SPoint{2, 2}, SRect{-1, -1, 3, 5}, img.get(), 0), 0);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 10; ++x) {
      const int sx = x - 2 - 1, sy = y - 2 - 1;
      const bool inside = sx >= 0 && sx < 3 && sy >= 0 && sy < 3;
      ASSERT_EQ(At(x, y), inside ? Pattern(sx, sy) : 0xFF000000u) << x << "," << y;
    }
  // Alpha blit blends by the source alpha.
  Make(4, 1, 0xFF000000);
  VVelmoraDIB half(VelmoraCreate);
  half->Init(1, 1, 1, nullptr, 0);
  half->ScanLine(0)[0] = C(0x80FFFFFF);
  canvas->BlitAlphaImage(SPoint{1, 0}, half.get());
  EXPECT_EQ(At(1, 0), BaseMix32(0xFF000000, 0x80FFFFFF, 0x80));
  EXPECT_EQ(canvas->BlitImage(SPoint{}, nullptr), -1);
}

TEST_F(Canvas, BlitWithinOneBitmapEqualsACopyThroughATemporary) {
  for (int orientation : {1, -1})
    for (int dy = -3; dy <= 3; ++dy)
      for (int dx = -3; dx <= 3; ++dx) {
        VVelmoraDIB bitmap = Image(12, 9, orientation);
        VVelmoraDIB expect = Image(12, 9, orientation);
        VVelmoraDIB temp = Image(12, 9, orientation);
        canvas->InitDIB(bitmap.get());
        ASSERT_EQ(canvas->BlitImagePart(SPoint{2 + dx, 2 + dy}, SRect{2, 2, 10, 7}, bitmap.get(), 0), 0);
        Var<CVelmoraCanvas> reference(VelmoraNew<CVelmoraCanvas>());
        reference->InitDIB(expect.get());
        reference->BlitImagePart(SPoint{2 + dx, 2 + dy}, SRect{2, 2, 10, 7}, temp.get(), 0);
        for (int y = 0; y < 9; ++y)
          for (int x = 0; x < 12; ++x)
            ASSERT_EQ(bitmap->ScanLine(y)[x], expect->ScanLine(y)[x])
                << "offset " << dx << "," << dy << " orientation " << orientation << " at " << x << "," << y;
      }
}

TEST_F(Canvas, Scaling) {
  // 2 x 2 to 3 x 3: the corners keep the pixels, the centre is their average.
  VVelmoraDIB img(VelmoraCreate);
  img->Init(2, 2, 1, nullptr, 0);
  const uint32_t px[4] = {0xFF000000, 0xFF0000FC, 0xFF00FC00, 0xFFFC0000};
  for (int i = 0; i < 4; ++i) img->ScanLine(i / 2)[i % 2] = C(px[i]);
  Make(3, 3);
  ASSERT_EQ(canvas->ScaleImage(SRect{0, 0, 3, 3}, img.get(), 0, nullptr), 0);
  const auto near = [](uint32_t got, uint32_t want) {
    for (int k = 0; k < 4; ++k)
      if (std::abs(int((got >> (8 * k)) & 0xFF) - int((want >> (8 * k)) & 0xFF)) > 1) return false;
    return true;
  };
  EXPECT_TRUE(near(At(0, 0), px[0]));
  EXPECT_TRUE(near(At(2, 0), px[1]));
  EXPECT_TRUE(near(At(0, 2), px[2]));
  EXPECT_TRUE(near(At(2, 2), px[3]));
  EXPECT_TRUE(near(At(1, 1), 0xFF3F3F3F)) << std::hex << At(1, 1);

  // Same size: exactly the blit, for both scalers and with alpha.
  VVelmoraDIB pic = Image(7, 5);
  for (int alpha : {0, 1}) {
    Make(12, 9, 0xFF102030);
    canvas->ScaleImage(SRect{3, 2, 10, 7}, pic.get(), alpha, nullptr);
    Var<CVelmoraCanvas> other(VelmoraNew<CVelmoraCanvas>());
    other->Init(12, 9, 1, nullptr, 0);
    other->FillColor(other->GetRect(), C(0xFF102030));
    if (alpha) other->BlitAlphaImage(SPoint{3, 2}, pic.get()); else other->BlitImage(SPoint{3, 2}, pic.get());
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 12; ++x) ASSERT_EQ(At(x, y), U(other->ScanLine(y)[x])) << x << "," << y;
    Make(12, 9, 0xFF102030);
    canvas->ScaleImageFast(SRect{3, 2, 10, 7}, pic.get(), alpha);
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 12; ++x) ASSERT_EQ(At(x, y), U(other->ScanLine(y)[x])) << x << "," << y;
  }
  // Halving 5 x 5 writes 2 x 2.
  Make(6, 6, 0x11111111);
  VVelmoraDIB five = Image(5, 5);
  ASSERT_EQ(canvas->DownScale(SPoint{1, 1}, five.get()), 0);
  int written = 0;
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) written += At(x, y) != 0x11111111u;
  EXPECT_EQ(written, 4);
}

TEST_F(Canvas, Rotations) {
  VVelmoraDIB img = Image(5, 3);
  const auto snapshot = [&](int w, int h) {
    std::vector<uint32_t> v;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) v.push_back(At(x, y));
    return v;
  };
  Make(3, 5);
  canvas->RotateImage(SPoint{0, 0}, img.get(), nullptr, 1);
  EXPECT_EQ(At(0, 0), Pattern(0, 2)) << "a quarter clockwise: the bottom-left comes to the top-left";
  EXPECT_EQ(At(2, 0), Pattern(0, 0));
  EXPECT_EQ(At(0, 4), Pattern(4, 2));
  Var<CVelmoraCanvas> back(VelmoraNew<CVelmoraCanvas>());
  back->Init(5, 3, 1, nullptr, 0);
  back->RotateImage(SPoint{0, 0}, canvas.get(), nullptr, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) ASSERT_EQ(U(back->ScanLine(y)[x]), Pattern(x, y)) << "1 then 3 restores";
  Make(5, 3);
  canvas->RotateImage(SPoint{0, 0}, img.get(), nullptr, 4);
  const auto four = snapshot(5, 3);
  canvas->RotateImage(SPoint{0, 0}, img.get(), nullptr, 0);
  EXPECT_EQ(snapshot(5, 3), four);
  canvas->RotateImage(SPoint{0, 0}, img.get(), nullptr, 2);
  EXPECT_EQ(At(0, 0), Pattern(4, 2));
  // Free rotation by 0 at scale 1 reproduces the picture around the centre.
  for (int smooth : {0, 1}) {
    Make(9, 7);
    canvas->RotateAngleImage(SPoint{4, 3}, img.get(), fixpoint<16>(0), fixpoint<16>(65536), fixpoint<16>(65536), 0, smooth);
    for (int y = 0; y < 3 - smooth; ++y)
      for (int x = 0; x < 5 - smooth; ++x) ASSERT_EQ(At(x + 2, y + 2), Pattern(x, y)) << x << "," << y << " smooth " << smooth;
  }
}

TEST_F(Canvas, OSDBlitsAndTiling) {
  VVelmoraDIB img = Image(4, 3);
  Make(8, 8, 0xFFFFFFFF);
  ASSERT_EQ(canvas->BlitImagePartOSD(SPoint{1, 1}, SRect{0, 0, 4, 3}, img.get(), 0, 0), 0);
  EXPECT_EQ(At(1, 1), 0u) << "level 0 clears";
  EXPECT_EQ(At(4, 3), 0u);
  EXPECT_EQ(At(5, 1), 0xFFFFFFFFu);
  ASSERT_EQ(canvas->BlitImagePartOSD(SPoint{1, 1}, SRect{0, 0, 4, 3}, img.get(), 2, 255), 0);
  EXPECT_EQ(At(1, 1), 0u) << "turn 2 draws nothing";
  canvas->BlitImagePartOSD(SPoint{1, 1}, SRect{0, 0, 4, 3}, img.get(), 0, 128);
  EXPECT_EQ(At(2, 1), (Pattern(1, 0) & 0x00FFFFFF) | 0x7F000000u) << "alpha scaled, colour kept";
  Make(8, 8, 0);
  canvas->BlitImagePartOSD(SPoint{0, 0}, SRect{0, 0, 4, 3}, img.get(), 1, 255);
  EXPECT_EQ(At(2, 0), Pattern(0, 0)) << "source row 0 becomes the rightmost column";
  EXPECT_EQ(At(0, 3), Pattern(3, 2));

  // Tiles aligned to the bottom-right: the last tile ends at the corner, the first ones are cut.
  Make(12, 12, 0);
  ASSERT_EQ(canvas->DrawImageTexture(SRect{1, 1, 11, 8}, img.get(), 0, 1, 1), 0);
  EXPECT_EQ(At(10, 7), Pattern(3, 2));
  EXPECT_EQ(At(7, 5), Pattern(0, 0));
  EXPECT_EQ(At(1, 1), Pattern(2, 2)) << "10 mod 4 = 2 columns, 7 mod 3 = 1 row of the first tile";
  EXPECT_EQ(At(0, 0), 0u);
  EXPECT_EQ(At(11, 8), 0u);
}

TEST_F(Canvas, PixelEffects) {
  Make(4, 4, 0xFF0000FF);
  canvas->FillColor(SRect{0, 0, 1, 1}, C(0xFFFF0000));
  canvas->MakeGray(SRect{0, 0, 1, 1});
  EXPECT_EQ(At(0, 0), 0xFF3F3F3Fu) << "red gives grey 63";
  canvas->FillColor(canvas->GetRect(), C(0xFF0A1E64));
  canvas->ChangeBC(SRect{0, 0, 4, 4}, -20, 256);
  EXPECT_EQ(At(1, 1), 0xFF000A50u) << "darker by 20, stopping at 0";
  canvas->FillColor(canvas->GetRect(), C(0xFF102030));
  canvas->FillColorAlpha(SRect{0, 0, 2, 2}, C(0x00FFFFFF));
  EXPECT_EQ(At(0, 0), 0xFF102030u) << "alpha 0 changes nothing";
  canvas->FillColorAlpha(SRect{0, 0, 2, 2}, C(0xFFFFFFFF));
  EXPECT_EQ(At(0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(canvas->ReplaceColor(canvas->GetRect(), C(1), C(1)), 0);
  const SRGB16Color grey{256, 256, 256, 0};
  canvas->FillColor(canvas->GetRect(), C(0x80204060));
  canvas->ChangeHue(canvas->GetRect(), grey, grey, 0, 255);
  const uint32_t l = (0x60 + 2 * 0x40 + 0x20) >> 2;
  EXPECT_EQ(At(2, 2), 0x80000000u | l << 16 | l << 8 | l);

  // IsAlphaUsed: 1 all opaque, 0 with one 128 or with both 0 and 255.
  canvas->AlphaSolid(canvas->GetRect(), 255);
  EXPECT_EQ(canvas->IsAlphaUsed(nullptr), 1);
  canvas->ScanLine(3)[0].a = 128;
  EXPECT_EQ(canvas->IsAlphaUsed(nullptr), 0);
  canvas->ScanLine(3)[0].a = 0;
  EXPECT_EQ(canvas->IsAlphaUsed(nullptr), 0);
  SRect opaque{0, 0, 4, 3};
  EXPECT_EQ(canvas->IsAlphaUsed(&opaque), 1);

  // Blur needs 2^(r + 1) pixels; outline radii above 60 act as 60.
  Make(3, 8, 0);
  canvas->ScanLine(4)[1].a = 255;
  canvas->AlphaBlur(canvas->GetRect(), 1);
  EXPECT_EQ(canvas->ScanLine(4)[0].a, 0) << "3 wide: nothing";
  Make(130, 130, 0);
  canvas->ScanLine(65)[65].a = 255;
  canvas->AlphaOutline(canvas->GetRect(), 100);
  EXPECT_EQ(canvas->ScanLine(65)[5].a, 255);
  EXPECT_EQ(canvas->ScanLine(65)[4].a, 0) << "radius 60";
  EXPECT_EQ(canvas->ScanLine(5)[125].a, 255) << "a square";
  EXPECT_EQ(canvas->AlphaMul(canvas->GetRect(), 128), 0);
  Make(8, 8, 0);
  canvas->ScanLine(4)[4].a = 255;
  canvas->AlphaBlur(canvas->GetRect(), 1);
  EXPECT_EQ(canvas->ScanLine(4)[3].a, 64) << "across: (255 + 2) >> 2";
  EXPECT_EQ(canvas->ScanLine(3)[3].a, 16) << "then down: (64 + 2) >> 2";
  EXPECT_EQ(canvas->ScanLine(4)[4].a, 255);
}

TEST_F(Canvas, ShadowsOutlinesAndMerges) {
  // A shadow 2 to the right of an opaque square on a transparent canvas.
  Make(10, 6, 0);
  canvas->FillColor(SRect{2, 1, 5, 4}, C(0xFFFFFFFF));
  ASSERT_EQ(canvas->Shadow(canvas->GetRect(), 2, 0, C(0xFF112233), 255), 0);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 10; ++x) {
      const bool square = x >= 2 && x < 5 && y >= 1 && y < 4;
      const bool band = x >= 5 && x < 7 && y >= 1 && y < 4;
      const uint32_t want = square ? 0xFFFFFFFFu : band ? BaseMix32(0, 0xFF112233, 254) : 0u;
      ASSERT_EQ(At(x, y), want) << x << "," << y;
    }
  // An outline of radius 1 around a white pixel on black paints its 8 neighbours.
  Make(7, 7, 0xFF000000);
  canvas->SetPoint(3, 3, C(0xFFFFFFFF));
  ASSERT_EQ(canvas->Outline(canvas->GetRect(), 1, C(0x000000FF)), 0);
  int painted = 0;
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 7; ++x) painted += At(x, y) == 0xFF0000FFu;
  EXPECT_EQ(painted, 8);
  EXPECT_EQ(At(3, 3), 0xFFFFFFFFu);
  EXPECT_EQ(At(2, 2), 0xFF0000FFu);

  // The shadow mask: width rounded to 8 bytes, four canvas pixels a mask pixel; 255 keeps.
  Make(10, 5, 0);
  canvas->FillColor(SRect{3, 1, 5, 3}, C(0xFFFFFFFF));
  EXPECT_FALSE(canvas->CreateShadow(0, 0, 0, SRect{}));
  VVelmoraDIB mask = canvas->CreateShadow(1, 1, 1, SRect{});
  ASSERT_TRUE(mask);
  EXPECT_EQ(mask->GetWidth(), 4);
  EXPECT_EQ(mask->GetHeight(), 8);
  const uint8_t* m1 = reinterpret_cast<const uint8_t*>(mask->ScanLine(1));
  EXPECT_EQ(m1[3], 255) << "the object itself";
  EXPECT_GT(reinterpret_cast<const uint8_t*>(mask->ScanLine(3))[5], 0) << "blurred, moved right and down";
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(mask->ScanLine(7))[0], 0);
  canvas->FillColor(canvas->GetRect(), C(0xFF00FF00));
  EXPECT_EQ(canvas->PutShadow(mask.get(), canvas->GetRect()), 0);
  EXPECT_EQ(At(3, 1), 0xFF00FF00u) << "mask 255 leaves the pixel";
  EXPECT_EQ(At(0, 4), 0u) << "mask 0: transparent black";

  // Plain merge: level clamps to 0 .. 256.
  VVelmoraDIB a = Image(3, 3), b(VelmoraCreate);
  b->Init(3, 3, 1, nullptr, 0);
  for (int level : {-5, 0, 255, 300}) {
    Make(4, 4, 0);
    canvas->MergeAlphaPlain(SPoint{1, 1}, a.get(), b.get(), level);
    EXPECT_EQ(At(1, 1), level <= 0 ? Pattern(0, 0) : 0u) << level;
  }
  // Merge with a back image and a copy.
  VVelmoraDIB back = Image(4, 4), copy(VelmoraCreate), src(VelmoraCreate);
  copy->Init(4, 4, 1, nullptr, 0);
  src->Init(2, 2, 1, nullptr, 0);
  for (int i = 0; i < 4; ++i) src->ScanLine(i / 2)[i % 2] = C(0x80FFFFFF);
  Make(6, 6, 0);
  canvas->MergeAlpha(SRect{1, 1, 5, 5}, back.get(), SRect{0, 0, 4, 4}, SPoint{0, 0}, src.get(), SRect{0, 0, 2, 2},
                     SPoint{0, 0}, copy.get(), SRect{0, 0, 4, 4}, SPoint{1, 1});
  EXPECT_EQ(At(1, 1), BaseMix32(Pattern(0, 0), 0x80FFFFFF, 0x80));
  EXPECT_EQ(At(3, 3), 0u) << "cut to the source's 2 x 2";
  EXPECT_EQ(U(copy->ScanLine(1)[1]), 0x80FFFFFFu);
}

// The shadow mask byte by byte against a plain reference: the alpha grid padded to
// multiples of 8 (255 in the excluded rectangle), box sums of 2^(r+1) values taken
// directly along rows then columns and shifted by r + 1, moved right and down, then added
// to the unblurred grid with a ceiling of 255.
TEST_F(Canvas, CreateShadowMatchesAPlainBoxBlur) {
  struct Case {
    int w, h, radius, right, down;
    SRect exclude;
  };
  const Case cases[] = {
      {8, 8, 1, 0, 0, {}},           {13, 9, 1, 2, 1, {}},          {13, 9, 2, -3, 4, {}},
      {16, 5, 3, 5, 0, {2, 1, 6, 3}}, {7, 15, 2, 1, 1, {5, 10, 12, 20}}, {9, 9, 25, 0, 0, {}},
  };
  std::mt19937 rng(5);
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.w << "x" << k.h << " r" << k.radius << " +" << k.right << "+" << k.down);
    Make(k.w, k.h);
    for (int y = 0; y < k.h; ++y)
      for (int x = 0; x < k.w; ++x) canvas->ScanLine(y)[x] = C(rng() % 4 == 0 ? 0 : rng());
    const int W = (k.w + 7) / 8 * 8, H = (k.h + 7) / 8 * 8, r = std::min(k.radius, 20), n = 1 << r;
    std::vector<int> grid(size_t(W) * H), pass(grid.size()), blur(grid.size());
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const bool ex = x >= k.exclude.left && x < k.exclude.right && y >= k.exclude.top && y < k.exclude.bottom;
        grid[size_t(y) * W + x] = ex ? 255 : (x < k.w && y < k.h ? int(canvas->ScanLine(y)[x].a) : 0);
      }
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        int64_t sum = 0;
        for (int i = std::max(0, x - n + 1); i <= std::min(W - 1, x + n); ++i)
          if (i >= 0 && i < W) sum += grid[size_t(y) * W + i];
        pass[size_t(y) * W + x] = int(sum >> (r + 1));
      }
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        int64_t sum = 0;
        for (int i = std::max(0, y - n + 1); i <= std::min(H - 1, y + n); ++i)
          if (i >= 0 && i < H) sum += pass[size_t(i) * W + x];
        blur[size_t(y) * W + x] = int(sum >> (r + 1));
      }
    VVelmoraDIB mask = canvas->CreateShadow(k.radius, k.right, k.down, k.exclude);
    ASSERT_TRUE(mask);
    ASSERT_EQ(mask->GetWidth(), W / 4);
    ASSERT_EQ(mask->GetHeight(), H);
    const int sx = std::max(k.right, 0), sy = std::max(k.down, 0);
    int wrong = 0;
    for (int y = 0; y < H; ++y) {
      const uint8_t* row = reinterpret_cast<const uint8_t*>(mask->ScanLine(y));
      for (int x = 0; x < W; ++x) {
        const int moved = (x >= sx && y >= sy) ? blur[size_t(y - sy) * W + (x - sx)] : 0;
        const int want = std::min(255, moved + grid[size_t(y) * W + x]);
        if (row[x] != want && wrong++ < 5) ADD_FAILURE() << "(" << x << ", " << y << ") " << int(row[x]) << " vs " << want;
      }
    }
  }
  // By hand: one opaque pixel at (3, 3), radius 1 (boxes of 4): 255 >> 2 = 63 over columns
  // 1..4, then 63 >> 2 = 15 over rows 1..4; moved by (2, 1) it covers columns 3..6, rows 2..5.
  Make(8, 8);
  canvas->ScanLine(3)[3] = C(0xFF000000);
  VVelmoraDIB mask = canvas->CreateShadow(1, 2, 1, SRect{});
  ASSERT_TRUE(mask);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const int want = (x == 3 && y == 3) ? 255 : (x >= 3 && x <= 6 && y >= 2 && y <= 5 ? 15 : 0);
      EXPECT_EQ(reinterpret_cast<const uint8_t*>(mask->ScanLine(y))[x], want) << x << ", " << y;
    }
}

TEST_F(Canvas, DrawSun) {
  Make(16, 8, 0xFF123456);
  VVelmoraDIB dot(VelmoraCreate);
  dot->Init(16, 1, 1, nullptr, 0);
  dot->ScanLine(0)[8] = C(0xFF000000);
  ASSERT_EQ(canvas->DrawSun(SPoint{99, 4}, dot.get(), C(0), 1), 0);
  // Row 4 holds the alpha 255 at column 8: h = 255 >> 1 = 127 for columns 6 .. 9 (their
  // windows [x - 1, x + 2] reach it), then v = 127 >> 1 = 63 for rows 2 .. 5.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) {
      const bool glow = x >= 6 && x <= 9 && y >= 2 && y <= 5;
      ASSERT_EQ(At(x, y), glow ? 0x3FFFFFFFu : 0x00FFFFFFu) << x << "," << y << ": the whole crop is rewritten";
    }
  EXPECT_EQ(canvas->DrawSun(SPoint{}, nullptr, C(0), 1), -1);
}

TEST_F(Canvas, Lines) {
  const uint32_t ink = 0xFFFFFFFF;
  const auto pixels = [&]() {
    std::set<std::pair<int, int>> s;
    for (int y = 0; y < canvas->GetHeight(); ++y)
      for (int x = 0; x < canvas->GetWidth(); ++x)
        if (At(x, y) == ink) s.insert({x, y});
    return s;
  };
  const std::set<std::pair<int, int>> six = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}};
  for (bool reversed : {false, true}) {
    Make(8, 4);
    reversed ? canvas->Line(5, 2, 0, 0, C(ink)) : canvas->Line(0, 0, 5, 2, C(ink));
    EXPECT_EQ(pixels(), six) << reversed;
  }
  for (int orientation : {1, -1}) {
    canvas->Init(8, 8, orientation, nullptr, 0);
    canvas->FillColor(canvas->GetRect(), C(0));
    canvas->Line(SPoint{3, 3}, SPoint{4, 4}, C(ink));
    EXPECT_EQ(pixels(), (std::set<std::pair<int, int>>{{3, 3}, {4, 4}}));
  }
  // Clipped: drawn only inside, its ends on the crop border.
  Make(20, 20);
  canvas->SetCropRect(SRect{5, 5, 15, 15});
  canvas->Line(SPoint{0, 10}, SPoint{19, 10}, C(ink));
  const auto s = pixels();
  ASSERT_EQ(s.size(), 10u);
  EXPECT_EQ(s.begin()->first, 5);
  EXPECT_EQ(s.rbegin()->first, 14);
  canvas->FillColor(canvas->GetRect(), C(0));
  canvas->Line(SPoint{0, 0}, SPoint{19, 19}, C(ink));
  const auto d = pixels();
  ASSERT_FALSE(d.empty());
  EXPECT_EQ(*d.begin(), (std::pair<int, int>{5, 5}));
  EXPECT_EQ(*d.rbegin(), (std::pair<int, int>{14, 14}));
  canvas->FillColor(canvas->GetRect(), C(0));
  canvas->Line(SPoint{-50, 3}, SPoint{30, 2}, C(ink));
  EXPECT_TRUE(pixels().empty()) << "entirely outside";

  // The floating horizon: a second segment below the first is hidden, dashed 4 on 4 off.
  Make(40, 30);
  velmora::CLiteArray<int> horizon(40);
  for (int i = 0; i < 40; ++i) horizon[i] = 30;
  canvas->LineBBuffer(SPoint{0, 10}, SPoint{39, 10}, C(ink), horizon, C(0xFF0000FF));
  for (int x = 0; x < 40; ++x) ASSERT_EQ(At(x, 10), ink);
  canvas->LineBBuffer(SPoint{0, 20}, SPoint{39, 20}, C(ink), horizon, C(0xFF0000FF));
  int on = 0;
  for (int x = 0; x < 40; ++x) {
    const int k = 40 - x;  // the walk starts at the first end with the larger y: x = 0
    EXPECT_EQ(At(x, 20), ((k / 4) & 1) == 0 ? 0xFF0000FFu : 0u) << x;
    on += At(x, 20) != 0;
  }
  EXPECT_EQ(on, 20);
  Make(40, 30);
  for (int i = 0; i < 40; ++i) horizon[i] = 5;
  canvas->LineBBuffer(SPoint{0, 20}, SPoint{39, 20}, C(ink), horizon, C(0x000000FF));
  EXPECT_TRUE(pixels().empty()) << "hidden alpha 0: nothing";
}

TEST_F(Canvas, TexturesAndPlanes) {
  VVelmoraDIB tex = Image(8, 6);
  Make(20, 20);
  ASSERT_EQ(canvas->VectorDrawRect(SPoint{4, 5}, SPoint{10, 5}, SPoint{4, 9}, SPoint{10, 9}, tex.get(),
                                   SRect{1, 1, 7, 5}),
            0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) ASSERT_EQ(At(4 + x, 5 + y), Pattern(1 + x, 1 + y)) << x << "," << y;
  // A plane with equal edge heights spreads the columns evenly.
  Make(20, 20);
  ASSERT_EQ(canvas->Draw3DPlaneV(SPoint{2, 2}, 6, SPoint{10, 2}, 6, tex.get(), SRect{0, 0, 8, 6}), 0);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(At(2 + i, 2), Pattern(i, 0)) << i;
  EXPECT_EQ(At(2, 7), Pattern(0, 5));
  // Degenerate planes draw nothing.
  Make(20, 20);
  canvas->Draw3DPlaneV(SPoint{2, 2}, 0, SPoint{10, 2}, 6, tex.get(), SRect{0, 0, 8, 6});
  canvas->Draw3DPlaneV(SPoint{2, 2}, 6, SPoint{2, 2}, 6, tex.get(), SRect{0, 0, 8, 6});
  canvas->Draw3DPlaneH(SPoint{2, 9}, 6, SPoint{2, 2}, 6, tex.get(), SRect{0, 0, 8, 6});
  canvas->Draw3DPlaneV(SPoint{2, 2}, 6, SPoint{10, 2}, 6, nullptr, SRect{0, 0, 8, 6});
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(At(x, y), 0u);
  canvas->Draw3DPlaneH(SPoint{2, 2}, 8, SPoint{2, 8}, 8, tex.get(), SRect{0, 0, 8, 6});
  for (int i = 0; i < 6; ++i) EXPECT_EQ(At(2, 2 + i), Pattern(0, i)) << i;
}

TEST_F(Canvas, TexturedTrianglesFollowTheAffineMap) {
  // Triangles at odd angles, both windings, one partly outside the canvas, one thin:
  // every pixel drawn lies in the triangle and every pixel well inside its edges is
  // drawn, and each takes the texel the whole triangle's affine map gives it. The walk
  // splits the triangle at a point rounded toward zero, so edges may lie up to two
  // pixels out and the texel may be off by what a pixel and a half moves the map.
  struct Row {
    SPoint p[3], t[3];
  } rows[] = {
      {{{5, 3}, {36, 12}, {14, 33}}, {{0, 0}, {31, 0}, {0, 31}}},
      {{{14, 33}, {36, 12}, {5, 3}}, {{0, 31}, {31, 0}, {0, 0}}},
      {{{30, 2}, {38, 37}, {2, 20}}, {{31, 31}, {0, 31}, {16, 0}}},
      {{{-10, 5}, {25, -8}, {20, 30}}, {{0, 0}, {31, 5}, {10, 31}}},
      {{{3, 30}, {37, 26}, {20, 29}}, {{0, 0}, {31, 0}, {15, 31}}},  // thin
  };
  VVelmoraDIB tex = Image(32, 32);
  for (const Row& r : rows) {
    SCOPED_TRACE(::testing::Message() << r.p[0].x << "," << r.p[0].y << " " << r.p[1].x << "," << r.p[1].y << " "
                                      << r.p[2].x << "," << r.p[2].y);
    Make(40, 40);
    ASSERT_EQ(canvas->DrawPolygon(r.p[0], r.p[1], r.p[2], r.t[0], r.t[1], r.t[2], tex.get()), 0);
    // Barycentric weights of a point, and its signed distance to the nearest edge.
    const double x1 = r.p[1].x - r.p[0].x, y1 = r.p[1].y - r.p[0].y, x2 = r.p[2].x - r.p[0].x,
                 y2 = r.p[2].y - r.p[0].y, det = x1 * y2 - x2 * y1;
    auto inside = [&](double x, double y, double margin) {
      const double dx = x - r.p[0].x, dy = y - r.p[0].y;
      const double b1 = (dx * y2 - x2 * dy) / det, b2 = (x1 * dy - dx * y1) / det, b0 = 1 - b1 - b2;
      const SPoint* q = r.p;
      const double len[3] = {std::hypot(q[2].x - q[1].x, q[2].y - q[1].y), std::hypot(q[2].x - q[0].x, q[2].y - q[0].y),
                             std::hypot(q[1].x - q[0].x, q[1].y - q[0].y)};
      // Weight times twice the area over the opposite edge's length is the distance to it.
      const double area2 = std::abs(det);
      return b0 * area2 / len[0] >= margin && b1 * area2 / len[1] >= margin && b2 * area2 / len[2] >= margin;
    };
    // How far one pixel moves the texture position, along u and along v.
    const double dudx = ((r.t[1].x - r.t[0].x) * y2 - (r.t[2].x - r.t[0].x) * y1) / det,
                 dudy = ((r.t[2].x - r.t[0].x) * x1 - (r.t[1].x - r.t[0].x) * x2) / det,
                 dvdx = ((r.t[1].y - r.t[0].y) * y2 - (r.t[2].y - r.t[0].y) * y1) / det,
                 dvdy = ((r.t[2].y - r.t[0].y) * x1 - (r.t[1].y - r.t[0].y) * x2) / det;
    const double uSlack = 1 + 1.5 * (std::abs(dudx) + std::abs(dudy)),
                 vSlack = 1 + 1.5 * (std::abs(dvdx) + std::abs(dvdy));
    int drawn = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x) {
        const uint32_t got = At(x, y);
        if (got == 0) {
          EXPECT_FALSE(inside(x, y, 1.0)) << "missing " << x << "," << y;
          continue;
        }
        ++drawn;
        EXPECT_TRUE(inside(x, y, -2.0)) << "outside " << x << "," << y;
        const double dx = x - r.p[0].x, dy = y - r.p[0].y;
        const double b1 = (dx * y2 - x2 * dy) / det, b2 = (x1 * dy - dx * y1) / det;
        const double u = r.t[0].x + b1 * (r.t[1].x - r.t[0].x) + b2 * (r.t[2].x - r.t[0].x);
        const double v = r.t[0].y + b1 * (r.t[1].y - r.t[0].y) + b2 * (r.t[2].y - r.t[0].y);
        const int tx = int((got >> 8) & 0xFF), ty = int(got & 0xFF);
        ASSERT_EQ(got, Pattern(tx, ty)) << "a texel of the texture";
        EXPECT_LE(std::abs(tx - std::clamp(std::floor(u), 0.0, 31.0)), uSlack) << x << "," << y << " u " << u;
        EXPECT_LE(std::abs(ty - std::clamp(std::floor(v), 0.0, 31.0)), vSlack) << x << "," << y << " v " << v;
      }
    EXPECT_GT(drawn, 10);
  }
}

TEST_F(Canvas, Gradients) {
  Make(10, 6);
  ASSERT_EQ(canvas->DrawGradient(SRect{1, 1, 9, 5}, C(0xFF336699), C(0xFF336699), C(0xFF336699), C(0xFF336699),
                                 nullptr, 0, false, false),
            0);
  EXPECT_EQ(At(1, 1), 0xFF336699u);
  EXPECT_EQ(At(8, 4), 0xFF336699u);
  EXPECT_EQ(At(0, 0), 0u);
  // Top equal to bottom: every row the same.
  Make(10, 6);
  canvas->DrawGradient(SRect{0, 0, 10, 6}, C(0xFF000000), C(0xFFFFFFFF), C(0xFF000000), C(0xFFFFFFFF), nullptr, 0,
                       false, false);
  for (int y = 1; y < 6; ++y)
    for (int x = 0; x < 10; ++x) ASSERT_EQ(At(x, y), At(x, 0));
  EXPECT_LT(At(0, 0) & 0xFF, At(9, 0) & 0xFF);
  // Radius a: the top row is inset by a on each side.
  Make(20, 12);
  canvas->DrawGradient(SRect{0, 0, 20, 12}, C(0xFFFF0000), C(0xFFFF0000), C(0xFF00FF00), C(0xFF00FF00), nullptr, 4,
                       false, false);
  EXPECT_EQ(At(3, 0), 0u);
  EXPECT_NE(At(4, 0), 0u);
  EXPECT_NE(At(15, 0), 0u);
  EXPECT_EQ(At(16, 0), 0u);
  EXPECT_NE(At(0, 6), 0u) << "middle rows are not inset";
  // The last row's inset is a - sqrt(a^2 - (a - 1)^2) = 2 (d counts from r.bottom - a).
  EXPECT_EQ(At(1, 11), 0u);
  EXPECT_NE(At(2, 11), 0u);
}

TEST_F(Canvas, TextThroughTheGlyphCache) {
  Var<velmora::test::FakeDDB> ddb(VelmoraNew<velmora::test::FakeDDB>());
  Var<CVelmoraDDBServer> cache(VelmoraNew<CVelmoraDDBServer>(ddb.get(), VelmoraNew<CVelmoraLineUtils>(false)));
  Var<velmora::test::FakeFont> font(VelmoraNew<velmora::test::FakeFont>());
  font->size = 8;
  VUString text, empty;
  text.Construct(u"ab");
  empty.Construct(u"");
  // A canvas over the fake platform text, through its own glyph cache.
  Var<CVelmoraCanvas> tc(VelmoraNew<CVelmoraCanvas>(cache.get()));
  ASSERT_EQ(tc->Init(20, 10, 1, nullptr, 0), 0);
  tc->FillColor(tc->GetRect(), C(0xFF000000));
  const auto at = [&](int x, int y) { return U(tc->ScanLine(y)[x]); };
  EXPECT_EQ(tc->PrintTextGround(SPoint{1, 1}, font.get(), empty.get(), C(0xFFFFFFFF), C(0xFF000000), nullptr), 0);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(at(x, y), 0xFF000000u) << "an empty string draws nothing";
  EXPECT_EQ(tc->PrintText(SPoint{}, nullptr, text.get(), C(0), nullptr), -1);
  EXPECT_EQ(tc->GetTextWidth(font.get(), nullptr), 0);
  EXPECT_EQ(tc->GetTextWidth(font.get(), text.get()), 8);
  // Clipped to the crop and the caller's clip; the ground paints the cells.
  tc->SetCropRect(SRect{2, 0, 20, 10});
  SRect clip{0, 0, 5, 10};
  ASSERT_EQ(tc->PrintTextGround(SPoint{0, 0}, font.get(), text.get(), C(0xFFFFFFFF), C(0xFF0000FF), &clip), 0);
  EXPECT_EQ(at(1, 0), 0xFF000000u) << "left of the crop";
  EXPECT_EQ(at(5, 0), 0xFF000000u) << "right of the clip";
  EXPECT_EQ(at(2, 0), BaseMix32(0xFF0000FF, 0xFFFFFFFF, velmora::test::FakeGlyphCoverage(u'a', 2, 0)));
  tc.Release();
}

TEST_F(Canvas, RandomRectanglesStayInside) {
  std::mt19937 random(99);
  const auto r = [&](int lo, int hi) { return int(random() % unsigned(hi - lo + 1)) + lo; };
  VVelmoraDIB img = Image(13, 11);
  for (int orientation : {1, -1}) {
    canvas->Init(37, 29, orientation, nullptr, 0);
    for (int i = 0; i < 300; ++i) {
      const SRect a{r(-40, 40), r(-40, 40), r(-40, 80), r(-40, 80)};
      const SPoint p{r(-40, 50), r(-30, 40)};
      canvas->SetCropRect(SRect{r(-5, 20), r(-5, 15), r(10, 45), r(10, 35)});
      switch (i % 16) {
        case 0: canvas->BlitImagePart(p, a, img.get(), i & 1); break;
        case 1: canvas->ScaleImage(a, img.get(), i & 1, nullptr); break;
        case 2: canvas->ScaleImageFast(a, img.get(), i & 1); break;
        case 3: canvas->RotateImage(p, img.get(), nullptr, r(0, 7)); break;
        case 4: canvas->RotateAngleImage(p, img.get(), fixpoint<16>(r(0, 65535)), fixpoint<16>(r(1000, 200000)),
                                         fixpoint<16>(r(1000, 200000)), i & 1, (i >> 1) & 1); break;
        case 5: canvas->BlitImagePartOSD(p, a, img.get(), r(0, 1), r(0, 255)); break;
        case 6: canvas->DrawImageTexture(a, img.get(), i & 1, r(0, 1), r(0, 1)); break;
        case 7: canvas->Line(p, SPoint{r(-60, 90), r(-60, 90)}, C(0xFFFFFFFF)); break;
        case 8: canvas->DrawGradient(a, C(1), C(2), C(3), C(4), nullptr, r(0, 20), i & 1, (i >> 1) & 1); break;
        case 9: canvas->Shadow(a, r(-5, 5), r(-5, 5), C(0xFF000000), 200); break;
        case 10: canvas->VectorDrawRect(p, SPoint{r(-60, 90), r(-60, 90)}, SPoint{r(-60, 90), r(-60, 90)},
                                        SPoint{r(-60, 90), r(-60, 90)}, img.get(), SRect{0, 0, 13, 11}); break;
        case 11: canvas->Draw3DPlaneV(p, r(1, 40), SPoint{r(-60, 90), r(-60, 90)}, r(1, 40), img.get(), a); break;
        case 12: canvas->Draw3DPlaneH(p, r(1, 40), SPoint{r(-60, 90), r(-60, 90)}, r(1, 40), img.get(), a); break;
        case 13: canvas->DownScale(p, img.get()); break;
        case 14: canvas->MergeAlpha(a, img.get(), a, p, img.get(), a, p, nullptr, a, p); break;
        case 15: canvas->Outline(a, r(-2, 5), C(0xFF00FF00)); canvas->AlphaBlur(a, r(0, 3)); break;
      }
    }
  }
}

}  // namespace
