// The fork-join engine under the parallel job pool (CHyperThreading): runs the numbered
// jobs of one call on the calling thread and on persistent bare POSIX worker threads,
// and returns when every job has returned.
//
// Jobs are dealt round-robin over T = min(thread limit, logical CPUs, jobs) slots; slot 0
// is run by the caller, slot k by worker k. Workers are made when the job count or the
// thread limit changes from the previous call and are otherwise reused; between calls
// they wait on their start event. The workers are not registered with the thread
// manager. One Run at a time per pool (Run serialises callers); jobs of one Run must not
// depend on each other's order. The destructor ends and joins every worker.
#pragma once

#include <pthread.h>

#include <memory>
#include <mutex>
#include <vector>

#include "Engine/API/IVelmoraHyperThreading.h"

class CHyperThreadPool {
 public:
  CHyperThreadPool();
  ~CHyperThreadPool();
  CHyperThreadPool(const CHyperThreadPool&) = delete;
  CHyperThreadPool& operator=(const CHyperThreadPool&) = delete;

  // Runs callback->HyperThread(j, data) for every j in 0..jobs-1 and returns 0 when all
  // have returned. threadLimit <= 0 means no limit. jobs <= 0 calls nothing.
  int Run(int jobs, IVelmoraHyperThreadingCallback* callback, void* data, int threadLimit);

  // Number of logical CPUs the plan uses: the override if one is set, else the
  // system's online processor count (at least 1).
  int GetLogicalCPUs() const;
  // Test seam: plan as if the machine had n logical CPUs (n <= 0 removes the override).
  void SetLogicalCPUsOverride(int n);
  // Number of worker threads of the current plan (not counting the caller).
  int GetWorkerCount() const;

 private:
  // Auto-reset event: Wake sets it and wakes waiters, Wait blocks until it is set and
  // clears it. Unlike a single condition wait, Wait never returns on a spurious wake-up.
  class CEvent {
   public:
    CEvent();
    ~CEvent();
    void Wake();
    void Wait();

   private:
    pthread_mutex_t m_mutex;
    pthread_cond_t m_cond;
    bool m_signalled = false;
  };

  struct CWorker {
    std::vector<int> jobs;
    CEvent start;
    CEvent done;
    CHyperThreadPool* pool = nullptr;
    bool schedulingPending = true;
    bool started = false;
    pthread_t thread{};
  };

  static void* WorkerMain(void* arg);
  bool IsRunning();
  void EndWorkers();
  void Plan(int jobs, int threadLimit);

  mutable std::mutex m_runMutex;  // one Run at a time
  std::vector<int> m_ownJobs;
  std::vector<std::unique_ptr<CWorker>> m_workers;
  std::mutex m_runningLock;  // guards m_running
  bool m_running = true;
  int m_plannedJobs = 0;
  int m_plannedLimit = 0;
  int m_cpuOverride = 0;
  IVelmoraHyperThreadingCallback* m_callback = nullptr;
  void* m_data = nullptr;
};

