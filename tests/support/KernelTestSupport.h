// Helpers for tests of threads and of code that reads the engine clock.
//
//   ClockedServicesTest: a started services object whose global timer (and every timer
//   made meanwhile) runs on a clock the test sets: TestClock::Set / Advance, in 100-ns units.
//   CountThreadsNamed("V2Kernel"): live threads of this process with that name.
//   ThreadAsleep(tid): whether a thread of this process sleeps in the kernel.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "Engine/VelmoraTimer/VelmoraTimer.h"
#include "tests/support/ServicesFixture.h"

namespace velmora::test {

// The number of threads of this process whose name is `name` (-1 when /proc is missing).
inline int CountThreadsNamed(const std::string& name) {
  int n = 0;
  DIR* d = opendir("/proc/self/task");
  if (!d) return -1;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream f(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string comm;
    std::getline(f, comm);
    if (comm == name) ++n;
  }
  closedir(d);
  return n;
}

// Whether the thread tid (gettid) of this process sleeps in the kernel, as one blocked in
// a wait does (a thread that is merely descheduled is runnable, not asleep).
inline bool ThreadAsleep(pid_t tid) {
  std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/stat");
  const std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const size_t name = stat.rfind(')');  // the state follows the name in parentheses
  return name != std::string::npos && name + 2 < stat.size() && stat[name + 2] == 'S';
}

// A wall clock set by hand.
struct TestClock {
  static std::atomic<int64_t>& Now() {
    static std::atomic<int64_t> now{0};
    return now;
  }
  static int64_t Read() { return Now().load(); }
  static void Set(int64_t t) { Now() = t; }
  static void Advance(int64_t units) { Now() += units; }
  static void AdvanceMs(int ms) { Now() += int64_t(ms) * 10000; }
};

// Started services whose timers run on TestClock, which starts at `start`.
class ClockedServicesTest : public ::testing::Test {
 protected:
  static constexpr int64_t kClockStart = 16'000'000'000'000;
  void SetUp() override {
    TestClock::Set(kClockStart);
    CVelmoraTimer::SetDefaultClock(&TestClock::Read);
    m_services.emplace();  // the global timer reads 0 now
  }
  void TearDown() override {
    m_services.reset();
    CVelmoraTimer::SetDefaultClock(nullptr);
  }
  CVelmoraServices& Services() { return **m_services; }

 private:
  std::optional<ScopedServices> m_services;
};

}  // namespace velmora::test
