// The COM allocation service (id 34, one shared instance created by id): the memory
// every SAMMediaType record and format block is allocated from and freed to. No
// component classes exist, so CreateInstance always gives null. Any thread.
#pragma once

#include "Engine/API/VelmoraObject.h"
#include "Engine/API/VelmoraVar.h"
#include "Engine/Common/VelmoraGeometry.h"

class IVelmoraCOM : public CInherits0 {
 public:
  // A new component object for the class id (a reference for the caller), or null.
  virtual IVelmoraObject* CreateInstance(SGUID classId) = 0;
  // size bytes, or null when memory is short.
  virtual void* AllocCOMMem(int size) = 0;
  // Frees a block of AllocCOMMem; null is ignored.
  virtual int FreeCOMMem(void* p) = 0;
};
typedef Var<IVelmoraCOM, CVIDTemplate<GID_IVelmoraCOM>> VVelmoraCOM;
