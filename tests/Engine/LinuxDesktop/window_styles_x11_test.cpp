// The window's styles on a private X server under a window manager (openbox, which here
// focuses no new window by itself), as the manager and its users see them: style 1 gets a title bar but no way to resize (its size
// hints fix the size, so the manager offers no resize, where it does for style 5); style
// 0 gets no frame at all and, even with the main flag, never takes the activation, where
// a titled window with the flag does.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Engine/LinuxDesktop/VelmoraMobileWindow.h"
#include "tests/Engine/LinuxDesktop/DesktopTestSupport.h"
#include "tests/support/MachineRequirements.h"
#include "tests/support/TestData.h"
// Last: Xlib's macros.
#include "tests/Engine/LinuxDesktop/XWindowManager.h"
#include "tests/Engine/LinuxDesktop/XvfbServer.h"

namespace velmora {
namespace {

typedef Var<IVelmoraMobileWindowMac, CVIDTemplate<GID_IVelmoraMobileWindowMac>> VWindow;

class WindowStylesX11Test : public test::DesktopLoopTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(xvfb.Started()) << xvfb.Error();
    // The manager leaves new windows unfocused: what activates a window is its own request.
    test::WriteFileBytes(scratch.file("rc.xml"),
                   "<?xml version=\"1.0\"?><openbox_config xmlns=\"http://openbox.org/3.4/rc\">"
                   "<focus><focusNew>no</focusNew></focus></openbox_config>\n");
    wm = std::make_unique<test::XWindowManager>(xvfb.Display(), scratch.file("rc.xml"));
    VELMORA_REQUIRE_MACHINE(wm->Started() ? std::string() : wm->Error());
    setenv("DISPLAY", xvfb.Display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    test::KeepGLDriversLoaded();
    DesktopLoopTest::SetUp();
    display = XOpenDisplay(xvfb.Display().c_str());
    ASSERT_NE(display, nullptr);
  }
  void TearDown() override {
    for (VWindow& w : windows)
      if (w) w->Destroy();
    windows.clear();
    if (display) XCloseDisplay(display);
    DesktopLoopTest::TearDown();
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
  }

  // A window of the style at (x, y), 300 x 200, made with the main flag given; its X
  // window once the manager has taken it in (0 when it did not within a minute).
  Window Open(unsigned style, int x, int y, bool main) {
    VWindow w(VelmoraNew<CVelmoraMobileWindow>());
    w->SetStyle(style);
    w->SetMain(main);
    w->SetPosition(SRect{x, y, x + 300, y + 200});
    EXPECT_EQ(w->Create(), 0);
    windows.push_back(w);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!w->GetMainWindow() || !SDL_GetWindowWMInfo(w->GetMainWindow(), &info)) return 0;
    const Window xw = info.info.x11.window;
    return Wait([&] { return Cardinals(xw, "_NET_FRAME_EXTENTS").size() == 4; }) ? xw : 0;
  }
  // Runs the main loop until done() holds, for a minute at most.
  bool Wait(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done() && std::chrono::steady_clock::now() < end) loop->RunOnce(10);
    return done();
  }
  std::vector<long> Property(Window w, const char* name, Atom type) {
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> values;
    if (XGetWindowProperty(display, w, XInternAtom(display, name, False), 0, 64, False, type, &actual, &format, &count,
                           &after, &data) == Success &&
        data && format == 32)
      values.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
    if (data) XFree(data);
    return values;
  }
  // left, right, top, bottom
  std::vector<long> Cardinals(Window w, const char* name) { return Property(w, name, XA_CARDINAL); }
  bool Allows(Window w, const char* action) {
    const std::vector<long> actions = Property(w, "_NET_WM_ALLOWED_ACTIONS", XA_ATOM);
    const long wanted = long(XInternAtom(display, action, False));
    return std::find(actions.begin(), actions.end(), wanted) != actions.end();
  }
  Window Active() {
    const std::vector<long> a = Property(DefaultRootWindow(display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    return a.empty() ? 0 : Window(a[0]);
  }
  // Whether the window got the input focus since the test's connection began to watch it
  // (a focus change is an event of its own, where the active window's property only
  // shows its latest value).
  void WatchFocus(Window w) {
    XSelectInput(display, w, FocusChangeMask);
    XSync(display, False);
  }
  bool EverFocused(Window w) {
    XSync(display, False);
    while (XPending(display)) {
      XEvent e;
      XNextEvent(display, &e);
      if (e.type == FocusIn && e.xfocus.detail != NotifyPointer) focused.push_back(e.xfocus.window);
    }
    return std::find(focused.begin(), focused.end(), w) != focused.end();
  }

  test::XvfbServer xvfb;
  test::ScratchDir scratch;
  std::unique_ptr<test::XWindowManager> wm;
  Display* display = nullptr;
  std::vector<VWindow> windows;
  std::vector<Window> focused;
};

TEST_F(WindowStylesX11Test, TitledIsFramedButFixedAndBorderlessHasNoFrame) {
  const Window titled = Open(1, 40, 40, false);
  const Window resizable = Open(5, 400, 40, false);
  const Window borderless = Open(0, 40, 400, false);
  ASSERT_TRUE(titled && resizable && borderless);

  const std::vector<long> frame = Cardinals(titled, "_NET_FRAME_EXTENTS");
  EXPECT_GT(frame[2], frame[0]) << "no title bar above the client";
  XSizeHints hints{};
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(display, titled, &hints, &supplied));
  EXPECT_TRUE((hints.flags & PMinSize) && (hints.flags & PMaxSize));
  EXPECT_EQ(std::vector<int>({hints.min_width, hints.min_height}), std::vector<int>({300, 200}));
  EXPECT_EQ(std::vector<int>({hints.max_width, hints.max_height}), std::vector<int>({300, 200}));
  EXPECT_FALSE(Allows(titled, "_NET_WM_ACTION_RESIZE"));
  EXPECT_TRUE(Allows(titled, "_NET_WM_ACTION_MOVE"));
  // The same check tells a resizable window apart.
  EXPECT_TRUE(Allows(resizable, "_NET_WM_ACTION_RESIZE"));
  EXPECT_GT(Cardinals(resizable, "_NET_FRAME_EXTENTS")[2], 0);

  EXPECT_EQ(Cardinals(borderless, "_NET_FRAME_EXTENTS"), (std::vector<long>{0, 0, 0, 0}));
}

TEST_F(WindowStylesX11Test, OnlyATitledWindowIsMadeMain) {
  const Window first = Open(1, 40, 40, true);
  ASSERT_NE(first, 0u);
  ASSERT_TRUE(Wait([&] { return Active() == first; })) << Active();

  // A borderless window with the main flag, made and then told again.
  const Window borderless = Open(0, 400, 40, true);
  ASSERT_NE(borderless, 0u);
  WatchFocus(borderless);
  EXPECT_NE(Active(), borderless);
  windows.back()->SetMain(true);
  // A titled one with the flag takes the activation (the manager has seen what came
  // before by then), and told again, the first one takes it back.
  const Window second = Open(1, 40, 400, true);
  ASSERT_NE(second, 0u);
  EXPECT_TRUE(Wait([&] { return Active() == second; })) << Active();
  windows.front()->SetMain(true);
  EXPECT_TRUE(Wait([&] { return Active() == first; })) << Active();
  EXPECT_FALSE(EverFocused(borderless));
}

}  // namespace
}  // namespace velmora
