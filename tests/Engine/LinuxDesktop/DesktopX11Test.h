// The desktop loop on a private X server (SDL's x11 driver) for one test; SDL's offscreen
// driver again after it. Derived fixtures destroy their windows before calling TearDown.
// Include it last: Xlib's macros.
#pragma once

#include <cstdlib>

#include "tests/Engine/LinuxDesktop/DesktopTestSupport.h"
#include "tests/Engine/LinuxDesktop/XvfbServer.h"

namespace velmora::test {

class DesktopX11LoopTest : public DesktopLoopTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(xvfb.Started()) << xvfb.Error();
    setenv("DISPLAY", xvfb.Display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    KeepGLDriversLoaded();
    DesktopLoopTest::SetUp();
  }
  void TearDown() override {
    DesktopLoopTest::TearDown();
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
  }

  XvfbServer xvfb;
};

}  // namespace velmora::test
