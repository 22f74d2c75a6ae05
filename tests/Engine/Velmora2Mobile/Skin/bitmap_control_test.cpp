// The bitmap control: copy or blend chosen by the picture's alpha bytes, what it covers
// for its parent, pixel hit tests, and pictures replaced through its ".image" property.
#include <gtest/gtest.h>

#include "Engine/Common/VelmoraPixels.h"
#include "Engine/Velmora2Mobile/Skin/ControlBitmap.h"
#include "tests/Engine/Velmora2Mobile/Skin/ControlTestKit.h"

namespace velmora::test {
namespace {

class BitmapControl : public ControlTest {
 protected:
  // 8 x 6: opaque except, when translucent, the top-left pixel (alpha 128); with a hole
  // the pixel (1, 1) is fully transparent.
  VVelmoraDIB Picture(bool translucent, bool hole = false) {
    return Bitmap(8, 6, [=](int x, int y) -> uint32_t {
      if (translucent && x == 0 && y == 0) return 0x80FF0000;
      if (hole && x == 1 && y == 1) return 0x00000000;
      return 0xFF000000u | uint32_t(x * 30) << 16 | uint32_t(y * 40) << 8 | 0x11;
    });
  }
};

TEST_F(BitmapControl, CopiesOpaquePicturesAndBlendsTranslucentOnes) {
  struct Row {
    bool translucent, hole;
    const char* alpha;  // the attribute, or null
    bool blends;
  } rows[] = {
      {false, false, nullptr, false},  // opaque: copied
      {false, true, nullptr, true},    // opaque and fully transparent pixels together: blended
      {true, false, nullptr, true},    // a half-transparent pixel: blended
      {true, false, "false", false},   // alpha "false": copied whatever the picture
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.translucent) + std::to_string(row.hole) + (row.alpha ? row.alpha : "-"));
    bitmaps->RemoveBitmap(US("pic"));
    VVelmoraDIB pic = Picture(row.translucent, row.hole);
    bitmaps->AddBitmap(US("pic"), pic.get());
    std::string xml = "<bitmap image='pic' property='logo' prefSize='50,50'";
    if (row.alpha) xml += std::string(" alpha='") + row.alpha + "'";
    Var<CControlBitmap> proto = Load<CControlBitmap>(xml + "/>");
    ASSERT_EQ(loaded, 0) << u8(Error());
    EXPECT_EQ(proto->IsBlending(), row.blends);
    EXPECT_EQ(proto->GetPrefSize(), (SSize{8, 6})) << "the picture's size, not prefSize";
    Var<CControlBitmap> live = Live(proto.get(), SRect{10, 20, 60, 80});
    EXPECT_EQ(live->Bitmap(), pic.get()) << "clones share the picture";
    EXPECT_EQ(live->GetBound(), (SRect{10, 20, 18, 26}));

    // Painted at the origin's offset over a grey canvas.
    Var<CVelmoraCanvas> canvas = Canvas(20, 20, 0xFF808080);
    ASSERT_EQ(live->OnPaint(canvas.get(), SPoint{5, 15}, nullptr), 0);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 8; ++x) {
        const uint32_t src = At(pic.get(), x, y);
        const uint32_t want = row.blends ? BaseMix32(0xFF808080u, src, src >> 24) : src;
        ASSERT_EQ(At(canvas.get(), 5 + x, 5 + y), want) << x << "," << y;
      }
    EXPECT_EQ(At(canvas.get(), 13, 5), 0xFF808080u) << "nothing right of the picture";

    // Covering: only an opaque copy, only for a dirty rectangle wholly inside the picture.
    const SRect inside{11, 21, 17, 25}, across{11, 21, 30, 25};
    EXPECT_EQ(live->CheckPaint(&inside), row.blends ? 1 : 0);
    EXPECT_EQ(live->CheckPaint(&across), 1);
    EXPECT_EQ(live->CheckPaint(nullptr), 1);
  }
}

TEST_F(BitmapControl, PaintsOnlyInsideTheDirtyRectangle) {
  bitmaps->AddBitmap(US("pic"), Solid(8, 6, 0xFF0000FF).get());
  Var<CControlBitmap> live = Live(Load<CControlBitmap>("<bitmap image='pic'/>").get(), SRect{0, 0, 8, 6});
  Var<CVelmoraCanvas> canvas = Canvas(8, 6, 0xFF000000);
  canvas->SetCropRect(SRect{0, 0, 7, 6});
  const SRect dirty{2, 1, 4, 3}, elsewhere{20, 20, 30, 30};
  EXPECT_NE(live->OnPaint(canvas.get(), SPoint{}, &elsewhere), 0) << "a dirty rectangle off the bound";
  ASSERT_EQ(live->OnPaint(canvas.get(), SPoint{}, &dirty), 0);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 8; ++x)
      ASSERT_EQ(At(canvas.get(), x, y), (x >= 2 && x < 4 && y >= 1 && y < 3) ? 0xFF0000FFu : 0xFF000000u) << x << y;
  EXPECT_EQ(canvas->GetCropRect(), (SRect{0, 0, 7, 6})) << "the caller's crop is back";
}

TEST_F(BitmapControl, TransparentPixelsLetHitsThrough) {
  bitmaps->AddBitmap(US("pic"), Picture(false, true).get());
  Var<CControlBitmap> live = Live(Load<CControlBitmap>("<bitmap image='pic'/>").get(), SRect{10, 20, 60, 80});
  EXPECT_TRUE(live->GetGlyphAt(SPoint{10, 20}));
  EXPECT_FALSE(live->GetGlyphAt(SPoint{11, 21})) << "alpha 0";
  EXPECT_FALSE(live->GetGlyphAt(SPoint{18, 20})) << "right of the picture";
  EXPECT_FALSE(live->GetGlyphAt(SPoint{9, 20}));
  EXPECT_EQ(live->OnAction(SPoint{11, 21}, SInterAction{kGlyphActionPress, 1}), kGlyphActionTaken)
      << "the bound still claims the action";
  EXPECT_EQ(live->OnAction(SPoint{30, 30}, SInterAction{kGlyphActionPress, 1}), 0);
  // The shape a caller collects is the picture itself.
  Var<CVelmoraCanvas> shape = Canvas(60, 60, 0);
  ASSERT_EQ(live->GetBoundShape(shape.get(), SPoint{10, 20}), 0);
  EXPECT_EQ(At(shape.get(), 1, 1), 0u);
  EXPECT_EQ(At(shape.get(), 0, 0) >> 24, 0xFFu);
}

// A picture set through the property (a live preview at its stream's size) in the area
// the skin gave the glyph fills the area, its aspect kept and centred, and nothing is
// drawn, bound or hit outside it; the ground shows beside it. A glyph placed by one
// corner has no area of its own and shows the picture at its own size.
TEST_F(BitmapControl, APictureSetAtRunTimeFillsItsAreaAspectKept) {
  // Left half red, right half blue: where each half lands tells the scale.
  auto halves = [](int w, int h) {
    return Bitmap(w, h, [w](int x, int) { return x < w / 2 ? 0xFFFF0000u : 0xFF0000FFu; });
  };
  struct Row {
    const char* place;
    SRect position;  // as the parent places it
    int width, height;  // the picture's
    SRect bound;        // where it shows
  } rows[] = {
      // Wider than the box: the box's width, centred in its height (letterbox).
      {"topleft='TL(10,20)' bottomright='TL(26,32)'", {10, 20, 26, 32}, 32, 18, {10, 21, 26, 30}},
      {"topleft='TL(10,20)' prefSize='16,12'", {10, 20, 26, 32}, 32, 18, {10, 21, 26, 30}},
      // Smaller, same aspect: scaled up to the whole box.
      {"topleft='TL(10,20)' bottomright='TL(26,32)'", {10, 20, 26, 32}, 8, 6, {10, 20, 26, 32}},
      // Taller than the box: its height, centred in its width (pillarbox).
      {"topleft='TL(10,20)' bottomright='TL(26,32)'", {10, 20, 26, 32}, 6, 12, {15, 20, 21, 32}},
      // One corner: the whole picture at its own size.
      {"topleft='TL(10,20)'", {10, 20, 10, 20}, 32, 18, {10, 20, 42, 38}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.place) + " " + std::to_string(row.width) + "x" + std::to_string(row.height));
    Var<CControlBitmap> proto = Load<CControlBitmap>(std::string("<bitmap property='thumb' ") + row.place + "/>");
    ASSERT_GE(proto->LoadGlyphPosition(element.get(), server.get()), 0);
    Var<CControlBitmap> live = Live(proto.get(), row.position);
    const VVelmoraDIB picture = halves(row.width, row.height);
    Set(u"thumb.image", VelmoraToObject(picture.get()));
    EXPECT_EQ(live->GetBound(), row.bound);
    Var<CVelmoraCanvas> canvas = Canvas(60, 60, 0xFF808080);
    ASSERT_EQ(live->OnPaint(canvas.get(), SPoint{}, nullptr), 0);
    const int middle = (row.bound.left + row.bound.right) / 2;
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 60; ++x) {
        const bool drawn = x >= row.bound.left && x < row.bound.right && y >= row.bound.top && y < row.bound.bottom;
        const uint32_t want = !drawn ? 0xFF808080u : x < middle - 1 ? 0xFFFF0000u : x > middle ? 0xFF0000FFu : 0;
        // The scaling's rounding may take a step off a channel.
        const uint32_t got = At(canvas.get(), x, y);
        for (int shift = 0; want && shift < 32; shift += 8)
          ASSERT_NEAR(int(got >> shift & 0xFF), int(want >> shift & 0xFF), 2) << x << "," << y;
      }
    EXPECT_EQ(bool(live->GetGlyphAt(SPoint{row.bound.left, row.bound.top})), true);
    EXPECT_EQ(bool(live->GetGlyphAt(SPoint{30, 25})), row.bound.right > 30) << "a hit beside the box";
    EXPECT_EQ(bool(live->GetGlyphAt(SPoint{row.bound.left, row.bound.top - 1})), false) << "a hit above the picture";
    EXPECT_EQ(canvas->GetCropRect(), (SRect{0, 0, 60, 60})) << "the caller's crop is back";
    live->SetCallback(nullptr);
  }
}

// The skin's own picture keeps its size in an area: one larger than the area is cut at
// its edges.
TEST_F(BitmapControl, TheSkinsOwnPictureLargerThanItsAreaIsCut) {
  const VVelmoraDIB preview = Picture(false);
  const VVelmoraDIB large = Bitmap(32, 18, [&](int x, int y) { return At(preview.get(), x / 4, y / 3); });
  bitmaps->AddBitmap(US("large"), large.get());
  Var<CControlBitmap> proto =
      Load<CControlBitmap>("<bitmap image='large' property='pic' topleft='TL(10,20)' bottomright='TL(26,32)'/>");
  ASSERT_GE(proto->LoadGlyphPosition(element.get(), server.get()), 0);
  Var<CControlBitmap> live = Live(proto.get(), SRect{10, 20, 26, 32});
  EXPECT_EQ(live->GetBound(), (SRect{10, 20, 26, 32}));
  Var<CVelmoraCanvas> canvas = Canvas(60, 60, 0xFF808080);
  ASSERT_EQ(live->OnPaint(canvas.get(), SPoint{}, nullptr), 0);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 60; ++x) {
      const bool drawn = x >= 10 && x < 26 && y >= 20 && y < 32;
      ASSERT_EQ(At(canvas.get(), x, y), drawn ? At(large.get(), x - 10, y - 20) : 0xFF808080u) << x << "," << y;
    }
  EXPECT_FALSE(live->GetGlyphAt(SPoint{30, 25})) << "a hit beside the box";
  live->SetCallback(nullptr);
}

TEST_F(BitmapControl, AnUnknownImageFailsTheLoadAndLeavesAnEmptyGlyph) {
  Var<CControlBitmap> proto = Load<CControlBitmap>("<bitmap image='missing' property='x'/>");
  EXPECT_LT(loaded, 0);
  EXPECT_EQ(u8(Error()), "Bitmap isn't defined< missing>");
  EXPECT_FALSE(proto->Bitmap());
  EXPECT_EQ(proto->GetPrefSize(), (SSize{}));
  Var<CVelmoraCanvas> canvas = Canvas(4, 4, 0xFF123456);
  EXPECT_EQ(proto->OnPaint(canvas.get(), SPoint{}, nullptr), 0);
  EXPECT_EQ(At(canvas.get(), 0, 0), 0xFF123456u);
  // No image at all is no error.
  Load<CControlBitmap>("<bitmap/>");
  EXPECT_EQ(loaded, 0);
}

TEST_F(BitmapControl, TheImagePropertyReplacesThePicture) {
  bitmaps->AddBitmap(US("pic"), Picture(false).get());
  Var<CControlBitmap> live = Live(Load<CControlBitmap>("<bitmap image='pic' property='thumb'/>").get(),
                                  SRect{10, 20, 60, 80});
  // Same size: a repaint of the glyph and nothing else; the new picture's alpha counts.
  VVelmoraDIB same = Picture(true);
  Set(u"thumb.image", VelmoraToObject(same.get()));
  EXPECT_EQ(root->Take(), (std::vector<std::string>{"inv thumb all"}));
  EXPECT_EQ(live->Bitmap(), same.get());
  EXPECT_TRUE(live->IsBlending());
  // Another size: the bound follows, the parent hears it, old and new area are repainted.
  VVelmoraDIB larger = Solid(12, 3, 0xFF00FF00);
  Set(u"thumb.image", VelmoraToObject(larger.get()));
  EXPECT_EQ(root->Take(), (std::vector<std::string>{"bound thumb", "inv thumb 10,20,22,26"}));
  EXPECT_EQ(live->GetBound(), (SRect{10, 20, 22, 23}));
  EXPECT_FALSE(live->IsBlending());
  // Not a picture: the glyph empties.
  Set(u"thumb.image", UStr(u"not a picture").Object());
  EXPECT_EQ(root->Take(), (std::vector<std::string>{"bound thumb", "inv thumb 10,20,22,23"}));
  EXPECT_FALSE(live->Bitmap());
  EXPECT_EQ(live->GetPrefSize(), (SSize{}));
  EXPECT_EQ(live->GetBound(), (SRect{10, 20, 10, 20}));
  // A zero-size picture is taken like any other and draws nothing.
  VVelmoraDIB none(VelmoraCreate);
  Set(u"thumb.image", VelmoraToObject(none.get()));
  Var<CVelmoraCanvas> canvas = Canvas(80, 80, 0xFF000000);
  EXPECT_EQ(live->OnPaint(canvas.get(), SPoint{}, nullptr), 0);
  // Other names are not this glyph's.
  EXPECT_EQ(live->UpdateProperty(UStr(u"thumb.text"), nullptr), -1);
  EXPECT_EQ(live->UpdateProperty(UStr(u"other.image"), nullptr), -1);
}

TEST_F(BitmapControl, AGlyphWithoutAPropertyNameListensToNothing) {
  bitmaps->AddBitmap(US("pic"), Picture(false).get());
  Var<CControlBitmap> plain = Live(Load<CControlBitmap>("<bitmap image='pic'/>").get(), SRect{0, 0, 8, 6});
  EXPECT_TRUE(plain->ListenedNames().empty());
  Var<CControlBitmap> named = Live(Load<CControlBitmap>("<bitmap image='pic' property='p'/>").get(), SRect{});
  ASSERT_EQ(named->ListenedNames().size(), 1u);
  EXPECT_EQ(u8(UView(named->ListenedNames()[0])), "p.image");
  plain->SetCallback(nullptr);
  named->SetCallback(nullptr);
}

}  // namespace
}  // namespace velmora::test
