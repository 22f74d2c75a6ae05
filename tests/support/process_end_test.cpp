// A harness's wait on a program it started says how the program ended, or that it did
// not: a wait that gives -1 after a program printed its end must tell a signal (a crash,
// an abort at exit) from a program still running.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <string>

#include "tests/support/ProcessEnd.h"

extern char** environ;

namespace velmora::test {
namespace {

TEST(ProcessEnd, AWaitTellsTheExitStatusTheSignalOrThatTheProgramStillRuns) {
  const struct {
    const char* script;
    int timeoutMs;
    int exitStatus;
    const char* says;
  } cases[] = {
      {"exit 0", 60000, 0, "it ended with exit status 0"},
      {"exit 3", 60000, 3, "it ended with exit status 3"},
      {"kill -ABRT $$", 60000, -1, "it was ended by signal 6 (Aborted)"},
      {"kill -KILL $$", 60000, -1, "it was ended by signal 9 (Killed)"},
      {"exec sleep 60", 200, -1, "it did not end within "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    std::string sh = "/bin/sh", flag = "-c", script = c.script;
    char* argv[] = {sh.data(), flag.data(), script.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ), 0);
    const ProcessEnd end = WaitForEnd(pid, c.timeoutMs, false);
    EXPECT_EQ(end.ExitStatus(), c.exitStatus);
    EXPECT_EQ(end.Text().rfind(c.says, 0), 0u) << end.Text();
    if (!end.ended) {
      EXPECT_GE(end.waitedMs, c.timeoutMs);
      kill(pid, SIGKILL);
      EXPECT_TRUE(WaitForEnd(pid, 60000).Signalled());
    }
  }
  // A process that is not this one's child cannot be waited for.
  EXPECT_TRUE(WaitForEnd(getppid(), 1000).lost);
}

}  // namespace
}  // namespace velmora::test
