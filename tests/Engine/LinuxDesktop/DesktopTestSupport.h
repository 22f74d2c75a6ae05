// A started services object and a desktop main loop on SDL's offscreen video driver: real
// windows and GL contexts (Mesa's software renderer) with no display, so windowed tests
// run the same on a desktop, under Xvfb and on a machine without any X server. A driver
// named in SDL_VIDEODRIVER is used instead (SDL_VIDEODRIVER=x11 under xvfb-run -a).
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "Engine/LinuxDesktop/DesktopMainLoop.h"
#include "Engine/LinuxDesktop/NativeVideoView.h"
#include "Engine/LinuxDesktop/VelmoraMobileWindow.h"
#include "tests/support/ServicesFixture.h"

namespace velmora::test {

// Keeps Mesa's GL drivers loaded until the process ends. SDL unloads them when video
// stops, and the allocations they keep for the process's life then look like leaks the
// leak checker cannot even name.
inline void KeepGLDriversLoaded() {
  static const bool done = [] {
    for (const char* lib : {"libEGL_mesa.so.0", "libGLX_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so",
                            "/usr/lib64/dri/swrast_dri.so", "/usr/lib/dri/swrast_dri.so"})
      dlopen(lib, RTLD_NOW | RTLD_NODELETE);
    return true;
  }();
  (void)done;
}

// The composed pixel (R, G, B) at (x, y) of a window's client area (composed and read
// back on the calling main thread); empty outside it.
inline std::vector<int> ComposedPixel(CVelmoraMobileWindow* window, int x, int y) {
  std::vector<uint8_t> rgba;
  int w = 0, h = 0;
  EXPECT_EQ(window->CaptureFrame(&rgba, &w, &h), 0);
  if (x >= w || y >= h) return {};
  const uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
  return {p[0], p[1], p[2]};
}

// A started services object and a desktop main loop (no video).
class DesktopLoopTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    loop = std::make_unique<CDesktopMainLoop>();
    ASSERT_TRUE(loop->IsStarted());
  }
  void TearDown() override {
    loop.reset();
    ServicesTest::TearDown();
  }
  // Runs passes until done() holds, a minute at most (a bound for a hang, not a pace);
  // answers done().
  bool PumpUntil(const std::function<bool()>& done) {
    auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done() && std::chrono::steady_clock::now() < end) loop->RunOnce(5);
    return done();
  }
  // Runs passes until nothing is left to do.
  void Pump() {
    for (int i = 0; i < 50; ++i)
      if (loop->RunOnce(0) == 0 && loop->PendingCalls() == 0) break;
  }
  // A 640 x 480 window on the screen with its video view (640 x 480, hidden), as the host
  // makes them at start-up. Check HasFatalFailure() after it.
  void OpenWindowWithVideoView(Var<IVelmoraMobileWindowMac, CVIDTemplate<GID_IVelmoraMobileWindowMac>>& window,
                               TNativeRef<CNativeVideoView>& view) {
    window = Var<IVelmoraMobileWindowMac, CVIDTemplate<GID_IVelmoraMobileWindowMac>>(VelmoraNew<CVelmoraMobileWindow>());
    window->SetStyle(5);
    window->SetPosition(SRect{0, 0, 640, 480});
    ASSERT_EQ(window->Create(), 0);
    view = TNativeRef<CNativeVideoView>::Adopt(new CNativeVideoView({{0, 0}, {640, 480}}));
    window->AddVideoView(view.get());
    view->setHidden(true);
    Pump();
  }

  std::unique_ptr<CDesktopMainLoop> loop;
};

// The same, ready for windows on the offscreen driver.
class DesktopTest : public DesktopLoopTest {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    KeepGLDriversLoaded();
    DesktopLoopTest::SetUp();
  }
};

}  // namespace velmora::test
