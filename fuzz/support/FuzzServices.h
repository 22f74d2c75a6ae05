// One started services object for a whole fuzz (or replay) program: engine objects need
// it. Made on first use and kept until the process ends.
#pragma once

#include "Engine/API/VelmoraGlobal.h"
#include "Engine/VelmoraServices/VelmoraServices.h"

inline void EnsureFuzzServices() {
  static CVelmoraServices* services = [] {
    auto* s = new CVelmoraServices();
    SetGlobalPointer(static_cast<IVelmoraServices*>(s));
    s->StartModuleManager(nullptr);
    return s;
  }();
  (void)services;
}
