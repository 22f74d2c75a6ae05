// The watchdog every test program carries: a case that runs past the limit is named, its
// threads' stacks are printed and the program ends, instead of hanging until CTest kills
// it and its output with it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/CommandOutput.h"
#include "tests/support/MachineRequirements.h"

namespace velmora::test {
namespace {

// Stands still for a while, longer than the watchdog's report can take (gdb reads the
// stacks within a minute, on a loaded machine too); run only by the case below, in a
// program of its own.
TEST(CaseWatchdog, DISABLED_StandsStill) { std::this_thread::sleep_for(std::chrono::seconds(300)); }

TEST(CaseWatchdog, ACaseThatRunsPastTheLimitIsNamedWithItsStacksAndEndsTheProgram) {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  const auto start = std::chrono::steady_clock::now();
  const std::string out = RunCommand("VELMORA_TEST_CASE_LIMIT_S=1 '" +
                                     std::string(self, size_t(n)) +
                                     "' --gtest_also_run_disabled_tests --gtest_filter=CaseWatchdog.DISABLED_StandsStill 2>&1;"
                                     " echo \"status $?\"");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_NE(out.find("hung: the case CaseWatchdog.DISABLED_StandsStill still runs after 1 s"), std::string::npos)
      << out;
  EXPECT_EQ(out.find("status 0\n"), std::string::npos) << out;
  EXPECT_LT(seconds, 150) << out;  // ended by the watchdog, not by the case's own end
  // The sleeping main thread's stack, read with gdb (one of the test packages).
  VELMORA_REQUIRE_MACHINE(access("/usr/bin/gdb", X_OK) == 0 ? "" : "gdb is not installed");
  EXPECT_NE(out.find("sleep"), std::string::npos) << out;
}

}  // namespace
}  // namespace velmora::test
