#include "Engine/Core/HyperThreading.h"

int CHyperThreading::Run(int jobs, IVelmoraHyperThreadingCallback* callback, void* data, const char*, int threadLimit,
                         bool) {
  return m_pool.Run(jobs, callback, data, threadLimit);
}

int CHyperThreading::GetNumMaximumEffectiveThreads() { return m_pool.GetLogicalCPUs(); }
