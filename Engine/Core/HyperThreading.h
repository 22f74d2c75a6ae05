// The parallel job pool module (CHyperThreading, IVelmoraHyperThreading, id 42) over the
// fork-join engine CHyperThreadPool. Each owner (a video converter, a filter) has its
// own pool, whose worker threads persist between calls. One Run at a time per pool.
#pragma once

#include "Engine/API/IVelmoraHyperThreading.h"
#include "Engine/Common/VelmoraImplements.h"
#include "Engine/Core/HyperThreadPool.h"

class CHyperThreading : public CImplements2<IVelmoraHyperThreading, CVIDTemplate<GID_IVelmoraHyperThreading>,
                                            IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  CHyperThreading();

  int Run(int jobs, IVelmoraHyperThreadingCallback* callback, void* data, const char* name, int threadLimit,
          bool flag) override;
  // The logical CPUs reported by the system information service (id 43), or the
  // system's online processor count without it.
  int GetNumMaximumEffectiveThreads() override;

  const char* GetModuleName() override { return "HyperThreading"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraHyperThreading; }

  CHyperThreadPool& Pool() { return m_pool; }

 private:
  CHyperThreadPool m_pool;
};
