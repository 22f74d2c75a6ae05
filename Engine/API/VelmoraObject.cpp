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
  // Always a locked decrement: a holder of a weak path (VelmoraTryAddRef) may raise the
  // count from 1 while the last reference goes, and a plain store of 0 would undo that
  // and free an object it now holds.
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
