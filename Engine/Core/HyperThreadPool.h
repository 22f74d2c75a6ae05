// The fork-join engine under the parallel job pool (CHyperThreading): runs the numbered
// jobs of one call on the calling thread and on persistent bare POSIX worker threads,
// and returns when every job has returned.
//
// Jobs are dealt round-robin over T = min(thread limit, logical CPUs, jobs) slots; slot 0
// is run by the caller, slot k by worker k. Workers are made when the job count or the
// thread limit changes from the previous call and are otherwise reused; between calls
// they poll for the next call for a short while and then sleep (the caller likewise
// polls for their end), so back-to-back calls cost no system call while an idle pool
// costs no processor time. The workers are not registered with the thread manager.
// One Run at a time per pool (Run serialises callers); jobs of one Run must not depend
// on each other's order. The destructor ends and joins every worker.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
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
  struct CWorker {
    std::vector<int> jobs;
    CHyperThreadPool* pool = nullptr;
    uint32_t startGeneration = 0;  // the pool's generation when the thread was made
    bool schedulingPending = true;
    bool started = false;
    pthread_t thread{};
  };

  static void* WorkerMain(void* arg);
  void EndWorkers();
  void Plan(int jobs, int threadLimit);
  // Publishes a new generation (a Run, or the end of the workers) and wakes sleepers;
  // true when some worker was asleep.
  bool StartGeneration();
  void WaitForWorkers(bool wokeSleepers);

  mutable std::mutex m_runMutex;  // one Run at a time
  std::vector<int> m_ownJobs;
  std::vector<std::unique_ptr<CWorker>> m_workers;
  uint32_t m_startedWorkers = 0;
  bool m_callerBusy = true;  // the caller's last wait for the workers was short
  int m_plannedJobs = 0;
  int m_plannedLimit = 0;
  int m_cpuOverride = 0;

  // Hand-off to the workers. Run stores the callback and data, then bumps the generation
  // (release); a worker that sees a new generation (acquire) reads them, or ends when
  // the running flag is clear. Workers poll the generation briefly, then sleep on it
  // (futex); the bump wakes them only when some are asleep. The padding keeps the
  // words the workers poll and the word they all write off each other's cache lines
  // (engine objects may not be over-aligned, so no alignas).
  [[maybe_unused]] char m_padBeforeHandOff[64] = {};
  std::atomic<uint32_t> m_generation{0};
  std::atomic<uint32_t> m_sleepingWorkers{0};
  std::atomic<bool> m_running{true};
  IVelmoraHyperThreadingCallback* m_callback = nullptr;
  void* m_data = nullptr;

  // Completion: workers still busy in the current Run. The caller polls it briefly,
  // then sleeps on it; the last worker wakes it only when it is asleep.
  [[maybe_unused]] char m_padBeforeCompletion[64] = {};
  std::atomic<uint32_t> m_pending{0};
  std::atomic<uint32_t> m_callerSleeping{0};
  [[maybe_unused]] char m_padAfterCompletion[64] = {};
};
