// A test program that hangs is killed by CTest at its time limit, and its output, which
// GoogleTest's brief mode keeps until the end, is lost with it: the log then says only
// that it failed. This watchdog, linked into every test program, names the case that has
// run longer than a limit far beyond any case's normal time, prints each thread's stack
// ("hung: " lines, kept by the failed-test digest), ends what the program had started
// (StartedPrograms.h) and aborts, well before CTest's limit.
//   VELMORA_TEST_CASE_LIMIT_S  the limit in seconds (600 by default; 0 turns it off)
// The limit bounds a hang, not the machine's pace: on a machine busier than its cores (a
// load average above their number) a second counts as the share of a core a process
// gets, cores / load, so that a case slowed by other work is not taken for a hung one.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "tests/support/HungProcessStacks.h"
#include "tests/support/StartedPrograms.h"

namespace velmora::test {
namespace {

// What the watching thread reads. Never destroyed: the thread is detached and may still
// wait when the process ends (also from a test that calls exit).
struct WatchState {
  std::mutex mutex;
  std::condition_variable wake;
  std::string name;
  std::chrono::steady_clock::time_point started;
  bool running = false;
  bool watching = false;
};

WatchState* State() {
  static WatchState* const state = new WatchState;
  return state;
}

// The share of a core a busy process gets now: 1 on a machine no busier than its cores,
// cores / load (the one-minute load average) on a busier one.
double CoreShare() {
  static const long cores = std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
  double load = 0;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = 0;
    std::fclose(f);
  }
  return load > double(cores) ? double(cores) / load : 1.0;
}

[[noreturn]] void Report(const std::string& name, int limit, double realSeconds) {
  std::fflush(stdout);
  std::fprintf(stderr, "\nhung: the case %s still runs after %d s (%.0f s of real time); its threads:\n", name.c_str(),
               limit, realSeconds);
  // gdb, started from here, may read this process although it is not gdb's child.
  prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
  const std::string stacks = HungProcessStacks(getpid());
  std::fputs(stacks.empty() ? "hung: (no stacks: gdb is missing or may not attach)\n" : stacks.c_str(), stderr);
  std::fflush(stderr);
  EndStartedPrograms("hung:");
  std::abort();
}

void Watch(WatchState* state, int limit) {
  pthread_setname_np(pthread_self(), "CaseWatchdog");
  std::unique_lock<std::mutex> lock(state->mutex);
  auto counted = state->started;  // the case's time is counted up to here
  double seconds = 0;             // and amounts to this much at full pace
  for (;;) {
    if (!state->running) {
      state->wake.wait(lock);
      continue;
    }
    if (counted < state->started) {  // a new case
      counted = state->started;
      seconds = 0;
    }
    state->wake.wait_for(lock, std::chrono::seconds(1));
    if (!state->running) continue;
    const auto now = std::chrono::steady_clock::now();
    seconds += std::chrono::duration<double>(now - counted).count() * CoreShare();
    counted = now;
    if (seconds >= limit) {
      const std::string name = state->name;
      const double real = std::chrono::duration<double>(now - state->started).count();
      lock.unlock();
      Report(name, limit, real);
    }
  }
}

class CaseWatchdog : public ::testing::EmptyTestEventListener {
 public:
  explicit CaseWatchdog(int limitSeconds) : m_limit(limitSeconds), m_state(State()) {}

  void OnTestStart(const ::testing::TestInfo& info) override {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->name = std::string(info.test_suite_name()) + "." + info.name();
    m_state->started = std::chrono::steady_clock::now();
    m_state->running = true;
    if (!m_state->watching) {
      std::thread(Watch, m_state, m_limit).detach();
      m_state->watching = true;
    }
    m_state->wake.notify_all();
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->running = false;
    m_state->wake.notify_all();
  }

 private:
  const int m_limit;
  WatchState* const m_state;
};

int LimitSeconds() {
  const char* text = std::getenv("VELMORA_TEST_CASE_LIMIT_S");
  return text && *text ? std::atoi(text) : 600;
}

// Registered before main runs; GoogleTest owns and deletes the listener.
const bool g_registered = [] {
  const int limit = LimitSeconds();
  if (limit > 0) ::testing::UnitTest::GetInstance()->listeners().Append(new CaseWatchdog(limit));
  return true;
}();

}  // namespace
}  // namespace velmora::test
