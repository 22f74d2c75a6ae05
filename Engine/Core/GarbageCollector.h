// Parks objects under the kernel's ownership and releases them later on the kernel thread
// (CGarbageCollector, id 40, a shared module; the services object forwards to it).
//
// RegisterObject takes a reference; UnregisterObject queues a second one and asks the
// kernel to collect at its next tick; the collection (UpdateKernel) drops both, so the
// object's destructor runs on the collecting thread. Switched off, the collector accepts
// every call and holds nothing. Any thread may call; the lock is never held while parked
// objects are released, so their destructors may call the collector again.
#pragma once

#include <vector>

#include "Engine/API/IVelmoraServices.h"
#include "Engine/Common/VelmoraImplements.h"

class CGarbageCollector
    : public CImplements2<IVelmoraGarbageCollector, CVIDTemplate<GID_IVelmoraGarbageCollector>,
                          IVelmoraModuleHeaping, CVIDTemplate<GID_IVelmoraModuleHeaping>, CVelmoraObject> {
 public:
  CGarbageCollector() = default;

  // Switched off, empties both lists at once (releasing what they held on this thread).
  int SetGarbageCollectorState(bool on) override;
  // 0 when the object was added; 1 while switched off.
  int RegisterObject(IVelmoraObject* p) override;
  // Queues the object for the next collection (while on) and asks the kernel to collect
  // at its next tick in any case. Returns 1.
  int UnregisterObject(IVelmoraObject* p) override;
  // One collection; returns 0.
  int UpdateKernel() override;

  const char* GetModuleName() override { return "GarbageCollector"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraGarbageCollector; }
  int GetModuleHeaping() override { return 2; }

  // Entries held (for tests).
  int GetRegisteredCount();
  int GetPendingCount();

 private:
  std::vector<VVelmoraObject> m_registered;
  std::vector<VVelmoraObject> m_pending;
  bool m_enabled = true;
};
