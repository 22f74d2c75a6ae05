// A small job scheduler: a pool of worker threads that runs jobs once (as soon as a worker
// is free) or periodically (every period, while they stay registered).
#pragma once

#include <cstdint>

#include "Engine/API/VelmoraObject.h"
#include "Engine/API/VelmoraVar.h"

// A job; the result of OnSmartUpdate is ignored.
class IVelmoraSmartUpdaterCallback : public CInherits0 {
 public:
  virtual int OnSmartUpdate() = 0;
};

class IVelmoraSmartUpdater : public CInherits0 {
 public:
  // Name of the worker threads made from now on.
  virtual int SetThreadsName(const char* name) = 0;
  // Registers a periodic job (first run at the next period check).
  virtual int Add(IVelmoraSmartUpdaterCallback* job) = 0;
  // Removes every registration of the job; a run in progress finishes and is not repeated.
  virtual int Del(IVelmoraSmartUpdaterCallback* job) = 0;
  // Queues a job to run once and wakes an idle worker.
  virtual int AddUpdateOnce(IVelmoraSmartUpdaterCallback* job) = 0;
  // Stop, then UpdateParams.
  virtual int Start(int64_t period, int threads, int limit) = 0;
  // Stops and releases every worker; the job lists stay.
  virtual int Stop() = 0;
  // period in 100-ns units (negative: no periodic runs); threads (at least 1); limit on
  // the queue length (0 or less: none; the oldest waiting jobs are dropped when full).
  virtual int UpdateParams(int64_t period, int threads, int limit) = 0;
  // Empties every job list.
  virtual int Clean() = 0;
};
