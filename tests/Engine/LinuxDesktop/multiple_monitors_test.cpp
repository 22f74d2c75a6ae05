// The monitors service: which display holds a rectangle, the virtual screen, no monitor
// without SDL video, and SDL's displays under Xvfb with one X screen and with two. What
// SDL 2.26 reports there: one X screen of 1024 x 768 is one display at (0, 0) with usable
// bounds equal to its bounds (no panels); two X screens without Xinerama are two
// displays, both at (0, 0) (separate X screens share no coordinate space), so the
// virtual screen is the larger one. With Xinerama Xvfb gives SDL only the first screen.
// The window layouter, made by id, holds windows inside what SDL reports.
#include <gtest/gtest.h>

#include <SDL.h>

#include "Engine/API/IVelmoraMobileWindowLayouter.h"
#include "Engine/LinuxDesktop/MultipleMonitors.h"
#include "tests/Engine/LinuxDesktop/DesktopTestSupport.h"
#include "tests/Engine/LinuxDesktop/XvfbServer.h"
#include "tests/support/ControlKit.h"

namespace velmora {
namespace {

using desktop::SDisplay;
typedef Var<IVelmoraMultipleMonitors, CVIDTemplate<GID_IVelmoraMultipleMonitors>> VMonitors;
typedef Var<IVelmoraSingleMonitor, CVIDTemplate<GID_IVelmoraSingleMonitor>> VMonitor;

SDisplay Display(SRect r) { return SDisplay{r, r, 0}; }

TEST(MonitorsMath, PickDisplayTakesTheLargestShareThenTheNearest) {
  // Two side by side, the second lower and to the right.
  const std::vector<SDisplay> two = {Display({0, 0, 1920, 1080}), Display({1920, 200, 3200, 1224})};
  struct Case {
    SRect rect;
    int want;
  } cases[] = {
      {{100, 100, 500, 500}, 0},
      {{1800, 300, 2200, 600}, 1},     // more of it on the second
      {{1820, 300, 2020, 600}, 0},     // a tie: the earlier display
      {{4000, 500, 4100, 600}, 1},     // off every display: the nearest
      {{-500, -500, -400, -400}, 0},
      {{2500, 150, 2500, 150}, 1},     // an empty rectangle is a point
  };
  for (const Case& c : cases) EXPECT_EQ(desktop::PickDisplay(two, c.rect), c.want) << test::Rect(c.rect);
  EXPECT_EQ(desktop::PickDisplay({}, SRect{0, 0, 10, 10}), -1);
  EXPECT_EQ(test::Rect(desktop::VirtualScreen(two)), test::Rect({0, 0, 3200, 1224}));
  EXPECT_EQ(test::Rect(desktop::VirtualScreen({})), test::Rect({0, 0, 0, 0}));
}

class MonitorsWithoutVideoTest : public test::ServicesTest {};

TEST_F(MonitorsWithoutVideoTest, NoScreenIsKnownWithoutSDLVideo) {
  if (SDL_WasInit(SDL_INIT_VIDEO)) GTEST_SKIP() << "SDL video was left running";
  VMonitors m(VelmoraCreate);
  ASSERT_TRUE(m);
  EXPECT_EQ(test::Rect(m->GetVScreenRect()), test::Rect({0, 0, 0, 0}));
  SRect probe{0, 0, 10, 10};
  VMonitor single;
  EXPECT_LT(m->GetMonitorFromRect(&probe, &single, false), 0);
  EXPECT_FALSE(single);
  EXPECT_LT(m->GetMonitorFromRect(nullptr, &single, false), 0);
}

class MonitorsX11Test : public test::DesktopLoopTest {
 protected:
  void Start(const char* second) {
    xvfb = std::make_unique<test::XvfbServer>("1024x768x24", second);
    ASSERT_TRUE(xvfb->Started()) << xvfb->Error();
    setenv("DISPLAY", xvfb->Display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    DesktopLoopTest::SetUp();
  }
  void SetUp() override {}
  void TearDown() override {
    if (loop) DesktopLoopTest::TearDown();
    xvfb.reset();
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
  }
  SRect MonitorOf(SRect r, bool usable) {
    VMonitors m(VelmoraCreate);
    VMonitor single;
    if (!m || m->GetMonitorFromRect(&r, &single, usable) < 0 || !single) return SRect{-1, -1, -1, -1};
    return single->GetMonitorRect();
  }
  std::unique_ptr<test::XvfbServer> xvfb;
};

TEST_F(MonitorsX11Test, OneScreen) {
  Start(nullptr);
  ASSERT_FALSE(HasFatalFailure());
  VMonitors m(VelmoraCreate);
  ASSERT_TRUE(m);
  // The loop starts SDL video when the service is first asked on its thread.
  EXPECT_EQ(test::Rect(m->GetVScreenRect()), test::Rect({0, 0, 1024, 768}));
  EXPECT_EQ(SDL_GetNumVideoDisplays(), 1);
  EXPECT_EQ(test::Rect(MonitorOf({100, 100, 300, 300}, false)), test::Rect({0, 0, 1024, 768}));
  EXPECT_EQ(test::Rect(MonitorOf({3000, 100, 3100, 300}, true)), test::Rect({0, 0, 1024, 768}));

  // The layouter holds a window 128 px inside that screen.
  Var<IVelmoraMobileWindowLayouter, CVIDTemplate<GID_IVelmoraMobileWindowLayouter>> layouter(VelmoraCreate);
  ASSERT_TRUE(layouter);
  Var<test::RecordingWindow> window = VelmoraNew<test::RecordingWindow>();
  window->position = SRect{100, 100, 300, 300};
  SRect result;
  EXPECT_EQ(layouter->PositionChanging(window.get(), {-180, 100, 20, 300}, result), -1);
  EXPECT_EQ(test::Rect(result), test::Rect({-72, 100, 128, 300}));
  EXPECT_EQ(layouter->PositionChanging(window.get(), {1004, 660, 1204, 860}, result), -1);
  EXPECT_EQ(test::Rect(result), test::Rect({896, 640, 1096, 840}));
  // And snaps it to the screen's edge.
  EXPECT_EQ(layouter->PositionChanging(window.get(), {820, 100, 1020, 300}, result), -1);
  EXPECT_EQ(test::Rect(result), test::Rect({824, 100, 1024, 300}));
}

TEST_F(MonitorsX11Test, TwoScreens) {
  Start("800x600x24");
  ASSERT_FALSE(HasFatalFailure());
  VMonitors m(VelmoraCreate);
  ASSERT_TRUE(m);
  EXPECT_EQ(test::Rect(m->GetVScreenRect()), test::Rect({0, 0, 1024, 768}));
  ASSERT_EQ(SDL_GetNumVideoDisplays(), 2);
  std::vector<SDisplay> displays = desktop::ListDisplays();
  ASSERT_EQ(displays.size(), 2u);
  EXPECT_EQ(test::Rect(displays[1].bounds), test::Rect({0, 0, 800, 600}));
  // Both hold this one alike: the first wins. Only the first reaches x = 900.
  EXPECT_EQ(test::Rect(MonitorOf({10, 10, 110, 110}, false)), test::Rect({0, 0, 1024, 768}));
  EXPECT_EQ(test::Rect(MonitorOf({900, 10, 1000, 110}, false)), test::Rect({0, 0, 1024, 768}));
}

}  // namespace
}  // namespace velmora
