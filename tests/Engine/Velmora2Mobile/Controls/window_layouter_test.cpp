// The window layouter: the snapping arithmetic, snapping and gluing by moves, glued
// windows following moves and resizes, the size and screen limits with a known and an
// empty virtual screen, the main window's screen-only snapping, and snap deltas and the
// minimum size of a window with dialog settings. The monitors service is a fake here;
// tests/Engine/LinuxDesktop runs the layouter against SDL's displays under Xvfb.
#include <gtest/gtest.h>

#include "Engine/API/IVelmoraSystemInfo.h"
#include "Engine/Velmora2Mobile/Controls/VelmoraMobileWindowLayouter.h"
#include "tests/support/ControlKit.h"
#include "tests/support/TestRegistry.h"

namespace velmora::test {
namespace {

typedef CVelmoraMobileWindowLayouter L;

class FixedMonitor
    : public CImplements1<IVelmoraSingleMonitor, CVIDTemplate<GID_IVelmoraSingleMonitor>, CSimpleVelmoraObject> {
 public:
  explicit FixedMonitor(SRect r) : rect(r) {}
  SRect GetMonitorRect() override { return rect; }
  int GetMonitorDPI() override { return 96; }
  SRect rect;
};

// A screen of one monitor whose usable area may be smaller; an empty screen has none.
class FakeMonitors
    : public CImplements1<IVelmoraMultipleMonitors, CVIDTemplate<GID_IVelmoraMultipleMonitors>, CSimpleVelmoraObject> {
 public:
  SRect GetVScreenRect() override { return screen; }
  int GetMonitorFromRect(SRect*, Var<IVelmoraSingleMonitor, CVIDTemplate<GID_IVelmoraSingleMonitor>>* m,
                         bool usableArea) override {
    if (IsEmptyRect(screen)) return -1;
    if (m) *m = Var<IVelmoraSingleMonitor, CVIDTemplate<GID_IVelmoraSingleMonitor>>(
               VelmoraNew<FixedMonitor>(usableArea ? usable : screen));
    return 0;
  }
  static bool IsEmptyRect(const SRect& r) { return r.right <= r.left || r.bottom <= r.top; }
  SRect screen{0, 0, 1600, 1200};
  SRect usable{0, 0, 1600, 1160};
};

class FakeDialog
    : public CImplements1<IVelmoraMobileDialog, CVIDTemplate<GID_IVelmoraMobileDialog>, CSimpleVelmoraObject> {
 public:
  int ShowDialog(IVelmoraMobileWindow*, SRect, IVelmoraMobileWindow*, IVelmoraMobileGlyphCallback*,
                 IVelmoraMobileWindowLayouter*, IVelmoraMobilePostActions*) override {
    return 0;
  }
  int HideDialog() override { return 0; }
  Var<IVelmoraMobileWindow, CVIDTemplate<GID_IVelmoraMobileWindow>> GetWindow() override { return {}; }
  SSize GetMinSize() override { return minSize; }
  SSize GetSnapTL() override { return snapTL; }
  SSize GetSnapBR() override { return snapBR; }
  int GetPower() override { return power; }
  int GetDoubleClickTime() override { return 500; }
  SSize minSize, snapTL, snapBR;
  int power = 10;
};

// A window that asks the layouter again whenever it is moved, as a real window reports
// its moves.
class EchoWindow : public RecordingWindow {
 public:
  int SetPosition(const SRect& r) override {
    const int answer = RecordingWindow::SetPosition(r);
    if (layouter) {
      SRect result{1, 2, 3, 4};
      echoes.push_back(layouter->PositionChanging(this, r, result));
      echoResults.push_back(result);
    }
    return answer;
  }
  IVelmoraMobileWindowLayouter* layouter = nullptr;
  std::vector<int> echoes;
  std::vector<SRect> echoResults;
};

class WindowLayouterTest : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    monitors = VelmoraNew<FakeMonitors>();
    registry->SetRow(GID_IVelmoraMultipleMonitors, {Fixed(monitors)});
    layouter = VelmoraNew<L>();
  }
  void ReleaseAll() override {
    layouter = nullptr;
    windows.clear();
    dialogs.clear();
    monitors = nullptr;
  }
  // A window at r, managed with a dialog of the given settings (unmanaged: no dialog).
  RecordingWindow* Window(SRect r, bool managed = true) {
    Var<EchoWindow> w = VelmoraNew<EchoWindow>();
    w->position = r;
    windows.push_back(w);
    if (managed) {
      Var<FakeDialog> d = VelmoraNew<FakeDialog>();
      dialogs.push_back(d);
      layouter->StartManageWindow(w.get(), d.get());
    }
    return w.get();
  }
  FakeDialog* DialogOf(size_t i) { return dialogs[i].get(); }
  // Proposes r for w and applies the result as a window does; the answer.
  int Propose(RecordingWindow* w, SRect r) {
    SRect result = r;
    const int answer = layouter->PositionChanging(w, r, result);
    w->position = result;
    return answer;
  }
  int GlueFlags(RecordingWindow* child, RecordingWindow* parent) {
    for (const L::SGlue& g : layouter->Glue())
      if (g.child.get() == child) return g.parent.get() == parent ? g.flags : -1;
    return 0;
  }

  Var<FakeMonitors> monitors;
  Var<L> layouter;
  std::vector<Var<EchoWindow>> windows;
  std::vector<Var<FakeDialog>> dialogs;
};

TEST(WindowLayouterMath, SnapRangePicksTheSmallestShiftAndTheEarlierOnTies) {
  struct Case {
    int a1, a2, b1, b2, want;
  } cases[] = {
      {0, 100, 107, 300, 7},     // end to the target's start
      {207, 300, 100, 200, -7},  // start to the target's end
      {103, 203, 100, 300, -3},  // start to start
      {0, 100, 95, 105, -5},     // end to start (-5) before end to end (5)
      {10, 20, 5, 25, -5},       // start to start (-5) before end to end (5)
      {0, 10, 0, 10, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(L::SnapRange(c.a1, c.a2, c.b1, c.b2), c.want) << c.a1 << "," << c.a2 << " " << c.b1 << "," << c.b2;
}

TEST(WindowLayouterMath, CorrectOutKeepsEightPixelsAndHoldsInsideTheScreen) {
  const SRect screen{0, 0, 800, 600};
  struct Case {
    SRect in, want;
  } cases[] = {
      {{300, 300, 303, 400}, {300, 300, 308, 400}},    // 3 wide
      {{300, 300, 500, 302}, {300, 300, 500, 308}},    // 2 high
      {{100, 100, 103, 200}, {120, 100, 128, 200}},    // 3 wide, then held inside
      {{-180, 100, 20, 300}, {-72, 100, 128, 300}},    // 20 px left on the left
      {{780, 100, 980, 300}, {672, 100, 872, 300}},    // 20 px left on the right
      {{100, -190, 300, 10}, {100, -72, 300, 128}},    // above
      {{100, 590, 300, 790}, {100, 472, 300, 672}},    // below
      {{100, 100, 300, 300}, {100, 100, 300, 300}},
  };
  for (const Case& c : cases) EXPECT_EQ(Rect(L::CorrectOut(c.in, screen)), Rect(c.want)) << Rect(c.in);
  // Without a known screen only the size is kept.
  EXPECT_EQ(Rect(L::CorrectOut({-180, -190, -177, 10}, SRect{})), Rect({-180, -190, -172, 10}));
}

TEST_F(WindowLayouterTest, SnapsAndGluesWithinThePowerOnly) {
  RecordingWindow* parent = Window({300, 100, 500, 300});
  RecordingWindow* w = Window({100, 150, 200, 250});
  // 7 px left of the parent's left edge: lands on it, glued to that edge.
  EXPECT_EQ(Propose(w, {193, 150, 293, 250}), -1);
  EXPECT_EQ(Rect(w->position), Rect({200, 150, 300, 250}));
  EXPECT_EQ(GlueFlags(w, parent), L::kEdgeLeft);
  // 11 px away: stays where it was put and comes unglued.
  EXPECT_EQ(Propose(w, {189, 150, 289, 250}), 0);
  EXPECT_EQ(Rect(w->position), Rect({189, 150, 289, 250}));
  EXPECT_EQ(GlueFlags(w, parent), 0);
  // Below the parent, 6 px off its bottom and level with its left edge: both edges.
  EXPECT_EQ(Propose(w, {304, 306, 404, 406}), -1);
  EXPECT_EQ(Rect(w->position), Rect({300, 300, 400, 400}));
  EXPECT_EQ(GlueFlags(w, parent), L::kEdgeBottom | L::kEdgeLeft);
}

TEST_F(WindowLayouterTest, ScreenEdgesSnapButGlueNothing) {
  RecordingWindow* w = Window({100, 100, 300, 300});
  EXPECT_EQ(Propose(w, {5, 100, 205, 300}), -1);
  EXPECT_EQ(Rect(w->position), Rect({0, 100, 200, 300}));
  // The usable area's bottom (1160) is a target as well as the screen's.
  EXPECT_EQ(Propose(w, {0, 964, 200, 1164}), -1);
  EXPECT_EQ(Rect(w->position), Rect({0, 960, 200, 1160}));
  EXPECT_TRUE(layouter->Glue().empty());
}

TEST_F(WindowLayouterTest, AWindowThatOnlySharesAnEdgeLineFarAwayIsNoParent) {
  RecordingWindow* near = Window({310, 100, 510, 300});
  RecordingWindow* far = Window({1000, 100, 1200, 300});
  RecordingWindow* w = Window({100, 400, 300, 600});
  // Snapped onto `near` (7, -4), its top lies on the line of far's top as well.
  EXPECT_EQ(Propose(w, {103, 104, 303, 304}), -1);
  EXPECT_EQ(Rect(w->position), Rect({110, 100, 310, 300}));
  EXPECT_EQ(GlueFlags(w, near), L::kEdgeLeft | L::kEdgeTop | L::kEdgeBottom);
  EXPECT_EQ(layouter->Glue().size(), 1u);
  (void)far;
}

TEST_F(WindowLayouterTest, GluedWindowsFollowTheMainWindowWithoutSnappingOnTheirOwn) {
  RecordingWindow* main = Window({300, 300, 500, 500}, false);
  layouter->SetMainWindow(main);
  RecordingWindow* a = Window({600, 300, 700, 400});
  RecordingWindow* b = Window({800, 300, 900, 400});
  RecordingWindow* other = Window({735, 420, 835, 520});
  Propose(a, {505, 300, 605, 400});  // a to the main window's right edge
  Propose(b, {603, 300, 703, 400});  // b to a's right edge
  ASSERT_EQ(GlueFlags(a, main), L::kEdgeRight | L::kEdgeTop);
  ASSERT_EQ(GlueFlags(b, a), L::kEdgeRight | L::kEdgeTop | L::kEdgeBottom);
  // The main window moves by (30, 17): a and b move with it, though b lands 3 px from
  // `other` and a main-window move snaps to the screen only.
  EXPECT_EQ(Propose(main, {330, 317, 530, 517}), 0);
  EXPECT_EQ(Rect(main->position), Rect({330, 317, 530, 517}));
  EXPECT_EQ(Rect(a->position), Rect({530, 317, 630, 417}));
  EXPECT_EQ(Rect(b->position), Rect({630, 317, 730, 417}));
  EXPECT_EQ(Rect(other->position), Rect({735, 420, 835, 520}));
  // The main window itself snaps to the screen's left edge, not to windows.
  EXPECT_EQ(Propose(main, {6, 317, 206, 517}), -1);
  EXPECT_EQ(Rect(main->position), Rect({0, 317, 200, 517}));
  EXPECT_EQ(Rect(a->position), Rect({200, 317, 300, 417}));
}

TEST_F(WindowLayouterTest, ResizeDragsWindowsGluedToTheMovingEdgeAndUnglues) {
  RecordingWindow* main = Window({300, 100, 500, 300}, false);
  layouter->SetMainWindow(main);
  RecordingWindow* right = Window({600, 120, 700, 220});
  RecordingWindow* below = Window({320, 400, 420, 500});
  Propose(right, {504, 120, 604, 220});
  Propose(below, {320, 305, 420, 405});
  ASSERT_EQ(GlueFlags(right, main), L::kEdgeRight);
  ASSERT_EQ(GlueFlags(below, main), L::kEdgeBottom);
  // The right edge goes out by 40: the window on it follows, the one below stays.
  EXPECT_EQ(Propose(main, {300, 100, 540, 300}), 0);
  EXPECT_EQ(Rect(right->position), Rect({540, 120, 640, 220}));
  EXPECT_EQ(Rect(below->position), Rect({320, 300, 420, 400}));
  // The left edge comes in past the window below: it stays and comes unglued.
  EXPECT_EQ(Propose(main, {450, 100, 540, 300}), 0);
  EXPECT_EQ(Rect(below->position), Rect({320, 300, 420, 400}));
  EXPECT_EQ(GlueFlags(below, main), 0);
  EXPECT_EQ(GlueFlags(right, main), L::kEdgeRight);
}

TEST_F(WindowLayouterTest, SizeAndScreenLimits) {
  RecordingWindow* w = Window({200, 200, 400, 400}, false);
  // A 3-px-wide proposal becomes 8 wide.
  SRect result;
  EXPECT_EQ(layouter->PositionChanging(w, {200, 200, 203, 400}, result), -1);
  EXPECT_EQ(Rect(result), Rect({200, 200, 208, 400}));
  // 20 px left on the screen: held 128 px inside.
  EXPECT_EQ(layouter->PositionChanging(w, {-180, 200, 20, 400}, result), -1);
  EXPECT_EQ(Rect(result), Rect({-72, 200, 128, 400}));
  EXPECT_EQ(layouter->PositionChanging(w, {1580, 200, 1780, 400}, result), -1);
  EXPECT_EQ(Rect(result), Rect({1472, 200, 1672, 400}));
  // Without a known screen nothing is held (and nothing snaps to a screen).
  monitors->screen = SRect{};
  EXPECT_EQ(layouter->PositionChanging(w, {-180, 200, 20, 400}, result), 0);
  EXPECT_EQ(Rect(result), Rect({-180, 200, 20, 400}));
  EXPECT_EQ(layouter->PositionChanging(w, {3, 5, 203, 205}, result), 0);
  EXPECT_EQ(Rect(result), Rect({3, 5, 203, 205}));
}

TEST_F(WindowLayouterTest, DialogSettingsShapeTheSnapAndTheSize) {
  RecordingWindow* parent = Window({400, 100, 600, 300});
  // The skin is drawn 10 px inside its window: the inner edge snaps.
  RecordingWindow* w = Window({100, 150, 220, 270});
  DialogOf(1)->snapTL = SSize{10, 10};
  DialogOf(1)->snapBR = SSize{-10, -10};
  DialogOf(1)->power = 3;
  // Inner right edge 4 px off the parent: beyond this window's power.
  EXPECT_EQ(Propose(w, {286, 150, 406, 270}), 0);
  EXPECT_EQ(Rect(w->position), Rect({286, 150, 406, 270}));
  // 2 px: the inner edge lands on the parent; the window rectangle reaches 10 px over it.
  EXPECT_EQ(Propose(w, {288, 150, 408, 270}), -1);
  EXPECT_EQ(Rect(w->position), Rect({290, 150, 410, 270}));
  EXPECT_EQ(GlueFlags(w, parent), L::kEdgeLeft);
  // The minimum size (inner 100 x 100) holds the edge that did not move.
  DialogOf(1)->minSize = SSize{100, 100};
  SRect result;
  EXPECT_EQ(layouter->PositionChanging(w, {350, 150, 410, 270}, result), -1);
  EXPECT_EQ(Rect(result), Rect({290, 150, 410, 270}));
  EXPECT_EQ(layouter->PositionChanging(w, {290, 150, 350, 200}, result), -1);
  EXPECT_EQ(Rect(result), Rect({290, 150, 410, 270}));
}

TEST_F(WindowLayouterTest, MovesMadeWhileItRunsAreNotLaidOutAgain) {
  RecordingWindow* main = Window({300, 300, 500, 500}, false);
  layouter->SetMainWindow(main);
  auto* a = static_cast<EchoWindow*>(Window({600, 300, 700, 400}));
  Propose(a, {505, 300, 605, 400});
  ASSERT_NE(GlueFlags(a, main), 0);
  a->layouter = layouter.get();
  EXPECT_EQ(Propose(main, {320, 300, 520, 500}), 0);
  EXPECT_EQ(Rect(a->position), Rect({520, 300, 620, 400}));
  ASSERT_EQ(a->echoes.size(), 1u);
  EXPECT_EQ(a->echoes[0], 0);
  EXPECT_EQ(Rect(a->echoResults[0]), Rect({1, 2, 3, 4}));
}

TEST_F(WindowLayouterTest, StoppedWindowsAreNoTargetsButKeepTheirGlue) {
  RecordingWindow* a = Window({100, 100, 300, 300});
  RecordingWindow* b = Window({500, 100, 700, 300});
  layouter->StartManageWindow(a, nullptr);
  layouter->StartManageWindow(nullptr, DialogOf(0));
  EXPECT_EQ(layouter->ManagedCount(), 2u);
  Propose(b, {305, 100, 505, 300});
  ASSERT_EQ(GlueFlags(b, a), L::kEdgeRight | L::kEdgeTop | L::kEdgeBottom);
  layouter->StopManageWindow(a);
  EXPECT_EQ(layouter->ManagedCount(), 1u);
  EXPECT_EQ(GlueFlags(b, a), L::kEdgeRight | L::kEdgeTop | L::kEdgeBottom);
  // a no longer attracts b (4 px off its edge), and a move that glues to nothing
  // unglues.
  EXPECT_EQ(Propose(b, {304, 140, 504, 340}), 0);
  EXPECT_EQ(GlueFlags(b, a), 0);
}

}  // namespace
}  // namespace velmora::test
