/*
 * Feeds integers into a sliding window and checks that a read gives the middle one of the newest
 * values, first on short lists worked by hand, then against a reference that sorts the same
 * window.
 */
#include "Engine/Common/VelmoraMedian.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <initializer_list>
#include <random>
#include <vector>

namespace {

int Feed(int duration, std::initializer_list<int> values) {
  CVelmoraMedian m;
  // A duration of 3 is not set here, so those cases also check the window length a new object
  // starts with.
  if (duration != 3) m.SetDuration(duration);
  for (int v : values) m.PutValue(v);
  return m.GetFilteredValue();
}

TEST(VelmoraMedian, Examples) {
  EXPECT_EQ(Feed(3, {5, 1, 9}), 5);
  EXPECT_EQ(Feed(3, {5, 1, 9, 2}), 2);  // window 1, 9, 2
  EXPECT_EQ(Feed(4, {1, 2, 3, 4}), 3);  // upper middle value
  EXPECT_EQ(Feed(3, {}), CVelmoraMedian::kNoValue);
  EXPECT_EQ(Feed(0, {7}), CVelmoraMedian::kNoValue);
}

TEST(VelmoraMedian, ShorterWindowTrimsAtTheNextRead) {
  CVelmoraMedian m;
  m.SetDuration(5);
  for (int v : {10, 20, 30, 40, 50}) m.PutValue(v);
  EXPECT_EQ(m.GetFilteredValue(), 30);
  m.SetDuration(2);  // keeps 40, 50
  EXPECT_EQ(m.GetFilteredValue(), 50);
}

// Against a plain sliding window sorted on every read.
TEST(VelmoraMedian, MatchesSlidingWindowReference) {
  std::mt19937 rng(116);
  for (int duration : {1, 2, 3, 7, 32}) {
    CVelmoraMedian m;
    m.SetDuration(duration);
    std::deque<int> window;
    for (int i = 0; i < 3000; ++i) {
      const int v = int(rng() % 2001) - 1000;
      m.PutValue(v);
      window.push_back(v);
      if (int(window.size()) > duration) window.pop_front();
      if (rng() % 3 == 0) {
        std::vector<int> s(window.begin(), window.end());
        std::sort(s.begin(), s.end());
        // Index size / 2 is the upper middle of an even count, and it also holds while the window
        // is still filling: two values give index 1.
        ASSERT_EQ(m.GetFilteredValue(), s[s.size() / 2]) << duration << " " << i;
      }
    }
  }
}

}  // namespace
