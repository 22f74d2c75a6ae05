#include "Engine/API/VelmoraObject.h"

#include "Engine/API/IVelmoraServices.h"
#include "Engine/API/VelmoraVar.h"

void VelmoraAddRef(IVelmoraObject* p) {
  // The first reference of a new object: until then only its creator knows it (a count of
  // 0 is never taken by VelmoraTryAddRef and friends), so it is set without a locked
  // instruction, which would otherwise be most of the cost of a new object.
  std::atomic<int32_t>& rc = p->VelmoraCounter()->m_iRC;
  if (rc.load(std::memory_order_relaxed) == 0) {
    rc.store(1, std::memory_order_relaxed);
    return;
  }
  VelmoraAddRefInline(p);
}

void VelmoraRelease(IVelmoraObject* p) {
  // The last reference: no other holder can change the count (one that could would
  // already race with the destruction), so it is dropped without a locked instruction.
  // The acquire load orders the other holders' releases before the destruction.
  std::atomic<int32_t>& rc = p->VelmoraCounter()->m_iRC;
  if (rc.load(std::memory_order_acquire) == 1) {
    rc.store(0, std::memory_order_relaxed);
    p->Suicide();
    return;
  }
  VelmoraReleaseInline(p);
}

IVelmoraObject* VelmoraCreateByID(unsigned int id, int index) {
  IVelmoraServices* services = g_pGlobal;
  if (!services) return nullptr;
  if (index == 0) return services->CreateInstanceID(id);
  VarBaseShort module = services->GetModuleID(id, index);
  if (!module) return nullptr;
  IVelmoraObject* r = module->QueryInterfaceID(id);
  if (r) VelmoraAddRef(r);
  return r;
}
