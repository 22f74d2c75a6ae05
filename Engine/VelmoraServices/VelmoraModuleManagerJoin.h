// The joining manager (CVelmoraModuleManagerJoin, id 51): concatenates the implementations
// of its managers, plug-in managers first and the static registry last.
//
// The id table (ids and, per id, the summed implementation counts) is rebuilt by
// AddManager and Update and read under the lock. GetModuleID takes no lock: the managers
// are all added during start, before the chain is used.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/API/IVelmoraModuleManagers.h"
#include "Engine/Common/VelmoraImplements.h"

class CVelmoraModuleManagerJoin
    : public CImplements2<IVelmoraModuleManagerJoin, CVIDTemplate<GID_IVelmoraModuleManagerJoin>,
                          IVelmoraModuleHeaping, CVIDTemplate<GID_IVelmoraModuleHeaping>, CVelmoraObject> {
 public:
  int GetNIDs() override;
  unsigned int GetID(int i) override;
  int GetNModules(unsigned int id) override;
  VarBaseShort GetModuleID(unsigned int id, int index) override;
  // Update of every manager: the first negative result, else the last (0 without one).
  int Update() override;
  int AddManager(IVelmoraModuleManager* m) override;

  const char* GetModuleName() override { return "VelmoraModuleManagerJoin"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraModuleManagerJoin; }
  int GetModuleHeaping() override { return 2; }

 private:
  void UpdateLocal();

  std::vector<Var<IVelmoraModuleManager, CVIDTemplate<GID_IVelmoraModuleManager>>> m_managers;
  std::vector<uint32_t> m_ids;
  std::vector<int> m_counts;
};
