/*
 * Sizes a fork-join pool from the CPU count it can find, then hands batches of jobs to it.
 */
#include "Engine/Core/HyperThreading.h"

#include "Engine/API/IVelmoraSystemInfo.h"

CHyperThreading::CHyperThreading() {
  // The plan follows the system information service's processor count when there is one.
  const int cpus = GetNumMaximumEffectiveThreads();
  // Without the service, this count is already the pool's own figure.
  if (cpus > 0) m_pool.SetLogicalCPUsOverride(cpus);
}

int CHyperThreading::Run(int jobs, IVelmoraHyperThreadingCallback* callback, void* data, const char*, int threadLimit,
                         bool) {
  // Held until the pool's Run returns, so callers queue here.
  CAutoLock lock(m_mutex);
  return m_pool.Run(jobs, callback, data, threadLimit);
}

int CHyperThreading::GetNumMaximumEffectiveThreads() {
  Var<IVelmoraSystemInfo, CVIDTemplate<GID_IVelmoraSystemInfo>> info(VelmoraCreate);
  const int cpus = info ? info->GetNumLogCPUs() : 0;
  return cpus > 0 ? cpus : m_pool.GetLogicalCPUs();
}
