// The platform bitmap and fonts on FreeType: the bitmap's size and lock rules, the font
// name and style rules, and metrics, widths and coverage against FreeType itself.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "Engine/Common/VelmoraPixels.h"
#include "Engine/Core/Bitmaps/VelmoraDDBServer.h"
#include "Engine/LinuxDesktop/VelmoraDDB.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/ServicesFixture.h"

namespace {

constexpr SRGBColor kWhite{255, 255, 255, 255};

// The returned string owns the text. The tests pass U(...).get() straight into a call, which works
// because the temporary lives until that whole statement ends; a pointer kept for longer would
// dangle.
VUString U(const char16_t* s) {
  VUString v;
  v.Construct(s);
  return v;
}

// Each UTF-16 unit is cut down to one char, so this is only right for ASCII names. A null string
// gives "".
std::string Text(const VUString& s) { return s ? std::string(s->GetText(), s->GetText() + s->GetLength()) : ""; }

// FreeType as the oracle: the same file at the same pixel size.
class Oracle {
 public:
  // A file that can't be opened leaves face_ null, so a test can check face() before using it.
  // Width 0 in FT_Set_Pixel_Sizes means the same as the height.
  Oracle(const std::string& file, int size) {
    FT_Init_FreeType(&library_);
    if (FT_New_Face(library_, file.c_str(), 0, &face_) == 0) FT_Set_Pixel_Sizes(face_, 0, FT_UInt(size));
  }
  // The face goes first: FT_Done_FreeType also destroys the faces its library still holds, so the
  // other order would release this one twice.
  ~Oracle() {
    if (face_) FT_Done_Face(face_);
    FT_Done_FreeType(library_);
  }
  FT_Face face() const { return face_; }

 private:
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

class DDB : public velmora::test::ServicesTest {};

TEST_F(DDB, SizeAndLock) {
  VVelmoraDDB ddb(VelmoraCreate);
  ASSERT_TRUE(ddb);
  EXPECT_EQ(ddb->GetWidth(), -1) << "before Init";
  EXPECT_EQ(ddb->Clear(SSize{}), -1);
  EXPECT_EQ(ddb->Lock(SRect{0, 0, 1, 1}, nullptr, nullptr), -1);
  ASSERT_EQ(ddb->Init(64, 32), 0);
  EXPECT_EQ(ddb->GetWidth(), 64);
  EXPECT_EQ(ddb->GetHeight(), 32);
  EXPECT_EQ(ddb->GetNativeFormat(), eDDBFormat32);
  void* memory = nullptr;
  int pitch = 0;
  ASSERT_EQ(ddb->Lock(SRect{0, 0, 64, 32}, &memory, &pitch), 0);
  // 64 pixels of 4 bytes, with no padding at the row's end.
  EXPECT_EQ(pitch, 256);
  void* inner = nullptr;
  ASSERT_EQ(ddb->Lock(SRect{3, 2, 10, 10}, &inner, nullptr), 0);
  // The pointer is that of the rectangle's own corner: 2 rows of 256 plus 3 pixels of 4, so 524
  // bytes into the bitmap.
  EXPECT_EQ(static_cast<uint8_t*>(inner), static_cast<uint8_t*>(memory) + 2 * 256 + 3 * 4);
  // A rectangle even one pixel outside is refused, not clipped: here too far right, then left of
  // 0, then too far down.
  EXPECT_EQ(ddb->Lock(SRect{0, 0, 65, 32}, &memory, &pitch), -1);
  EXPECT_EQ(ddb->Lock(SRect{-1, 0, 5, 5}, &memory, &pitch), -1);
  EXPECT_EQ(ddb->Lock(SRect{0, 0, 64, 33}, &memory, &pitch), -1);
  // The refused calls were given the same two variables, so a good lock fills them again before
  // memset writes through the pointer.
  ASSERT_EQ(ddb->Lock(SRect{0, 0, 64, 32}, &memory, &pitch), 0);
  std::memset(memory, 0x77, 256 * 32);
  ASSERT_EQ(ddb->Clear(SSize{1, 1}), 0);
  const uint8_t* p = static_cast<uint8_t*>(memory);
  // The size given to Clear was 1 by 1, yet every pixel must be 0 in its first three bytes. The
  // fourth byte is not checked. The pointer from before Clear is read here, so Clear has to work
  // in the same memory.
  for (int i = 0; i < 64 * 32; ++i) ASSERT_EQ(p[4 * i] | p[4 * i + 1] | p[4 * i + 2], 0) << "the whole bitmap";
  ASSERT_EQ(ddb->Init(100000, 100000), 0) << "recorded only";
  EXPECT_EQ(ddb->GetWidth(), -1) << "too large to make: no context";
}

TEST_F(DDB, FontNamesAndStyles) {
  VVelmoraDDB ddb(VelmoraCreate);
  ddb->Init(32, 32);
  struct Row {
    const char16_t* name;
    int bold, italic;
    const char* wantName;
    const char* wantStyle;
  } rows[] = {
      {u"DejaVu Sans", 0, 0, "DejaVu Sans", "DejaVu Sans"},
      {u"DejaVu Sans", 1, 1, "DejaVu Sans", "DejaVu Sans-BoldItalic"},
      {u"No Such Face 1234", 0, 0, "Verdana", "Verdana"},
      {u"No Such Face 1234", 1, 0, "Verdana", "Verdana-Bold"},
      {u"No Such Face 1234", 0, 1, "Verdana", "Verdana-Italic"},
      {u"No Such Face 1234", 1, 1, "Verdana", "Verdana-BoldItalic"},
  };
  // A known face keeps its name and an unknown one becomes Verdana. The style name is that name,
  // plus a dash and Bold, Italic or BoldItalic when either flag is set.
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.wantStyle);
    VVelmoraFont font = ddb->CreateNewFont(U(r.name).get(), 12, 1, r.bold, r.italic, 1, eFontQualityBit);
    ASSERT_TRUE(font);
    EXPECT_EQ(Text(font->GetName()), r.wantName);
    EXPECT_EQ(static_cast<CVelmoraDDBFont*>(font.get())->GetStyleName(), r.wantStyle);
    EXPECT_EQ(font->GetBold(), r.bold);
    EXPECT_EQ(font->GetItalic(), r.italic);
    EXPECT_EQ(font->GetUnderline(), 1);
    EXPECT_EQ(font->GetFontSize(), 12);
    EXPECT_EQ(font->GetFontQuality(), 1) << "whatever was asked";
    EXPECT_GT(ddb->GetTextWidth(font.get(), U(u"Ag").get()), 0) << "the fallback is drawn with a substitute";
  }
  EXPECT_FALSE(ddb->CreateNewFont(U(u"DejaVu Sans").get(), 0, 1, 0, 0, 0, eFontQualityNormal)) << "no size";
}

TEST_F(DDB, MetricsWidthsAndCoverageEqualFreeType) {
  VVelmoraDDB ddb(VelmoraCreate);
  EXPECT_EQ(ddb->GetTextWidth(nullptr, nullptr), -1) << "without a bitmap";
  ddb->Init(32, 32);
  const std::string fcFile = velmora::test::RunCommand("fc-match -f '%{file}' 'DejaVu Sans'");
  for (int size : {12, 16}) {
    SCOPED_TRACE(size);
    VVelmoraFont font = ddb->CreateNewFont(U(u"DejaVu Sans").get(), size, 1, 0, 0, 0, eFontQualityNormal);
    ASSERT_TRUE(font);
    const std::string file = static_cast<CVelmoraDDBFont*>(font.get())->GetFilePath();
    EXPECT_EQ(file, fcFile) << "the face fontconfig names";
    Oracle oracle(file, size);
    FT_Face face = oracle.face();
    ASSERT_NE(face, nullptr);
    // ascent + descent + leading, unhinted.
    const double units = face->units_per_EM;
    // FreeType's descender is negative below the baseline, hence the minus. These come from the
    // face's design units, not from its scaled metrics, which FreeType rounds to whole pixels.
    const double ascent = face->ascender * size / units, descent = -face->descender * size / units;
    const double leading = (face->height - (face->ascender - face->descender)) * size / units;
    // Rounded once, on the sum; rounding the three parts separately could end a pixel off.
    const int h = int(std::lround(ascent + descent + leading));
    EXPECT_EQ(font->GetHeight(), h);
    EXPECT_EQ(font->GetHeight(), size == 12 ? 14 : 19);

    // The oracle must load with the renderer's own flags, or hinting could change advances and
    // coverage.
    const int flags = CVelmoraDDB::GlyphLoadFlags();
    long advance = 0;
    for (char c : std::string("Ag Wy")) {
      ASSERT_EQ(FT_Load_Char(face, FT_ULong(c), flags), 0);
      // Advances are in 1/64 pixel and are summed unrounded, without kerning. The total is rounded
      // once below.
      advance += face->glyph->advance.x;
    }
    EXPECT_EQ(ddb->GetTextWidth(font.get(), U(u"Ag Wy").get()), std::lround(advance / 64.0));
    EXPECT_EQ(ddb->GetTextWidth(font.get(), U(u"").get()), 0);

    // White on ground 0 after Clear: byte 0 is FreeType's coverage, byte for byte.
    ASSERT_EQ(ddb->Init(64, 32), 0);
    ASSERT_EQ(ddb->Clear(SSize{}), 0);
    ASSERT_EQ(ddb->PrintTextGround(SPoint{3, 2}, font.get(), U(u"g").get(), kWhite, SRGBColor{}, nullptr), 0);
    // The glyph slot still holds 'y' from the width loop, and without FT_LOAD_RENDER it would have
    // no coverage bitmap.
    ASSERT_EQ(FT_Load_Char(face, 'g', flags | FT_LOAD_RENDER), 0);
    const FT_Bitmap& bm = face->glyph->bitmap;
    // The baseline lies h - h / 6 below the print position, in whole numbers: for h = 14 that is
    // 14 - 2 = 12, so row 14 when printing at y = 2. bitmap_top counts upwards from the baseline
    // and is therefore subtracted.
    const int left = 3 + face->glyph->bitmap_left, top = 2 + h - h / 6 - face->glyph->bitmap_top;
    void* memory = nullptr;
    int pitch = 0;
    ASSERT_EQ(ddb->Lock(SRect{0, 0, 64, 32}, &memory, &pitch), 0);
    const uint8_t* p = static_cast<uint8_t*>(memory);
    int inked = 0;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 64; ++x) {
        const bool inside = x >= left && x < left + int(bm.width) && y >= top && y < top + int(bm.rows);
        // Outside the glyph's box the ground must still be 0, so a shifted or oversized glyph
        // fails too.
        const int want = inside ? bm.buffer[(y - top) * bm.pitch + (x - left)] : 0;
        inked += want > 0;
        ASSERT_EQ(p[y * pitch + 4 * x], want) << x << "," << y;
      }
    // Without this, a blank glyph would match a blank bitmap and pass.
    EXPECT_GT(inked, 10);
  }
}

// The shared glyph cache over the real platform bitmap keeps FreeType's coverage.
TEST_F(DDB, GlyphCacheOverFreeType) {
  VVelmoraDDBServer cache(VelmoraCreate);
  ASSERT_TRUE(cache);
  VVelmoraFont font = cache->CreateNewFont(U(u"DejaVu Sans").get(), 16, 1, 0, 0, 0, eFontQualityNormal);
  ASSERT_TRUE(font);
  VVelmoraDIB dib(VelmoraCreate);
  ASSERT_EQ(dib->Init(40, 30, 1, nullptr, 0), 0);
  ASSERT_EQ(cache->PrintText(dib.get(), SPoint{5, 4}, font.get(), U(u"H").get(), kWhite, SRGBColor{0, 0, 0, 255},
                             nullptr),
            0);
  Oracle oracle(static_cast<CVelmoraDDBFont*>(font.get())->GetFilePath(), 16);
  FT_Face face = oracle.face();
  ASSERT_EQ(FT_Load_Char(face, 'H', CVelmoraDDB::GlyphLoadFlags() | FT_LOAD_RENDER), 0);
  const FT_Bitmap& bm = face->glyph->bitmap;
  const int h = font->GetHeight();
  // The same baseline rule as for the platform bitmap, now from the print position 5, 4.
  const int left = 5 + face->glyph->bitmap_left, top = 4 + h - h / 6 - face->glyph->bitmap_top;
  for (unsigned y = 0; y < bm.rows; ++y)
    for (unsigned x = 0; x < bm.width; ++x) {
      const int c = bm.buffer[y * bm.pitch + x];
      // Coverage c is the weight between opaque black and white, so the expected colour comes from
      // the engine's own mix and its rounding. Only pixels within the glyph's box are compared.
      const SRGBColor ink = std::bit_cast<SRGBColor>(BaseMix32(0xFF000000u, 0xFFFFFFFFu, c));
      ASSERT_EQ(dib->ScanLine(top + int(y))[left + int(x)], ink) << x << "," << y;
    }
  // The cache rounds each glyph's advance to whole pixels before adding, unlike the platform
  // bitmap, which rounds the sum. An advance of 740 would give 12 + 12 = 24 here, but 1480 / 64
  // rounds to 23.
  EXPECT_EQ(cache->GetTextWidth(font.get(), u"HH"), 2 * ((face->glyph->advance.x + 32) >> 6));
}

}  // namespace
