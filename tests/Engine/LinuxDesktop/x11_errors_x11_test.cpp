// A request the X server refuses does not end the program: the desktop layer's handler
// logs it and the program goes on (Xlib's own handler, and SDL's, which calls it, ended
// the process, e.g. at a key sent to a box's window as it closed).
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdlib>

#include "Engine/LinuxDesktop/VelmoraMobileWindow.h"
#include "Engine/LinuxDesktop/X11Errors.h"
#include "tests/Engine/LinuxDesktop/DesktopTestSupport.h"
// Last: Xlib's macros.
#include "tests/Engine/LinuxDesktop/XvfbServer.h"

namespace velmora {
namespace {

class X11ErrorsTest : public test::DesktopLoopTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(xvfb.Started()) << xvfb.Error();
    setenv("DISPLAY", xvfb.Display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    test::KeepGLDriversLoaded();
    DesktopLoopTest::SetUp();
  }
  void TearDown() override {
    DesktopLoopTest::TearDown();
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
  }
  test::XvfbServer xvfb;
};

TEST_F(X11ErrorsTest, ARefusedRequestIsLoggedAndTheProgramGoesOn) {
  Var<IVelmoraMobileWindowMac, CVIDTemplate<GID_IVelmoraMobileWindowMac>> window(VelmoraNew<CVelmoraMobileWindow>());
  window->SetStyle(5);
  window->SetPosition(SRect{0, 0, 320, 240});
  ASSERT_EQ(window->Create(), 0);
  SDL_Window* sdl = window->GetMainWindow();
  ASSERT_NE(sdl, nullptr);
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  ASSERT_TRUE(SDL_GetWindowWMInfo(sdl, &info));
  ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
  const int before = desktop::LoggedX11ProtocolErrors();
  // Requests on windows that are not there (as when another client has just destroyed
  // them): Xlib's own handler would end this process at the first.
  XDestroyWindow(info.info.x11.display, 0x3fffff0);
  XMapWindow(info.info.x11.display, 0x3fffff1);
  XSync(info.info.x11.display, False);
  EXPECT_EQ(desktop::LoggedX11ProtocolErrors(), before + 2);
  // The connection still serves the window.
  XWindowAttributes a{};
  EXPECT_TRUE(XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &a));
  EXPECT_GT(a.width, 0);
  window->Destroy();
}

}  // namespace
}  // namespace velmora
