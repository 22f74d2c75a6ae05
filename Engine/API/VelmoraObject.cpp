#include "Engine/API/VelmoraObject.h"

#include "Engine/API/IVelmoraServices.h"
#include "Engine/API/VelmoraVar.h"

void VelmoraAddRef(IVelmoraObject* p) { VelmoraAddRefInline(p); }

void VelmoraRelease(IVelmoraObject* p) { VelmoraReleaseInline(p); }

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
