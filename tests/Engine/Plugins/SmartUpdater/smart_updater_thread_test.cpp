#include "Engine/Plugins/SmartUpdater/SmartUpdater.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <algorithm>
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
  for (int threads = 0; threads <= 8; ++threads) {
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
      std::vector<int> runs = log.Runs();
      std::sort(runs.begin(), runs.end());
      std::vector<int> want(static_cast<size_t>(jobs));
      for (int j = 0; j < jobs; ++j) want[size_t(j)] = j;
      EXPECT_EQ(runs, want) << threads << " threads, " << jobs << " jobs";
      u.Release();  // joins every worker
    }
  }
  EXPECT_EQ(CountThreadsNamed("Smart Updater"), 0);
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
  TestClock::Advance(10'000'000);
  log.WaitFor(2);  // noticed by the head worker within its 250 ms wait
  u.Release();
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
  VJob job(VelmoraNew<Job>(&log, 1));
  IVelmoraSmartUpdater* raw = u;
  job->gate = [&] { raw->Stop(); };  // drops the worker that runs this job
  u->Start(-1, 2, -1);
  u->AddUpdateOnce(job);
  log.WaitFor(1);
  u.Release();
  job->gate = nullptr;
}

// The log is a fixture member: a retired worker may still be finishing a job after the test
// body returns (a thread that has not named itself yet is invisible to CountThreadsNamed),
// and the services' stop in TearDown waits for every worker before members are destroyed.
class SmartUpdaterShrinkTest : public SmartUpdaterTest {
 protected:
  Log log;
};

TEST_F(SmartUpdaterShrinkTest, ShrinkingRetiresWorkersThatOutliveNothing) {
  VUpdater u(VelmoraCreate);
  u->SetThreadsName("Shrinking");
  u->Start(-1, 4, -1);
  std::vector<VJob> jobs;
  for (int j = 0; j < 40; ++j) {
    jobs.emplace_back(VelmoraNew<Job>(&log, j));
    u->AddUpdateOnce(jobs.back());
  }
  u->UpdateParams(-1, 1, -1);  // three workers go to the collector
  u.Release();                 // the retired ones may still be finishing a job
  while (CountThreadsNamed("Shrinking") != 0) std::this_thread::yield();
  EXPECT_LE(log.Runs().size(), 40u);
}

}  // namespace
