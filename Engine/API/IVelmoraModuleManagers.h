// The managers of the module-manager chain above the static registry: the join (which
// concatenates managers), the heap manager (which shares modules answering
// IVelmoraModuleHeaping) and the plug-in managers. The services object assembles the
// chain at start: heap manager -> join -> [plug-in managers..., static registry]. The
// sorting manager wraps one manager with an ordered map of its (id, index) pairs; nothing
// in the program puts it into the chain.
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

// Wraps one manager and maps each (id, index) it serves to the index asked of it.
class IVelmoraModuleManagerSort
    : public CInherits1<IVelmoraModuleManager, CVIDTemplate<GID_IVelmoraModuleManager>> {
 public:
  virtual int SetSortManager(IVelmoraModuleManager* manager) = 0;
};
