// An object that can give back memory it keeps for speed (caches of archives, banks).
#pragma once

#include "Engine/API/VelmoraGID.h"
#include "Engine/API/VelmoraObject.h"

class IVelmoraCompressible : public CInherits0 {
 public:
  // Releases what can be rebuilt later; 0.
  virtual int CompressMemoryUsage() = 0;
};
