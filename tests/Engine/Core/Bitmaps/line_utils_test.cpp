// The pixel-row primitives: the blend helpers they build on, every primitive's rule and
// edge cases with and without composition blending, and a differential check of the
// resize, gradient, blur, outline and tint rows against an independent numpy reference.
#include <gtest/gtest.h>

#include <random>

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Common/VelmoraFixpoint.h"
#include "Engine/Common/VelmoraGeometry.h"
#include "Engine/Common/VelmoraNumeric.h"
#include "Engine/Common/VelmoraPixels.h"
#include "Engine/Core/Bitmaps/VelmoraCanvas.h"
#include "Engine/Core/Bitmaps/VelmoraDIB.h"
#include "Engine/Core/Bitmaps/VelmoraLineUtils.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/FakeDDB.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/SimAccelerator.h"
#include "tests/support/TestData.h"
#include "tests/support/TestRegistry.h"

namespace {

using velmora::test::FakeDDB;
using velmora::test::ServicesTest;

// Pixel words read as 0xAARRGGBB: alpha is the top byte and blue the lowest. C and U only
// reinterpret the bits, so expected values can be written and compared as whole words.
SRGBColor C(uint32_t v) { return std::bit_cast<SRGBColor>(v); }
uint32_t U(SRGBColor c) { return std::bit_cast<uint32_t>(c); }

// The helpers the primitives are made of, at the values the drawing code relies on.
TEST(PixelHelpers, Table) {
  EXPECT_EQ(BaseMix32(0x00000000, 0xFFFFFFFF, 128), 0x7F7F7F7Fu) << "weight 128 drops the fraction";
  EXPECT_EQ(BaseMix32(0x11223344, 0x55667788, 0), 0x11223344u);
  // Weight 255 must give the source exactly. A plain 255/256 mix would stop just short of it, and
  // opaque pixels would never fully cover.
  EXPECT_EQ(BaseMix32(0x11223344, 0x55667788, 255), 0x55667788u);
  EXPECT_EQ(BaseMul32(0x80FF4020, 128), 0x407F2010u);
  EXPECT_EQ(BasePrint32(0x00000000, 0x80102030), 0x80102030u) << "transparent destination takes the source";
  EXPECT_EQ(BaseSqrt(64 * 256), 128);
  // The factor is in 1/256 units, so 128 is one half. Left and top turn 0.5 and -0.5 into 1 and
  // -1, while right and bottom turn them into 0.
  EXPECT_EQ(BaseMulRect(SRect{1, -1, 1, -1}, fixpoint<8>(128)), (SRect{1, -1, 0, 0}))
      << "left and top round half away from zero, right and bottom truncate";
  // The factor 192 is 0.75: 2.25 and 3.75 round to 2 and 4, 5.25 and 6.75 truncate to 5 and 6.
  EXPECT_EQ(BaseMulRect(SRect{3, 5, 7, 9}, fixpoint<8>(192)), (SRect{2, 4, 5, 6}));
  // Scales snap to a power of two in 1/256 units, switching at the midpoint: 191 goes down to 128
  // and 192 up to 256, 47 down to 32 and 48 up to 64. Zero and negative scales give 0, and nothing
  // goes above 256, so 400 is capped.
  const struct {
    int scale, want;
  } arrange[] = {{0, 0}, {-5, 0}, {1, 1}, {100, 128}, {191, 128}, {192, 256}, {400, 256}, {48, 64}, {47, 32}};
  for (const auto& a : arrange) EXPECT_EQ(BaseArrange2Round(fixpoint<8>(a.scale)).raw, a.want) << a.scale;
  EXPECT_EQ((SSize{1920, 1080}.Normalize(0)), (SSize{16, 9}));
  // These numbers share no factor, so the limit forces an approximation. In the same way 16:9 with
  // limit 10 becomes 2:1, the ratio that 8:4 reduces to.
  EXPECT_EQ((SSize{2049, 1025}.Normalize(1024)), (SSize{2, 1}));
  EXPECT_EQ((SSize{16, 9}.Normalize(10)), (SSize{2, 1}));
}

// Holds one instance for each blend rule, plain with composition off and composed with it on, so a
// test can run the same pixels through both.
class LineUtils : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    plain = VelmoraNew<CVelmoraLineUtils>(false);
    composed = VelmoraNew<CVelmoraLineUtils>(true);
  }
  void TearDown() override {
    plain.Release();
    composed.Release();
    ServicesTest::TearDown();
  }
  Var<CVelmoraLineUtils> plain, composed;
};

// The shared module looks once, when the services start, for the OSD accelerator: with
// one it uses the composition blend, without one the plain blend, and the canvas's alpha
// blit follows it.
TEST(SharedLineUtils, BlendByWhetherAnAcceleratorIsThere) {
  for (const bool accelerator : {false, true}) {
    SCOPED_TRACE(accelerator ? "with an accelerator" : "without an accelerator");
    // The accelerator is looked up when the services start, so each pass needs a start and stop of
    // its own; changing the registry later in one run would not switch the blend.
    velmora::test::RegistryServices run;
    run.Start([accelerator](velmora::test::TestRegistry& rows) {
      if (accelerator) velmora::test::SimAccelerator::Register(rows);
    });
    {
      // All handles live in this inner block and are released at its end, before run.Stop() takes
      // the services down.
      VVelmoraLineUtils a(VelmoraCreate), b(VelmoraCreate);
      ASSERT_TRUE(a);
      EXPECT_EQ(a.get(), b.get()) << "one shared instance";
      auto* module = VelmoraFromObject<IVelmoraModuleHeaping>(
          VelmoraToObject(a.get())->QueryInterfaceID(GID_IVelmoraModuleHeaping));
      ASSERT_NE(module, nullptr);
      EXPECT_STREQ(module->GetModuleName(), "VelmoraLineUtils");
      EXPECT_EQ(module->GetModuleHeaping(), 1);
      EXPECT_EQ(static_cast<CVelmoraLineUtils*>(a.get())->IsComposition(), accelerator);

      Var<CVelmoraCanvas> canvas = VelmoraNew<CVelmoraCanvas>();
      ASSERT_EQ(canvas->Init(2, 1, 1, nullptr, 0), 0);
      canvas->FillColor(canvas->GetRect(), C(0xFF000000));
      VVelmoraDIB half(VelmoraCreate);
      ASSERT_EQ(half->Init(1, 1, 1, nullptr, 0), 0);
      half->ScanLine(0)[0] = C(0x80FFFFFF);
      canvas->BlitAlphaImage(SPoint{1, 0}, half.get());
      // The plain rule mixes alpha like a colour, so the canvas alpha drops from 0xFF to about
      // 0xBF. The canvas is expected to show whichever rule the shared module picked.
      const uint32_t want =
          accelerator ? BasePrint32(0xFF000000, 0x80FFFFFF) : BaseMix32(0xFF000000, 0x80FFFFFF, 0x80);
      EXPECT_EQ(U(canvas->ScanLine(0)[1]), want);
      EXPECT_EQ(U(canvas->ScanLine(0)[0]), 0xFF000000u) << "outside the blit";
    }
    run.Stop();
  }
}

TEST_F(LineUtils, CopiesAndFills) {
  // The four alphas cover the cases that matter: half, opaque, zero and nearly zero.
  std::vector<SRGBColor> src = {C(0x80102030), C(0xFF405060), C(0x00708090), C(0x01020304)};
  std::vector<SRGBColor> dst(4), dst2(4);
  plain->FillLine32(dst.data(), C(0x12345678), 4);
  EXPECT_EQ(U(dst[3]), 0x12345678u);
  // Only two pixels are filled, each mixed with the weight of the colour's own alpha, 0x80.
  plain->FillLine32Alpha(dst.data(), C(0x80FFFFFF), 2);
  EXPECT_EQ(U(dst[0]), BaseMix32(0x12345678, 0x80FFFFFF, 0x80));
  plain->DoubleCopyLine32(dst.data(), dst2.data(), src.data(), 4);
  EXPECT_EQ(dst, src);
  EXPECT_EQ(dst2, src);
  std::vector<SRGBColor> column(4 * 3);
  // The pitch of 3 counts destination pixels, so source pixel i lands at index 3 * i, as in one
  // column of a bitmap three pixels wide.
  plain->CopyLine32Pitch(column.data(), src.data(), 4, 3);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(column[3 * i], src[i]);
  plain->CopyLine32AlphaSimple(dst.data(), src.data(), 4, 128);
  EXPECT_EQ(U(dst[0]), 0x40102030u) << "alpha (128 * 0x80) >> 8, colours copied";
  EXPECT_EQ(U(dst[1]), 0x7F405060u);
  // Alpha becomes 255 whatever it was; even the pixel with alpha 0 keeps its colour bytes and
  // turns visible.
  plain->RemoveAlpha(dst.data(), src.data(), 4);
  EXPECT_EQ(U(dst[2]), 0xFF708090u);
  // Colours are multiplied by alpha and alpha is kept: at 0x80 the bytes 10, 20, 30 become 08, 10,
  // 18, and at alpha 0 the pixel becomes all zero.
  plain->PrepareAlpha(dst.data(), src.data(), 4);
  EXPECT_EQ(U(dst[0]), 0x80081018u);
  EXPECT_EQ(U(dst[2]), 0x00000000u);
  std::vector<SRGBColor> back(4, C(0xFF000000));
  // Each source pixel is mixed over the back row by its own alpha, so an opaque one simply
  // replaces it.
  plain->MergeLine32(dst.data(), src.data(), back.data(), 4);
  EXPECT_EQ(U(dst[0]), BaseMix32(0xFF000000, 0x80102030, 0x80));
  EXPECT_EQ(U(dst[1]), 0xFF405060u);
  std::vector<SRGBColor> copy(4);
  plain->DoubleMergeLine32(dst2.data(), copy.data(), src.data(), back.data(), 4);
  // dst still holds the MergeLine32 result from above, so the double form must give the same merge
  // and also copy the unmerged source to its second target.
  EXPECT_EQ(dst2, dst);
  EXPECT_EQ(copy, src);
  plain->MergeAlphaPlain(dst.data(), src.data(), back.data(), 4, 55);
  // The last argument is a transparency: 255 - 55 = 200 is the weight for the whole row, and the
  // pixel's own alpha of 0x80 plays no part in it.
  EXPECT_EQ(U(dst[0]), BaseMix32(0xFF000000, 0x80102030, 200));
  std::vector<SRGBColor> a = {C(0x04080C10), C(0x00000004)}, b = {C(0x00000000), C(0x0C0C0C0C)};
  // Each output pixel is the average of a 2 x 2 block, two pixels from each row, per channel. Blue
  // is (0x10 + 4 + 0 + 0x0C) / 4 = 8 and alpha is (4 + 0 + 0 + 0x0C) / 4 = 4.
  plain->DownScale(dst.data(), a.data(), b.data(), 1);
  EXPECT_EQ(U(dst[0]), 0x04050608u);
}

TEST_F(LineUtils, AlphaCopyWithAndWithoutComposition) {
  const SRGBColor src = C(0x80324864);
  SRGBColor d = {};
  composed->CopyLine32Alpha(&d, &src, 1);
  EXPECT_EQ(d, src) << "a transparent destination takes the source unchanged, alpha included";
  d = {};
  plain->CopyLine32Alpha(&d, &src, 1);
  // Mixing onto zero with weight 0x80 halves every channel: 80, 32, 48, 64 become 40, 19, 24, 32.
  EXPECT_EQ(U(d), 0x40192432u) << "the destination alpha is mixed like a colour";
  d = C(0xFF000000);
  composed->CopyLine32Alpha(&d, &src, 1);
  // Over an opaque destination the composed copy is an ordinary mix by the source alpha; taking
  // the source as it is applies to a transparent destination.
  EXPECT_EQ(U(d), BaseMix32_(0xFF000000, 0x80324864, 0x80));
  // The nearest alpha resize mixes whatever the flag.
  SRGBColor e = {};
  composed->ResizeLine32NearestAlpha(&e, &src, 1, 65536);
  EXPECT_EQ(U(e), 0x40192432u);
}

TEST_F(LineUtils, AlphaCopyRowsMatchThePixelRule) {
  // Rows of every length up to 37 (the wide steps and their tails) with alphas weighted
  // to the special values 0 and 255, in both modes, against the one-pixel formulas.
  std::mt19937 rng(3);
  // About a fifth of the pixels get alpha 0 and a fifth alpha 255, values that evenly random words
  // would rarely hit. The generator has a fixed seed, so a failure repeats.
  auto pixel = [&rng]() {
    uint32_t v = rng();
    const uint32_t pick = v % 5;
    if (pick == 0) v &= 0x00FFFFFF;
    if (pick == 1) v |= 0xFF000000;
    return v;
  };
  for (int n = 0; n <= 37; ++n)
    for (bool composition : {false, true}) {
      // The rows are one pixel longer than the length passed. That last pixel is expected
      // unchanged, so a write one past the end shows up, and length 0 must change nothing.
      std::vector<SRGBColor> d(size_t(n) + 1), s(size_t(n) + 1);
      for (int i = 0; i <= n; ++i) {
        d[size_t(i)] = C(pixel());
        s[size_t(i)] = C(pixel());
      }
      // The copy blends in place, so the expected row has to be worked out from the destination
      // before the call.
      std::vector<SRGBColor> want = d;
      for (int i = 0; i < n; ++i)
        want[size_t(i)] = C(composition ? BasePrint32(U(d[size_t(i)]), U(s[size_t(i)]))
                                        : BasePrint32Mix(U(d[size_t(i)]), U(s[size_t(i)])));
      (composition ? composed : plain)->CopyLine32Alpha(d.data(), s.data(), n);
      EXPECT_EQ(d, want) << "length " << n << (composition ? " composed" : " plain");
    }
}

TEST_F(LineUtils, Resizes) {
  std::vector<SRGBColor> src = {C(0x00000000), C(0xFFFFFFFF), C(0x10203040)};
  std::vector<SRGBColor> dst(3);
  plain->ResizeLine32Linear(dst.data(), src.data(), 1, 12345);
  EXPECT_EQ(dst[0], src[0]) << "n = 1 copies the first pixel";
  plain->ResizeLine32Linear(dst.data(), src.data(), 3, 65536);
  EXPECT_EQ(dst, src) << "step 65536 copies";
  // Steps are source pixels per output pixel in 1/65536 units, so 32768 advances by half a pixel.
  // The second output sits at 0.5; mixing would give grey, but the last pixel is copied from
  // source pixel 0, which avoids reading beyond the position it needs.
  plain->ResizeLine32Linear(dst.data(), src.data(), 2, 32768);
  EXPECT_EQ(U(dst[0]), 0u);
  EXPECT_EQ(dst[1], src[0]) << "the last pixel is the source pixel its position names";
  // A step of 43690 is about two thirds, so the positions 0, 0.67 and 1.33 truncate to source
  // pixels 0, 0 and 1.
  plain->ResizeLine32Nearest(dst.data(), src.data(), 3, 43690);
  EXPECT_EQ(dst[1], src[0]);
  EXPECT_EQ(dst[2], src[1]);

  // Bilinear at yFraction 0 and step 65536 reproduces row A within one unit; the rows are
  // exactly as long as the output, so ASan sees any read past their last pixel.
  std::vector<SRGBColor> rowA = {C(0x80FF7F01), C(0x10203040), C(0xFFFFFFFF)};
  std::vector<SRGBColor> rowB = {C(0x00000000), C(0x00000000), C(0x00000000)};
  plain->ResizeLine32Bilinear(dst.data(), rowA.data(), rowB.data(), 3, 65536, 0);
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 4; ++k) {
      const int got = (U(dst[i]) >> (8 * k)) & 0xFF, want = (U(rowA[i]) >> (8 * k)) & 0xFF;
      // Truncation in the mix may lose one unit but must never add one, hence the two one-sided
      // checks.
      EXPECT_LE(want - got, 1) << i << "/" << k;
      EXPECT_GE(want - got, 0) << i << "/" << k;
    }
  EXPECT_EQ(dst[2], rowA[2]) << "the last pixel interpolates only vertically";
  // A vertical fraction of 0x8000 is halfway to the black, transparent row B, so the bytes 80, FF,
  // 7F, 01 become 40, 7F, 3F, 00 with fractions dropped.
  plain->ResizeLine32Bilinear(dst.data(), rowA.data(), rowB.data(), 1, 65536, 0x8000);
  EXPECT_EQ(U(dst[0]), 0x407F3F00u);

  // The alpha variants print through the flag's rule.
  std::vector<SRGBColor> clear(2), clear2(2);
  std::vector<SRGBColor> half = {C(0x80102030), C(0x80102030)};
  // The destination starts fully transparent. With composition it takes the source as it is; the
  // plain rule below halves every byte, alpha included.
  composed->ResizeLine32LinearAlpha(clear.data(), half.data(), 2, 65536);
  EXPECT_EQ(clear, half);
  plain->ResizeLine32LinearAlpha(clear2.data(), half.data(), 2, 65536);
  EXPECT_EQ(U(clear2[1]), 0x40081018u);
  std::vector<SRGBColor> c3(2);
  composed->ResizeLine32BilinearAlpha(c3.data(), half.data(), half.data(), 2, 65536, 0);
  // Only the last pixel is compared, since it is mixed just vertically and both rows are equal;
  // earlier pixels may be one unit lower.
  EXPECT_EQ(c3[1], half[1]);
}

TEST_F(LineUtils, Gradients) {
  std::vector<SRGBColor> row(10, C(0x11111111));
  // The ramp runs from 2 up to but not including 8, and the second pair, 0 and 10, is the window
  // allowed to be painted. Only pixels inside both ranges change, so 1 and 8 keep their old value.
  plain->DrawGradient(row.data(), 2, 0, 8, 10, C(0xFF000000), C(0xFF000000), 65536 / 6);
  EXPECT_EQ(U(row[1]), 0x11111111u);
  EXPECT_EQ(U(row[2]), 0xFF000000u) << "equal colours fill";
  EXPECT_EQ(U(row[7]), 0xFF000000u);
  EXPECT_EQ(U(row[8]), 0x11111111u);
  std::vector<SRGBColor> before = row;
  plain->DrawGradient(row.data(), 2, 5, 8, 5, C(0xFFFFFFFF), C(0), 65536 / 6);
  EXPECT_EQ(row, before) << "lo = hi draws nothing";

  // from at start; a clipped ramp equals the whole ramp cut.
  std::vector<SRGBColor> whole(16), cut(16);
  // The step is the share of the ramp covered by one pixel, in 1/65536 units. Division truncates
  // to 5461, and twelve steps reach only 65532.
  const int step = 65536 / 12;
  plain->DrawGradient(whole.data(), 2, 0, 14, 16, C(0xFFFFFFFF), C(0x00000000), step);
  EXPECT_EQ(U(whole[2]), 0xFEFEFEFEu) << "65536 / 12 * 12 falls just short of 65536";
  // The window now starts at 5 while the ramp still starts at 2. Colours must be counted from the
  // ramp's start, or a gradient painted in clipped pieces would show seams.
  plain->DrawGradient(cut.data(), 2, 5, 14, 9, C(0xFFFFFFFF), C(0x00000000), step);
  for (int x = 0; x < 16; ++x) EXPECT_EQ(cut[x], (x >= 5 && x < 9) ? whole[x] : SRGBColor{}) << x;
  // The alpha ramp mixes each colour by its own alpha.
  std::vector<SRGBColor> under(16, C(0xFF0000FF));
  plain->DrawGradientAlpha(under.data(), 2, 0, 14, 16, C(0xFFFFFFFF), C(0x00000000), step);
  for (int x = 2; x < 14; ++x) EXPECT_EQ(U(under[x]), BaseMix32(0xFF0000FF, U(whole[x]), int(whole[x].a))) << x;
}

TEST_F(LineUtils, AlphaRules) {
  std::vector<SRGBColor> row = {C(0x10000000), C(0x80204060), C(0xFF0000FF)};
  // The factor is in 1/256 units, so 256 means unchanged and 512 doubles: 0x10 becomes 0x20, while
  // 0x80 would become 256 and is held at 255.
  plain->AlphaMul(row.data(), 256, 3);
  EXPECT_EQ(row[1].a, 0x80) << "factor 256 keeps alpha";
  plain->AlphaMul(row.data(), 512, 3);
  EXPECT_EQ(row[0].a, 0x20);
  EXPECT_EQ(row[2].a, 255) << "doubled up to 255";
  plain->AlphaMul(row.data(), -100, 3);
  EXPECT_EQ(row[0].a, 0) << "a negative factor clamps";
  // The old alpha is ignored and the given value is stored after clamping to 0 to 255, so 300
  // gives 255 and -1 gives 0.
  plain->AlphaSolid(row.data(), 300, 3);
  EXPECT_EQ(row[1].a, 255);
  plain->AlphaSolid(row.data(), -1, 3);
  EXPECT_EQ(row[1].a, 0);
  plain->AlphaBrightness(row.data(), 10, 256, 3);
  // The brightness counts green twice: (32 + 128 + 96) >> 2 = 64. With factor 256 it is added
  // unchanged to the base 10, giving alpha 74.
  EXPECT_EQ(row[1].a, 10 + ((0x20 + 2 * 0x40 + 0x60) >> 2));
  row = {C(0x10203040), C(0x10203041), C(0x77203040)};
  // Alpha is replaced, not scaled: a pixel matching the key colour gets 0 and any other gets 255.
  // The key's own alpha 0xEE has no effect.
  plain->AlphaMask(row.data(), C(0xEE203040), 3);
  EXPECT_EQ(row[0].a, 0) << "only blue, green and red are compared";
  EXPECT_EQ(row[1].a, 255);
  EXPECT_EQ(row[2].a, 0);
  row = {C(0x10203040), C(0x11203040)};
  plain->ReplaceColor(row.data(), C(0x10203040), C(0xFFFFFFFF), 2);
  EXPECT_EQ(U(row[0]), 0xFFFFFFFFu);
  EXPECT_EQ(U(row[1]), 0x11203040u) << "alpha is compared too";
}

TEST_F(LineUtils, BlurAndOutline) {
  std::vector<SRGBColor> row(9, C(0x00FFFFFF));
  row[4].a = 255;
  // Working memory supplied by the caller; the blur and outline routines get it as an argument,
  // and the same array serves one call after another.
  int ring[64];
  plain->AlphaBlurH(row.data(), 1, ring, 9);
  // At radius 1 the single 255 spreads about a quarter of its value, 64, one pixel to the left and
  // two to the right, while the peak itself stays at 255.
  const int blurred[9] = {0, 0, 0, 64, 255, 64, 64, 0, 0};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(row[i].a, blurred[i]) << i;
  std::vector<SRGBColor> shortRow(3, C(0x00000000));
  shortRow[1].a = 255;
  plain->AlphaBlurH(shortRow.data(), 1, ring, 3);
  EXPECT_EQ(shortRow[0].a, 0) << "rows shorter than 2h are left alone";
  std::vector<SRGBColor> high(8, C(0xC8000000));
  plain->AlphaBlurH(high.data(), 1, ring, 8);
  EXPECT_EQ(high[0].a, 0xC8) << "never lowers an alpha";

  std::vector<SRGBColor> line(10, C(0x00000000));
  line[1].a = 1;
  // Any alpha above zero counts as covered, so the value 1 at index 1 gives full 255 within two
  // pixels. The left side is cut off at the row start, leaving indexes 0 to 3.
  plain->AlphaOutlineH(line.data(), 2, ring, 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(line[i].a, i <= 3 ? 255 : 0) << i;

  // The column forms walk a bitmap's rows.
  std::vector<SRGBColor> grid(3 * 9, C(0x00000000));
  grid[3 * 4 + 1].a = 255;
  // The pitch is in bytes: 3 pixels of 4 bytes make 12. Starting at grid + 1 selects the middle
  // column of the nine rows.
  plain->AlphaBlurV(grid.data() + 1, 12, 1, ring, 9);
  EXPECT_EQ(grid[3 * 3 + 1].a, 64);
  EXPECT_EQ(grid[3 * 3].a, 0) << "other columns untouched";
  // This runs on the blurred column, whose alpha is non-zero from row 3 down, so radius 1 extends
  // it up to row 2 and leaves row 1 clear.
  plain->AlphaOutlineV(grid.data() + 1, 12, 1, ring, 9);
  EXPECT_EQ(grid[3 * 2 + 1].a, 255);
  EXPECT_EQ(grid[3 * 1 + 1].a, 0);
}

TEST_F(LineUtils, TintAndTexture) {
  std::vector<SRGBColor> row = {C(0x7F402010)};
  // The tint starts from the pixel's brightness, here (16 + 64 + 64) >> 2 = 36, and each channel
  // is that value times its factor over 256: blue 36, green 18, red below zero and so 0.
  const int l = (0x10 + 2 * 0x20 + 0x40) >> 2;
  // The same colour is passed for dark and light, so the blend between the two cannot affect the
  // result.
  SRGB16Color same{256, 128, -5, 0};
  plain->ChangeHue32(row.data(), same, same, 1, 0, 0);
  EXPECT_EQ(U(row[0]), 0x7F000000u | uint32_t((l * 128) >> 8) << 8 | uint32_t(l)) << "alpha kept, red clamps to 0";

  const SRGBColor texture[6] = {C(1), C(2), C(3), C(4), C(5), C(6)};  // 3 wide, 2 high
  SRGBColor out[3];
  // Positions have 10 fraction bits. Walking (3, 2) in 3 steps gives dx = 3 * 1024 / 3 = 1024 and
  // dy = 2 * 1024 / 3 = 682. The third pixel is at x = 2, y = 1364 / 1024, so row 1, which is
  // texture entry 6.
  SJumpPoint<10> walk(SPoint{0, 0}, SPoint{3, 2}, 3);
  EXPECT_EQ(walk.dx, 1024);
  EXPECT_EQ(walk.dy, 682);
  plain->DrawTexture(out, 3, walk, texture, 3, false);
  EXPECT_EQ(U(out[0]), 1u);
  EXPECT_EQ(U(out[1]), 2u);
  EXPECT_EQ(U(out[2]), 6u);
  plain->DrawTexture(out, 3, walk, texture, 3, true);
  EXPECT_EQ(U(out[0]), 6u) << "backwards: the same positions from the end";
  EXPECT_EQ(U(out[2]), 1u);
}

TEST_F(LineUtils, CoverageImportEveryFormatAndLockFailure) {
  for (EDDBFormat format : {eDDBFormat32, eDDBFormat565, eDDBFormat8}) {
    SCOPED_TRACE(int(format));
    Var<FakeDDB> ddb(VelmoraNew<FakeDDB>());
    ddb->format = format;
    ddb->Init(6, 4);
    ddb->Clear(SSize{});
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 6; ++x) ddb->PutCoverage(x, y, (x * 40 + y * 9) & 0xFC);
    uint8_t coverage[3 * 10];
    // The filler 0xEE is not a multiple of 4, so it can never be mistaken for imported coverage.
    std::memset(coverage, 0xEE, sizeof coverage);
    ASSERT_EQ(plain->ImportRect(coverage, 10, SSize{5, 3}, ddb.get()), 0);
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < 5; ++x) EXPECT_EQ(coverage[10 * y + x], (x * 40 + y * 9) & 0xFC) << x << "," << y;
      EXPECT_EQ(coverage[10 * y + 5], 0xEE) << "only size.width bytes a row";
    }
    ddb->failLock = true;
    std::memset(coverage, 0xEE, sizeof coverage);
    EXPECT_EQ(plain->ImportRect(coverage, 10, SSize{5, 3}, ddb.get()), -1);
    EXPECT_EQ(coverage[0], 0xEE) << "nothing read";
    ddb->failLock = false;
    // The platform bitmap is 6 wide, so a width of 7 is refused even though locking works again.
    EXPECT_EQ(plain->ImportRect(coverage, 10, SSize{7, 3}, ddb.get()), -1) << "beyond the platform bitmap";
  }
}

TEST_F(LineUtils, CoverageExportByGroundAlpha) {
  VVelmoraDIB dib(VelmoraCreate);
  ASSERT_EQ(dib->Init(4, 1, 1, nullptr, 0), 0);
  const uint8_t coverage[4] = {0, 64, 255, 128};
  const SRGBColor fore = C(0xFFFFFFFF), under = C(0xFF204060);
  // The ground alpha picks the rule: opaque, partly transparent, or zero. Only for zero are both
  // blend modes tried.
  struct Row {
    uint32_t ground;
    bool composition;
  } rows[] = {{0xFF0000FF, false}, {0x800000FF, false}, {0x000000FF, false}, {0x000000FF, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << r.ground << " composition " << r.composition);
    // Every case starts from the same opaque pixels, because the previous case has painted over
    // the row.
    plain->FillLine32(dib->ScanLine(0), under, 4);
    CVelmoraLineUtils* u = r.composition ? composed.get() : plain.get();
    u->ExportRect(coverage, 4, SSize{4, 1}, dib.get(), SPoint{0, 0}, fore, C(r.ground), eDDBFormat8);
    for (int x = 0; x < 4; ++x) {
      const int a = coverage[x];
      // An opaque ground replaces the old pixel. A partly transparent one is mixed with the text
      // colour by coverage, and that result is laid on the old pixel by coverage again. With zero
      // ground alpha the text colour goes straight on, in composition mode with coverage raised by
      // a square root, so 64 counts as 128.
      uint32_t want;
      const uint32_t d = U(under);
      if ((r.ground >> 24) == 255)
        want = BaseMix32(r.ground, U(fore), a);
      else if ((r.ground >> 24) != 0)
        want = BaseMix32(d, BaseMix32(r.ground, U(fore), a), a);
      else if (r.composition)
        want = BasePrint32(d, BaseMul32(U(fore), BaseSqrt(a * 256)));
      else
        want = BaseMix32(d, U(fore), a);
      EXPECT_EQ(U(dib->ScanLine(0)[x]), want) << x;
    }
    if ((r.ground >> 24) == 255)
      EXPECT_EQ(U(dib->ScanLine(0)[0]), r.ground) << "an opaque ground paints the whole cell";
    else
      EXPECT_EQ(dib->ScanLine(0)[0], under) << "coverage 0 on a transparent ground leaves the pixel";
  }
  // Coverage 64 on the square-root curve is 128: white at weight 128.
  plain->FillLine32(dib->ScanLine(0), C(0), 4);
  composed->ExportRect(coverage, 4, SSize{2, 1}, dib.get(), SPoint{0, 0}, fore, C(0), eDDBFormat8);
  EXPECT_EQ(U(dib->ScanLine(0)[1]), BaseMul32(0xFFFFFFFF, 128));

  // Straight from a platform bitmap's area, in its native format.
  Var<FakeDDB> ddb(VelmoraNew<FakeDDB>());
  ddb->Init(8, 2);
  ddb->Clear(SSize{});
  // Source pixel (5, 1) is one to the right of the area's left edge at 4, so with the target at x
  // = 1 it must arrive at x = 2. Its neighbour at x = 1 shows the opaque ground, and x = 0 is
  // outside the target.
  ddb->PutCoverage(5, 1, 255);
  plain->FillLine32(dib->ScanLine(0), C(0), 4);
  EXPECT_EQ(plain->ExportRectDirect(dib.get(), SPoint{1, 0}, ddb.get(), SRect{4, 1, 7, 2}, fore, C(0xFF000000)), 0);
  EXPECT_EQ(U(dib->ScanLine(0)[0]), 0u);
  EXPECT_EQ(U(dib->ScanLine(0)[1]), 0xFF000000u);
  EXPECT_EQ(U(dib->ScanLine(0)[2]), 0xFFFFFFFFu);
  // The area's right edge, 9, exceeds the platform bitmap's width of 8, so the call fails.
  EXPECT_EQ(plain->ExportRectDirect(dib.get(), SPoint{0, 0}, ddb.get(), SRect{4, 1, 9, 2}, fore, C(0)), -1);
}

// Random rows against the numpy reference (tools/pictures/pixel_rows_reference.py).
TEST_F(LineUtils, RowsEqualTheNumpyReference) {
  velmora::test::ScratchDir dir;
  const std::string out = dir.file("rows.bin");
  velmora::test::RunCommand("/usr/bin/python3 " + velmora::test::SourceTreePath("tools/pictures/pixel_rows_reference.py") +
                            " 7 60 " + out + " 2>&1");
  const std::string bytes = velmora::test::ReadFileBytes(out);
  ASSERT_FALSE(bytes.empty()) << "the reference needs python3-numpy";
  size_t pos = 0;
  // Reads the next 32-bit value in native byte order. The copy avoids reading an int through a
  // char buffer that may not be aligned for it.
  auto word = [&]() {
    int32_t v = 0;
    std::memcpy(&v, bytes.data() + pos, 4);
    pos += 4;
    return v;
  };
  // A row is stored as its pixel count followed by that many 4-byte pixels; a count of 0 is a
  // valid empty row.
  auto pixels = [&]() {
    const int n = word();
    std::vector<SRGBColor> v(static_cast<size_t>(n));
    if (n > 0) std::memcpy(v.data(), bytes.data() + pos, size_t(n) * 4);
    pos += size_t(n) * 4;
    return v;
  };
  // Indexed directly by operation number 1 to 6, so slot 0 stays unused.
  int cases[7] = {};
  int ring[1024];
  while (pos < bytes.size()) {
    const int op = word();
    std::vector<int32_t> p(static_cast<size_t>(word()));
    for (auto& v : p) v = word();
    // The three rows follow the parameters in exactly this order: two inputs and the expected
    // output. Row b is read even for operations that ignore it, since skipping it would misplace
    // everything after it.
    std::vector<SRGBColor> a = pixels(), b = pixels(), want = pixels();
    std::vector<SRGBColor> got;
    switch (op) {
      case 1:
        // The resizes write a new row whose length is the first parameter; the other operations
        // work in place, so they start from a copy of row a.
        got.resize(size_t(p[0]));
        plain->ResizeLine32Linear(got.data(), a.data(), p[0], p[1]);
        break;
      case 2:
        got.resize(size_t(p[0]));
        plain->ResizeLine32Bilinear(got.data(), a.data(), b.data(), p[0], p[1], p[2]);
        break;
      case 3:
        got = a;
        plain->DrawGradient(got.data(), p[0], p[1], p[2], p[3], C(uint32_t(p[4])), C(uint32_t(p[5])), p[6]);
        break;
      case 4:
        got = a;
        plain->AlphaBlurH(got.data(), p[0], ring, int(got.size()));
        break;
      case 5:
        got = a;
        plain->AlphaOutlineH(got.data(), p[0], ring, int(got.size()));
        break;
      case 6: {
        got = a;
        // The factors are signed 16-bit values, so each parameter is narrowed before use; the
        // first four belong to the dark colour and the next four to the light one.
        const SRGB16Color dark{int16_t(p[0]), int16_t(p[1]), int16_t(p[2]), int16_t(p[3])};
        const SRGB16Color light{int16_t(p[4]), int16_t(p[5]), int16_t(p[6]), int16_t(p[7])};
        plain->ChangeHue32(got.data(), dark, light, int(got.size()), p[8], p[9]);
        break;
      }
      default:
        // FAIL returns from the test, so an unknown number never reaches the counter array below.
        FAIL() << "unknown op " << op;
    }
    ++cases[op];
    // Lengths are compared first and end the test when they differ, because the loop indexes both
    // rows with the size of one.
    ASSERT_EQ(got.size(), want.size()) << "op " << op;
    for (size_t i = 0; i < got.size(); ++i)
      ASSERT_EQ(U(got[i]), U(want[i])) << "op " << op << " case " << cases[op] << " pixel " << i;
  }
  // Requires the full 60 cases of each operation, so a reference file that is short or lacks an
  // operation cannot pass unnoticed.
  for (int op = 1; op <= 6; ++op) EXPECT_EQ(cases[op], 60) << op;
}

}  // namespace
