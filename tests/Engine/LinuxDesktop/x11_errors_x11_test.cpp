// A request the X server refuses does not end the program: the desktop layer's handler
// logs it and the program goes on (Xlib's own handler, and SDL's, which calls it, ended
// the process, e.g. at a key sent to a box's window as it closed). A window that another
// client destroys is closed as the window system's close button would have it: a main
// window ends the program's loop.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <SDL_opengl.h>
#include <X11/Xproto.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "Engine/LinuxDesktop/VelmoraMobileWindow.h"
#include "Engine/LinuxDesktop/X11Errors.h"
#include "Engine/LinuxDesktop/X11WindowWatch.h"
#include "tests/Engine/LinuxDesktop/DesktopTestSupport.h"
#include "tests/support/ControlKit.h"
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

// A window destroyed from outside (XDestroyWindow on a connection of its own, as
// `xdotool windowclose` does) asks for its close, as the window system's close button
// would, and composes no more; a main window also ends the loop. The window the program
// destroys itself asks for nothing. (The main window's row is last: the loop stays ended.)
TEST_F(X11ErrorsTest, AWindowDestroyedByAnotherClientIsClosedAndAMainOneEndsTheLoop) {
  Display* other = XOpenDisplay(xvfb.Display().c_str());
  ASSERT_NE(other, nullptr);
  const struct {
    const char* what;
    bool main;
    bool fromOutside;
  } rows[] = {
      {"a main window the program destroys", true, false},
      {"another window destroyed from outside", false, true},
      {"the main window destroyed from outside", true, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Var<CVelmoraMobileWindow> window(VelmoraNew<CVelmoraMobileWindow>());
    window->SetStyle(5);
    window->SetMain(row.main);
    window->SetPosition(SRect{0, 0, 320, 240});
    ASSERT_EQ(window->Create(), 0);
    Pump();
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(window->GetMainWindow(), &info));
    const uint32_t id = SDL_GetWindowID(window->GetMainWindow());
    SDL_FlushEvent(SDL_WINDOWEVENT);
    bool closeAsked = false;
    auto asked = [&] {
      SDL_Event e;
      while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT) > 0)
        closeAsked |= e.window.windowID == id && e.window.event == SDL_WINDOWEVENT_CLOSE;
      return closeAsked;
    };
    if (!row.fromOutside) {
      window->Destroy();
      for (int i = 0; i < 10; ++i) loop->RunOnce(20);
      EXPECT_FALSE(asked());
      EXPECT_FALSE(loop->QuitRequested());
      continue;
    }
    XDestroyWindow(other, info.info.x11.window);
    XSync(other, False);
    EXPECT_TRUE(PumpUntil(asked));
    EXPECT_EQ(loop->QuitRequested(), row.main);
    // Nothing is drawn into the window that is gone: no request is refused.
    Pump();
    XSync(info.info.x11.display, False);
    const int errors = desktop::LoggedX11ProtocolErrors();
    window->UpdateRect(SRect{0, 0, 320, 240}, true);
    Pump();
    XSync(info.info.x11.display, False);
    EXPECT_EQ(desktop::LoggedX11ProtocolErrors(), errors);
    window->Destroy();
  }
  XCloseDisplay(other);
}

// The X window of an SDL window.
::Window XWindowOf(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  return SDL_GetWindowWMInfo(window, &info) ? info.info.x11.window : 0;
}

// Another client destroys the window while its owner paints (a slow paint, as a page's
// first after a change can be): the window asks the server just before GL draws, and draws
// nothing into a window that is gone. GL asks the server for the size of the window it
// draws into and, when the window is gone, works from sizes it never got (the program
// crashed in the GL driver's rasterizer); such a size request is refused here. The
// destroys come at times spread over the paints.
TEST_F(X11ErrorsTest, AWindowDestroyedWhileItsOwnerPaintsIsNotDrawnInto) {
  Display* other = XOpenDisplay(xvfb.Display().c_str());
  ASSERT_NE(other, nullptr);
  static constexpr int kRounds = 8, kPaintMs = 25;
  int gone = 0, drewIntoGone = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    Var<test::RecordingWindowCallback> owner(VelmoraNew<test::RecordingWindowCallback>());
    owner->paint = [](IVelmoraCanvas* canvas, const SRect& r) {
      canvas->FillColor(r, SRGBColor{40, 80, 120, 255});
      std::this_thread::sleep_for(std::chrono::milliseconds(kPaintMs));
    };
    Var<CVelmoraMobileWindow> window(VelmoraNew<CVelmoraMobileWindow>());
    window->SetCallback(owner.get());
    window->SetStyle(5);
    window->SetPosition(SRect{0, 0, 320, 240});
    ASSERT_EQ(window->Create(), 0);
    Pump();
    const ::Window x = XWindowOf(window->GetMainWindow());
    ASSERT_NE(x, 0u);
    const int refusedBefore = desktop::LoggedX11ProtocolErrors(X_GetGeometry);
    std::atomic<bool> destroyed{false};
    std::thread destroyer([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(30 + round * kPaintMs / kRounds * 3));
      XDestroyWindow(other, x);
      XSync(other, False);
      destroyed = true;
    });
    // The window composes at every pass, as while a picture plays.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!window->WasDestroyedElsewhere() && std::chrono::steady_clock::now() < end) {
      window->UpdateRect(SRect{0, 0, 320, 240}, true);
      loop->RunOnce(0);
    }
    destroyer.join();
    gone += window->WasDestroyedElsewhere();
    EXPECT_TRUE(window->WasDestroyedElsewhere());
    window->Destroy();
    XSync(other, False);
    drewIntoGone += desktop::LoggedX11ProtocolErrors(X_GetGeometry) != refusedBefore;
  }
  EXPECT_EQ(gone, kRounds);
  // A destroy that lands between the check and GL's own size request cannot be seen by
  // any client (the refused answer is mended); a window drawn into after the check saw
  // it gone would be drawn into in most rounds.
  EXPECT_LE(drewIntoGone, 1) << "GL drew into the window that is gone in " << drewIntoGone << " of " << kRounds
                             << " rounds";
  XCloseDisplay(other);
}

// Fills this thread's stack below the caller with one word, standing for what earlier
// calls left there.
__attribute__((noinline)) void FillStack(unsigned word) {
  volatile unsigned words[16384];
  for (auto& w : words) w = word;
}

// GL draws into a window that another client has destroyed (the destroy can come between
// any check and the draw): the GL driver asks the server for the window's size, is
// refused, and works from the window's last size, not from the refused answer's unset
// fields (whatever the stack held: with some values the driver wrote past its buffers,
// and the program crashed). Its buffers keep that size; the draws and presents go on
// refused and harmless.
TEST_F(X11ErrorsTest, GLDrawingIntoAWindowAnotherClientDestroyedKeepsTheWindowsLastSize) {
  constexpr int kW = 320, kH = 240;
  ASSERT_TRUE(loop->StartVideo());
  SDL_Window* window = SDL_CreateWindow("gone", 0, 0, kW, kH, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
  ASSERT_NE(window, nullptr) << SDL_GetError();
  SDL_GLContext context = SDL_GL_CreateContext(window);
  ASSERT_NE(context, nullptr) << SDL_GetError();
  const auto frame = [&](float green) {
    glViewport(0, 0, kW, kH);
    glClearColor(0.0f, green, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();
    uint8_t corner[4] = {};
    glReadPixels(kW - 1, kH - 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, corner);
    SDL_GL_SwapWindow(window);
    return int(corner[1]);
  };
  EXPECT_EQ(frame(1.0f), 255);
  Display* other = XOpenDisplay(xvfb.Display().c_str());
  ASSERT_NE(other, nullptr);
  XDestroyWindow(other, XWindowOf(window));
  XSync(other, False);
  const int refusedBefore = desktop::LoggedX11ProtocolErrors(X_GetGeometry);
  // Sizes past the driver's limit, at it, far past it, smaller than the window, none.
  for (const unsigned word : {0x7fffu, 0x4000u, 0x12345678u, 0x10u, 0u}) {
    SCOPED_TRACE(word);
    FillStack(word);
    EXPECT_EQ(frame(0.5f), 128);
  }
  EXPECT_GT(desktop::LoggedX11ProtocolErrors(X_GetGeometry), refusedBefore) << "the driver did not ask for the size";
  SDL_GL_DeleteContext(context);
  // SDL's hide before the destroy would wait for an unmap of the gone window, as the
  // program's windows do without this.
  desktop::EndX11WaitsFor(window);
  SDL_DestroyWindow(window);
  XCloseDisplay(other);
}

}  // namespace
}  // namespace velmora
