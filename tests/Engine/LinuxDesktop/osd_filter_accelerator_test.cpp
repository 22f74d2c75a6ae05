// The accelerated OSD filter on the real accelerator module, both finding it by its id
// (the test's registry serves it, as the application's does): an image's
// layer exists while its alpha is above 0 and holds the whole picture, moves and display
// sizes reach the layer without the picture being sent again, removing controls takes
// their layers away, and the window composes the layers over its client area.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Engine/API/IVelmoraOSD.h"
#include "Engine/LinuxDesktop/MobileAccelerator.h"
#include "Engine/LinuxDesktop/VelmoraMobileWindow.h"
#include "Engine/Media/Filters/MediaOSDFilterAccelerator.h"
#include "tests/Engine/LinuxDesktop/DesktopTestSupport.h"
#include "tests/Engine/Media/Filters/OSDKit.h"
#include "tests/support/TestRegistry.h"

namespace velmora::test {
namespace {

typedef Var<IVelmoraMobileWindowMac, CVIDTemplate<GID_IVelmoraMobileWindowMac>> VWindow;

class OSDFilterOnAccelerator : public RegistryTest {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    KeepGLDriversLoaded();
    RegistryTest::SetUp();
    Var<CMobileAccelerator> module = VelmoraNew<CMobileAccelerator>();
    registry->SetRow(GID_IVelmoraMobileAccelerator, {Fixed(module->QueryInterfaceID(GID_IVelmoraObject))});
    loop = std::make_unique<CDesktopMainLoop>();
    ASSERT_TRUE(loop->IsStarted());
    window = VWindow(VelmoraNew<CVelmoraMobileWindow>());
    window->SetStyle(0);
    window->SetPosition(SRect{0, 0, 640, 480});
    native = static_cast<CVelmoraMobileWindow*>(window.get());
    ASSERT_EQ(window->Create(), 0);
    for (int i = 0; i < 50 && (loop->RunOnce(0) != 0 || loop->PendingCalls() != 0); ++i) {
    }
    // The window bound the module served by id; the filter finds the same one.
    ASSERT_EQ(native->GetAccelerator(), static_cast<IVelmoraMobileAccelerator*>(module.get()));
    accelerator = Var<CMobileAccelerator>(dynamic_cast<CMobileAccelerator*>(native->GetAccelerator()));
    ASSERT_TRUE(accelerator) << "no accelerator module registered";
    Var<CMediaOSDFilterAccelerator> made = VelmoraNew<CMediaOSDFilterAccelerator>();
    filter = VVelmoraOSDFilter(static_cast<IVelmoraOSDFilterHW*>(made.get()));
  }
  void ReleaseAll() override {
    filter.Release();
    accelerator.Release();
    if (window) window->Destroy();
    window.Release();
    loop.reset();
  }
  // w x h; pixel (x, y) is red 50 + 10 x, green 100 + y, blue 200, opaque on even
  // columns and transparent on odd ones.
  static VVelmoraDIB Picture(int w, int h) {
    return MakeBitmap(w, h, [](int x, int y) {
      return SRGBColor{200, uint8_t(100 + y), uint8_t(50 + 10 * x), uint8_t(x % 2 ? 0 : 255)};
    });
  }
  std::vector<Var<CMobileAcceleratorItem>> Items() {
    auto* main = static_cast<CMobileAcceleratorViewPort*>(accelerator->GetMainViewPort().get());
    return main->Items();
  }
  // The composed pixel (R, G, B) at (x, y).
  std::vector<int> PixelAt(int x, int y) { return ComposedPixel(native, x, y); }

  std::unique_ptr<CDesktopMainLoop> loop;
  VWindow window;
  CVelmoraMobileWindow* native = nullptr;
  Var<CMobileAccelerator> accelerator;
  VVelmoraOSDFilter filter;
};

TEST_F(OSDFilterOnAccelerator, ALayerHoldsTheWholePictureWhileItsAlphaIsAboveZero) {
  EXPECT_EQ(filter->GetCAPs(), 0x781);
  VVelmoraDIB bitmap = Picture(8, 6);
  VVelmoraOSDImage image = filter->CreateImage(bitmap, nullptr, true);
  VVelmoraOSDControl control = filter->CreateControl(image, SPoint{10, 20});
  ASSERT_EQ(filter->AddControl(control), 0);
  EXPECT_TRUE(Items().empty()) << "an image never given an alpha makes no layer";

  ASSERT_EQ(image->SetAlpha(200), 0);
  std::vector<Var<CMobileAcceleratorItem>> items = Items();
  ASSERT_EQ(items.size(), 1u);
  const CMobileAcceleratorItem::SView view = items[0]->View();
  EXPECT_EQ(view.frame, (SRect{10, 20, 18, 26}));
  EXPECT_EQ(view.scaling, 0);
  EXPECT_FLOAT_EQ(view.alpha, 200.0f / 256);
  int w = 0, h = 0;
  const std::vector<uint8_t> canvas = items[0]->Canvas(&w, &h);
  ASSERT_EQ(canvas.size(), size_t(8 * 6 * 4));
  EXPECT_EQ(std::memcmp(canvas.data(), bitmap->GetSurface(), canvas.size()), 0) << "the whole picture";

  EXPECT_EQ(image->SetAlpha(0), 0);
  EXPECT_TRUE(Items().empty());
  EXPECT_EQ(filter->IsOSD(), 1);
  image->SetAlpha(90);
  ASSERT_EQ(Items().size(), 1u);
  EXPECT_FLOAT_EQ(Items()[0]->View().alpha, 90.0f / 256);
  // The accelerator has nothing to flush; the filter takes its answer in its stride.
  filter->FlushOSD();
  EXPECT_EQ(Items().size(), 1u);
}

TEST_F(OSDFilterOnAccelerator, MovesAndDisplaySizesKeepThePicture) {
  VVelmoraOSDImage image = filter->CreateImage(Picture(8, 6), nullptr, true);
  VVelmoraOSDControl control = filter->CreateControl(image, SPoint{10, 20});
  filter->AddControl(control);
  image->SetAlpha(255);
  ASSERT_EQ(Items().size(), 1u);
  int w = 0, h = 0;
  const std::vector<uint8_t> before = Items()[0]->Canvas(&w, &h);
  ASSERT_EQ(control->SetPosition(SPoint{30, 40}), 0);
  EXPECT_EQ(Items()[0]->View().frame, (SRect{30, 40, 38, 46}));
  control->SetDestSize(SSize{16, 12});
  EXPECT_EQ(Items()[0]->View().frame, (SRect{30, 40, 46, 52}));
  EXPECT_EQ(Items()[0]->View().scaling, 1);
  EXPECT_EQ(Items()[0]->Canvas(&w, &h), before);
}

TEST_F(OSDFilterOnAccelerator, RemovedControlsTakeTheirLayersAway) {
  VVelmoraOSDImage a = filter->CreateImage(Picture(4, 4), nullptr, true);
  VVelmoraOSDImage b = filter->CreateImage(Picture(4, 4), nullptr, true);
  VVelmoraOSDControl ca = filter->CreateControl(a, SPoint{}), cb = filter->CreateControl(b, SPoint{8, 0});
  filter->AddControl(ca);
  filter->AddControl(cb);
  a->SetAlpha(255);
  b->SetAlpha(128);
  ASSERT_EQ(Items().size(), 2u);
  EXPECT_EQ(filter->RemoveControl(ca), 0);
  EXPECT_EQ(Items().size(), 1u);
  EXPECT_EQ(filter->RemoveAllControls(), 0);
  EXPECT_TRUE(Items().empty());
}

TEST_F(OSDFilterOnAccelerator, TheWindowComposesTheLayers) {
  VVelmoraOSDImage image = filter->CreateImage(Picture(8, 6), nullptr, true);
  VVelmoraOSDControl control = filter->CreateControl(image, SPoint{100, 50});
  filter->AddControl(control);
  EXPECT_EQ(PixelAt(102, 53), (std::vector<int>{0, 0, 0})) << "not shown before its alpha";
  image->SetAlpha(256);
  // Opaque columns show the picture, transparent ones the black under it.
  const std::vector<int> shown = PixelAt(102, 53);
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_NEAR(shown[0], 70, 1);
  EXPECT_NEAR(shown[1], 103, 1);
  EXPECT_NEAR(shown[2], 200, 1);
  EXPECT_EQ(PixelAt(103, 53), (std::vector<int>{0, 0, 0}));
  image->SetAlpha(0);
  EXPECT_EQ(PixelAt(102, 53), (std::vector<int>{0, 0, 0}));
}

}  // namespace
}  // namespace velmora::test
