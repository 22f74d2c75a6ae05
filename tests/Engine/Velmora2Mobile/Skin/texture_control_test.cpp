// The texture control: its geometry (aspect-keeping sizes, placements, the nine pieces of
// a frame), what each mode paints, the skin attributes, the properties, and the
// asynchronous scaling worker.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Engine/Velmora2Mobile/Skin/ControlServices.h"
#include "Engine/Velmora2Mobile/Skin/ControlTexture.h"
#include "tests/Engine/Velmora2Mobile/Skin/ControlTestKit.h"

namespace velmora::test {
namespace {

std::string S(SSize s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }

// Smooth scaling rounds down by a unit here and there: channels within 2 of the colour.
::testing::AssertionResult Near(uint32_t got, uint32_t want) {
  for (int s = 0; s < 32; s += 8)
    if (std::abs(int((got >> s) & 0xFF) - int((want >> s) & 0xFF)) > 2)
      return ::testing::AssertionFailure() << std::hex << got << " is not near " << want;
  return ::testing::AssertionSuccess();
}

TEST(TextureGeometry, StretchSizesAndParts) {
  struct Row {
    SSize dst, src;
    ETextureMode mode;
    const char *size, *part;
  } rows[] = {
      {{100, 100}, {200, 100}, eTextureStretch, "200x100", "100x100"},  // the middle half shows
      {{100, 100}, {200, 100}, eTextureFit, "100x50", "200x200"},
      {{100, 100}, {200, 100}, eTextureDistort, "100x100", "200x100"},
      {{100, 100}, {100, 200}, eTextureStretch, "100x200", "100x100"},
      {{100, 100}, {100, 200}, eTextureFit, "50x100", "200x200"},
      {{300, 169}, {1920, 1080}, eTextureFit, "300x168", "1920x1086"},
      {{300, 169}, {1920, 1080}, eTextureStretch, "300x169", "1920x1080"},
      // A picture without area takes the rectangle; nothing is divided by its size.
      {{100, 100}, {0, 50}, eTextureStretch, "100x100", "1x50"},
      {{100, 100}, {0, 0}, eTextureFit, "100x100", "1x1"},
      {{0, 0}, {20, 10}, eTextureFit, "0x0", "20x10"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(S(r.dst) + " " + S(r.src) + " " + std::to_string(r.mode));
    SSize part;
    EXPECT_EQ(S(TextureStretch(r.dst, r.src, r.mode, &part)), r.size);
    EXPECT_EQ(S(part), r.part);
  }
}

TEST(TextureGeometry, Placements) {
  const SRect area{10, 20, 110, 70};
  EXPECT_EQ(TextureAlign(area, SSize{40, 10}, -1, -1), (SRect{10, 20, 50, 30}));
  EXPECT_EQ(TextureAlign(area, SSize{40, 10}, 1, 1), (SRect{70, 60, 110, 70}));
  EXPECT_EQ(TextureAlign(area, SSize{40, 10}, 0, 0), (SRect{40, 40, 80, 50}));
  EXPECT_EQ(TextureAlign(area, SSize{41, 11}, 7, -7), (SRect{39, 39, 80, 50})) << "other values centre";
  EXPECT_EQ(TextureAlign(SRect{0, 0, 100, 100}, SSize{200, 100}, 0, 0), (SRect{-50, 0, 150, 100}));
}

TEST(TextureGeometry, NinePieces) {
  // A 10 x 8 bitmap with the stretched centre (3, 2)-(7, 6), into a 30 x 20 tile at (100, 50).
  const SSize bmp{10, 8};
  const SRect centre{3, 2, 7, 6}, tile{100, 50, 130, 70};
  std::vector<STexturePiece> all = TextureFrame(bmp, centre, tile, kTextureFrameAll);
  const std::vector<STexturePiece> want = {
      {SRect{0, 0, 3, 2}, SRect{100, 50, 103, 52}, false},      // top-left
      {SRect{0, 6, 3, 8}, SRect{100, 68, 103, 70}, false},      // bottom-left
      {SRect{7, 0, 10, 2}, SRect{127, 50, 130, 52}, false},     // top-right
      {SRect{7, 6, 10, 8}, SRect{127, 68, 130, 70}, false},     // bottom-right
      {SRect{3, 0, 7, 2}, SRect{103, 50, 127, 52}, true},       // top edge
      {SRect{3, 6, 7, 8}, SRect{103, 68, 127, 70}, true},       // bottom edge
      {SRect{0, 2, 3, 6}, SRect{100, 52, 103, 68}, true},       // left edge
      {SRect{7, 2, 10, 6}, SRect{127, 52, 130, 68}, true},      // right edge
      {SRect{3, 2, 7, 6}, SRect{103, 52, 127, 68}, true},       // centre
  };
  EXPECT_EQ(all, want);
  // Without the centre; without the left column the top edge starts at the tile's edge.
  std::vector<STexturePiece> noCentre = TextureFrame(bmp, centre, tile, kTextureFrameAll & ~uint32_t(kTextureFrameCentre));
  EXPECT_EQ(noCentre.size(), 8u);
  std::vector<STexturePiece> noLeft =
      TextureFrame(bmp, centre, tile, kTextureFrameTop | kTextureFrameRight | kTextureFrameBottom);
  ASSERT_EQ(noLeft.size(), 5u);
  EXPECT_EQ(noLeft[2], (STexturePiece{SRect{3, 0, 7, 2}, SRect{100, 50, 127, 52}, true}));
  // A tile smaller than the corners: corners overlap, edges get no room, nothing breaks.
  std::vector<STexturePiece> tiny = TextureFrame(bmp, centre, SRect{0, 0, 4, 3}, kTextureFrameAll);
  for (const STexturePiece& p : tiny) EXPECT_FALSE(p.scaled) << "only corners are left";
  EXPECT_EQ(tiny.size(), 4u);
}

class TextureControl : public ControlTest {
 protected:
  // 200 x 100 in four vertical stripes of 50: red, green, blue, white.
  static VVelmoraDIB Stripes() {
    return Bitmap(200, 100, [](int x, int) -> uint32_t {
      static const uint32_t c[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
      return c[x / 50];
    });
  }
  Var<CControlTexture> Live(const std::string& attributes, const SRect& rect) {
    return ControlTest::Live(Load<CControlTexture>("<texture " + attributes + "/>").get(), rect);
  }
};

TEST_F(TextureControl, ReadsItsAttributes) {
  bitmaps->AddBitmap(US("pic"), Solid(12, 9, 0xFF112233).get());
  Var<CControlTexture> t = Load<CControlTexture>("<texture image='pic'/>");
  ASSERT_EQ(loaded, 0) << u8(Error());
  EXPECT_EQ(t->GetMode(), eTextureTile);
  EXPECT_EQ(t->VAlign(), -1);
  EXPECT_EQ(t->HAlign(), -1);
  EXPECT_EQ(t->FrameParts(), 0xFFFFFFFFu);
  EXPECT_FALSE(t->IsAsync());
  t = Load<CControlTexture>("<texture image='pic' mode='fit' async='true' valign='1'/>");
  EXPECT_EQ(t->GetMode(), eTextureFit);
  EXPECT_EQ(t->VAlign(), 1);
  EXPECT_EQ(t->HAlign(), 0) << "centred by default outside the tiled mode";
  EXPECT_TRUE(t->IsAsync());
  t = Load<CControlTexture>("<texture image='pic' mode='Fit'/>");
  EXPECT_EQ(t->GetMode(), eTextureTile) << "words are exact";
  // A centre makes any mode the frame, scaled by the skin (left, top rounded; right,
  // bottom truncated); "!center" leaves the centre out; prefSize is the tile.
  server->SetScale(fixpoint<8>(384));
  t = Load<CControlTexture>("<texture image='pic' mode='stretch' center='3,3,3,1' flags='!center' prefSize='40,30'/>");
  ASSERT_EQ(loaded, 0) << u8(Error());
  EXPECT_EQ(t->GetMode(), eTextureCenter);
  EXPECT_EQ(t->FrameCentre(), (SRect{5, 5, 9, 6}));
  EXPECT_EQ(t->FrameParts(), 0xFFFFFFEFu);
  EXPECT_EQ(t->GetPrefSize(), (SSize{60, 45})) << "prefSize is scaled by the server";
  t = Load<CControlTexture>("<texture image='pic' scale2='1' center='3,3,3,1'/>");
  EXPECT_EQ(t->FrameCentre(), (SRect{3, 3, 6, 4})) << "unscaled";
  server->SetScale(fixpoint<8>(256));
  Load<CControlTexture>("<texture image='pic' center='3,x'/>");
  EXPECT_LT(loaded, 0) << "a bad centre";
}

TEST_F(TextureControl, EachModePaintsItsGeometry) {
  bitmaps->AddBitmap(US("stripes"), Stripes().get());
  struct Row {
    const char* attributes;
    // Expected colour of the columns 5, 30, 55, 80 of the middle row, and of the top row
    // at column 30 (0: untouched).
    uint32_t c5, c30, c55, c80, top30;
  } rows[] = {
      // Stretch covers: the middle half of the picture (green, blue).
      {"mode='stretch'", 0xFF00FF00, 0xFF00FF00, 0xFF0000FF, 0xFF0000FF, 0xFF00FF00},
      // Placed at the left: the left half (red, green).
      {"mode='stretch' halign='-1'", 0xFFFF0000, 0xFFFF0000, 0xFF00FF00, 0xFF00FF00, 0xFFFF0000},
      // Fit: the whole picture at half size, centred vertically (rows 25..74).
      {"mode='fit'", 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF, 0},
      // Distort: the whole picture squeezed into the square.
      {"mode='distort'", 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF, 0xFF00FF00},
      // Tiled from the top-left: the picture's left half at natural size.
      {"", 0xFFFF0000, 0xFFFF0000, 0xFF00FF00, 0xFF00FF00, 0xFFFF0000},
      // Tiled from the right edge: the last tile ends at the right edge.
      {"halign='1'", 0xFF0000FF, 0xFF0000FF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF0000FF},
      // Natural size at the top-left, bound of the picture.
      {"mode='normal'", 0xFFFF0000, 0xFFFF0000, 0xFF00FF00, 0xFF00FF00, 0xFFFF0000},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.attributes);
    Var<CControlTexture> live = Live(std::string("image='stripes' ") + r.attributes, SRect{0, 0, 100, 100});
    Var<CVelmoraCanvas> canvas = Canvas(100, 100, 0);
    ASSERT_EQ(live->OnPaint(canvas.get(), SPoint{}, nullptr), 0);
    EXPECT_TRUE(Near(At(canvas.get(), 5, 50), r.c5));
    EXPECT_TRUE(Near(At(canvas.get(), 30, 50), r.c30));
    EXPECT_TRUE(Near(At(canvas.get(), 55, 50), r.c55));
    EXPECT_TRUE(Near(At(canvas.get(), 80, 50), r.c80));
    EXPECT_TRUE(Near(At(canvas.get(), 30, 0), r.top30));
  }
  Var<CControlTexture> normal = Live("image='stripes' mode='normal'", SRect{0, 0, 100, 100});
  EXPECT_EQ(normal->GetBound(), (SRect{0, 0, 200, 100})) << "the picture's own area";
  Var<CControlTexture> fit = Live("image='stripes' mode='fit'", SRect{0, 0, 100, 100});
  EXPECT_EQ(fit->GetBound(), (SRect{0, 0, 100, 100}));
  const SRect inside{10, 10, 20, 20};
  EXPECT_EQ(fit->CheckPaint(&inside), 1) << "fit does not cover";
  Var<CControlTexture> stretch = Live("image='stripes' mode='stretch'", SRect{0, 0, 100, 100});
  EXPECT_EQ(stretch->CheckPaint(&inside), 0);
}

TEST_F(TextureControl, FramesKeepCornersAndRepeatInTiles) {
  // 6 x 6: corners red, edges green, centre (2, 2)-(4, 4) blue.
  bitmaps->AddBitmap(US("frame"), Bitmap(6, 6, [](int x, int y) -> uint32_t {
                       const bool ex = x < 2 || x >= 4, ey = y < 2 || y >= 4;
                       return ex && ey ? 0xFFFF0000 : (ex || ey ? 0xFF00FF00 : 0xFF0000FF);
                     }).get());
  Var<CControlTexture> live = Live("image='frame' center='2,2,2,2' prefSize='0,0'", SRect{10, 10, 30, 26});
  Var<CVelmoraCanvas> canvas = Canvas(40, 40, 0xFF000000);
  ASSERT_EQ(live->OnPaint(canvas.get(), SPoint{}, nullptr), 0);
  EXPECT_EQ(At(canvas.get(), 10, 10), 0xFFFF0000u);
  EXPECT_EQ(At(canvas.get(), 11, 11), 0xFFFF0000u);
  EXPECT_EQ(At(canvas.get(), 28, 24), 0xFFFF0000u) << "bottom-right corner at natural size";
  EXPECT_TRUE(Near(At(canvas.get(), 20, 10), 0xFF00FF00u)) << "top edge";
  EXPECT_TRUE(Near(At(canvas.get(), 10, 18), 0xFF00FF00u)) << "left edge";
  EXPECT_TRUE(Near(At(canvas.get(), 20, 18), 0xFF0000FFu)) << "centre";
  EXPECT_EQ(At(canvas.get(), 30, 18), 0xFF000000u) << "nothing outside";
  const SRect inside{12, 12, 20, 20};
  EXPECT_EQ(live->CheckPaint(&inside), 0);

  // "!center" leaves the middle as it was and does not claim to cover.
  Var<CControlTexture> open = Live("image='frame' center='2,2,2,2' flags='!center' prefSize='0,0'", SRect{10, 10, 30, 26});
  canvas = Canvas(40, 40, 0xFF000000);
  open->OnPaint(canvas.get(), SPoint{}, nullptr);
  EXPECT_EQ(At(canvas.get(), 20, 18), 0xFF000000u);
  EXPECT_TRUE(Near(At(canvas.get(), 20, 10), 0xFF00FF00u));
  EXPECT_EQ(open->CheckPaint(&inside), 1);

  // A tile of the preferred size repeats the whole frame.
  Var<CControlTexture> tiles = Live("image='frame' center='2,2,2,2' prefSize='10,8'", SRect{0, 0, 20, 16});
  canvas = Canvas(20, 16, 0xFF000000);
  tiles->OnPaint(canvas.get(), SPoint{}, nullptr);
  for (SPoint p : {SPoint{0, 0}, SPoint{10, 0}, SPoint{0, 8}, SPoint{10, 8}, SPoint{9, 7}, SPoint{19, 15}})
    EXPECT_EQ(At(canvas.get(), p.x, p.y), 0xFFFF0000u) << p.x << "," << p.y;
  EXPECT_TRUE(Near(At(canvas.get(), 5, 4), 0xFF0000FFu));

  // Smaller than its corners: nothing fails.
  Var<CControlTexture> small = Live("image='frame' center='2,2,2,2'", SRect{0, 0, 3, 3});
  canvas = Canvas(5, 5, 0xFF000000);
  EXPECT_EQ(small->OnPaint(canvas.get(), SPoint{}, nullptr), 0);
  EXPECT_EQ(At(canvas.get(), 3, 3), 0xFF000000u);
}

class ImageListener : public CImplements1<IVelmoraMobileSkinTextureCallback,
                                          CVIDTemplate<GID_IVelmoraMobileSkinTextureCallback>, CSimpleVelmoraObject> {
 public:
  int OnImageChange(IVelmoraDIB* image) override {
    images.push_back(image);
    return 0;
  }
  std::vector<IVelmoraDIB*> images;
};

TEST_F(TextureControl, PropertiesChangeModeFramePartsAndPicture) {
  bitmaps->AddBitmap(US("stripes"), Stripes().get());
  Var<CControlTexture> live = Live("image='stripes' property='poster' mode='stretch'", SRect{0, 0, 100, 100});
  std::vector<std::string> names;
  for (const VUString& n : live->ListenedNames()) names.push_back(u8(UView(n)));
  EXPECT_EQ(names, (std::vector<std::string>{"poster.image", "poster.mode", "poster.flags"}));
  Var<ImageListener> listener(VelmoraNew<ImageListener>());
  VVelmoraMobileSkinTexture facet = VVelmoraMobileSkinTexture::Query(VelmoraToObject(static_cast<IVelmoraMobileGlyph*>(live.get())));
  ASSERT_TRUE(facet);
  facet->SetCallback(listener.get());

  Set(u"poster.mode", StrValue(u"fit"));
  EXPECT_EQ(facet->GetMode(), eTextureFit);
  EXPECT_TRUE(root->Take().empty()) << "no repaint of its own";
  Var<CVelmoraCanvas> canvas = Canvas(100, 100, 0);
  live->OnPaint(canvas.get(), SPoint{}, nullptr);
  EXPECT_EQ(At(canvas.get(), 30, 0), 0u) << "drawn as fit at the next paint";
  Set(u"poster.mode", StrValue(u"nonsense"));
  EXPECT_EQ(facet->GetMode(), eTextureTile);
  Set(u"poster.flags", IntValue(0x3));
  EXPECT_EQ(live->FrameParts(), 0x3u);
  EXPECT_TRUE(listener->images.empty());

  VVelmoraDIB other = Solid(10, 10, 0xFF000000);
  Set(u"poster.image", VelmoraToObject(other.get()));
  Set(u"poster.image", VelmoraToObject(other.get()));  // the same object: no news
  Set(u"poster.image", nullptr);
  EXPECT_EQ(listener->images, (std::vector<IVelmoraDIB*>{other.get(), nullptr}));
  EXPECT_EQ(live->UpdateProperty(UStr(u"poster.mode"), StrValue(u"fit")), -1) << "the bitmap's answer";
  facet->SetCallback(nullptr);
  live->SetCallback(static_cast<IVelmoraMobileGlyphCallback*>(nullptr));
}

// The asynchronous path: direct first, cached later, a removed picture never back, the
// worker dropped on a memory release, the glyph repainted when a result is ready.
TEST_F(TextureControl, AsynchronousScalingUsesTheWorkersResult) {
  Var<CControlServices> hub(VelmoraNew<CControlServices>());
  VVelmoraDIB poster = Stripes();
  bitmaps->AddBitmap(US("stripes"), poster.get());
  Var<CControlTexture> proto = Load<CControlTexture>("<texture image='stripes' property='poster' mode='fit' async='true'/>");
  proto->SetServices(hub.get(), false);
  Var<CControlTexture> live = ControlTest::Live(proto.get(), SRect{0, 0, 100, 100});
  EXPECT_EQ(live->RequestGeneration(), -1) << "no worker before the first asynchronous paint";

  Var<CVelmoraCanvas> canvas = Canvas(100, 100, 0);
  ASSERT_EQ(live->OnPaint(canvas.get(), SPoint{}, nullptr), 0);
  EXPECT_TRUE(Near(At(canvas.get(), 30, 50), 0xFF00FF00u)) << "the first paint scales the picture itself";
  ASSERT_TRUE(live->WaitForWorker(10000));
  EXPECT_EQ(live->ResultGeneration(), live->RequestGeneration());
  // Ready: the next animation tick repaints the glyph and leaves the tick.
  root->Take();
  hub->Call(kGlyphServiceAnimation);
  EXPECT_EQ(root->Take(), (std::vector<std::string>{"inv poster all"}));
  EXPECT_EQ(hub->CheckCallback(static_cast<IVelmoraMobileGlyphServicesCallback*>(static_cast<IVelmoraMobileGlyph*>(live.get())),
                               kGlyphServiceAnimation),
            1);

  // The worker scaled a copy: changing the picture in place shows that later paints draw
  // the cached result.
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x) poster->ScanLine(y)[x] = Color(0xFF000000);
  canvas = Canvas(100, 100, 0);
  live->OnPaint(canvas.get(), SPoint{}, nullptr);
  EXPECT_TRUE(Near(At(canvas.get(), 30, 50), 0xFF00FF00u)) << "the cached result";
  EXPECT_EQ(At(canvas.get(), 30, 10), 0u) << "fitted: rows above untouched";

  // Removing the picture advances the generation: the old result never comes back.
  const int before = live->RequestGeneration();
  Set(u"poster.image", nullptr);
  canvas = Canvas(100, 100, 0);
  live->OnPaint(canvas.get(), SPoint{}, nullptr);
  EXPECT_GT(live->RequestGeneration(), before);
  EXPECT_EQ(At(canvas.get(), 30, 50), 0u);
  VVelmoraDIB next = Solid(50, 50, 0xFF0000FF);
  Set(u"poster.image", VelmoraToObject(next.get()));
  canvas = Canvas(100, 100, 0);
  live->OnPaint(canvas.get(), SPoint{}, nullptr);
  EXPECT_TRUE(Near(At(canvas.get(), 30, 50), 0xFF0000FFu)) << "the new picture, never the old result";
  ASSERT_TRUE(live->WaitForWorker(10000));

  // A memory release drops the worker; the next paint makes it again.
  hub->Call(kGlyphServiceMemoryRelease);
  EXPECT_EQ(live->RequestGeneration(), -1);
  canvas = Canvas(100, 100, 0);
  live->OnPaint(canvas.get(), SPoint{}, nullptr);
  EXPECT_TRUE(Near(At(canvas.get(), 30, 50), 0xFF0000FFu));
  EXPECT_GE(live->RequestGeneration(), 1);
  ASSERT_TRUE(live->WaitForWorker(10000));

  // Detached, it leaves the hub.
  live->SetCallback(static_cast<IVelmoraMobileGlyphCallback*>(nullptr));
  EXPECT_EQ(hub->CheckCallback(static_cast<IVelmoraMobileGlyphServicesCallback*>(static_cast<IVelmoraMobileGlyph*>(live.get())),
                               kGlyphServiceMemoryRelease),
            1);
  live = nullptr;
  proto = nullptr;
  hub = nullptr;
}

}  // namespace
}  // namespace velmora::test
