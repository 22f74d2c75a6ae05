// Converting to UTC on one thread never makes another thread's local time read as UTC.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <thread>

#include "Engine/Linux/SystemDateTime.h"

namespace velmora {
namespace {

TEST(SystemDateTimeThreads, ConversionsLeaveLocalTimeAlone) {
  setenv("TZ", "America/New_York", 1);
  tzset();
  // 2010-03-07 13:05:09 UTC is 08:05:09 in New York.
  const time_t instant = 1267967109;
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::atomic<int> reads{0};
  std::thread reader([&] {
    while (!stop) {
      tm t{};
      localtime_r(&instant, &t);
      if (t.tm_hour != 8) ++wrong;
      ++reads;
    }
  });
  for (int i = 0; i < 20000; ++i) {
    SSystemDateTime r;
    r.year = 2010;
    r.month = 3;
    r.day = 7;
    r.hour = 13;
    r.minute = 5;
    r.second = 9;
    ASSERT_TRUE(datetime::ConvertTime(r, true));
    ASSERT_EQ(r.hour, 8);
    ASSERT_TRUE(datetime::ConvertTime(r, false));
    ASSERT_EQ(r.hour, 13);
  }
  while (reads < 1000) std::this_thread::yield();
  stop = true;
  reader.join();
  EXPECT_EQ(wrong, 0);
  unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace velmora
