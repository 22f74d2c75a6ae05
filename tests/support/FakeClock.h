// A stepping engine clock for tests: a fixture derived from FakeClockTest makes
// VelmoraGlobalTime read Now() for the length of each test; the test moves time by
// changing Now(). Only one such clock exists per process (tests of one executable run
// one at a time).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "Engine/Common/VelmoraClock.h"

namespace velmora::test {

class FakeClockTest : public ::testing::Test {
 protected:
  static constexpr int64_t kStart = 5000000000;  // 500 s, far from 0 and from "no time"

  void SetUp() override {
    Now() = kStart;
    SetGlobalTimeSourceForTests(&ReadNow);
  }
  void TearDown() override { SetGlobalTimeSourceForTests(nullptr); }

  static int64_t& Now() {
    static int64_t now = kStart;
    return now;
  }

 private:
  static int64_t ReadNow() { return Now(); }
};

}  // namespace velmora::test
