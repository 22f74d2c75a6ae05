// The slide show on a clock of the test's own: the period while visible, a period beyond
// the transition's 180 s, the first tick after being shown again, the ground's turn.
#include <gtest/gtest.h>

#include "Engine/Common/VelmoraClock.h"
#include "Engine/Velmora2Mobile/Skin/ControlServices.h"
#include "Engine/Velmora2Mobile/Skin/ControlSlideShow.h"
#include "tests/Engine/Velmora2Mobile/Skin/ControlTestKit.h"

namespace velmora::test {
namespace {

// Runs the slide show on time that moves only when a test says so. There are two times to keep in
// step: the clock object handed to the control and the engine's global time, which SetUp points at
// g_now. Make builds a show and connects it to the hub, the clock and the root before placing it;
// Run then moves both times on and sends a slow tick through the hub, which is when the show can
// change its state. The tests compare the list of changes.
class ManualClock : public CImplements1<IVelmoraTimer, CVIDTemplate<GID_IVelmoraTimer>, CSimpleVelmoraObject> {
 public:
  void SetTime(int64_t t) override { now = t; }
  int SetSpeed(int32_t) override { return 0; }
  int64_t GetTime() override { return now; }
  int64_t now = 0;
};

// Times count in units of 100 ns, so a period of 2500 ms is 25,000,000.
constexpr int64_t kMs = 10000;

// The engine's global time in these tests (the slide timer reads it).
int64_t g_now = 0;
int64_t Now() { return g_now; }

class SlideShowControl : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    hub = VelmoraNew<CControlServices>();
    clock = VelmoraNew<ManualClock>();
    g_now = 1000000000;
    SetGlobalTimeSourceForTests(&Now);
  }
  void TearDown() override {
    if (show) show->SetCallback(nullptr);
    show = nullptr;
    hub = nullptr;
    clock = nullptr;
    SetGlobalTimeSourceForTests(nullptr);
    ControlTest::TearDown();
  }
  void Make(const std::string& xml, int states, bool ground = false) {
    // A test may call Make twice; the earlier show is detached from the root before it is
    // replaced.
    if (show) show->SetCallback(nullptr);
    made = g_now;
    show = Load<CControlSlideShow>(xml);
    ASSERT_EQ(loaded, 0) << u8(Error());
    for (int i = 0; i < states; ++i) {
      Var<CControlState> s(VelmoraNew<CControlState>());
      show->AddState(US("s" + std::to_string(i)), static_cast<IVelmoraMobileGlyph*>(static_cast<CMobileGlyphPosition*>(s.get())));
    }
    if (ground) {
      Var<CControlState> g(VelmoraNew<CControlState>());
      show->AddChild(static_cast<IVelmoraMobileGlyph*>(static_cast<CMobileGlyphPosition*>(g.get())), false, false,
                     false, nullptr);
    }
    show->SetServices(hub.get(), false);
    show->SetClock(clock.get());
    show->SetCallback(root.get());
    show->SetPosition(SRect{0, 0, 50, 50}, false);
  }
  // Ticks every 100 ms for the time; the states shown after each change, with the time.
  std::vector<std::pair<int64_t, int>> Run(int64_t ms) {
    // Only changes are listed, not the state at the start, and their times count from Make in
    // steps of 100 ms.
    std::vector<std::pair<int64_t, int>> changes;
    int last = show->CurrentState();
    for (int64_t t = 0; t < ms; t += 100) {
      clock->now += 100 * kMs;
      g_now += 100 * kMs;
      hub->Call(kGlyphServiceSlowTick);
      if (show->CurrentState() != last) {
        last = show->CurrentState();
        changes.emplace_back((g_now - made) / kMs, last);
      }
    }
    return changes;
  }
  int64_t made = 0;

  Var<CControlServices> hub;
  Var<ManualClock> clock;
  Var<CControlSlideShow> show;
};

// Three states wrap round: 0 to 1 at 2500 ms, to 2 at 5000 and back to 0 at 7500. Without the
// attribute the period is 1000 ms.
TEST_F(SlideShowControl, AdvancesEveryPeriodWhileVisible) {
  Make("<slideshow property='show' period='2500'/>", 3);
  EXPECT_EQ(show->Period(), 2500 * kMs);
  EXPECT_EQ(show->CurrentState(), 0);
  EXPECT_EQ(Run(8000), (std::vector<std::pair<int64_t, int>>{{2500, 1}, {5000, 2}, {7500, 0}}));
  // One state: chosen again every period, nothing changes.
  Make("<slideshow/>", 1);
  EXPECT_EQ(show->Period(), 1000 * kMs);
  EXPECT_TRUE(Run(5000).empty());
}

TEST_F(SlideShowControl, APeriodBeyondTheTransitionNeverAdvances) {
  Make("<slideshow period='200000'/>", 2);
  EXPECT_TRUE(Run(400000).empty());
  EXPECT_TRUE(hub->CheckCallback(static_cast<IVelmoraMobileGlyphServicesCallback*>(
                                     static_cast<IVelmoraMobileGlyph*>(static_cast<CMobileGlyphPosition*>(show.get()))),
                                 kGlyphServiceSlowTick) == 1)
      << "the transition ended and left the tick";
}

// Five periods pass while hidden, but they aren't made up for: the first tick moves on by one
// state.
TEST_F(SlideShowControl, ShownAgainAfterAPeriodItAdvancesOnTheFirstTick) {
  Make("<slideshow period='1000'/>", 3);
  show->HideGlyph(root.get(), true, true);
  EXPECT_TRUE(Run(5000).empty()) << "hidden: no ticks reach it";
  show->HideGlyph(root.get(), false, true);
  const auto changes = Run(100);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].second, 1);
}

// The ground, a plain child and not a state, comes after the two states as index 2.
TEST_F(SlideShowControl, TheGroundTakesItsTurn) {
  Make("<slideshow period='1000'/>", 2, true);
  EXPECT_EQ(Run(3000), (std::vector<std::pair<int64_t, int>>{{1000, 1}, {2000, 2}, {3000, 0}}));
}

}  // namespace
}  // namespace velmora::test
