// The platform thread object and the sleep object: start, the running flag, priorities,
// waking, joining on destruction, and starting threads as an ordinary user.
#include <gtest/gtest.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Engine/Linux/Sleep.h"
#include "Engine/Linux/VelmoraThread.h"
#include "tests/support/HungProcessStacks.h"
#include "tests/support/KernelTestSupport.h"
#include "tests/support/MachineRequirements.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/WaitFor.h"

namespace {

using VThread = Var<IVelmoraThread, CVIDTemplate<GID_IVelmoraThread>>;
using VSleep = Var<IVelmoraSleep, CVIDTemplate<GID_IVelmoraSleep>>;

// Runs until told to stop through the thread's running flag or a release flag.
class CRunnable : public IVelmoraThreadRunnable {
 public:
  int RunThread(void* context, IVelmoraThread* thread) override {
    seenContext = context;
    started = true;
    while (thread->IsFinished() == 1 && !release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    done = true;
    return 7;
  }
  std::atomic<bool> started{false}, release{false}, done{false};
  void* seenContext = nullptr;
};

class PlatformThreadTest : public velmora::test::ServicesTest {};

TEST_F(PlatformThreadTest, RunningFlagAndASecondStart) {
  VThread thread(VelmoraCreate);
  ASSERT_TRUE(thread);
  EXPECT_EQ(thread->IsFinished(), 0);  // never started
  CRunnable body;
  int context = 0;
  ASSERT_EQ(thread->RunThread(&body, &context, 3, "test"), 0);
  EXPECT_EQ(thread->IsFinished(), 1);
  EXPECT_EQ(thread->RunThread(&body, nullptr, 5, "again"), -1);
  EXPECT_EQ(thread->GetPriority(), 3);  // the refused start changed nothing
  while (!body.started) std::this_thread::yield();
  EXPECT_EQ(body.seenContext, &context);
  EXPECT_EQ(thread->FinishThread(), 0);
  EXPECT_EQ(thread->IsFinished(), 0);
  EXPECT_EQ(thread->WaitForTermination(0), 0);
  EXPECT_TRUE(body.done);
  EXPECT_EQ(thread->WaitForTermination(0), -1);  // nothing left to join
  EXPECT_EQ(thread->ForceKill(), 0);
}

TEST_F(PlatformThreadTest, TheFlagDropsWhenTheBodyReturnsAndTheObjectCanRunAgain) {
  VThread thread(VelmoraCreate);
  CRunnable first;
  first.release = true;
  ASSERT_EQ(thread->RunThread(&first, nullptr, 3, nullptr), 0);
  while (!first.done) std::this_thread::yield();
  while (thread->IsFinished() == 1) std::this_thread::yield();
  CRunnable second;
  second.release = true;
  ASSERT_EQ(thread->RunThread(&second, nullptr, 2, nullptr), 0);
  EXPECT_EQ(thread->GetPriority(), 2);
  EXPECT_EQ(thread->WaitForTermination(0), 0);
  EXPECT_TRUE(second.done);
}

TEST_F(PlatformThreadTest, DestroyingTheObjectBlocksUntilTheBodyReturns) {
  CRunnable body;
  {
    VThread thread(VelmoraCreate);
    ASSERT_EQ(thread->RunThread(&body, nullptr, 3, nullptr), 0);
    while (!body.started) std::this_thread::yield();
  }
  EXPECT_TRUE(body.done);
}

// The body drops the last reference to its own thread object: the thread is not joined
// by itself, and nothing of the object is touched afterwards.
class CSelfReleasing : public IVelmoraThreadRunnable {
 public:
  int RunThread(void*, IVelmoraThread*) override {
    while (!go) std::this_thread::yield();
    holder.Release();
    released = true;
    return 0;
  }
  VThread holder;
  std::atomic<bool> go{false}, released{false};
};

TEST_F(PlatformThreadTest, TheLastReferenceDroppedOnTheThreadItself) {
  CSelfReleasing body;
  body.holder = VThread(VelmoraCreate);
  ASSERT_EQ(body.holder->RunThread(&body, nullptr, 3, nullptr), 0);
  body.go = true;
  while (!body.released) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let the detached thread end
}

TEST_F(PlatformThreadTest, PriorityMapping) {
  const struct {
    unsigned priority;
    int policy, schedPriority;
  } cases[] = {{5, SCHED_RR, 99}, {4, SCHED_RR, 80}, {3, SCHED_OTHER, 0}, {2, SCHED_OTHER, 0}, {0, SCHED_OTHER, 0}};
  for (const auto& c : cases) {
    int policy = -1, prio = -1;
    CVelmoraThread::PriorityToSchedule(c.priority, &policy, &prio);
    EXPECT_EQ(policy, c.policy) << c.priority;
    EXPECT_EQ(prio, c.schedPriority) << c.priority;
  }
  VThread thread(VelmoraCreate);
  EXPECT_EQ(thread->SetPriority(5), 0);  // stopped: only stored
  EXPECT_EQ(thread->GetPriority(), 5);
}

// Threads asking for real-time priorities start and run, whatever the user may do.
void StartWithEveryPriority() {
  velmora::test::ScopedServices services;
  for (unsigned priority : {3u, 4u, 5u}) {
    VThread thread(VelmoraCreate);
    ASSERT_TRUE(thread);
    CRunnable body;
    ASSERT_EQ(thread->RunThread(&body, nullptr, priority, nullptr), 0) << priority;
    while (!body.started) std::this_thread::yield();
    EXPECT_EQ(thread->SetPriority(priority == 5 ? 4 : 5), 0);
    body.release = true;
    EXPECT_EQ(thread->WaitForTermination(0), 0);
    EXPECT_TRUE(body.done);
  }
}

// The program and the libraries it loads from outside the system's folders, copied into
// a fresh folder under /tmp that every user may read: the build folder may sit where only
// root may enter (a clone in /root, a 0700 temporary folder). Empty when it cannot be made.
std::string CopyForAnotherUser(std::string* why) {
  char dir[] = "/tmp/velmora-thread-user-XXXXXX";
  if (!mkdtemp(dir)) {
    *why = std::string("no folder under /tmp: ") + std::strerror(errno);
    return {};
  }
  chmod(dir, 0755);
  std::vector<std::string> files;
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) files.emplace_back(exe, size_t(n));
  std::ifstream maps("/proc/self/maps");
  // Code mappings ("r-xp") of regular files: the program and its shared libraries.
  for (std::string line; std::getline(maps, line);) {
    std::istringstream fields(line);
    std::string range, perms;
    fields >> range >> perms;
    const size_t at = line.find('/');
    if (perms.size() < 3 || perms[2] != 'x' || at == std::string::npos) continue;
    const std::string path = line.substr(at);
    const bool system = path.rfind("/usr/", 0) == 0 || path.rfind("/lib", 0) == 0;
    std::error_code ec;
    if (system || !std::filesystem::is_regular_file(path, ec)) continue;
    if (std::find(files.begin(), files.end(), path) == files.end()) files.push_back(path);
  }
  for (const std::string& from : files) {
    const std::string to = std::string(dir) + "/" + std::filesystem::path(from).filename().string();
    std::error_code ec;
    std::filesystem::copy_file(from, to, ec);
    if (ec || chmod(to.c_str(), 0755) != 0) {
      *why = "cannot copy " + from + ": " + ec.message();
      std::filesystem::remove_all(dir, ec);
      return {};
    }
  }
  return dir;
}

TEST(PlatformThreadUser, ThreadsStartForAnOrdinaryUser) {
  if (getuid() != 0 || std::getenv("VELMORA_AS_ORDINARY_USER")) {
    StartWithEveryPriority();
    return;
  }
  // As root, run this same test again as "nobody", from a copy that user may read.
  std::string why;
  const std::string dir = CopyForAnotherUser(&why);
  ASSERT_FALSE(dir.empty()) << why;
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  const std::string exe = dir + "/" + std::filesystem::path(std::string(self, size_t(n))).filename().string();
  std::vector<std::string> env;
  std::string asan = "ASAN_OPTIONS=";
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "ASAN_OPTIONS=", 13) == 0) asan = std::string(*e) + ":";
    else if (std::strncmp(*e, "LD_LIBRARY_PATH=", 16) != 0) env.emplace_back(*e);
  }
  env.push_back("LD_LIBRARY_PATH=" + dir);  // found before the unreadable build folder
  // The leak check at the end stops the process's threads by tracing them, which an
  // ordinary user may not be allowed in a sandbox; this run's leaks are root's run's.
  env.push_back(asan + "detect_leaks=0");
  env.push_back("VELMORA_AS_ORDINARY_USER=1");
  std::vector<char*> envp;
  for (std::string& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::string filter = "--gtest_filter=PlatformThreadUser.ThreadsStartForAnOrdinaryUser";
  char* argv[] = {const_cast<char*>(exe.c_str()), filter.data(), nullptr};
  constexpr int kUnreachable = 77;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const gid_t nobody = 65534;
    if (setgroups(0, nullptr) != 0 || setresgid(nobody, nobody, nobody) != 0 || setresuid(nobody, nobody, nobody) != 0)
      _exit(126);
    if (access(exe.c_str(), X_OK) != 0) _exit(kUnreachable);
    execve(exe.c_str(), argv, envp.data());
    _exit(127);
  }
  // Waited for a bounded time: a child that hangs is reported with its threads' stacks.
  int status = 0;
  pid_t ended = 0;
  velmora::test::WaitFor([&] { return (ended = waitpid(child, &status, WNOHANG)) != 0; }, velmora::test::kHangBoundMs,
                         100);
  if (ended == 0) {
    const std::string stacks = velmora::test::HungProcessStacks(child);
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "the run as an ordinary user did not end within 120 s\n" << stacks;
  }
  ASSERT_EQ(ended, child);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kUnreachable)
    VELMORA_REQUIRE_MACHINE("the user \"nobody\" cannot reach " + dir + ": /tmp is not open to every user here");
  EXPECT_NE(WEXITSTATUS(status), 126) << "could not become the user \"nobody\"";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the test failed when run as an ordinary user";
}

class SleepObjectTest : public velmora::test::ServicesTest {};

TEST_F(SleepObjectTest, AWakeBeforeWaitIsRemembered) {
  VSleep sleep(VelmoraCreate);
  ASSERT_TRUE(sleep);
  sleep->Wake();
  EXPECT_EQ(sleep->Wait(-1), 0);  // returns at once: the wake was kept
}

TEST_F(SleepObjectTest, WaitZeroClearsAPendingWakeAndWaitBlocksUntilWoken) {
  VSleep sleep(VelmoraCreate);
  sleep->Wake();
  EXPECT_EQ(sleep->Wait(0), 0);
  std::atomic<bool> woke{false};
  std::thread waker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    woke = true;
    sleep->Wake();
  });
  EXPECT_EQ(sleep->Wait(-1), 0);
  EXPECT_TRUE(woke);  // the earlier wake was not kept
  waker.join();
}

TEST_F(SleepObjectTest, OneWakeReleasesEveryWaiter) {
  VSleep sleep(VelmoraCreate);
  std::atomic<int> returned{0};
  std::atomic<pid_t> ta{0}, tb{0};
  std::thread a([&] {
    ta = gettid();
    sleep->Wait(-1);
    ++returned;
  });
  std::thread b([&] {
    tb = gettid();
    sleep->Wait(-1);
    ++returned;
  });
  // The wake comes once both wait, however late a busy machine runs them (a wake that
  // came first would be kept for one of them only): asleep at two looks 10 ms apart.
  auto waiting = [&] {
    return ta != 0 && tb != 0 && velmora::test::ThreadAsleep(ta) && velmora::test::ThreadAsleep(tb);
  };
  for (const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
       std::chrono::steady_clock::now() < limit;) {
    if (waiting()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (waiting()) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(returned, 0);
  sleep->Wake();
  a.join();
  b.join();
  EXPECT_EQ(returned, 2);
}

TEST_F(SleepObjectTest, TimedWaitAndSleepReturn) {
  VSleep sleep(VelmoraCreate);
  EXPECT_EQ(sleep->Wait(5), 0);
  EXPECT_EQ(sleep->Sleep(1), 0);
  EXPECT_EQ(sleep->Sleep(-1), -1);
}

}  // namespace
