// The window root's repaint: damage merged below a sixteenth of its area, split around the
// exclude rectangle, held until a parent exists, painted from the topmost covering child;
// accelerated items made, culled and sized on the simulated accelerator; and, over random
// trees, damage and scrolls (of a glyph's own pixels, or of a scroll frame's content), an
// incremental repaint (buffered and accelerated) that equals a full repaint pixel for pixel.
#include <gtest/gtest.h>

#include <random>

#include "Engine/Velmora2Mobile/Controls/ControlFrame.h"
#include "Engine/Velmora2Mobile/Skin/ControlBody.h"
#include "tests/Engine/Velmora2Mobile/Controls/WindowRootKit.h"
#include "tests/support/ColorLeaf.h"
#include "tests/support/SimAccelerator.h"

namespace velmora::test {
namespace {

// Keeps the order of the calls, which the tests compare too. Rectangles read
// left,top,right,bottom.
std::vector<std::string> Invalidations(const std::vector<std::string>& calls) {
  std::vector<std::string> out;
  for (const std::string& c : calls)
    if (c.rfind("inv ", 0) == 0) out.push_back(c);
  return out;
}

class WindowRootPaintTest : public WindowRootTest {
 protected:
  // The base lets its objects go first. A root among them may still hold an item on the
  // accelerator, so the accelerator reference is dropped last.
  void ReleaseAll() override {
    WindowRootTest::ReleaseAll();
    accelerator = nullptr;
  }
  Var<SimAccelerator> accelerator;
};

// Two rectangles merge if their union adds few enough undamaged pixels: less than 160 * 100 / 16 =
// 1000. The neighbours have a union of 220 pixels for 200 damaged, so 20 are wasted and they
// merge. The two columns with the wide gap have a union of 7000 for 2000 damaged, wasting 5000,
// and stay apart.
TEST_F(WindowRootPaintTest, DamageMergesBelowASixteenthOfTheArea) {
  struct Row {
    const char* what;
    std::vector<SRect> damage;
    std::vector<std::string> painted;
  } rows[] = {
      // 160 x 100: the slack is 1000 pixels.
      {"neighbours merge", {{0, 0, 10, 10}, {12, 0, 22, 10}}, {"inv ? 0,0,22,10"}},
      {"far apart stay", {{0, 0, 10, 10}, {140, 90, 150, 100}}, {"inv ? 0,0,10,10", "inv ? 140,90,150,100"}},
      {"inside another goes", {{0, 0, 50, 50}, {10, 10, 20, 20}}, {"inv ? 0,0,50,50"}},
      {"a wide gap stays", {{0, 0, 10, 100}, {60, 0, 70, 100}}, {"inv ? 0,0,10,100", "inv ? 60,0,70,100"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    MakeRoot("", SRect{0, 0, 160, 100});
    // Switches the dirty list on, so damage is held in the root until UpdateRects sends it to the
    // parent.
    root->SetUpdateMode(true, nullptr, nullptr, nullptr);
    for (const SRect& d : r.damage) root->Invalidate(root.get(), &d);
    // Cleared between damage and update, so only what UpdateRects sends is compared.
    top->Take();
    root->UpdateRects();
    EXPECT_EQ(Invalidations(top->Take()), r.painted);
    EXPECT_TRUE(root->DirtyRects().empty());
    root->SetCallback(nullptr);
  }
}

// Damage across the exclude rectangle becomes a full-width strip above, a piece left, a piece
// right and a full-width strip below; damage inside it vanishes, and damage beside it is
// untouched. The slack here is 400 * 400 / 16 = 10000, far more than the 400 excluded pixels, so
// merging the pieces again would undo the split. They have to stay separate.
TEST_F(WindowRootPaintTest, TheExcludeRectangleSplitsDamageIntoAtMostFourPieces) {
  MakeRoot("", SRect{0, 0, 400, 400});
  root->SetUpdateMode(true, nullptr, nullptr, nullptr);
  root->SetExcludeRect(SRect{40, 40, 60, 60});
  const SRect across{30, 30, 70, 70}, inside{45, 45, 55, 55}, beside{300, 300, 310, 310};
  for (const SRect* d : {&across, &inside, &beside}) root->Invalidate(root.get(), d);
  top->Take();
  root->UpdateRects();
  EXPECT_EQ(Invalidations(top->Take()),
            (std::vector<std::string>{"inv ? 30,30,70,40", "inv ? 30,40,40,60", "inv ? 60,40,70,60",
                                      "inv ? 30,60,70,70", "inv ? 300,300,310,310"}));
}

TEST_F(WindowRootPaintTest, DamageWaitsForAParent) {
  MakeRoot("", SRect{0, 0, 100, 100});
  root->SetCallback(nullptr);
  root->SetUpdateMode(true, nullptr, nullptr, nullptr);
  const SRect d{1, 1, 5, 5};
  root->Invalidate(root.get(), &d);
  root->UpdateRects();
  // With no parent to take it, the update keeps the rectangle instead of dropping it.
  EXPECT_EQ(root->DirtyRects().size(), 1u);
  root->SetCallback(top.get());
  // Discards the calls made by attaching, so the rectangle below comes from the update alone.
  top->Take();
  root->UpdateRects();
  EXPECT_EQ(Invalidations(top->Take()), (std::vector<std::string>{"inv ? 1,1,5,5"}));
  // Without a dirty list damage passes up at once.
  root->SetUpdateMode(false, nullptr, nullptr, nullptr);
  root->Invalidate(root.get(), &d);
  EXPECT_EQ(Invalidations(top->Take()), (std::vector<std::string>{"inv ? 1,1,5,5"}));
}

// Follows one accelerated item through its life under three sets of capabilities. The flags are
// changed only while no root is attached, so each root works with one set from start to end.
TEST_F(WindowRootPaintTest, AcceleratedItemsAreMadeCulledAndSized) {
  accelerator = SimAccelerator::Register(*registry);
  Var<SimViewPort> port = accelerator->Main();
  // Without a rectangle the viewport does not cull; the rectangle set further down is what makes
  // the move off screen count.
  port->SetPosition(nullptr);
  MakeRoot("accelerated='3'", SRect{10, 10, 60, 40});
  EXPECT_EQ(root->Accelerated(), 3);
  EXPECT_FALSE(root->AccelItem());  // not shown yet
  root->HideGlyph(top.get(), false, true);
  ASSERT_TRUE(root->AccelItem());
  ASSERT_EQ(port->Items().size(), 1u);
  SimItem::State item = port->Items()[0]->Get();
  EXPECT_EQ(item.position, (SPoint{10, 10}));
  EXPECT_EQ(item.size, (SSize{50, 30}));
  // The attribute's number does double duty: it turns acceleration on and is the z order of the
  // item.
  EXPECT_EQ(item.z, 3);
  // At least one update means that the picture was handed over when the item was made, not only at
  // the next damage.
  EXPECT_GE(item.updates, 1);

  // Caps 0x80: the item lives only while the root meets the viewport.
  const SRect visible{0, 0, 100, 100};
  port->SetPosition(&visible);
  // Entirely outside the 100 x 100 viewport, so the item is destroyed. Moving back inside below
  // makes a new one at the new position.
  root->SetPosition(SRect{200, 200, 250, 230}, false);
  EXPECT_TRUE(port->Items().empty());
  EXPECT_FALSE(root->AccelItem());
  root->SetPosition(SRect{20, 20, 70, 50}, false);
  ASSERT_EQ(port->Items().size(), 1u);
  EXPECT_EQ(port->Items()[0]->Get().position, (SPoint{20, 20}));
  // Hidden: the item goes.
  root->HideGlyph(top.get(), true, true);
  EXPECT_TRUE(port->Items().empty());
  root->SetCallback(nullptr);

  // Without caps 0x80 the item stays outside the viewport; without 0x200 no accelSize.
  accelerator->caps = 0x1;
  MakeRoot("accelerated='1' accelSize='20,10'", SRect{10, 10, 60, 40});
  root->HideGlyph(top.get(), false, true);
  // The attribute asks for 20 x 10, but without the capability it is ignored and reads as zero.
  EXPECT_EQ(root->AccelSize(), (SSize{0, 0}));
  root->SetPosition(SRect{300, 300, 350, 330}, false);
  EXPECT_EQ(port->Items().size(), 1u);
  root->SetCallback(nullptr);
  EXPECT_TRUE(port->Items().empty());

  // With 0x200 the texture has the accelerated size and is shown at the root's size.
  accelerator->caps = 0x781;
  MakeRoot("accelerated='1' accelSize='20,10'", SRect{10, 10, 60, 40});
  // 0x781 contains both 0x200 and 0x80, so the size is honoured and culling is active again. The
  // root at {10, 10, 60, 40} meets the viewport, so it gets its item.
  EXPECT_EQ(root->AccelSize(), (SSize{20, 10}));
  root->HideGlyph(top.get(), false, true);
  ASSERT_EQ(port->Items().size(), 1u);
  item = port->Items()[0]->Get();
  EXPECT_EQ(item.size, (SSize{20, 10}));
  EXPECT_EQ(item.displaySize, (SSize{50, 30}));
  ASSERT_TRUE(root->BackBuffer());
  // The root paints into a buffer of the accelerated width, 20, not its own width of 50.
  EXPECT_EQ(root->BackBuffer()->GetWidth(), 20);
  root->SetCallback(nullptr);
}

TEST_F(WindowRootPaintTest, WithoutAnAcceleratorAccelerationIsOff) {
  // An empty registry row leaves nothing to create for the accelerator id, so the root falls back
  // to 0 whatever the attribute asks for.
  registry->SetRow(GID_IVelmoraMobileAccelerator, {});
  MakeRoot("accelerated='2'");
  EXPECT_EQ(root->Accelerated(), 0);
}

// Children below the topmost one that is opaque over the whole damage are skipped. The 10 x 10
// damage lies within "mid", so "low" isn't painted. The 60 x 60 damage reaches beyond the 50 x 50
// of "mid", so painting starts at "low". "high" isn't opaque and never ends the search.
TEST_F(WindowRootPaintTest, PaintingStartsAtTheTopmostCoveringChild) {
  accelerator = SimAccelerator::Register(*registry);
  // Accelerated, so that UpdateRects makes the root paint its children itself; a plain root would
  // only pass the damage to its parent.
  MakeRoot("accelerated='1'", SRect{0, 0, 100, 100});
  Var<TestLeaf> low = AddLeaf(u"low", SRect{0, 0, 100, 100});
  Var<TestLeaf> mid = AddLeaf(u"mid", SRect{0, 0, 50, 50});
  Var<TestLeaf> high = AddLeaf(u"high", SRect{0, 0, 20, 20});
  low->opaque = mid->opaque = true;
  root->HideGlyph(top.get(), false, true);
  // Showing the root painted everything once; that is cleared away.
  log->clear();
  const SRect small{5, 5, 15, 15}, wide{0, 0, 60, 60};
  root->Invalidate(high.get(), &small);
  root->UpdateRects();
  EXPECT_EQ(*log, (std::vector<std::string>{"paint mid", "paint high"}));
  log->clear();
  root->Invalidate(high.get(), &wide);
  root->UpdateRects();
  EXPECT_EQ(*log, (std::vector<std::string>{"paint low", "paint mid", "paint high"}));
}

// A texture glyph whose picture the test sets; it shows half of its picture.
class FakeTexture
    : public CExtends1<TestLeaf, IVelmoraMobileSkinTexture, CVIDTemplate<GID_IVelmoraMobileSkinTexture>> {
 public:
  typedef CExtends1<TestLeaf, IVelmoraMobileSkinTexture, CVIDTemplate<GID_IVelmoraMobileSkinTexture>> TBase;
  FakeTexture(const char16_t* name, TCallLog log) : TBase(name, log) {}
  // Both interfaces have a SetCallback, and overriding one alone would hide the other. The glyph's
  // goes on to TestLeaf; the texture's is kept as the listener to be told of new pictures.
  int SetCallback(IVelmoraMobileGlyphCallback* c) override { return TestLeaf::SetCallback(c); }
  int SetCallback(IVelmoraMobileSkinTextureCallback* c) override {
    listener = c;
    return 0;
  }
  VVelmoraDIB GetImage() override { return image; }
  ETextureMode GetMode() override { return eTextureStretch; }
  int SetBody(unsigned) override { return 0; }
  // The part is the share of the source that is shown, here half in each direction. The root takes
  // its accelerated size from it, so a 60 x 40 picture gives 30 x 20.
  SSize Stretch(const SSize& dest, const SSize& source, ETextureMode, SSize* part) override {
    if (part) *part = SSize{source.width / 2, source.height / 2};
    return dest;
  }
  VVelmoraDIB image;
  VVelmoraMobileSkinTextureCallback listener;
};

TEST_F(WindowRootPaintTest, TheAcceleratedTextureGivesTheAcceleratedSize) {
  accelerator = SimAccelerator::Register(*registry);
  Var<SimViewPort> port = accelerator->Main();
  MakeRoot("accelerated='1' accelTexture='tex'", SRect{0, 0, 100, 80});
  EXPECT_EQ(root->AccelSize(), (SSize{1, 1}));  // until the texture gives one
  // Detached while the texture is added and attached again afterwards, so that the root finds
  // "tex" among its children when it connects.
  root->SetCallback(nullptr);
  Var<FakeTexture> texture = VelmoraNew<FakeTexture>(u"tex", log);
  texture->image = VVelmoraDIB(VelmoraCreate);
  texture->image->Init(60, 40, 1, nullptr, 0);
  root->AddChild(texture.get(), false, false, true, nullptr);
  root->SetCallback(top.get());
  ASSERT_TRUE(texture->listener);
  EXPECT_EQ(root->AccelSize(), (SSize{30, 20}));
  root->HideGlyph(top.get(), false, true);
  ASSERT_EQ(port->Items().size(), 1u);
  EXPECT_EQ(port->Items()[0]->Get().size, (SSize{30, 20}));
  EXPECT_EQ(port->Items()[0]->Get().displaySize, (SSize{100, 80}));
  // A new picture: the size follows and the item is made again at it.
  texture->image = VVelmoraDIB(VelmoraCreate);
  texture->image->Init(80, 60, 1, nullptr, 0);
  // Replacing the image field tells nobody; this call is what makes the root read the size again.
  // 80 x 60 halves to 40 x 30.
  texture->listener->OnImageChange(texture->image.get());
  EXPECT_EQ(root->AccelSize(), (SSize{40, 30}));
  // Still one item: the one of the old size is replaced, not joined by a second.
  ASSERT_EQ(port->Items().size(), 1u);
  EXPECT_EQ(port->Items()[0]->Get().size, (SSize{40, 30}));
  EXPECT_EQ(texture->GetPosition(), (SRect{0, 0, 40, 30}));  // laid out in the texture's size
  // Detached, the root lets the texture go (and the texture its listener).
  root->SetCallback(nullptr);
  EXPECT_FALSE(texture->listener);
  EXPECT_TRUE(port->Items().empty());
}

// ---- incremental against full repaint ----

SRGBColor Pattern(int x, int y) {
  // The casts wrap modulo 256, also for the negative rows that scrolling can reach. At (40, 10)
  // the first value is 310, stored as 54. Neighbouring pixels differ, so content that is off by a
  // single pixel shows in the comparison.
  return SRGBColor{uint8_t(x * 7 + y * 3), uint8_t(y * 5), uint8_t(x * 11), 255};
}


// Opaque content that scrolls: pixel (x, y) of the glyph shows Pattern(x, y + offset).
class ScrollLeaf : public ColorLeaf {
 public:
  // The area is the bound cut down to the dirty rectangle, or all of the bound without one.
  // Positions are in the window's coordinates, and the origin is subtracted only when writing to
  // the canvas.
  int OnPaint(IVelmoraCanvas* canvas, SPoint origin, const SRect* dirty) override {
    if (CMobileGlyphPosition::OnPaint(canvas, origin, dirty) != 0) return 1;
    const SRect area = dirty ? m_bound * *dirty : m_bound;
    for (int y = area.top; y < area.bottom; ++y)
      for (int x = area.left; x < area.right; ++x)
        canvas->SetPoint(x - origin.x, y - origin.y, Pattern(x - m_bound.left, y - m_bound.top + offset));
    return 0;
  }
  // 0 means that the glyph covers the whole area, which lets the root start painting here. Without
  // an area the answer is 1.
  int CheckPaint(const SRect* d) override {
    return d && m_bound.left <= d->left && m_bound.top <= d->top && d->right <= m_bound.right &&
                   d->bottom <= m_bound.bottom
               ? 0
               : 1;
  }
  // Offset and pixels must change together. With d = 5 the content in row 20 moves to row 15, and
  // painting row 15 with the new offset gives that same content, so only the uncovered strip needs
  // a repaint.
  void Scroll(int d) {
    offset += d;
    MoveRect2(m_bound, SPoint{m_bound.left, m_bound.top - d}, m_bound);
  }
  int offset = 0;
};

// The window above a root that repaints directly: its canvas is the screen; damage is
// collected and painted on Flush (cleared, then the root paints), and pixel moves move
// the screen's pixels.
class ScreenRoot : public PropertyRoot {
 public:
  // Cleared to fully transparent, the same start as the canvas of the full repaint; otherwise
  // places that no glyph covers would differ.
  ScreenRoot(int w, int h) : screen(VelmoraCreate) {
    screen->Init(w, h, 1, nullptr, 0);
    screen->FillColor(screen->GetCropRect(), SRGBColor{0, 0, 0, 0});
  }
  int Invalidate(IVelmoraMobileGlyph*, const SRect* area) override {
    if (area) damage.push_back(*area);
    return 0;
  }
  int MoveRect(IVelmoraMobileGlyph*, const SRect& source, const SPoint& to) override {
    const SRect s = source * screen->GetCropRect();
    // The source is read completely before anything is written, since the two places overlap when
    // content scrolls by a few rows.
    std::vector<SRGBColor> copy;
    for (int y = s.top; y < s.bottom; ++y)
      for (int x = s.left; x < s.right; ++x) copy.push_back(screen->GetPoint(x, y));
    size_t i = 0;
    // The shift is counted from the unclipped source. If clipping cuts 10 columns off the left,
    // the first pixel copied still lands 10 columns right of the target.
    for (int y = s.top; y < s.bottom; ++y)
      for (int x = s.left; x < s.right; ++x)
        screen->SetPoint(x + to.x - source.left, y + to.y - source.top, copy[i++]);
    return 0;
  }
  void Flush(IVelmoraMobileGlyph* root) {
    std::vector<SRect> rects;
    // Takes the list over first, so damage reported while painting waits for the next flush
    // instead of changing the list being walked.
    rects.swap(damage);
    for (const SRect& r : rects) {
      const SRect c = r * screen->GetCropRect();
      // Many leaves are translucent. Painting them over their old pixels would blend twice, so the
      // area is emptied first.
      screen->FillColor(c, SRGBColor{0, 0, 0, 0});
      root->OnPaint(screen.get(), SPoint{0, 0}, &c);
    }
  }
  Var<IVelmoraCanvas, CVIDTemplate<GID_IVelmoraCanvas>> screen;
  std::vector<SRect> damage;
};

// Packs each pixel with b in the lowest byte and a in the highest, the order in which the
// accelerated image's bytes are packed later, so both kinds of result compare directly.
std::vector<uint32_t> Pixels(IVelmoraDIB* d) {
  std::vector<uint32_t> out;
  for (int y = 0; y < d->GetHeight(); ++y)
    for (int x = 0; x < d->GetWidth(); ++x) {
      const SRGBColor c = d->ScanLine(y)[x];
      out.push_back(uint32_t(c.b) | uint32_t(c.g) << 8 | uint32_t(c.r) << 16 | uint32_t(c.a) << 24);
    }
  return out;
}

// The first differing pixel as "x,y", or "" when equal.
std::string FirstDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int width) {
  if (a.size() != b.size()) return "sizes differ";
  // Pixels are stored row by row: with a width of 200, index 405 is reported as "5,2".
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return std::to_string(int(i) % width) + "," + std::to_string(int(i) / width);
  return "";
}

class RepaintPropertyTest : public WindowRootPaintTest, public ::testing::WithParamInterface<bool> {
 protected:
  static constexpr int kW = 200, kH = 100;

  // Random leaves over x 0 .. 150 (some in a nested body), and the scrolling glyph alone
  // in x 150 .. 200.
  void Build(std::mt19937& rng) {
    // Both ends are included. All random choices come from the one generator, so a seed replays
    // the same tree and steps.
    auto rnd = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto colour = [&]() {
      // One leaf in three is opaque on average; the others get an alpha of 20 to 220. Both kinds
      // are needed to exercise the covering search as well as the blending.
      const bool opaque = rnd(0, 2) == 0;
      return SRGBColor{uint8_t(rnd(0, 255)), uint8_t(rnd(0, 255)), uint8_t(rnd(0, 255)),
                       uint8_t(opaque ? 255 : rnd(20, 220))};
    };
    auto place = [&](CMobileGlyphPosition* g, int x0, int y0, int x1, int y1) {
      // The left edge stays at least 10 short of the limit, so the range for the right edge, from
      // l + 5 to x1, is never empty and a leaf is at least 5 pixels wide. The same holds for the
      // height.
      const int l = rnd(x0, x1 - 10), t = rnd(y0, y1 - 10);
      const int r = rnd(l + 5, x1), b = rnd(t + 5, y1);
      // Anchors count from the parent's corner, so the parent's origin is taken off again.
      g->SetAnchors(SAnchorPoint{l - x0, t - y0, 0, 0}, SAnchorPoint{r - x0, b - y0, 0, 0});
    };
    const int n = rnd(4, 9);
    for (int i = 0; i < n; ++i) {
      // The body takes the middle place, so there are leaves both beneath and above it. With n = 4
      // that makes 3 direct leaves and 3 nested ones.
      if (i == n / 2) {
        body = VelmoraNew<CControlBody>();
        body->SetAnchors(SAnchorPoint{20, 10, 0, 0}, SAnchorPoint{120, 90, 0, 0});
        for (int k = 0; k < 3; ++k) {
          Var<ColorLeaf> leaf = VelmoraNew<ColorLeaf>();
          leaf->colour = colour();
          place(leaf.get(), 20, 10, 120, 90);
          body->AddChild(leaf.get(), false, false, false, nullptr);
          leaves.push_back(leaf);
        }
        root->AddChild(body.get(), false, false, true, nullptr);
        continue;
      }
      Var<ColorLeaf> leaf = VelmoraNew<ColorLeaf>();
      leaf->colour = colour();
      // Ends at x = 150 to keep the leaves off the scrolling glyph; a leaf on top of it would have
      // its pixels carried along by the move.
      place(leaf.get(), 0, 0, 150, kH);
      root->AddChild(leaf.get(), false, false, true, nullptr);
      leaves.push_back(leaf);
    }
    scroll = VelmoraNew<ScrollLeaf>();
    // The frame shows 100 rows of a content 300 high, so the frame's own scrolling decides which
    // pixels move and which are damaged.
    if (framed) {
      // The scrolling content inside a scroll frame that moves its pixels.
      EXPECT_GE(frameSkin.Load("<frame name='f' store='true' optimize_move='true' width='50' height='300' "
                               "topleft='TL(150,0)' bottomright='TL(200,100)'/>"),
                0)
          << frameSkin.Error();
      VVelmoraMobileStyle live = frameSkin.Live(u"f");
      frame = live ? dynamic_cast<CControlFrame*>(VelmoraToObject(live.get())) : nullptr;
      EXPECT_TRUE(frame);
      // This local is the frame's body and hides the member of the same name, which still holds
      // the nested body of the root.
      VVelmoraMobileGlyphParent body = VVelmoraMobileGlyphParent::Query(VelmoraToObject(frame->Body()));
      scroll->SetAnchors(SAnchorPoint{0, 0, 0, 0}, SAnchorPoint{0, 0, 256, 256});
      body->AddChild(scroll.get(), false, false, true, nullptr);
      root->AddChild(frame.get(), false, false, true, nullptr);
    } else {
      scroll->SetAnchors(SAnchorPoint{150, 0, 0, 0}, SAnchorPoint{200, kH, 0, 0});
      root->AddChild(scroll.get(), false, false, true, nullptr);
    }
    // One layout at the end, after all children are in.
    root->SetPosition(SRect{0, 0, kW, kH}, false);
  }
  // What a full repaint of the tree gives.
  std::vector<uint32_t> FullRepaint() {
    Var<IVelmoraCanvas, CVIDTemplate<GID_IVelmoraCanvas>> canvas(VelmoraCreate);
    canvas->Init(kW, kH, 1, nullptr, 0);
    canvas->FillColor(canvas->GetCropRect(), SRGBColor{0, 0, 0, 0});
    VSmartTArray<VVelmoraMobileGlyph> children = root->GetChilds();
    // Calls the children directly, from the bottom up and with no dirty rectangle. The root's own
    // painting, with its covering search and buffer, is what is being tested, so it must not take
    // part in the reference.
    for (int i = 0; i < children->Count(); ++i) children->TGetIndexed(i)->OnPaint(canvas.get(), SPoint{0, 0}, nullptr);
    return Pixels(canvas.get());
  }
  // Drops the test's references and then the root's children, so the next seed starts with an
  // empty list of leaves to pick from.
  void Release() {
    leaves.clear();
    body = nullptr;
    scroll = nullptr;
    frame = nullptr;
    if (root) root->FreeChilds(false);
  }

  void ReleaseAll() override {
    // The frame goes before the skin it was made from, and both before the base's objects.
    frame = nullptr;
    frameSkin = TestSkin();
    WindowRootPaintTest::ReleaseAll();
  }
  void Run();

  // Holds direct and nested leaves alike, so the random steps also damage glyphs inside the body.
  std::vector<Var<ColorLeaf>> leaves;
  Var<CControlBody> body;
  Var<ScrollLeaf> scroll;
  bool framed = false;
  TestSkin frameSkin;
  Var<CControlFrame> frame;
};

TEST_P(RepaintPropertyTest, IncrementalRepaintEqualsAFullRepaint) { Run(); }

TEST_P(RepaintPropertyTest, IncrementalRepaintEqualsAFullRepaintWithAScrollingFrame) {
  // Build reads the flag, so it has to be set before Run.
  framed = true;
  Run();
}

// For each seed a random tree gets 30 random steps, with updates scattered among them, and the
// pixels shown at the end must equal a repaint from nothing. Buffered, the root passes damage to
// ScreenRoot, which paints on Flush; accelerated, the root paints into its own item.
void RepaintPropertyTest::Run() {
  const bool accelerated = GetParam();
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    auto rnd = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    Var<ScreenRoot> screen = VelmoraNew<ScreenRoot>(kW, kH);
    // The parent must be in place before MakeRoot. The typed reference is kept as well, because
    // Flush and the screen aren't part of PropertyRoot.
    top = Var<PropertyRoot>(screen.get());
    if (accelerated) {
      accelerator = SimAccelerator::Register(*registry);
      MakeRoot("accelerated='1'", SRect{0, 0, kW, kH});
    } else {
      MakeRoot("", SRect{0, 0, kW, kH});
      root->SetUpdateMode(true, nullptr, nullptr, nullptr);
    }
    Build(rng);
    // The first picture: showing an accelerated root paints it, while the buffered root needs its
    // whole area damaged and flushed.
    if (accelerated) {
      root->HideGlyph(top.get(), false, true);
    } else {
      const SRect all{0, 0, kW, kH};
      root->Invalidate(root.get(), &all);
      root->UpdateRects();
      screen->Flush(root.get());
    }
    for (int step = 0; step < 30; ++step) {
      switch (rnd(0, 3)) {
        case 0: {  // a new colour
          ColorLeaf* leaf = leaves[size_t(rnd(0, int(leaves.size()) - 1))].get();
          leaf->colour = SRGBColor{uint8_t(rnd(0, 255)), uint8_t(rnd(0, 255)), uint8_t(rnd(0, 255)),
                                   uint8_t(rnd(0, 1) ? 255 : rnd(20, 220))};
          leaf->InvalidateAll();
          break;
        }
        case 1: {  // part of a glyph
          ColorLeaf* leaf = leaves[size_t(rnd(0, int(leaves.size()) - 1))].get();
          const SRect b = leaf->GetBound();
          // The left half, but at least one pixel wide: a bound from 10 to 16 gives 10 to 13.
          const SRect part{b.left, b.top, std::max(b.left + 1, (b.left + b.right) / 2), b.bottom};
          // Damage without a change. Repainting a translucent leaf must give the same pixels as
          // before, so an area painted over without being cleared would show up.
          leaf->GetCallback()->Invalidate(leaf, &part);
          break;
        }
        case 2:  // scrolling moves pixels (and the damage waiting over them)
          if (framed) {
            // The offset alone moves nothing; the ChangePosition call after it applies the new
            // offset to the frame.
            frame->SetScrollOffset(SPoint{0, frame->ScrollOffset().y + rnd(-40, 40)});
            frame->ChangePosition(true);
          } else {
            scroll->Scroll(rnd(-12, 12));
          }
          break;
        default:
          // Updates come in about one step of four, so recolouring and scrolling pile up in
          // between. Damage still waiting when pixels move has to move with them.
          root->UpdateRects();
          if (!accelerated) screen->Flush(root.get());
          break;
      }
    }
    // Brings out whatever damage the last steps left, as the comparison is only fair when nothing
    // is waiting.
    root->UpdateRects();
    std::vector<uint32_t> shown;
    if (accelerated) {
      Var<SimViewPort> port = accelerator->Main();
      ASSERT_EQ(port->Items().size(), 1u);
      const SimItem::State item = port->Items()[0]->Get();
      // Four bytes a pixel, 200 * 100 * 4 = 80000; the loop below relies on whole groups of four.
      ASSERT_EQ(item.image.size(), size_t(kW * kH * 4));
      for (size_t i = 0; i < item.image.size(); i += 4)
        shown.push_back(uint32_t(item.image[i]) | uint32_t(item.image[i + 1]) << 8 |
                        uint32_t(item.image[i + 2]) << 16 | uint32_t(item.image[i + 3]) << 24);
    } else {
      screen->Flush(root.get());
      shown = Pixels(screen->screen.get());
    }
    EXPECT_EQ(FirstDifference(shown, FullRepaint(), kW), "");
    Release();
    // The root is detached and dropped before the next seed replaces its parent and, when
    // accelerated, the accelerator.
    root->SetCallback(nullptr);
    root = nullptr;
  }
}

// false is the buffered run and true the accelerated one. Each of the two tests runs in both ways
// over 40 seeds, 160 trees in all.
INSTANTIATE_TEST_SUITE_P(BufferedAndAccelerated, RepaintPropertyTest, ::testing::Values(false, true));

}  // namespace
}  // namespace velmora::test
