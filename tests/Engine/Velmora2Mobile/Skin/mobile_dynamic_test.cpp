// Timed transitions on a clock the test moves: a two-state run with its values, reversal,
// forcing, the continuous levels, showing again, hiding and the hold kept by support.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Common/VelmoraImplements.h"
#include "Engine/Velmora2Mobile/Skin/MobileDynamic.h"
#include "tests/support/ServicesFixture.h"

namespace {

typedef std::vector<std::string> Log;

// A clock that stands still until the test moves it.
class CManualClock : public CImplements1<IVelmoraTimer, CVIDTemplate<GID_IVelmoraTimer>, CSimpleVelmoraObject> {
 public:
  void SetTime(int64_t t) override { now = t; }
  int SetSpeed(int32_t) override { return 0; }
  int64_t GetTime() override { return now; }
  int64_t now = 0;
};

class TestOwner : public CMobileDynamic {
 public:
  explicit TestOwner(CManualClock* clock) { SetDynamicClock(clock); }
  int MobileDynamicStart(bool t) override { return Note("start", t); }
  bool MobileDynamicEnd(bool t) override {
    Note("end", t);
    return keepRunning;
  }
  int MobileDynamicSet(bool t) override { return Note("set", t); }
  int MobileDynamicChange(bool t) override { return Note("change", t); }
  int MobileDynamicUpdate(bool, int value) override {
    values.push_back(value);
    return 0;
  }
  int MobileDynamicListen() override {
    log.push_back(IsDynamicFastTick() ? "listen 0" : "listen 1");
    return 7;
  }
  int MobileDynamicUnlisten() override {
    log.push_back("unlisten");
    return 9;
  }
  bool MobileDynamicEnd() override {
    log.push_back("end continuous");
    return false;
  }
  int Note(const char* what, bool t) {
    log.push_back(std::string(what) + (t ? " true" : " false"));
    return 0;
  }
  Log log;
  std::vector<int> values;
  bool keepRunning = false;
};

class MobileDynamic : public velmora::test::ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    clock = VelmoraNew<CManualClock>();
  }
  void TearDown() override {
    clock = nullptr;
    ServicesTest::TearDown();
  }
  Var<CManualClock> clock;
};

TEST_F(MobileDynamic, TwoStateRunReportsRisingValuesThenSets) {
  TestOwner o(clock.get());
  EXPECT_EQ(o.GetDynamicDuration(), 2500000);
  EXPECT_EQ(o.SetMobileDynamicState(true), 7);  // the listen result
  EXPECT_EQ(o.log, (Log{"start true", "listen 0"}));
  for (int64_t t : {0, 500000, 1250000, 2000000, 2499999}) {
    clock->now = t;
    o.CallMobileDynamic();
  }
  EXPECT_EQ(o.values, (std::vector<int>{0, 500000, 1250000, 2000000, 2499999}));
  EXPECT_TRUE(o.IsDynamicRunning());
  clock->now = 9000000;  // past the end: capped at the duration
  o.CallMobileDynamic();
  EXPECT_EQ(o.values.back(), 2500000);
  EXPECT_EQ(o.log, (Log{"start true", "listen 0", "end true", "unlisten", "set true"}));
  EXPECT_FALSE(o.IsDynamicRunning());
  // Idle: ticks report nothing; the current target returns at once.
  o.CallMobileDynamic();
  EXPECT_EQ(o.values.size(), 6u);
  EXPECT_EQ(o.SetMobileDynamicState(true), 1);
  EXPECT_EQ(o.log.size(), 5u);
}

TEST_F(MobileDynamic, ReversalContinuesFromTheSamePoint) {
  TestOwner o(clock.get());
  o.SetMobileDynamicState(true);
  clock->now = 1000000;
  o.CallMobileDynamic();
  EXPECT_EQ(o.values.back(), 1000000);
  EXPECT_EQ(o.SetMobileDynamicState(false), 0);
  EXPECT_EQ(clock->now, 1500000);
  o.CallMobileDynamic();
  EXPECT_EQ(o.values.back(), 1000000);  // the same point, now towards false
  clock->now = 2500000;
  o.CallMobileDynamic();
  EXPECT_EQ(o.values.back(), 0);
  EXPECT_EQ(o.log, (Log{"start true", "listen 0", "change false", "end false", "unlisten", "set false"}));
}

TEST_F(MobileDynamic, EndHookKeepsItRunningAndForceStops) {
  TestOwner o(clock.get());
  o.keepRunning = true;
  o.SetMobileDynamicState(true);
  clock->now = 3000000;
  o.CallMobileDynamic();
  EXPECT_TRUE(o.IsDynamicRunning());
  o.log.clear();
  EXPECT_EQ(o.ForceMobileDynamicState(false), 0);
  EXPECT_EQ(o.log, (Log{"end false", "unlisten", "set false"}));  // cancel calls the end hook
  EXPECT_FALSE(o.IsDynamicRunning());
  o.log.clear();
  EXPECT_EQ(o.ForceMobileDynamicState(false), 0);  // same state, not running: nothing
  EXPECT_TRUE(o.log.empty());
}

TEST_F(MobileDynamic, InitUsesOneForZeroLengthsAndStopsARun) {
  TestOwner o(clock.get());
  o.SetMobileDynamicState(true);
  o.log.clear();
  EXPECT_EQ(o.InitMobileDynamic(0, false, 0, -5, false), 1);
  EXPECT_EQ(o.log, (Log{"end true", "unlisten"}));
  EXPECT_FALSE(o.IsDynamicRunning());
  EXPECT_FALSE(o.IsDynamicFastTick());
  EXPECT_EQ(o.SetMobileDynamicState(false), 7);
  EXPECT_EQ(o.log.back(), "listen 1");  // the slow tick
}

TEST_F(MobileDynamic, ContinuousLevels) {
  TestOwner o(clock.get());
  o.InitMobileDynamic(3000000, true, 500000, 500000, true);
  struct Row {
    int64_t t;
    int level;
  } rows[] = {{0, 0},         {250000, 128},  {499999, 255},  {500000, 256}, {2500000 - 1, 256},
              {2500000, 256}, {2750000, 128}, {2999999, 0},   {3000000, 0},  {9000000, 0}};
  for (const Row& r : rows) {
    clock->now = r.t;
    EXPECT_EQ(o.GetDynamicPos(), r.level) << r.t;
  }
  // Two-state calls change nothing in continuous mode.
  EXPECT_EQ(o.SetMobileDynamicState(true), 0);
  EXPECT_EQ(o.ForceMobileDynamicState(true), 0);
  EXPECT_FALSE(o.GetDynamicTarget());
  EXPECT_TRUE(o.log.empty());
}

TEST_F(MobileDynamic, ShowHideAndSupport) {
  TestOwner o(clock.get());
  o.InitMobileDynamic(3000000, true, 500000, 500000, true);
  clock->now = 3000000;  // hidden
  o.ShowMobileDynamic(-1);
  EXPECT_EQ(clock->now, 0);
  EXPECT_EQ(o.log, (Log{"listen 0"}));
  EXPECT_EQ(o.values, (std::vector<int>{0}));
  clock->now = 250000;
  o.CallMobileDynamic();
  EXPECT_EQ(o.values.back(), 128);
  // Support keeps the hold: after the middle (1,500,000) the clock goes back to 500,000.
  clock->now = 1400000;
  EXPECT_EQ(o.SupportMobileDynamic(), 0);
  clock->now = 1600000;
  EXPECT_EQ(o.SupportMobileDynamic(), 1);
  EXPECT_EQ(clock->now, 500000);
  // Showing a panel already shown restarts its hold at full level.
  clock->now = 2000000;
  o.ShowMobileDynamic(-1);
  EXPECT_EQ(clock->now, 500000);
  // Hiding at level 128 moves to the same level in the fade-out, without a report.
  clock->now = 250000;
  const size_t reported = o.values.size();
  o.HideMobileDynamic();
  EXPECT_EQ(clock->now, 3000000 - 250000);
  EXPECT_EQ(o.GetDynamicPos(), 128);
  EXPECT_EQ(o.values.size(), reported);
  // Showing from there goes back into the fade-in at that level.
  o.ShowMobileDynamic(64);
  EXPECT_EQ(clock->now, 250000);
  // The end: ticks run to 0, then the continuous end hook and unlisten.
  o.log.clear();
  clock->now = 3000000;
  o.CallMobileDynamic();
  EXPECT_EQ(o.values.back(), 0);
  EXPECT_EQ(o.log, (Log{"end continuous", "unlisten"}));
  EXPECT_FALSE(o.IsDynamicRunning());
  // Indirect hiding ends at once without a report.
  o.ShowMobileDynamic(256);
  EXPECT_EQ(clock->now, 500000);
  o.log.clear();
  const size_t before = o.values.size();
  o.HideMobileDynamicIndirect();
  EXPECT_EQ(o.log, (Log{"end continuous", "unlisten"}));
  EXPECT_EQ(o.values.size(), before);
  EXPECT_EQ(o.SupportMobileDynamic(), 0);
}

}  // namespace
