// CVelmoraCOMEmul: the COM allocation service (Engine/API/IVelmoraCOM.h), an emulation
// of a component-object runtime whose only working operations allocate through the
// services memory. No component classes exist, so CreateInstance always gives null. One
// shared instance (heaping value 1).
#pragma once

#include "Engine/API/IVelmoraCOM.h"
#include "Engine/Common/VelmoraGeometry.h"
#include "Engine/Common/VelmoraImplements.h"

class CVelmoraCOMEmul : public CImplements2<IVelmoraCOM, CVIDTemplate<GID_IVelmoraCOM>, IVelmoraModuleHeaping,
                                            CVIDTemplate<GID_IVelmoraModuleHeaping>, CVelmoraObject> {
 public:
  IVelmoraObject* CreateInstance(SGUID) override { return nullptr; }
  void* AllocCOMMem(int size) override { return m_p->AllocMemN(size); }
  int FreeCOMMem(void* p) override { return m_p->FreeMemN(p); }
  const char* GetModuleName() override { return "VelmoraCOMEmul"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraCOM; }
  int GetModuleHeaping() override { return 1; }
};
