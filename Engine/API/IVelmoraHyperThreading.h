// The parallel job pool: runs the numbered jobs of one call in parallel on the logical
// CPUs and returns when all are done; the calling thread does a share of the work.
#pragma once

#include "Engine/API/VelmoraObject.h"

// A job of the pool (plain interface): called once per job number with the data given to
// Run, on the calling thread or on a worker thread.
class IVelmoraHyperThreadingCallback {
 public:
  virtual void HyperThread(int job, void* data) = 0;

 protected:
  ~IVelmoraHyperThreadingCallback() = default;
};

class IVelmoraHyperThreading : public CInherits0 {
 public:
  // Runs callback->HyperThread(j, data) for every j in 0..jobs-1 and returns 0 when all
  // have returned. threadLimit <= 0: no limit. name and the flag have no effect.
  virtual int Run(int jobs, IVelmoraHyperThreadingCallback* callback, void* data, const char* name,
                  int threadLimit, bool flag) = 0;
  // The number of logical CPUs.
  virtual int GetNumMaximumEffectiveThreads() = 0;
};
