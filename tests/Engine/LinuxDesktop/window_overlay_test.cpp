// The window's overlay and its accelerator binding on SDL's offscreen driver: where the
// overlay lies (the bottom strip of a titled window, the whole area otherwise, the whole
// display in full screen), that layers are clipped to it, and that the accelerator is
// bound again after size changes and full-screen switches.
#include <gtest/gtest.h>

#include <SDL.h>

#include <vector>

#include "Engine/LinuxDesktop/MobileAccelerator.h"
#include "Engine/LinuxDesktop/VelmoraMobileWindow.h"
#include "tests/Engine/LinuxDesktop/DesktopTestSupport.h"
#include "tests/support/ControlKit.h"

namespace velmora {
namespace {

typedef Var<IVelmoraMobileWindowMac, CVIDTemplate<GID_IVelmoraMobileWindowMac>> VWindow;

class WindowOverlayTest : public test::DesktopTest {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    test::DesktopTest::SetUp();
  }
  void Open(unsigned style) {
    window = VWindow(VelmoraNew<CVelmoraMobileWindow>());
    owner = VelmoraNew<test::RecordingWindowCallback>();
    window->SetCallback(owner.get());
    window->SetStyle(style);
    window->SetPosition(SRect{0, 0, 640, 480});
    native = static_cast<CVelmoraMobileWindow*>(window.get());
    native->SetAccelerator(VelmoraNew<CMobileAccelerator>());
    ASSERT_EQ(window->Create(), 0);
    Pump();
    accelerator = VVelmoraMobileAcceleratorHWOSD::Query(native->GetAccelerator());
    ASSERT_TRUE(accelerator) << "the window bound no accelerator";
  }
  void TearDown() override {
    accelerator.Release();
    if (window) window->Destroy();
    window.Release();
    owner.Release();
    test::DesktopTest::TearDown();
  }
  // A w x h layer of one colour at (x, y) of the main viewport.
  VVelmoraMobileAcceleratorItem Square(int x, int y, int w, int h, SRGBColor c) {
    VVelmoraMobileAcceleratorItem item = accelerator->GetMainViewPort()->CreateItem(SRect{x, y, x + w, y + h}, nullptr);
    VVelmoraDIB dib(VelmoraCreate);
    EXPECT_EQ(dib->Init(w, h, 1, nullptr, 0), 0);
    for (int r = 0; r < h; ++r)
      for (int k = 0; k < w; ++k) dib->ScanLine(r)[k] = c;
    EXPECT_EQ(item->UpdateImage(dib.get(), SRect{0, 0, w, h}), 0);
    return item;
  }
  // The composed pixel (R, G, B) at (x, y).
  std::vector<int> PixelAt(int x, int y) { return test::ComposedPixel(native, x, y); }

  VWindow window;
  CVelmoraMobileWindow* native = nullptr;
  Var<test::RecordingWindowCallback> owner;
  VVelmoraMobileAcceleratorHWOSD accelerator;
};

TEST_F(WindowOverlayTest, TitledWindowLeavesTheBottomStripOut) {
  Open(5);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(native->OverlayRect(), (SRect{0, 0, 640, 452}));
  EXPECT_EQ(accelerator->GetMainViewPort()->GetPosition(), (SRect{0, 0, 640, 480}));
  // A layer across the strip's edge shows above it only.
  VVelmoraMobileAcceleratorItem item = Square(100, 440, 20, 30, SRGBColor{0, 0, 255, 255});
  EXPECT_EQ(PixelAt(105, 451), (std::vector<int>{255, 0, 0}));
  EXPECT_EQ(PixelAt(105, 452), (std::vector<int>{0, 0, 0}));
  // The strip is a setting.
  native->SetOverlayStrip(0);
  EXPECT_EQ(native->OverlayRect(), (SRect{0, 0, 640, 480}));
  EXPECT_EQ(PixelAt(105, 465), (std::vector<int>{255, 0, 0}));
  // The overlay takes no input: a press on the layer reaches the window's owner.
  SDL_Event e{};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.windowID = SDL_GetWindowID(window->GetMainWindow());
  e.button.button = SDL_BUTTON_LEFT;
  e.button.x = 105;
  e.button.y = 445;
  native->HandleSDLEvent(e);
  EXPECT_EQ(owner->Take().back(), "action 3 105,445 1");
}

TEST_F(WindowOverlayTest, BorderlessWindowsOverlayIsTheClientArea) {
  Open(0);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(native->OverlayRect(), (SRect{0, 0, 640, 480}));
}

TEST_F(WindowOverlayTest, SizeChangesAndFullScreenBindTheAcceleratorAgain) {
  Open(5);
  ASSERT_FALSE(HasFatalFailure());
  VVelmoraMobileAcceleratorViewPort main = accelerator->GetMainViewPort();
  SDL_SetWindowSize(window->GetMainWindow(), 800, 600);
  ASSERT_TRUE(PumpUntil([&] { return native->OverlayRect() == SRect{0, 0, 800, 572}; }));
  EXPECT_EQ(accelerator->GetMainViewPort().get(), main.get());
  EXPECT_EQ(main->GetPosition(), (SRect{0, 0, 800, 600}));

  SDL_Rect bounds{};
  ASSERT_EQ(SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window->GetMainWindow()), &bounds), 0);
  ASSERT_EQ(window->SetFullscreen(true), 0);
  ASSERT_TRUE(PumpUntil([&] { return native->OverlayRect() == SRect{0, 0, bounds.w, bounds.h}; }))
      << native->OverlayRect().right << " x " << native->OverlayRect().bottom;
  EXPECT_EQ(main->GetPosition(), (SRect{0, 0, bounds.w, bounds.h}));
  // (The offscreen driver keeps its GL surface at the created size, so what full screen
  // shows is not read back here.)
  EXPECT_EQ(window->SetFullscreen(true), 0);  // nothing changes
  EXPECT_EQ(native->OverlayRect(), (SRect{0, 0, bounds.w, bounds.h}));

  ASSERT_EQ(window->SetFullscreen(false), 0);
  ASSERT_TRUE(PumpUntil([&] { return native->OverlayRect() == SRect{0, 0, 800, 572}; }));
  EXPECT_EQ(main->GetPosition(), (SRect{0, 0, 800, 600}));
  EXPECT_EQ(accelerator->GetMainViewPort().get(), main.get());

  // Destroy keeps the overlay and the binding; Create shows the same layers again.
  CNativeView* overlay = native->GetOverlay();
  VVelmoraMobileAcceleratorItem middle = Square(300, 200, 10, 10, SRGBColor{0, 255, 0, 255});
  ASSERT_EQ(window->Destroy(), 0);
  ASSERT_EQ(window->Create(), 0);
  Pump();
  EXPECT_EQ(native->GetOverlay(), overlay);
  EXPECT_EQ(PixelAt(305, 205), (std::vector<int>{0, 255, 0}));
}

}  // namespace
}  // namespace velmora
