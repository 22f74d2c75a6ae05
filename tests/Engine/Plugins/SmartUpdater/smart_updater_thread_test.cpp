#include "Engine/Plugins/SmartUpdater/SmartUpdater.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/KernelTestSupport.h"

namespace {

// Shared record of job runs.
struct Log {
  std::mutex m;
  std::condition_variable cv;
  std::vector<int> runs;
  void Add(int tag) {
    std::lock_guard<std::mutex> lock(m);
    runs.push_back(tag);
    cv.notify_all();
  }
  void WaitFor(size_t n) {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return runs.size() >= n; });
  }
  bool WaitFor(size_t n, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(m);
    return cv.wait_for(lock, limit, [&] { return runs.size() >= n; });
  }
  std::vector<int> Runs() {
    std::lock_guard<std::mutex> lock(m);
    return runs;
  }
};

class Job : public CImplements1<IVelmoraSmartUpdaterCallback, CVIDTemplate<GID_IVelmoraSmartUpdaterCallback>,
                                CSimpleVelmoraObject> {
 public:
  Job(Log* log, int tag) : m_log(log), m_tag(tag) {}
  int OnSmartUpdate() override {
    if (gate) gate();
    m_log->Add(m_tag);
    return 0;
  }
  std::function<void()> gate;

 private:
  Log* m_log;
  int m_tag;
};
typedef Var<Job> VJob;
typedef Var<IVelmoraSmartUpdater, CVIDTemplate<GID_IVelmoraSmartUpdater>> VUpdater;

using velmora::test::CountThreadsNamed;
using velmora::test::TestClock;

class SmartUpdaterTest : public velmora::test::ClockedServicesTest {};

TEST_F(SmartUpdaterTest, EveryOnceJobRunsExactlyOnceForAnyWorkerCount) {
  for (int threads = -1; threads <= 8; ++threads) {
    for (int jobs = 0; jobs <= 64; ++jobs) {
      Log log;
      VUpdater u(VelmoraCreate);
      ASSERT_TRUE(u);
      u->Start(-1, threads, -1);
      std::vector<VJob> all;
      for (int j = 0; j < jobs; ++j) {
        all.emplace_back(VelmoraNew<Job>(&log, j));
        u->AddUpdateOnce(all.back());
      }
      log.WaitFor(size_t(jobs));
      u.Release();  // joins every worker: a second run of any job would be in the log now
      std::vector<int> runs = log.Runs();
      std::sort(runs.begin(), runs.end());
      std::vector<int> want(static_cast<size_t>(jobs));
      for (int j = 0; j < jobs; ++j) want[size_t(j)] = j;
      EXPECT_EQ(runs, want) << threads << " threads, " << jobs << " jobs";
    }
  }
  EXPECT_EQ(CountThreadsNamed("Smart Updater"), 0);
}

TEST_F(SmartUpdaterTest, ZeroOneOrNegativeThreadsGiveOneWorker) {
  VUpdater u(VelmoraCreate);
  auto* impl = static_cast<CSmartUpdater*>(u.get());
  for (int threads : {0, 1, -1, INT32_MIN, 2, 5}) {
    u->Start(-1, threads, -1);
    EXPECT_EQ(impl->GetWorkerCount(), threads >= 2 ? threads : 1) << threads;
    u->UpdateParams(-1, threads, -1);  // the same count again adds and removes none
    EXPECT_EQ(impl->GetWorkerCount(), threads >= 2 ? threads : 1) << threads;
  }
  u->Stop();
  EXPECT_EQ(impl->GetWorkerCount(), 0);
}

TEST_F(SmartUpdaterTest, CleanEmptiesEveryListAndARunningPeriodicJobIsNotPutBack) {
  Log log;
  VUpdater u(VelmoraCreate);
  auto* impl = static_cast<CSmartUpdater*>(u.get());
  VJob running(VelmoraNew<Job>(&log, 1)), periodic(VelmoraNew<Job>(&log, 2));
  std::vector<VJob> once;
  std::atomic<bool> inside{false}, release{false};
  running->gate = [&] {
    inside = true;
    while (!release) std::this_thread::yield();
  };
  u->Add(running);
  u->Start(1, 1, -1);  // one worker; a period of 100 ns: periodic jobs are due at every check
  while (!inside) std::this_thread::yield();
  // While the only worker is busy: a periodic job and once jobs wait.
  u->Add(periodic);
  for (int j = 0; j < 3; ++j) {
    once.emplace_back(VelmoraNew<Job>(&log, 10 + j));
    u->AddUpdateOnce(once.back());
  }
  EXPECT_EQ(impl->GetQueueLength(), 1 + 1 + 3);
  EXPECT_EQ(u->Clean(), 0);
  EXPECT_EQ(impl->GetQueueLength(), 1);  // only the job in progress
  release = true;
  log.WaitFor(1);
  // Many period checks later nothing else has run: the running job was not put back.
  for (int i = 0; i < 20; ++i) {
    TestClock::Advance(100'000'000);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  u->Stop();
  EXPECT_EQ(log.Runs(), (std::vector<int>{1}));
  EXPECT_EQ(impl->GetQueueLength(), 0);
  running->gate = nullptr;
}

TEST_F(SmartUpdaterTest, OneWorkerRunsOnceJobsInOrderAndNeverPeriodicOnesWithoutAPeriod) {
  Log log;
  VUpdater u(VelmoraCreate);
  u->Start(-1, 1, -1);
  VJob periodic(VelmoraNew<Job>(&log, 100));
  u->Add(periodic);
  std::vector<VJob> jobs;
  for (int j = 0; j < 10; ++j) {
    jobs.emplace_back(VelmoraNew<Job>(&log, j));
    u->AddUpdateOnce(jobs.back());
  }
  log.WaitFor(10);
  EXPECT_EQ(log.Runs(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  u->Stop();
  EXPECT_EQ(log.Runs().size(), 10u);
}

TEST_F(SmartUpdaterTest, PeriodicJobRunsAtStartAndThenOncePerPeriod) {
  Log log;
  VUpdater u(VelmoraCreate);
  VJob job(VelmoraNew<Job>(&log, 1));
  u->Add(job);
  u->Start(10'000'000, 3, -1);  // one second
  log.WaitFor(1);               // the first check fires at once
  // A period later it runs again, noticed by the head worker within its 250 ms wait. The
  // job goes back to its queue only once its run has returned; a check that comes in
  // between (a slow machine) starts the next period without it, so the clock moves on
  // by whole periods until the second run comes.
  bool again = false;
  for (int period = 0; period < 20 && !again; ++period) {
    TestClock::Advance(10'000'000);
    again = log.WaitFor(2, std::chrono::seconds(5));
  }
  u.Release();
  EXPECT_TRUE(again);
  EXPECT_GE(log.Runs().size(), 2u);
}

TEST_F(SmartUpdaterTest, LimitDropsTheOldestWaitingJob) {
  Log log;
  VUpdater u(VelmoraCreate);  // no workers yet: jobs wait
  u->UpdateParams(-1, 1, 3);
  u->Stop();
  std::vector<VJob> jobs;
  for (int j = 0; j < 4; ++j) {
    jobs.emplace_back(VelmoraNew<Job>(&log, j));
    u->AddUpdateOnce(jobs.back());
  }
  u->UpdateParams(-1, 1, 3);
  log.WaitFor(3);
  u->Stop();
  EXPECT_EQ(log.Runs(), (std::vector<int>{1, 2, 3}));
}

TEST_F(SmartUpdaterTest, DelDuringARunLetsItFinishAndDoesNotPutItBack) {
  Log log;
  VUpdater u(VelmoraCreate);
  VJob job(VelmoraNew<Job>(&log, 5));
  std::atomic<bool> inside{false}, release{false};
  job->gate = [&] {
    inside = true;
    while (!release) std::this_thread::yield();
  };
  u->Add(job);
  u->Start(1, 2, -1);  // a period of 100 ns: due at every check
  while (!inside) std::this_thread::yield();
  u->Del(job);
  release = true;
  log.WaitFor(1);
  TestClock::Advance(100'000'000);
  u->Stop();
  EXPECT_EQ(log.Runs(), (std::vector<int>{5}));
  job->gate = nullptr;
}

TEST_F(SmartUpdaterTest, AJobMayStopItsOwnUpdater) {
  Log log;
  VUpdater u(VelmoraCreate);
  auto* impl = static_cast<CSmartUpdater*>(u.get());
  VJob job(VelmoraNew<Job>(&log, 1)), later(VelmoraNew<Job>(&log, 2));
  IVelmoraSmartUpdater* raw = u;
  job->gate = [&] { raw->Stop(); };  // drops the worker that runs this job
  u->SetThreadsName("Self Stopping");
  u->Start(-1, 2, -1);
  u->AddUpdateOnce(job);
  log.WaitFor(1);
  EXPECT_EQ(impl->GetWorkerCount(), 0);
  // The stopped worker ends after its job; a job added now waits for a new start.
  while (CountThreadsNamed("Self Stopping") != 0) std::this_thread::yield();
  u->AddUpdateOnce(later);
  EXPECT_EQ(impl->GetQueueLength(), 1);
  job->gate = nullptr;
  u->Start(-1, 1, -1);
  log.WaitFor(2);
  u.Release();
  EXPECT_EQ(log.Runs(), (std::vector<int>{1, 2}));
  EXPECT_EQ(CountThreadsNamed("Self Stopping"), 0);
}

// The log is a fixture member: a retired worker may still be finishing a job after the test
// body returns (a thread that has not named itself yet is invisible to CountThreadsNamed),
// and the services' stop in TearDown waits for every worker before members are destroyed.
class SmartUpdaterShrinkTest : public SmartUpdaterTest {
 protected:
  Log log;
};

TEST_F(SmartUpdaterShrinkTest, ShrinkingRetiresWorkersAndEveryJobStillRunsExactlyOnce) {
  VUpdater u(VelmoraCreate);
  auto* impl = static_cast<CSmartUpdater*>(u.get());
  u->SetThreadsName("Shrinking");
  u->Start(-1, 4, -1);
  std::vector<VJob> jobs;
  for (int j = 0; j < 40; ++j) {
    jobs.emplace_back(VelmoraNew<Job>(&log, j));
    u->AddUpdateOnce(jobs.back());
  }
  u->UpdateParams(-1, 1, -1);  // three workers go to the collector after their current job
  EXPECT_EQ(impl->GetWorkerCount(), 1);
  log.WaitFor(40);  // the remaining worker takes what the retired ones left
  while (CountThreadsNamed("Shrinking") > 1) std::this_thread::yield();
  u.Release();
  while (CountThreadsNamed("Shrinking") != 0) std::this_thread::yield();
  std::vector<int> runs = log.Runs();
  std::sort(runs.begin(), runs.end());
  std::vector<int> want(40);
  for (int j = 0; j < 40; ++j) want[size_t(j)] = j;
  EXPECT_EQ(runs, want);
}

}  // namespace
