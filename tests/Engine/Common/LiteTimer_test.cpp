/*
 * Pins how CLiteTimer measures time against the fixture's fake clock, from the unset state through
 * timeouts, resets and a clock that goes backwards.
 */
#include "Engine/Common/LiteTimer.h"

#include <gtest/gtest.h>

#include "tests/support/FakeClock.h"

namespace {

using LiteTimerTest = velmora::test::FakeClockTest;

TEST_F(LiteTimerTest, UnsetTimer) {
  CLiteTimer t;
  EXPECT_FALSE(t.IsSet());
  EXPECT_TRUE(t.CheckTimeout(INT64_MAX, false));  // a fresh timer is due at once
  EXPECT_FALSE(t.IsSet());
  EXPECT_EQ(t.GetTime(false), kVelmoraNoTime);
  // Passing true starts the timer, but the answer still describes the state before the start.
  EXPECT_EQ(t.GetTime(true), kVelmoraNoTime);
  EXPECT_TRUE(t.IsSet());
  Now() += 5;
  EXPECT_EQ(t.GetTime(false), 5);
}

TEST_F(LiteTimerTest, TimeoutAndReset) {
  CLiteTimer t;
  t.Reset();
  Now() += 999;
  EXPECT_FALSE(t.CheckTimeout(1000, true));
  Now() += 1;
  EXPECT_TRUE(t.CheckTimeout(1000, false));
  EXPECT_EQ(t.GetTime(false), 1000);  // not reset
  EXPECT_TRUE(t.CheckTimeout(1000, true));
  EXPECT_EQ(t.GetTime(false), 0);
  Now() -= 1000;  // the clock went back by the timeout
  // The elapsed time is now -1000, and a backward distance of the timeout counts as due.
  EXPECT_TRUE(t.CheckTimeout(1000, false));
  EXPECT_EQ(t.GetTime(true), -1000);
  EXPECT_EQ(t.GetTime(false), 0);
}

}  // namespace
