// The hardware OSD accelerator's model: the module, viewports, items and what the
// overlay hands the compositor (no window: the layers are visited directly).
#include <gtest/gtest.h>

#include <vector>

#include "Engine/API/IVelmoraDIB.h"
#include "Engine/LinuxDesktop/MobileAccelerator.h"
#include "Engine/LinuxDesktop/NativeOverlayView.h"
#include "Engine/LinuxDesktop/VelmoraMobileWindow.h"
#include "Engine/Core/Bitmaps/VelmoraLineUtils.h"
#include "Engine/Media/Filters/MobileOSDFilter.h"
#include "tests/support/ControlKit.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/TestRegistry.h"

namespace {

using velmora::test::ServicesTest;
typedef Var<CMobileAcceleratorItem> VItem;
typedef Var<CMobileAcceleratorViewPort> VPort;

class MobileAcceleratorTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    accelerator = VelmoraNew<CMobileAccelerator>();
    overlay = TNativeRef<CNativeOverlayView>::Adopt(new CNativeOverlayView());
    overlay->setOverlayRect(SRect{0, 0, 800, 600});
  }
  void TearDown() override {
    accelerator.Release();
    overlay.reset();
    ServicesTest::TearDown();
  }
  VPort Main() { return VPort(static_cast<CMobileAcceleratorViewPort*>(accelerator->GetMainViewPort().get())); }
  static VItem Item(const VVelmoraMobileAcceleratorItem& i) {
    return VItem(static_cast<CMobileAcceleratorItem*>(i.get()));
  }
  // The layers the overlay hands out, back to front.
  std::vector<SOverlayLayer> Layers() {
    std::vector<SOverlayLayer> out;
    overlay->visitLayers([&](const SOverlayLayer& l) { out.push_back(l); });
    return out;
  }
  // A w x h picture of one colour.
  static VVelmoraDIB Picture(int w, int h, SRGBColor colour) {
    VVelmoraDIB dib(VelmoraCreate);
    EXPECT_TRUE(dib);
    EXPECT_EQ(dib->Init(w, h, 1, nullptr, 0), 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) dib->ScanLine(y)[x] = colour;
    return dib;
  }
  static SRGBColor PixelAt(const std::vector<uint8_t>& canvas, int width, int x, int y) {
    const uint8_t* p = &canvas[(size_t(y) * width + x) * 4];
    return SRGBColor{p[0], p[1], p[2], p[3]};
  }

  Var<CMobileAccelerator> accelerator;
  TNativeRef<CNativeOverlayView> overlay;
};

TEST_F(MobileAcceleratorTest, ModuleIdentityAndFixedAnswers) {
  EXPECT_STREQ(accelerator->GetModuleName(), "MobileAccelerator");
  EXPECT_EQ(accelerator->GetMainInterfaceID(), 1125u);
  EXPECT_EQ(accelerator->GetModuleHeaping(), 2);
  EXPECT_EQ(accelerator->GetCaps(), 1921u);  // from creation, before Init
  EXPECT_EQ(accelerator->Flush(), -2);
  EXPECT_EQ(accelerator->GetPrefPixelFormat(), 0u);
  EXPECT_FALSE(accelerator->GetMainViewPort());
  IVelmoraObject* hw = accelerator->QueryInterfaceID(GID_IVelmoraMobileAcceleratorHWOSD);
  EXPECT_NE(hw, nullptr);
  EXPECT_EQ(accelerator->QueryInterfaceID(GID_IVelmoraMobileAccelerator), hw);
  EXPECT_NE(accelerator->QueryInterfaceID(GID_IVelmoraModuleHeaping), nullptr);

  ASSERT_EQ(accelerator->Init(overlay.get(), SRect{0, 0, 800, 600}), 0);
  VVelmoraMobileAcceleratorItem item = Main()->CreateItem(SRect{0, 0, 10, 10}, nullptr);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->SetPixelFormat(0), -2);
  EXPECT_EQ(accelerator->GetCaps(), 1921u);
}

TEST_F(MobileAcceleratorTest, InitKeepsOneMainViewportAndMovesIt) {
  ASSERT_EQ(accelerator->Init(overlay.get(), SRect{0, 0, 800, 600}), 0);
  VPort first = Main();
  ASSERT_TRUE(first);
  ASSERT_EQ(accelerator->Init(overlay.get(), SRect{0, 0, 1024, 700}), 0);
  EXPECT_EQ(Main().get(), first.get());
  EXPECT_EQ(first->GetPosition(), (SRect{0, 0, 1024, 700}));
  EXPECT_EQ(accelerator->ViewPortCount(), 1);
  EXPECT_EQ(overlay->sourceCount(), 1);

  // UnInit drops it; the next Init makes a new one.
  EXPECT_EQ(accelerator->UnInit(), 0);
  EXPECT_FALSE(accelerator->GetMainViewPort());
  EXPECT_EQ(accelerator->ViewPortCount(), 0);
  first.Release();
  EXPECT_EQ(overlay->sourceCount(), 0);
  ASSERT_EQ(accelerator->Init(overlay.get(), SRect{0, 0, 0, 0}), 0);
  EXPECT_TRUE(accelerator->GetMainViewPort());
}

TEST_F(MobileAcceleratorTest, DeletingViewportsAndItems) {
  ASSERT_EQ(accelerator->Init(overlay.get(), SRect{0, 0, 800, 600}), 0);
  VPort main = Main();
  EXPECT_EQ(accelerator->DeleteViewPort(main.get()), 0);
  EXPECT_EQ(Main().get(), main.get());
  EXPECT_EQ(accelerator->ViewPortCount(), 1);

  const SRect r{10, 10, 60, 40};
  VVelmoraMobileAcceleratorViewPort other = accelerator->CreateViewPort(&r);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->GetPosition(), r);
  VVelmoraMobileAcceleratorItem a = main->CreateItem(SRect{0, 0, 8, 8}, nullptr);
  VVelmoraMobileAcceleratorItem b = other->CreateItem(SRect{0, 0, 8, 8}, nullptr);
  VVelmoraMobileAcceleratorItem c = other->CreateItem(SRect{0, 0, 8, 8}, nullptr);
  EXPECT_EQ(Layers().size(), 3u);

  // Another viewport goes with its items, even while the caller still holds it.
  EXPECT_EQ(accelerator->DeleteViewPort(other.get()), 0);
  EXPECT_EQ(accelerator->ViewPortCount(), 1);
  other.Release();
  ASSERT_EQ(Layers().size(), 1u);
  EXPECT_EQ(Layers()[0].id, Item(a)->Id());

  // A deleted item leaves the next frame though the filter still holds it.
  EXPECT_EQ(main->DeleteItem(a.get()), 0);
  EXPECT_TRUE(Layers().empty());
  EXPECT_EQ(main->DeleteItem(nullptr), 0);
  EXPECT_EQ(main->DeleteItem(a.get()), 0);
}

TEST_F(MobileAcceleratorTest, ZOrderSortsStablyBackToFront) {
  ASSERT_EQ(accelerator->Init(overlay.get(), SRect{0, 0, 800, 600}), 0);
  VPort main = Main();
  std::vector<VVelmoraMobileAcceleratorItem> items;
  for (int z : {5, 1, 3}) {
    items.push_back(main->CreateItem(SRect{0, 0, 4, 4}, nullptr));
    items.back()->SetZOrder(z);
  }
  auto order = [&] {
    std::vector<int> zs;
    for (const VItem& i : main->Items()) zs.push_back(i->Z());
    return zs;
  };
  EXPECT_EQ(order(), (std::vector<int>{1, 3, 5}));
  // The overlay draws in the same order.
  std::vector<SOverlayLayer> layers = Layers();
  ASSERT_EQ(layers.size(), 3u);
  EXPECT_EQ(layers[0].id, Item(items[1])->Id());
  EXPECT_EQ(layers[2].id, Item(items[0])->Id());

  // Equal z orders never pass each other: a new item given 3 stays above the old 3,
  // and an item moved to 3 from below stops under the existing 3s.
  VVelmoraMobileAcceleratorItem d = main->CreateItem(SRect{0, 0, 4, 4}, nullptr);
  d->SetZOrder(3);
  EXPECT_EQ(main->Items()[2].get(), Item(d).get());
  items[1]->SetZOrder(3);  // was 1, first
  EXPECT_EQ(main->Items()[0].get(), Item(items[1]).get());
  EXPECT_EQ(order(), (std::vector<int>{3, 3, 3, 5}));
  items[0]->SetZOrder(-7);  // 5 to the back
  EXPECT_EQ(main->Items()[0].get(), Item(items[0]).get());
}

TEST_F(MobileAcceleratorTest, AlphaScalingAndRotationPlaceTheView) {
  ASSERT_EQ(accelerator->Init(overlay.get(), SRect{0, 0, 800, 600}), 0);
  VPort main = Main();
  VItem item = Item(main->CreateItem(SRect{30, 40, 230, 140}, nullptr));
  ASSERT_TRUE(item);

  // A new item shows fully opaque until an alpha other than its initial 255 comes.
  EXPECT_FLOAT_EQ(item->View().alpha, 1.0f);
  item->SetAlpha(255);
  EXPECT_FLOAT_EQ(item->View().alpha, 1.0f);
  struct {
    int alpha;
    float shown;
  } alphas[] = {{128, 0.5f}, {256, 1.0f}, {64, 0.25f}, {1000, 1.0f}, {0, 0.0f}, {255, 255.0f / 256}};
  for (const auto& a : alphas) {
    item->SetAlpha(a.alpha);
    EXPECT_FLOAT_EQ(item->View().alpha, a.shown) << a.alpha;
  }

  // Display size: none, equal to the item, different.
  EXPECT_EQ(item->View().frame, (SRect{30, 40, 230, 140}));
  EXPECT_EQ(item->View().scaling, 0);
  item->SetDestSize(SSize{200, 100});
  EXPECT_EQ(item->View().scaling, 0);
  item->SetDestSize(SSize{400, 50});
  EXPECT_EQ(item->View().scaling, 1);
  EXPECT_EQ(item->View().frame, (SRect{30, 40, 430, 90}));
  item->SetDestSize(SSize{0, 0});
  EXPECT_EQ(item->View().scaling, 0);
  EXPECT_EQ(item->View().frame, (SRect{30, 40, 230, 140}));

  // Rotation: the bounding box at the same origin.
  struct {
    int rotation;
    SRect frame;
  } turns[] = {{16384, {30, 40, 130, 240}}, {8192, {30, 40, 241, 251}}, {32768, {30, 40, 230, 140}},
               {-16384, {30, 40, 130, 240}}, {0, {30, 40, 230, 140}}};
  for (const auto& t : turns) {
    item->SetRotation(fixpoint<16>(t.rotation));
    EXPECT_EQ(item->View().frame, t.frame) << t.rotation;
    EXPECT_DOUBLE_EQ(item->View().degrees, t.rotation * 360.0 / 65536);
  }
  item->SetRotation(fixpoint<16>(8192));
  item->SetPosition(SPoint{0, 0}, true);
  EXPECT_EQ(item->View().frame, (SRect{0, 0, 211, 211}));
  ASSERT_EQ(Layers().size(), 1u);
  EXPECT_TRUE(Layers()[0].smooth);
  EXPECT_EQ(Layers()[0].drawWidth, 200);
}

TEST_F(MobileAcceleratorTest, UpdateImageChangesOnlyTheArea) {
  ASSERT_EQ(accelerator->Init(overlay.get(), SRect{0, 0, 800, 600}), 0);
  VItem item = Item(Main()->CreateItem(SRect{0, 0, 40, 30}, nullptr));
  const SRGBColor red{0, 0, 255, 255}, green{0, 255, 0, 128};
  // Before any picture there is nothing to draw.
  ASSERT_EQ(Layers().size(), 1u);
  EXPECT_EQ(Layers()[0].pixels, nullptr);

  ASSERT_EQ(item->UpdateImage(Picture(40, 30, red).get(), SRect{0, 0, 40, 30}), 0);
  EXPECT_EQ(Layers()[0].dirty, (SRect{0, 0, 40, 30}));
  EXPECT_EQ(Layers()[0].dirty, SRect{});  // taken by the previous visit
  const uint64_t generation = Layers()[0].generation;

  ASSERT_EQ(item->UpdateImage(Picture(40, 30, green).get(), SRect{10, 10, 20, 20}), 0);
  int w = 0, h = 0;
  std::vector<uint8_t> canvas = item->Canvas(&w, &h);
  ASSERT_EQ(w, 40);
  ASSERT_EQ(h, 30);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool inside = x >= 10 && x < 20 && y >= 10 && y < 20;
      ASSERT_EQ(PixelAt(canvas, w, x, y), inside ? green : red) << x << "," << y;
    }
  std::vector<SOverlayLayer> layers = Layers();
  EXPECT_EQ(layers[0].dirty, (SRect{10, 10, 20, 20}));
  EXPECT_EQ(layers[0].generation, generation);

  // An area beyond the picture or the canvas is cut; a null picture fails.
  VVelmoraDIB small = Picture(15, 15, green);
  ASSERT_EQ(item->UpdateImage(small.get(), SRect{-5, -5, 100, 100}), 0);
  EXPECT_EQ(Layers()[0].dirty, (SRect{0, 0, 15, 15}));
  EXPECT_EQ(item->UpdateImage(nullptr, SRect{0, 0, 1, 1}), -1);
}

TEST_F(MobileAcceleratorTest, SetSizeStartsAFreshCanvasOnlyForANewSize) {
  ASSERT_EQ(accelerator->Init(overlay.get(), SRect{0, 0, 800, 600}), 0);
  VItem item = Item(Main()->CreateItem(SRect{0, 0, 20, 20}, nullptr));
  const SRGBColor blue{255, 0, 0, 255}, white{255, 255, 255, 255};
  ASSERT_EQ(item->UpdateImage(Picture(20, 20, blue).get(), SRect{0, 0, 20, 20}), 0);
  const uint64_t generation = Layers()[0].generation;

  item->SetSize(SSize{20, 20});
  ASSERT_EQ(item->UpdateImage(Picture(20, 20, white).get(), SRect{0, 0, 1, 1}), 0);
  int w = 0, h = 0;
  std::vector<uint8_t> canvas = item->Canvas(&w, &h);
  EXPECT_EQ(PixelAt(canvas, w, 5, 5), blue);
  EXPECT_EQ(Layers()[0].generation, generation);

  item->SetSize(SSize{30, 10});
  // Until the next picture the old canvas shows, stretched to the new size.
  EXPECT_TRUE(Layers()[0].smooth);
  ASSERT_EQ(item->UpdateImage(Picture(30, 10, white).get(), SRect{0, 0, 1, 1}), 0);
  canvas = item->Canvas(&w, &h);
  ASSERT_EQ(w, 30);
  ASSERT_EQ(h, 10);
  EXPECT_EQ(PixelAt(canvas, w, 0, 0), white);
  EXPECT_EQ(PixelAt(canvas, w, 5, 5), (SRGBColor{0, 0, 0, 0}));  // fresh: transparent
  SOverlayLayer layer = Layers()[0];
  EXPECT_NE(layer.generation, generation);
  EXPECT_FALSE(layer.smooth);

  // Sizes no canvas can have are refused.
  item->SetSize(SSize{0, 10});
  EXPECT_EQ(item->UpdateImage(Picture(4, 4, white).get(), SRect{0, 0, 4, 4}), -1);
  item->SetSize(SSize{20000, 20000});
  EXPECT_EQ(item->UpdateImage(Picture(4, 4, white).get(), SRect{0, 0, 4, 4}), -1);
}

TEST_F(MobileAcceleratorTest, ItemsAreInOverlayCoordinatesNotTheViewports) {
  ASSERT_EQ(accelerator->Init(overlay.get(), SRect{0, 0, 800, 600}), 0);
  const SRect r{100, 50, 500, 350};
  VVelmoraMobileAcceleratorViewPort port = accelerator->CreateViewPort(&r);
  VItem item = Item(port->CreateItem(SRect{100, 50, 150, 80}, nullptr));
  EXPECT_EQ(item->View().frame, (SRect{100, 50, 150, 80}));
  const SSize display{60, 40};
  VItem scaled = Item(port->CreateItem(SRect{0, 0, 30, 20}, &display));
  EXPECT_EQ(scaled->View().frame, (SRect{0, 0, 60, 40}));
  EXPECT_EQ(scaled->View().scaling, 1);

  // A viewport made before any Init is in no overlay.
  Var<CMobileAccelerator> fresh = VelmoraNew<CMobileAccelerator>();
  VVelmoraMobileAcceleratorViewPort lost = fresh->CreateViewPort(&r);
  ASSERT_TRUE(lost);
  EXPECT_TRUE(lost->CreateItem(SRect{0, 0, 4, 4}, nullptr));
  EXPECT_EQ(overlay->sourceCount(), 2);
}

TEST(OverlayGeometry, StripWhenTitledWholeAreaOtherwise) {
  // Bottom-up screen terms: a titled 800 x 622 frame at (100, 100) with 600 of content.
  const velmora::SFloatRect f = CNativeOverlayView::OverlayFrame({{100, 100}, {800, 622}}, 600, false, 28);
  EXPECT_FLOAT_EQ(f.origin.x, 100);
  EXPECT_FLOAT_EQ(f.origin.y, 128);
  EXPECT_FLOAT_EQ(f.size.width, 800);
  EXPECT_FLOAT_EQ(f.size.height, 572);
  const velmora::SFloatRect full = CNativeOverlayView::OverlayFrame({{0, 0}, {1280, 1024}}, 1002, true, 28);
  EXPECT_FLOAT_EQ(full.size.height, 1024);

  // Client terms (origin top left).
  EXPECT_EQ(CNativeOverlayView::OverlayRect(800, 600, true, false, 28), (SRect{0, 0, 800, 572}));
  EXPECT_EQ(CNativeOverlayView::OverlayRect(800, 600, true, true, 28), (SRect{0, 0, 800, 600}));
  EXPECT_EQ(CNativeOverlayView::OverlayRect(800, 600, false, false, 28), (SRect{0, 0, 800, 600}));
  EXPECT_EQ(CNativeOverlayView::OverlayRect(800, 600, true, false, 0), (SRect{0, 0, 800, 600}));
  EXPECT_EQ(CNativeOverlayView::OverlayRect(800, 20, true, false, 28), (SRect{0, 0, 800, 0}));
}

// The window's binding, without a screen: each client size reaches the accelerator
// through PositionChanged, with the log line first; an empty one drops the viewports.
// The application's own registry: one shared accelerator for every creator, so the OSD
// hosts take the accelerated filter and the line utilities the composition blend.
TEST(ApplicationAccelerator, IsRegisteredSharedAndChosenByTheOSDHosts) {
  velmora::test::ScopedServices services;
  {
    VVelmoraMobileAccelerator a(VelmoraCreate), b(VelmoraCreate);
    ASSERT_TRUE(a) << "id 1125 is registered";
    EXPECT_EQ(a.get(), b.get()) << "one shared instance";
    EXPECT_NE(dynamic_cast<CMobileAccelerator*>(a.get()), nullptr);
    VVelmoraLineUtils lines(VelmoraCreate);
    ASSERT_TRUE(lines);
    EXPECT_TRUE(static_cast<CVelmoraLineUtils*>(lines.get())->IsComposition());
    Var<CMobileOSDFilter> host = VelmoraNew<CMobileOSDFilter>();
    ASSERT_TRUE(host);
    EXPECT_EQ(host->IsHWMode(), 1);
    Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>> hosted;
    hosted.QueryFrom(host->GetOSDFilter().Object());
    ASSERT_TRUE(hosted);
    EXPECT_STREQ(hosted->GetModuleName(), "MediaOSDFilterAccelerator");
    host->Cleanup();
  }
}

class AcceleratorBindingTest : public velmora::test::ClockedRegistryTest {
 protected:
  void ReleaseAll() override {
    window.Release();
    owner.Release();
    accelerator.Release();
  }
  Var<CMobileAccelerator> accelerator;
  Var<CVelmoraMobileWindow> window;
  Var<velmora::test::RecordingWindowCallback> owner;
};

TEST_F(AcceleratorBindingTest, SizeChangesLogAndRebind) {
  accelerator = VelmoraNew<CMobileAccelerator>();
  registry->SetRow(GID_IVelmoraMobileAccelerator,
                   {velmora::test::Fixed(accelerator->QueryInterfaceID(GID_IVelmoraObject))});
  window = VelmoraNew<CVelmoraMobileWindow>();
  owner = VelmoraNew<velmora::test::RecordingWindowCallback>();
  window->SetCallback(owner.get());
  logger->ClearLines();

  window->PositionChanged(nullptr, SRect{0, 0, 640, 480}, SRect{0, 0, 800, 600}, false);
  ASSERT_EQ(window->GetAccelerator(), static_cast<IVelmoraMobileAccelerator*>(accelerator.get()));
  VVelmoraMobileAcceleratorViewPort main = accelerator->GetMainViewPort();
  ASSERT_TRUE(main);
  EXPECT_EQ(main->GetPosition(), (SRect{0, 0, 800, 600}));
  window->PositionChanged(nullptr, SRect{0, 0, 800, 600}, SRect{0, 0, 1024, 700}, false);
  EXPECT_EQ(accelerator->GetMainViewPort().get(), main.get());
  EXPECT_EQ(main->GetPosition(), (SRect{0, 0, 1024, 700}));

  // An empty client rectangle: UnInit, then Init makes a new main viewport.
  window->PositionChanged(nullptr, SRect{0, 0, 1024, 700}, SRect{0, 0, 0, 0}, false);
  VVelmoraMobileAcceleratorViewPort fresh = accelerator->GetMainViewPort();
  ASSERT_TRUE(fresh);
  EXPECT_NE(fresh.get(), main.get());
  EXPECT_EQ(accelerator->ViewPortCount(), 1);
  EXPECT_EQ(logger->Lines(), (std::vector<std::string>{"Accelerator rect {{0, 0}, {800, 600}}",
                                                       "Accelerator rect {{0, 0}, {1024, 700}}",
                                                       "Accelerator rect {{0, 0}, {0, 0}}"}));
  // The owner heard of each change after the accelerator was bound.
  EXPECT_EQ(owner->Take().size(), 3u);

  // A disabled log gets nothing; the binding goes on.
  logger->disabled = true;
  window->PositionChanged(nullptr, SRect{0, 0, 0, 0}, SRect{0, 0, 300, 200}, false);
  EXPECT_EQ(logger->Lines().size(), 3u);
  EXPECT_EQ(fresh->GetPosition(), (SRect{0, 0, 300, 200}));
}

}  // namespace
