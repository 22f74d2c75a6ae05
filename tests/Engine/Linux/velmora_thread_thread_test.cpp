// The platform thread object and the sleep object: start, the running flag, priorities,
// waking, joining on destruction, and starting threads as an ordinary user.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "Engine/Linux/Sleep.h"
#include "Engine/Linux/VelmoraThread.h"
#include "tests/support/ServicesFixture.h"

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

TEST(PlatformThreadUser, ThreadsStartForAnOrdinaryUser) {
  if (getuid() != 0 || std::getenv("VELMORA_AS_ORDINARY_USER")) {
    StartWithEveryPriority();
    return;
  }
  // As root, run this same test again as "nobody".
  char exe[4096];
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  exe[n] = 0;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setenv("VELMORA_AS_ORDINARY_USER", "1", 1);
    execl("/usr/bin/setpriv", "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", exe,
          "--gtest_filter=PlatformThreadUser.ThreadsStartForAnOrdinaryUser", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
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
  std::thread a([&] {
    sleep->Wait(-1);
    ++returned;
  });
  std::thread b([&] {
    sleep->Wait(-1);
    ++returned;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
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
