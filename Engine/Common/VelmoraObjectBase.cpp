#include "Engine/Common/VelmoraObjectBase.h"

void VelmoraFreeMem(void* p) {
  if (p) g_pGlobal->FreeMemN(p);
}

CSimpleVelmoraObject::CSimpleVelmoraObject() = default;

CSimpleVelmoraObject::~CSimpleVelmoraObject() = default;
