// One started services object for a whole small program (a benchmark, a fuzz target or
// its replay driver): engine objects need it. Made on first use, kept until the process ends.
#pragma once

#include "Engine/API/VelmoraGlobal.h"
#include "Engine/VelmoraServices/VelmoraServices.h"

inline void EnsureProcessServices() {
  static CVelmoraServices* services = [] {
    auto* s = new CVelmoraServices();
    SetGlobalPointer(static_cast<IVelmoraServices*>(s));
    s->StartModuleManager(nullptr);
    return s;
  }();
  (void)services;
}
