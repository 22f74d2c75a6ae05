#include "Engine/Core/HyperThreadPool.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "tests/support/ServicesFixture.h"

namespace {

// Counts every call per job number and records which threads ran jobs.
class CountingJobs : public IVelmoraHyperThreadingCallback {
 public:
  explicit CountingJobs(int n) : counts(size_t(n > 0 ? n : 1)) {}
  void HyperThread(int job, void* data) override {
    EXPECT_EQ(data, &marker);
    counts[size_t(job)].fetch_add(1);
    std::lock_guard<std::mutex> lock(m);
    threads.insert(pthread_self());
    order.push_back(job);
  }
  std::vector<std::atomic<int>> counts;
  std::mutex m;
  std::set<pthread_t> threads;
  std::vector<int> order;
  int marker = 0;
};

TEST(HyperThreadPool, EveryJobRunsExactlyOnceForAllJobCountsAndLimits) {
  CHyperThreadPool pool;
  for (int limit = 0; limit <= 8; ++limit) {
    for (int jobs = 0; jobs <= 64; ++jobs) {
      CountingJobs cb(jobs);
      ASSERT_EQ(pool.Run(jobs, &cb, &cb.marker, limit), 0);
      for (int j = 0; j < jobs; ++j) ASSERT_EQ(cb.counts[size_t(j)].load(), 1) << jobs << " jobs, limit " << limit << ", job " << j;
      if (jobs == 0) {
        EXPECT_TRUE(cb.order.empty());
      }
    }
  }
}

TEST(HyperThreadPool, LimitOneRunsEverythingOnTheCallerInOrder) {
  CHyperThreadPool pool;
  CountingJobs cb(10);
  pool.Run(10, &cb, &cb.marker, 1);
  EXPECT_EQ(pool.GetWorkerCount(), 0);
  ASSERT_EQ(cb.threads.size(), 1u);
  EXPECT_EQ(*cb.threads.begin(), pthread_self());
  EXPECT_EQ(cb.order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

// 10 jobs on 4 CPUs: the caller runs 0, 4, 8 and three workers run the rest.
TEST(HyperThreadPool, DealsRoundRobinWithTheCallerTakingSlotZero) {
  CHyperThreadPool pool;
  pool.SetLogicalCPUsOverride(4);
  struct Who : IVelmoraHyperThreadingCallback {
    void HyperThread(int job, void*) override {
      std::lock_guard<std::mutex> lock(m);
      byThread[pthread_self()].push_back(job);
    }
    std::mutex m;
    std::map<pthread_t, std::vector<int>> byThread;
  } cb;
  pool.Run(10, &cb, nullptr, 0);
  EXPECT_EQ(pool.GetWorkerCount(), 3);
  EXPECT_EQ(cb.byThread[pthread_self()], (std::vector<int>{0, 4, 8}));
  std::set<std::vector<int>> others;
  for (auto& [t, jobs] : cb.byThread)
    if (t != pthread_self()) others.insert(jobs);
  EXPECT_EQ(others, (std::set<std::vector<int>>{{1, 5, 9}, {2, 6}, {3, 7}}));
}

TEST(HyperThreadPool, SamePlanReusesWorkersAndANewPlanReplacesThem) {
  CHyperThreadPool pool;
  pool.SetLogicalCPUsOverride(4);
  CountingJobs a(8), b(8), c(5);
  pool.Run(8, &a, &a.marker, 0);
  pool.Run(8, &b, &b.marker, 0);
  EXPECT_EQ(a.threads, b.threads);  // the same worker threads served both calls
  pool.Run(5, &c, &c.marker, 0);
  for (int j = 0; j < 5; ++j) EXPECT_EQ(c.counts[size_t(j)].load(), 1);
  EXPECT_EQ(pool.GetWorkerCount(), 3);
}

TEST(HyperThreadPool, OneCpuOrOneJobMakesNoWorker) {
  CHyperThreadPool pool;
  CountingJobs cb(1);
  pool.Run(1, &cb, &cb.marker, 0);
  EXPECT_EQ(pool.GetWorkerCount(), 0);
  pool.SetLogicalCPUsOverride(1);
  CountingJobs many(6);
  pool.Run(6, &many, &many.marker, 3);
  EXPECT_EQ(pool.GetWorkerCount(), 0);
  EXPECT_EQ(many.threads.size(), 1u);
}

TEST(HyperThreadPool, DestructionAfterUseJoinsEveryWorker) {
  for (int i = 0; i < 20; ++i) {
    CHyperThreadPool pool;
    pool.SetLogicalCPUsOverride(8);
    CountingJobs cb(16);
    pool.Run(16, &cb, &cb.marker, 0);
    EXPECT_EQ(pool.GetWorkerCount(), 7);
  }  // ThreadSanitizer and LeakSanitizer report a worker that outlives its pool
}

TEST(HyperThreadPool, ManyRunsStress) {
  CHyperThreadPool pool;
  pool.SetLogicalCPUsOverride(4);
  std::atomic<long> total{0};
  struct Add : IVelmoraHyperThreadingCallback {
    std::atomic<long>* t;
    void HyperThread(int job, void*) override { t->fetch_add(job + 1); }
  } cb;
  cb.t = &total;
  for (int i = 0; i < 2000; ++i) pool.Run(12, &cb, nullptr, 0);
  EXPECT_EQ(total.load(), 2000L * 78);
}

// Jobs write plain (non-atomic) results; the caller reads them right after Run. Covers
// workers that catch the next call while still polling, workers that went to sleep
// between calls, and a caller that goes to sleep while a slow job runs.
TEST(HyperThreadPool, PlainResultsAreVisibleAfterEveryRunWhetherThreadsPollOrSleep) {
  struct Write : IVelmoraHyperThreadingCallback {
    void HyperThread(int job, void* data) override {
      if (slowJob == job) std::this_thread::sleep_for(std::chrono::milliseconds(3));
      out[size_t(job)] = *static_cast<int*>(data) * 100 + job;
    }
    std::vector<int> out = std::vector<int>(8, -1);
    int slowJob = -1;
  } cb;
  struct Case {
    const char* what;
    int runs;
    int pauseMs;  // before each run: long enough for the workers to go to sleep
    int slowJob;  // a job on a worker that outlasts the caller's polling
  };
  const Case cases[] = {{"back to back", 500, 0, -1}, {"after a pause", 5, 3, -1}, {"slow job", 5, 0, 3}};
  CHyperThreadPool pool;
  pool.SetLogicalCPUsOverride(4);
  int round = 0;
  for (const Case& c : cases) {
    cb.slowJob = c.slowJob;
    for (int i = 0; i < c.runs; ++i) {
      if (c.pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(c.pauseMs));
      ++round;
      ASSERT_EQ(pool.Run(8, &cb, &round, 0), 0);
      for (int j = 0; j < 8; ++j) ASSERT_EQ(cb.out[size_t(j)], round * 100 + j) << c.what << ", run " << i;
    }
  }
}

// Fewer jobs than processors: one thread per job (the caller and jobs - 1 workers), also
// when the plan changes on every call.
TEST(HyperThreadPool, FewerJobsThanCpusGiveOneThreadPerJobAcrossChangingPlans) {
  CHyperThreadPool pool;
  pool.SetLogicalCPUsOverride(8);
  for (int i = 0; i < 100; ++i) {
    const int jobs = 2 + i % 3;
    CountingJobs cb(jobs);
    ASSERT_EQ(pool.Run(jobs, &cb, &cb.marker, 0), 0);
    EXPECT_EQ(pool.GetWorkerCount(), jobs - 1);
    EXPECT_EQ(cb.threads.size(), size_t(jobs));
    for (int j = 0; j < jobs; ++j) ASSERT_EQ(cb.counts[size_t(j)].load(), 1);
  }
}

}  // namespace

namespace {

TEST(HyperThreadingModule, CreatedByIdRunsEveryJobOnceOnTheReportedCpus) {
  velmora::test::ScopedServices services;
  Var<IVelmoraHyperThreading, CVIDTemplate<GID_IVelmoraHyperThreading>> pool(VelmoraCreate);
  ASSERT_TRUE(pool);
  EXPECT_GE(pool->GetNumMaximumEffectiveThreads(), 1);
  for (int jobs : {0, 1, 5, 33}) {
    CountingJobs cb(jobs);
    EXPECT_EQ(pool->Run(jobs, &cb, &cb.marker, "bands", 0, false), 0);
    for (int j = 0; j < jobs; ++j) EXPECT_EQ(cb.counts[size_t(j)].load(), 1);
  }
}

}  // namespace
