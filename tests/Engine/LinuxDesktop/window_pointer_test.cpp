// The native window's pointer: the frame arithmetic of moves and resizes, and the stream of
// actions an owner hears for SDL pointer events (SDL's offscreen driver, events pushed):
// hit test before each press, press, moves, release and follow-up; caption drags move
// the window, edge drags resize it down to the minimum; the cursor and full screen. On a
// real X server: what a drag inside the client area asks of the server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Engine/LinuxDesktop/VelmoraMobileWindow.h"
#include "Engine/LinuxDesktop/WindowFrameMath.h"
#include "tests/Engine/LinuxDesktop/DesktopTestSupport.h"
// Last: Xlib's macros.
#include <SDL_syswm.h>

#include "tests/Engine/LinuxDesktop/DesktopX11Test.h"

namespace velmora {
namespace {

using desktop::SFrame;
using desktop::SPosition;
using ::testing::ElementsAre;

TEST(WindowFrameMath, ResizeTable) {
  const SFrame f{100, 200, 640, 480};
  const SPosition old{500, 500};
  const SPosition now{530, 480};  // right 30 and down 20 (y upwards)
  struct Row {
    int32_t code;
    SFrame expected;
  };
  const Row rows[] = {
      {desktop::kCursorResizeTopLeft, {130, 200, 610, 460}},   {desktop::kCursorResizeTop, {100, 200, 640, 460}},
      {desktop::kCursorResizeTopRight, {100, 200, 670, 460}},  {desktop::kCursorResizeRight, {100, 200, 670, 480}},
      {desktop::kCursorResizeBottomRight, {100, 180, 670, 500}}, {desktop::kCursorResizeBottom, {100, 180, 640, 500}},
      {desktop::kCursorResizeBottomLeft, {130, 180, 610, 500}}, {desktop::kCursorResizeLeft, {130, 200, 610, 480}},
      {desktop::kCursorCaption, f},                             {desktop::kCursorArrow, f},
      {0x7F89, f},
  };
  for (const Row& r : rows) EXPECT_EQ(desktop::ResizeFrame(f, now, old, r.code), r.expected) << std::hex << r.code;
  // The bottom-right case of the table: 30 wider, 20 taller, origin 20 lower.
  const SFrame br = desktop::ResizeFrame(f, now, old, desktop::kCursorResizeBottomRight);
  EXPECT_EQ(br.width - f.width, 30);
  EXPECT_EQ(br.height - f.height, 20);
  EXPECT_EQ(br.y - f.y, -20);
}

TEST(WindowFrameMath, MovesKeepTheSizeAndCoordinatesRoundTrip) {
  const SFrame f{10, 20, 300, 200};
  EXPECT_EQ(desktop::MoveFrame(f, {57, 11}, {50, 30}), (SFrame{17, 1, 300, 200}));
  const SFrame topDown{40, 60, 320, 240};
  const SFrame up = desktop::ToBottomUp(topDown, 1080);
  EXPECT_EQ(up, (SFrame{40, 1080 - 300, 320, 240}));
  EXPECT_EQ(desktop::ToTopDown(up, 1080), topDown);
  EXPECT_EQ(desktop::PositionToBottomUp({5, 80}, 600).y, 520);
  EXPECT_EQ(desktop::SheetAttachment(800, 622, 300), (SFrame{250, 622, 300, 0}));
  EXPECT_TRUE(desktop::IsResizeCode(desktop::kCursorResizeLeft));
  EXPECT_FALSE(desktop::IsResizeCode(desktop::kCursorCaption));
}

typedef Var<IVelmoraMobileWindowMac, CVIDTemplate<GID_IVelmoraMobileWindowMac>> VWindowMac;

// An owner whose hit test answers `hit` (kind 6) and that records the other actions.
class CPointerOwner
    : public CImplements1<IVelmoraMobileWindowCallback, CVIDTemplate<GID_IVelmoraMobileWindowCallback>,
                          CSimpleVelmoraObject> {
 public:
  int OnAction(SPoint p, SInterAction a) override {
    calls.push_back(std::to_string(a.kind) + "/" + std::to_string(a.button) + "@" + std::to_string(p.x) + "," +
                    std::to_string(p.y));
    return a.kind == 6 ? hit : 0;
  }
  int PositionChanging(const SRect&, SRect&) override { return 0; }
  int PositionChanged(IVelmoraCanvas*, const SRect&, const SRect&, bool full) override {
    if (full) ++fullscreenChanges;
    return 0;
  }
  int Paint(IVelmoraCanvas*, SRect, SRect*) override { return 0; }
  int CheckUpdate() override { return 0; }
  int Minimize(bool) override { return 0; }

  int32_t hit = desktop::kCursorArrow;
  int fullscreenChanges = 0;
  std::vector<std::string> calls;
};

class WindowPointerTest : public test::DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    owner = VelmoraNew<CPointerOwner>();
    window = VWindowMac(VelmoraNew<CVelmoraMobileWindow>());
    window->SetStyle(0);  // borderless, as a skinned window
    window->SetPosition(SRect{100, 100, 100 + 640, 100 + 480});
    window->SetCallback(owner.get());
    ASSERT_EQ(window->Create(), 0);
    Pump();
    native = static_cast<CVelmoraMobileWindow*>(window.get());
    id = SDL_GetWindowID(window->GetMainWindow());
    owner->calls.clear();
  }
  void TearDown() override {
    if (window) window->SetCallback(nullptr);
    window.Release();
    owner.Release();
    DesktopTest::TearDown();
  }
  void Button(bool down, int x, int y) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = id;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
    Pump();
  }
  void Motion(int x, int y, bool held) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = id;
    e.motion.state = held ? SDL_BUTTON_LMASK : 0;
    e.motion.x = x;
    e.motion.y = y;
    SDL_PushEvent(&e);
    Pump();
  }
  SRect Frame() {
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(window->GetMainWindow(), &x, &y);
    SDL_GetWindowSize(window->GetMainWindow(), &w, &h);
    return SRect{x, y, x + w, y + h};
  }

  Var<CPointerOwner> owner;
  VWindowMac window;
  CVelmoraMobileWindow* native = nullptr;
  uint32_t id = 0;
};

TEST_F(WindowPointerTest, APlainPressReportsHitTestPressMovesReleaseAndFollowUp) {
  const SRect before = Frame();
  Motion(10, 20, false);
  Button(true, 12, 22);
  Motion(15, 25, true);
  Button(false, 15, 25);
  EXPECT_THAT(owner->calls, ElementsAre("1/0@10,20", "6/0@12,22", "3/1@12,22", "1/1@15,25", "4/1@15,25", "2/0@15,25"));
  EXPECT_EQ(Frame().left, before.left);
  EXPECT_FALSE(native->IsDragged());
}

TEST_F(WindowPointerTest, ACaptionDragMovesTheWindowByThePointersTravel) {
  owner->hit = desktop::kCursorCaption;
  const SRect before = Frame();
  Button(true, 50, 10);
  EXPECT_TRUE(native->IsDragged());
  // The window-relative point stays where the pointer grabbed it while the window follows.
  Motion(70, 40, true);
  Motion(75, 35, true);  // relative to the window that has moved by (20, 30)
  const SRect after = Frame();
  Button(false, 75, 35);
  EXPECT_EQ(after.left - before.left, 20 + 25);
  EXPECT_EQ(after.top - before.top, 30 + 25);
  EXPECT_EQ(after.Width(), before.Width());
  EXPECT_EQ(after.Height(), before.Height());
  EXPECT_FALSE(native->IsDragged());
  EXPECT_THAT(owner->calls, ElementsAre("6/0@50,10", "3/1@50,10", "1/1@70,40", "1/1@75,35", "4/1@75,35", "2/0@75,35"));
}

TEST_F(WindowPointerTest, AnEdgeDragResizesFromThePressAndStopsAtTheMinimum) {
  owner->hit = desktop::kCursorResizeBottomRight;
  const SRect before = Frame();
  Button(true, 639, 479);
  EXPECT_TRUE(native->IsResized());
  Motion(639 + 30, 479 + 20, true);  // right 30, down 20 on the screen
  SRect after = Frame();
  EXPECT_EQ(after.Width(), before.Width() + 30);
  EXPECT_EQ(after.Height(), before.Height() + 20);
  EXPECT_EQ(after.left, before.left);
  EXPECT_EQ(after.top, before.top);
  // Far past the minimum: 520 wide, title bar + 340 high.
  Motion(639 - 400, 479 - 400, true);
  after = Frame();
  EXPECT_EQ(after.Width(), 520);
  EXPECT_EQ(after.Height(), native->GetTitleBarHeight() + 340);
  Button(false, 10, 10);
  EXPECT_FALSE(native->IsResized());
}

TEST_F(WindowPointerTest, UpdateCursorHidesUntilTheNextMotion) {
  owner->hit = 1;
  native->UpdateCursor();
  EXPECT_EQ(owner->calls.back(), "6/0@320,240");
  EXPECT_TRUE(native->IsCursorHidden());
  Motion(5, 5, false);
  EXPECT_FALSE(native->IsCursorHidden());
  owner->hit = 0;
  native->UpdateCursor();
  EXPECT_FALSE(native->IsCursorHidden());
}

TEST_F(WindowPointerTest, FullScreenCoversTheDisplayAndLeavingRestoresTheFrame) {
  const SRect before = Frame();
  SDL_Rect bounds{};
  ASSERT_EQ(SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window->GetMainWindow()), &bounds), 0);
  EXPECT_EQ(window->SetFullscreen(true), 0);
  Pump();
  EXPECT_TRUE(native->IsFullscreen());
  EXPECT_TRUE(SDL_GetWindowFlags(window->GetMainWindow()) & SDL_WINDOW_FULLSCREEN_DESKTOP);
  const SRect full = Frame();
  EXPECT_EQ(full.Width(), bounds.w);
  EXPECT_EQ(full.Height(), bounds.h);
  EXPECT_EQ(window->SetFullscreen(true), 0);  // a second request changes nothing
  EXPECT_EQ(Frame().Width(), bounds.w);
  EXPECT_EQ(window->SetFullscreen(false), 0);
  Pump();
  EXPECT_FALSE(SDL_GetWindowFlags(window->GetMainWindow()) & SDL_WINDOW_FULLSCREEN_DESKTOP);
  EXPECT_EQ(Frame().Width(), before.Width());
  EXPECT_EQ(Frame().Height(), before.Height());
  EXPECT_FALSE(native->IsCursorHidden());
}

TEST_F(WindowPointerTest, WithoutAnOwnerThePointerReachesNothing) {
  window->SetCallback(nullptr);
  owner->hit = desktop::kCursorCaption;
  const SRect before = Frame();
  Button(true, 50, 10);
  Motion(90, 90, true);
  Button(false, 90, 90);
  EXPECT_TRUE(owner->calls.empty());
  EXPECT_EQ(Frame().left, before.left);
}

// The window on a private X server, events pushed as above.
class WindowPointerX11Test : public test::DesktopX11LoopTest {
 protected:
  void TearDown() override {
    if (window) {
      window->SetCallback(nullptr);
      window->Destroy();
    }
    window.Release();
    DesktopX11LoopTest::TearDown();
  }
  VWindowMac window;
};

// A drag inside the client area (a list or a slider under the pointer) sends the server
// nothing per move: only a move or a resize of the frame needs the pointer's place on the
// screen. Counted as the requests the window's connection sends for 20 moves with the
// button held, against 20 moves without it.
TEST_F(WindowPointerX11Test, ADragInsideTheClientAreaAsksTheServerNothingPerMove) {
  Var<CPointerOwner> owner = VelmoraNew<CPointerOwner>();
  window = VWindowMac(VelmoraNew<CVelmoraMobileWindow>());
  window->SetStyle(0);
  window->SetPosition(SRect{100, 100, 100 + 640, 100 + 480});
  window->SetCallback(owner.get());
  ASSERT_EQ(window->Create(), 0);
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  ASSERT_TRUE(SDL_GetWindowWMInfo(window->GetMainWindow(), &info));
  ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
  Display* display = info.info.x11.display;
  const uint32_t id = SDL_GetWindowID(window->GetMainWindow());
  for (int i = 0; i < 30; ++i) loop->RunOnce(10);  // mapped and drawn
  auto push = [&](SDL_Event e) {
    SDL_PushEvent(&e);
    Pump();
  };
  auto button = [&](bool down) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = id;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = 50;
    e.button.y = 60;
    push(e);
  };
  auto moves = [&](bool held) {
    const unsigned long before = XNextRequest(display);
    for (int i = 0; i < 20; ++i) {
      SDL_Event e{};
      e.type = SDL_MOUSEMOTION;
      e.motion.windowID = id;
      e.motion.state = held ? SDL_BUTTON_LMASK : 0;
      e.motion.x = 50 + i;
      e.motion.y = 60 + i;
      push(e);
    }
    return XNextRequest(display) - before;
  };
  const unsigned long free = moves(false);
  button(true);
  const unsigned long held = moves(true);
  button(false);
  EXPECT_LT(held, free + 10) << "requests for 20 moves: " << held << " with the button held, " << free << " without";
  EXPECT_EQ(std::count(owner->calls.begin(), owner->calls.end(), "1/1@69,79"), 1);
  EXPECT_FALSE(static_cast<CVelmoraMobileWindow*>(window.get())->IsDragged());
}

}  // namespace
}  // namespace velmora
