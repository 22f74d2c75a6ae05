// The managers of the module-manager chain above the static registry: the join (which
// concatenates managers), the heap manager (which shares modules answering
// IVelmoraModuleHeaping) and the plug-in managers. The services object assembles the
// chain at start: heap manager -> join -> [plug-in managers..., static registry].
#pragma once

#include "Engine/API/IVelmoraServices.h"

// Concatenates managers: the implementations of an id are numbered across the joined
// managers in the order they were added.
class IVelmoraModuleManagerJoin
    : public CInherits1<IVelmoraModuleManager, CVIDTemplate<GID_IVelmoraModuleManager>> {
 public:
  virtual int AddManager(IVelmoraModuleManager* manager) = 0;
};

// Shares one instance of every shareable module per (id, index).
class IVelmoraModuleManagerHeap
    : public CInherits1<IVelmoraModuleManager, CVIDTemplate<GID_IVelmoraModuleManager>> {
 public:
  virtual int SetHeapManager(IVelmoraModuleManager* manager) = 0;
  virtual int UpdateKernel() = 0;
};
