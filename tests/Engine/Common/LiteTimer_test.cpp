#include "Engine/Common/LiteTimer.h"

#include <gtest/gtest.h>

#include "Engine/Common/VelmoraClock.h"

namespace {

int64_t g_now = 0;
int64_t FakeNow() { return g_now; }

class LiteTimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_now = 1000000;
    SetGlobalTimeSourceForTests(&FakeNow);
  }
  void TearDown() override { SetGlobalTimeSourceForTests(nullptr); }
};

TEST_F(LiteTimerTest, UnsetTimer) {
  CLiteTimer t;
  EXPECT_FALSE(t.IsSet());
  EXPECT_TRUE(t.CheckTimeout(INT64_MAX, false));  // a fresh timer is due at once
  EXPECT_FALSE(t.IsSet());
  EXPECT_EQ(t.GetTime(false), kVelmoraNoTime);
  EXPECT_EQ(t.GetTime(true), kVelmoraNoTime);
  EXPECT_TRUE(t.IsSet());
  g_now += 5;
  EXPECT_EQ(t.GetTime(false), 5);
}

TEST_F(LiteTimerTest, TimeoutAndReset) {
  CLiteTimer t;
  t.Reset();
  g_now += 999;
  EXPECT_FALSE(t.CheckTimeout(1000, true));
  g_now += 1;
  EXPECT_TRUE(t.CheckTimeout(1000, false));
  EXPECT_EQ(t.GetTime(false), 1000);  // not reset
  EXPECT_TRUE(t.CheckTimeout(1000, true));
  EXPECT_EQ(t.GetTime(false), 0);
  g_now -= 1000;  // the clock went back by the timeout
  EXPECT_TRUE(t.CheckTimeout(1000, false));
  EXPECT_EQ(t.GetTime(true), -1000);
  EXPECT_EQ(t.GetTime(false), 0);
}

}  // namespace
