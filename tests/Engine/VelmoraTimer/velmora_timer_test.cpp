/*
 * Checks the timer's arithmetic against a clock moved by hand, so no test waits for real time. The
 * fixture resets g_now before each test, MakeTimer builds a timer that reads it through FakeClock,
 * and the tests advance g_now and compare GetTime with the scaled distance. Speed is counted in
 * 256ths of real time. The last test makes its timer by id instead, to see which interfaces it
 * answers.
 */
#include "Engine/VelmoraTimer/VelmoraTimer.h"

#include <gtest/gtest.h>

#include "tests/support/ServicesFixture.h"

namespace {

int64_t g_now = 0;
int64_t FakeClock() { return g_now; }

class VelmoraTimerTest : public velmora::test::ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    // Far from zero, so a timer that returned the raw clock could not pass for one that starts at
    // 0.
    g_now = 1'000'000'000'000;
  }
  Var<IVelmoraTimer, CVIDTemplate<GID_IVelmoraTimer>> MakeTimer() {
    return Var<IVelmoraTimer, CVIDTemplate<GID_IVelmoraTimer>>(VelmoraNew<CVelmoraTimer>(&FakeClock));
  }
};

TEST_F(VelmoraTimerTest, CountsFromZeroAtConstructionInRealTime) {
  auto t = MakeTimer();
  EXPECT_EQ(t->GetTime(), 0);
  g_now += 12'345'678;
  EXPECT_EQ(t->GetTime(), 12'345'678);
  t->SetTime(-5);
  EXPECT_EQ(t->GetTime(), -5);
}

TEST_F(VelmoraTimerTest, SpeedRangeIsZeroTo25600) {
  auto t = MakeTimer();
  struct {
    int32_t speed;
    int result;
  } cases[] = {{25600, 0}, {25601, kVelmoraTimerBadSpeed}, {-1, kVelmoraTimerBadSpeed}, {0, 0}, {256, 0}, {512, 0}};
  for (auto c : cases) EXPECT_EQ(t->SetSpeed(c.speed), c.result) << c.speed;
}

TEST_F(VelmoraTimerTest, DoubleSpeedRunsTwiceAsFastWithoutAJump) {
  auto t = MakeTimer();
  t->SetTime(0);
  ASSERT_EQ(t->SetSpeed(512), 0);
  EXPECT_EQ(t->GetTime(), 0);
  g_now += 10'000'000;  // one second of wall clock
  EXPECT_EQ(t->GetTime(), 20'000'000);
  ASSERT_EQ(t->SetSpeed(128), 0);  // half speed from here, no jump
  EXPECT_EQ(t->GetTime(), 20'000'000);
  g_now += 10'000'000;
  // 20,000,000 from before plus 10,000,000 × 128 / 256 = 5,000,000.
  EXPECT_EQ(t->GetTime(), 25'000'000);
}

TEST_F(VelmoraTimerTest, SpeedZeroFreezesAndRealSpeedResumesFromTheFrozenValue) {
  auto t = MakeTimer();
  g_now += 7'000;
  ASSERT_EQ(t->SetSpeed(0), 0);
  g_now += 99'999'999;
  EXPECT_EQ(t->GetTime(), 7'000);
  t->SetTime(40'000'000);  // a frozen timer is a clock set by hand
  EXPECT_EQ(t->GetTime(), 40'000'000);
  ASSERT_EQ(t->SetSpeed(256), 0);
  EXPECT_EQ(t->GetTime(), 40'000'000);
  g_now += 3;
  EXPECT_EQ(t->GetTime(), 40'000'003);
}

TEST_F(VelmoraTimerTest, SetTimeAtOddSpeedsKeepsTheValue) {
  auto t = MakeTimer();
  // One clock unit is worth speed / 256 timer units: 100 at speed 25600, which allows an error of
  // 101, but barely more than 1 at speed 1.
  for (int32_t speed : {1, 3, 100, 300, 25600}) {
    ASSERT_EQ(t->SetSpeed(speed), 0);
    t->SetTime(123'456'789'000);
    // The scaling truncates: within one scaled unit of what was set.
    EXPECT_NEAR(double(t->GetTime()), 123'456'789'000.0, double(speed) / 256 + 1) << speed;
  }
}

TEST_F(VelmoraTimerTest, CreatedByIdAnswersOnlyItsIds) {
  Var<IVelmoraTimer, CVIDTemplate<GID_IVelmoraTimer>> t(VelmoraCreate);
  ASSERT_TRUE(t);
  EXPECT_NE(t->QueryInterfaceID(GID_IVelmoraObject), nullptr);
  EXPECT_EQ(t->QueryInterfaceID(GID_IVelmoraCriticalSection), nullptr);
}

}  // namespace
