// The window's engine canvas in its one GL pass: the canvas follows the client size in
// steps of 16, dirty rectangles reach the owner's Paint with the canvas, the screen shows
// the canvas, and under a real X server (Xvfb) the window's pixels equal the canvas
// outside the video rectangle, where the video is drawn over it.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "Engine/LinuxDesktop/NativeVideoView.h"
#include "Engine/LinuxDesktop/UYVYFrame.h"
#include "Engine/LinuxDesktop/VelmoraMobileWindow.h"
#include "tests/Engine/LinuxDesktop/DesktopTestSupport.h"
#include "tests/support/ControlKit.h"
// Last: Xlib's macros.
#include "tests/Engine/LinuxDesktop/DesktopX11Test.h"

namespace velmora {
namespace {

typedef Var<IVelmoraMobileWindowMac, CVIDTemplate<GID_IVelmoraMobileWindowMac>> VWindowMac;

// What the owner paints: a pattern of the pixel's place, opaque.
SRGBColor Pattern(int x, int y) { return SRGBColor{uint8_t(x * 3), uint8_t(y * 5), uint8_t(x + y), 255}; }

void PaintPattern(IVelmoraCanvas* canvas, const SRect& r) {
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) canvas->SetPoint(x, y, Pattern(x, y));
}

TEST(WindowCanvasSide, RoundsUpToMultiplesOfSixteen) {
  const std::pair<int, int> rows[] = {{0, 0}, {1, 16}, {16, 16}, {17, 32}, {640, 640}, {641, 656}, {650, 656},
                                      {655, 656}, {656, 656}, {-3, 0}};
  for (const auto& [side, rounded] : rows) EXPECT_EQ(CVelmoraMobileWindow::CanvasSide(side), rounded) << side;
}

class WindowCanvasTest : public test::DesktopTest {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    DesktopTest::SetUp();
  }
  void TearDown() override {
    if (window) window->Destroy();
    window.Release();
    owner.Release();
    DesktopTest::TearDown();
  }
  CVelmoraMobileWindow* Make(const SRect& position) {
    window = VWindowMac(VelmoraNew<CVelmoraMobileWindow>());
    owner = VelmoraNew<test::RecordingWindowCallback>();
    owner->paint = PaintPattern;
    window->SetCallback(owner.get());
    window->SetStyle(5);
    window->SetPosition(position);
    EXPECT_EQ(window->Create(), 0);
    Pump();
    return Window();
  }
  CVelmoraMobileWindow* Window() { return static_cast<CVelmoraMobileWindow*>(window.get()); }
  // Resizes the client area and waits until the owner heard of it.
  void Resize(int w, int h) {
    owner->Take();
    window->SetPosition(SRect{0, 0, w, h});
    ASSERT_TRUE(PumpUntil([&] {
      for (const std::string& c : owner->calls)
        if (c.rfind("changed", 0) == 0) return true;
      return false;
    }));
  }

  VWindowMac window;
  Var<test::RecordingWindowCallback> owner;
};

TEST_F(WindowCanvasTest, TheCanvasFollowsTheClientSizeInStepsOfSixteen) {
  CVelmoraMobileWindow* w = Make(SRect{0, 0, 641, 480});
  ASSERT_TRUE(w->GetCanvas());
  EXPECT_EQ(w->GetCanvas()->GetWidth(), 656);
  EXPECT_EQ(w->GetCanvas()->GetHeight(), 480);
  EXPECT_EQ(w->GetCanvas()->GetPitch(), 656 * 4);
  EXPECT_EQ(w->GetCanvas()->IsInverted(), 1);
  Resize(640, 480);
  EXPECT_EQ(w->GetCanvas()->GetWidth(), 640);
  const int inits = w->CanvasInits();
  Resize(650, 480);
  EXPECT_EQ(w->GetCanvas()->GetWidth(), 656);
  EXPECT_EQ(w->CanvasInits(), inits + 1);
  Resize(655, 480);
  EXPECT_EQ(w->GetCanvas()->GetWidth(), 656);
  EXPECT_EQ(w->CanvasInits(), inits + 1);
  // The owner hears of the size with the window's canvas.
  EXPECT_EQ(owner->canvas, w->GetCanvas());
}

TEST_F(WindowCanvasTest, DirtyRectanglesReachTheOwnersPaintWithTheCanvas) {
  CVelmoraMobileWindow* w = Make(SRect{0, 0, 640, 480});
  std::vector<uint8_t> rgba;
  int cw = 0, ch = 0;
  ASSERT_EQ(w->CaptureFrame(&rgba, &cw, &ch), 0);
  owner->Take();
  owner->painted.clear();
  // A rectangle at the top of the client area is painted with top 0.
  window->UpdateRect(SRect{10, 0, 50, 20}, true);
  window->UpdateRect(SRect{20, 5, 30, 10}, true);  // inside the first: nothing more
  window->UpdateRect(SRect{100, 100, 120, 120}, false);
  window->UpdateRect(SRect{600, 470, 700, 500}, true);  // cut to the client area
  ASSERT_EQ(w->CaptureFrame(&rgba, &cw, &ch), 0);
  EXPECT_EQ(owner->Take(), (std::vector<std::string>{"paint 10,0,50,20", "paint 600,470,640,480"}));
  // Nothing dirty: a composition paints nothing.
  ASSERT_EQ(w->CaptureFrame(&rgba, &cw, &ch), 0);
  EXPECT_TRUE(owner->Take().empty());
}

TEST_F(WindowCanvasTest, TheScreenShowsTheCanvas) {
  CVelmoraMobileWindow* w = Make(SRect{0, 0, 641, 400});
  std::vector<uint8_t> rgba;
  int cw = 0, ch = 0;
  ASSERT_EQ(w->CaptureFrame(&rgba, &cw, &ch), 0);
  ASSERT_EQ(cw, 641);
  ASSERT_EQ(ch, 400);
  int wrong = 0;
  std::string first;
  for (int y = 0; y < ch; ++y)
    for (int x = 0; x < cw; ++x) {
      const uint8_t* p = rgba.data() + (size_t(y) * cw + x) * 4;
      const SRGBColor c = Pattern(x, y);
      if (p[0] != c.r || p[1] != c.g || p[2] != c.b) {
        if (!wrong++) first = std::to_string(x) + "," + std::to_string(y);
      }
    }
  EXPECT_EQ(wrong, 0) << "first at " << first;
  // A later change of part of the canvas reaches the screen through UpdateRect alone.
  owner->paint = [](IVelmoraCanvas* c, const SRect& r) { c->FillColor(r, SRGBColor{255, 0, 0, 255}); };
  window->UpdateRect(SRect{5, 6, 7, 8}, true);
  ASSERT_EQ(w->CaptureFrame(&rgba, &cw, &ch), 0);
  const uint8_t* blue = rgba.data() + (size_t(6) * cw + 5) * 4;
  EXPECT_EQ((std::vector<int>{blue[0], blue[1], blue[2]}), (std::vector<int>{0, 0, 255}));
  const uint8_t* kept = rgba.data() + (size_t(8) * cw + 7) * 4;
  EXPECT_EQ(kept[0], Pattern(7, 8).r);
}

// ---- on a real X server ----

constexpr int kVW = 64, kVH = 48;
constexpr SRect kVideo{200, 100, 200 + kVW, 100 + kVH};

class WindowCanvasX11Test : public test::DesktopX11LoopTest {
 protected:
  void TearDown() override {
    view.reset();
    if (window) window->Destroy();
    window.Release();
    owner.Release();
    DesktopX11LoopTest::TearDown();
  }
  VWindowMac window;
  Var<test::RecordingWindowCallback> owner;
  TNativeRef<CNativeVideoView> view;
};

TEST_F(WindowCanvasX11Test, TheWindowShowsTheCanvasOutsideTheVideo) {
  window = VWindowMac(VelmoraNew<CVelmoraMobileWindow>());
  owner = VelmoraNew<test::RecordingWindowCallback>();
  owner->paint = PaintPattern;
  window->SetCallback(owner.get());
  window->SetStyle(5);
  window->SetPosition(SRect{0, 0, 640, 480});
  ASSERT_EQ(window->Create(), 0);
  view = TNativeRef<CNativeVideoView>::Adopt(new CNativeVideoView({{0, 0}, {640, 480}}));
  window->AddVideoView(view.get());
  view->setHidden(true);
  Pump();
  // A grey picture in the video rectangle, presented as the renderer does.
  std::thread([&] {
    const SFloatRect place{{float(kVideo.left), float(kVideo.top)}, {float(kVW), float(kVH)}};
    view->setClippingRect(place);
    view->setDestinationRect(place);
    view->updateViewport();
    ASSERT_TRUE(view->reallocFramebuffer(size_t(kVW) * 2 * kVH));
    view->lockFramebuffer();
    for (size_t i = 0; i < size_t(kVW) * 2 * kVH; i += 4) {
      view->frameBuffer()[i] = 128;      // U
      view->frameBuffer()[i + 1] = 126;  // Y0
      view->frameBuffer()[i + 2] = 128;  // V
      view->frameBuffer()[i + 3] = 126;  // Y1
    }
    view->setPitch(kVW);
    view->setSize({float(kVW), float(kVH)});
    view->unlockFramebuffer();
    view->render();
    view->flush();
  }).join();
  ASSERT_TRUE(PumpUntil([&] { return view->presentations() > 0; }));
  Pump();
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  ASSERT_TRUE(SDL_GetWindowWMInfo(window->GetMainWindow(), &info));
  const std::vector<uint8_t> rgb = xvfb.Screenshot(info.info.x11.window, 0, 0, 640, 480);
  ASSERT_EQ(rgb.size(), size_t(640) * 480 * 3);
  int wrong = 0, video = 0;
  std::string first;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const uint8_t* p = rgb.data() + (size_t(y) * 640 + x) * 3;
      const bool inVideo = x >= kVideo.left && x < kVideo.right && y >= kVideo.top && y < kVideo.bottom;
      if (inVideo) {
        video += std::abs(int(p[0]) - 128) <= 4 && std::abs(int(p[1]) - 128) <= 4 && std::abs(int(p[2]) - 128) <= 4;
        continue;
      }
      const SRGBColor c = Pattern(x, y);
      if (p[0] != c.r || p[1] != c.g || p[2] != c.b)
        if (!wrong++) first = std::to_string(x) + "," + std::to_string(y);
    }
  EXPECT_EQ(wrong, 0) << "first at " << first;
  EXPECT_EQ(video, kVW * kVH) << "the video is drawn over the canvas";
}

}  // namespace
}  // namespace velmora
