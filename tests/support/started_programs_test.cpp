// What a test program started ends with it: run this program again as a child that starts
// sleepers (one in the program's own process group; one in a group of its own whose
// parent shell ends first, as a server's daemon or a script's child outlives what started
// it), then ends in one of the ways a test program ends; no sleeper may be left.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/CommandOutput.h"
#include "tests/support/WaitFor.h"

namespace velmora::test {
namespace {

// The sleepers' argument: unique to one outer run, so that parallel runs keep apart.
std::string SleepTag(const std::string& tag, int k) { return "9" + tag + std::to_string(k); }

// The whole of a /proc file, or "" when its process has gone meanwhile (a read of a
// process that ends under it fails with ESRCH).
std::string ReadProcFile(const std::string& path) {
  std::string text;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, size_t(got));
  }
  close(fd);
  return text;
}

// The live processes whose one argument is one of the tag's sleepers'.
std::vector<pid_t> Sleepers(const std::string& tag) {
  std::vector<pid_t> found;
  DIR* dir = opendir("/proc");
  if (!dir) return found;
  while (dirent* e = readdir(dir)) {
    const pid_t pid = pid_t(std::atoi(e->d_name));
    if (pid <= 0) continue;
    const std::string cmdline = ReadProcFile("/proc/" + std::string(e->d_name) + "/cmdline");
    const std::string line = ReadProcFile("/proc/" + std::string(e->d_name) + "/stat");
    const size_t close = line.rfind(')');
    if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z') continue;
    const size_t first = cmdline.find('\0');
    for (int k = 1; k <= 3; ++k)
      if (first != std::string::npos && cmdline.compare(first + 1, std::string::npos, SleepTag(tag, k) + '\0') == 0)
        found.push_back(pid);
  }
  closedir(dir);
  return found;
}

pid_t Spawn(std::vector<std::string> args, bool ownGroup) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (ownGroup) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  // Not on the program's output: a sleeper left behind would hold the reader's pipe open.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return pid;
}

// Run only by the case below, in a program of its own: starts the sleepers, says so in
// the ready file, then ends as VELMORA_STARTED_END says.
TEST(StartedPrograms, DISABLED_StartsSleepersAndEnds) {
  const char* tag = std::getenv("VELMORA_STARTED_TAG");
  const char* ready = std::getenv("VELMORA_STARTED_READY");
  const char* how = std::getenv("VELMORA_STARTED_END");
  ASSERT_TRUE(tag && ready && how);
  ASSERT_GT(Spawn({"/bin/sleep", SleepTag(tag, 1)}, false), 0);
  ASSERT_GT(Spawn({"/bin/sh", "-c", "(/bin/sleep " + SleepTag(tag, 2) + " &); exec /bin/sleep " + SleepTag(tag, 3)},
                  true),
            0);
  WaitFor([&] { return Sleepers(tag).size() >= 3; }, kHangBoundMs, 10);
  ASSERT_EQ(Sleepers(tag).size(), 3u);
  std::ofstream(ready) << "ready\n";
  const std::string end = how;
  if (end == "abort") std::abort();
  if (end == "exit") return;
  std::this_thread::sleep_for(std::chrono::seconds(60));  // "signal" and "limit": ended from outside
}

TEST(StartedPrograms, EndWithTheTestProgramHoweverItEnds) {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  const std::string program(self, size_t(n));
  struct Row {
    const char* end;
    const char* says;  // the line it prints as it ends them
  };
  const Row rows[] = {
      {"exit", "test program at its exit: ended what it had started: "},  // a case left them running
      {"abort", "test program: ended what it had started: "},  // a failed check of a library, a sanitizer's report
      {"signal", "test program: ended what it had started: "},  // SIGTERM from outside
      {"limit", "hung: ended what it had started: "},           // the case watchdog's limit
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.end);
    const std::string tag = std::to_string(getpid()) + std::to_string(&row - rows);
    const std::string ready = ::testing::TempDir() + "started-ready-" + tag;
    unlink(ready.c_str());
    std::string command = "VELMORA_STARTED_TAG=" + tag + " VELMORA_STARTED_READY='" + ready +
                          "' VELMORA_STARTED_END=" + row.end +
                          (std::string(row.end) == "limit" ? " VELMORA_TEST_CASE_LIMIT_S=1" : "") + " '" + program +
                          "' --gtest_also_run_disabled_tests --gtest_filter=StartedPrograms.DISABLED_StartsSleepersAndEnds";
    if (std::string(row.end) == "signal")
      command += " 2>&1 & p=$!; for i in $(seq 600); do [ -e '" + ready + "' ] && break; sleep 0.05; done; kill -TERM $p; wait $p";
    const std::string out = RunCommand(command + " 2>&1");
    EXPECT_NE(out.find(row.says), std::string::npos) << out;
    // Killed processes are gone at once; an orphan is reaped by whoever adopted it.
    std::vector<pid_t> left;
    WaitFor([&] { return (left = Sleepers(tag)).empty(); }, kHangBoundMs, 10);
    EXPECT_TRUE(left.empty()) << left.size() << " sleepers left\n" << out;
    for (pid_t pid : left) kill(pid, SIGKILL);
    unlink(ready.c_str());
  }
}

}  // namespace
}  // namespace velmora::test
