// CModuleManager: the application's static module registry, the end of the
// module-manager chain. It serves the constant module table (ModuleTable.cpp) in row
// order; each implementation is created by the factory its subsystem library registered
// (Engine/Common/VelmoraModuleRegistrar.h). A row whose class is not registered yields an
// empty reference, like a failed creation.
//
// It has no mutable state after the one-time registration, so every operation may be
// called from any thread at once without locking. It never caches: two calls with one
// (id, index) give two objects.
#pragma once

#include "Engine/API/IVelmoraServices.h"
#include "Engine/Common/VelmoraImplements.h"
#include "Engine/Common/VelmoraModuleRegistrar.h"

class CModuleManager
    : public CImplements1<IVelmoraModuleManager, CVIDTemplate<GID_IVelmoraModuleManager>, CVelmoraObject> {
 public:
  // The number of rows, 184.
  int GetNIDs() override;
  // The id of row index; 0 outside 0 .. GetNIDs() - 1.
  unsigned int GetID(int index) override;
  // The implementation count of id's row; 0 when no row has it.
  int GetNModules(unsigned int id) override;
  // A new instance of implementation index of id, as its module facet; empty when id is
  // not in the table, index is out of range, the class is not registered yet or the
  // memory is refused (nothing is allocated for a bad id or index).
  VarBaseShort GetModuleID(unsigned int id, int index) override;
  int Update() override { return 0; }

 private:
  VarBaseShort m_reserved;  // one object reference, unused
};

// The registration functions of the subsystem libraries (ModuleRegistrations.cpp).
extern const PFNRegisterVelmoraModules kSubsystemRegistrations[];
extern const int kSubsystemRegistrationCount;

// Runs the registration functions once per process (thread-safe).
void VelmoraEnsureModulesRegistered();
