// The glyph cache over the deterministic fake platform bitmap: one render per glyph,
// font equality, italic cells, clipping, statistics, and the blank-and-retry rule for a
// platform bitmap that cannot be read.
#include <gtest/gtest.h>

#include <bit>
#include <string>

#include "Engine/Common/VelmoraPixels.h"
#include "Engine/Core/Bitmaps/VelmoraDDBServer.h"
#include "Engine/Core/Bitmaps/VelmoraLineUtils.h"
#include "tests/support/FakeDDB.h"
#include "tests/support/ServicesFixture.h"

namespace {

using velmora::test::FakeDDB;
using velmora::test::FakeFont;
using velmora::test::FakeGlyphCoverage;

constexpr SRGBColor kWhite{255, 255, 255, 255};
constexpr SRGBColor kBlack{0, 0, 0, 255};

// Coverage c painted white on the opaque black ground.
SRGBColor Ink(int c) { return std::bit_cast<SRGBColor>(BaseMix32(0xFF000000u, 0xFFFFFFFFu, c)); }

// A null string becomes empty; otherwise the units are copied one by one, which is enough for the
// ASCII statistics text compared here.
std::string Text(const VUString& s) { return s ? std::string(s->GetText(), s->GetText() + s->GetLength()) : ""; }

// Each test gets its own cache over a fake platform bitmap and line utilities built with
// composition off, so statistics and print counts start at zero and no test sees glyphs cached by
// another.
class GlyphCache : public velmora::test::ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    ddb = VelmoraNew<FakeDDB>();
    utils = VelmoraNew<CVelmoraLineUtils>(false);
    cache = VelmoraNew<CVelmoraDDBServer>(ddb.get(), utils.get());
    font = MakeFont(u"Fake", 12);
  }
  // The cache was built from raw pointers to ddb and utils, so it is released before them, and
  // everything is released before the base fixture tears down.
  void TearDown() override {
    cache.Release();
    font.Release();
    utils.Release();
    ddb.Release();
    ServicesTest::TearDown();
  }
  Var<FakeFont> MakeFont(const char16_t* name, int size, int italic = 0) {
    Var<FakeFont> f(VelmoraNew<FakeFont>());
    f->name.Construct(name);
    f->size = size;
    f->italic = italic;
    return f;
  }
  VUString U(const char16_t* s) {
    VUString v;
    v.Construct(s);
    return v;
  }
  // The fill colour 7,7,7 is neither the black ground nor a value the tests paint on purpose, so a
  // pixel that still holds it was not touched.
  VVelmoraDIB Bitmap(int w, int h) {
    VVelmoraDIB dib(VelmoraCreate);
    dib->Init(w, h, 1, nullptr, 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) dib->ScanLine(y)[x] = SRGBColor{7, 7, 7, 255};
    return dib;
  }
  Var<FakeDDB> ddb;
  Var<CVelmoraLineUtils> utils;
  Var<CVelmoraDDBServer> cache;
  Var<FakeFont> font;
};

TEST_F(GlyphCache, NewCacheStatisticsAndPlatformBitmapSize) {
  EXPECT_EQ(Text(cache->GetStatistics()), "Hit: 0, Miss: 0, Pixels: 0");
  // The size is already set when the cache has been constructed, before any glyph is asked for.
  EXPECT_EQ(ddb->width, 32);
  EXPECT_EQ(ddb->height, 32);
  // Empty text, a null font and null text all measure 0, whereas PrintText answers a null bitmap,
  // font or string with -1.
  EXPECT_EQ(cache->GetTextWidth(font.get(), u""), 0);
  EXPECT_EQ(cache->GetTextWidth(nullptr, u"a"), 0);
  EXPECT_EQ(cache->GetTextWidth(font.get(), nullptr), 0);
  VVelmoraDIB dib = Bitmap(4, 4);
  EXPECT_EQ(cache->PrintText(nullptr, SPoint{}, font.get(), U(u"a").get(), kWhite, kBlack, nullptr), -1);
  EXPECT_EQ(cache->PrintText(dib.get(), SPoint{}, nullptr, U(u"a").get(), kWhite, kBlack, nullptr), -1);
  EXPECT_EQ(cache->PrintText(dib.get(), SPoint{}, font.get(), nullptr, kWhite, kBlack, nullptr), -1);
}

TEST_F(GlyphCache, EachGlyphIsRenderedOncePerFont) {
  EXPECT_EQ(cache->GetTextWidth(font.get(), u"a"), 6);
  EXPECT_EQ(cache->GetTextWidth(font.get(), u"a"), 6);
  // The fake glyph is half as wide as the font size, so size 12 gives a cell of 6 x 12 = 72
  // pixels. The first call missed and rendered it, the second hit.
  EXPECT_EQ(Text(cache->GetStatistics()), "Hit: 1, Miss: 1, Pixels: 72");
  EXPECT_EQ(ddb->prints, 1);
  // An equal font (another object) shares the glyph; another size does not.
  Var<FakeFont> same = MakeFont(u"Fake", 12), bigger = MakeFont(u"Fake", 14), other = MakeFont(u"Other", 12);
  // Both letters are found in the cache, which takes the hits from 1 to 3 without a new print.
  EXPECT_EQ(cache->GetTextWidth(same.get(), u"aa"), 12);
  EXPECT_EQ(ddb->prints, 1);
  cache->GetTextWidth(bigger.get(), u"a");
  cache->GetTextWidth(other.get(), u"a");
  EXPECT_EQ(ddb->prints, 3);
  // Size 14 adds a cell of 7 x 14 = 98 pixels and the other name another 72, so the total is 242
  // pixels from three misses.
  EXPECT_EQ(Text(cache->GetStatistics()), "Hit: 3, Miss: 3, Pixels: " + std::to_string(72 + 7 * 14 + 72));
}

TEST_F(GlyphCache, PrintsCoverageWithTheGroundRule) {
  VVelmoraDIB dib = Bitmap(20, 14);
  ASSERT_EQ(cache->PrintText(dib.get(), SPoint{2, 1}, font.get(), U(u"ab").get(), kWhite, kBlack, nullptr), 0);
  for (int y = 0; y < 14; ++y)
    for (int x = 0; x < 20; ++x) {
      SRGBColor want{7, 7, 7, 255};
      if (y >= 1 && y < 13 && x >= 2 && x < 14) {
        // With an advance of 6 from x = 2, 'a' covers x 2 to 7 and 'b' covers 8 to 13. For example
        // x = 9 is column 1 of 'b'. The ground is opaque, so coverage 0 is expected as black, not
        // as the old 7,7,7.
        want = Ink(FakeGlyphCoverage(x < 8 ? u'a' : u'b', (x - 2) % 6, y - 1));
      }
      ASSERT_EQ(dib->ScanLine(y)[x], want) << x << "," << y;
    }
  // On a transparent ground, coverage 0 leaves the pixels.
  VVelmoraDIB under = Bitmap(8, 12);
  cache->PrintText(under.get(), SPoint{0, 0}, font.get(), U(u"a").get(), kWhite, SRGBColor{}, nullptr);
  // Confirms that the pixel examined next really has coverage 0; otherwise the check after it
  // would prove nothing about the ground.
  EXPECT_EQ(FakeGlyphCoverage(u'a', 0, 1), 0);
  EXPECT_EQ(under->ScanLine(1)[0], (SRGBColor{7, 7, 7, 255}));
}

TEST_F(GlyphCache, ItalicCellsAreWiderAndDrawnIn) {
  Var<FakeFont> italic = MakeFont(u"Fake", 20, 1);  // height 20, advance 10
  VVelmoraDIB dib = Bitmap(40, 20);
  ASSERT_EQ(cache->PrintText(dib.get(), SPoint{10, 0}, italic.get(), U(u"x").get(), kWhite, kBlack, nullptr), 0);
  // The cell is the advance of 10 plus 5 pixels on each side, 20 x 20 = 400. Printed at x = 10, it
  // therefore paints x 5 to 24, with the glyph itself in 10 to 19.
  EXPECT_EQ(Text(cache->GetStatistics()), "Hit: 0, Miss: 1, Pixels: 400") << "cell 20 x 20: 10 wider than the advance";
  for (int y = 0; y < 20; ++y) {
    for (int x = 5; x < 10; ++x) EXPECT_EQ(dib->ScanLine(y)[x], kBlack) << "left margin " << x << "," << y;
    for (int k = 0; k < 10; ++k) {
      EXPECT_EQ(dib->ScanLine(y)[10 + k], Ink(FakeGlyphCoverage(u'x', k, y))) << "glyph column " << k;
    }
    for (int x = 20; x < 25; ++x) EXPECT_EQ(dib->ScanLine(y)[x], kBlack) << "right margin " << x;
    // Columns 4 and 25 lie just outside the cell, so they must keep the old colour even though the
    // ground is opaque.
    EXPECT_EQ(dib->ScanLine(y)[4], (SRGBColor{7, 7, 7, 255}));
    EXPECT_EQ(dib->ScanLine(y)[25], (SRGBColor{7, 7, 7, 255}));
  }
}

TEST_F(GlyphCache, ClippedPrintingEqualsUnclippedPrintingCropped) {
  const VUString text = U(u"Hello");
  VVelmoraDIB whole = Bitmap(60, 20);
  cache->PrintText(whole.get(), SPoint{20, 4}, font.get(), text.get(), kWhite, kBlack, nullptr);
  // The same string moved partly off the left and top of a small bitmap.
  VVelmoraDIB small = Bitmap(30, 10);
  cache->PrintText(small.get(), SPoint{-8, -3}, font.get(), text.get(), kWhite, kBlack, nullptr);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 30; ++x) {
      // The origins (20, 4) and (-8, -3) differ by (28, 7), so pixel (0, 0) of the small bitmap
      // matches (28, 7) of the whole one. The largest index read is (57, 16), still inside 60 x
      // 20.
      const SRGBColor expected = whole->ScanLine(y + 7)[x + 28];
      ASSERT_EQ(small->ScanLine(y)[x], expected) << x << "," << y;
    }
  // A clip rectangle limits painting to it.
  VVelmoraDIB clipped = Bitmap(60, 20);
  // Right and bottom are exclusive. The text covers x 20 to 49 and y 4 to 15, so this rectangle
  // cuts through cells on every side: it keeps only the last column of 'H' and the first three of
  // the fourth letter.
  SRect clip{25, 6, 41, 12};
  cache->PrintText(clipped.get(), SPoint{20, 4}, font.get(), text.get(), kWhite, kBlack, &clip);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 60; ++x) {
      const bool inside = x >= 25 && x < 41 && y >= 6 && y < 12;
      const SRGBColor want = inside ? whole->ScanLine(y)[x] : SRGBColor{7, 7, 7, 255};
      ASSERT_EQ(clipped->ScanLine(y)[x], want) << x << "," << y;
    }
}

TEST_F(GlyphCache, UnreadableCoverageIsBlankAndNotCached) {
  ddb->failLock = true;
  VVelmoraDIB dib = Bitmap(10, 12);
  cache->PrintText(dib.get(), SPoint{0, 0}, font.get(), U(u"a").get(), kWhite, kBlack, nullptr);
  EXPECT_EQ(dib->ScanLine(3)[3], kBlack) << "a blank cell, not stale memory";
  // The failed attempt counts as a miss but adds no pixels, because nothing was stored.
  EXPECT_EQ(Text(cache->GetStatistics()), "Hit: 0, Miss: 1, Pixels: 0");
  ddb->failLock = false;
  cache->PrintText(dib.get(), SPoint{0, 0}, font.get(), U(u"a").get(), kWhite, kBlack, nullptr);
  // The first attempt had already printed before its lock failed, so the retry is the second
  // print.
  EXPECT_EQ(ddb->prints, 2) << "rendered again";
  EXPECT_EQ(dib->ScanLine(3)[3], Ink(FakeGlyphCoverage(u'a', 3, 3)));
}

TEST_F(GlyphCache, CellsAreClampedTo255) {
  Var<FakeFont> huge = MakeFont(u"Fake", 600);  // height 600, advance 300
  VVelmoraDIB dib = Bitmap(300, 300);
  EXPECT_EQ(cache->PrintText(dib.get(), SPoint{0, 0}, huge.get(), U(u"M").get(), kWhite, kBlack, nullptr), 0);
  // Both sides of the 300 x 600 cell are limited to 255, so 65025 pixels are counted.
  EXPECT_EQ(Text(cache->GetStatistics()), "Hit: 0, Miss: 1, Pixels: " + std::to_string(255 * 255));
  EXPECT_EQ(dib->ScanLine(254)[254].a, 255);
  EXPECT_EQ(dib->ScanLine(255)[255], (SRGBColor{7, 7, 7, 255})) << "clipped at the cell";
  // Two advances of 300 make 600, so text layout does not shrink with the clamped cell.
  EXPECT_EQ(cache->GetTextWidth(huge.get(), u"MM"), 600) << "the advance itself is kept";
}

TEST_F(GlyphCache, SharedModule) {
  VVelmoraDDBServer a(VelmoraCreate), b(VelmoraCreate);
  ASSERT_TRUE(a);
  EXPECT_EQ(a.get(), b.get());
  // A search from position 0 can match only at the start, so this is a prefix test that does not
  // depend on the counts the shared instance has gathered.
  EXPECT_EQ(Text(a->GetStatistics()).rfind("Hit: ", 0), 0u);
}

}  // namespace
