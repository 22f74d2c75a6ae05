// The sorting manager (CVelmoraModuleManagerSort, id 49): wraps one manager and keeps a
// map of every (id, index) it serves, in a bank ordered by (id, index), each pair with the
// index to ask the wrapped manager for. The map is built by SetSortManager with every
// pair mapped to itself; the program never creates this manager, so nothing reorders it.
//
// GetModuleID asks the wrapped manager with the mapped index when the map exists and no
// rebuild is running, else with the index unchanged (so a manager that calls back while
// its map is being built is answered as if there were no map). A pair the map does not
// hold is forwarded unchanged. The map is built with the lock released; the other
// operations forward to the wrapped manager under the lock and answer 0 without one.
//
// CMMSKey is one record of the map; CVelmoraModuleManagerSortCmp orders records by id,
// then index, both as full-width values.
#pragma once

#include <cstdint>
#include <tuple>
#include <vector>

#include "Engine/API/IVelmoraModuleManagers.h"
#include "Engine/API/VelmoraCollections.h"
#include "Engine/Common/VelmoraImplements.h"

class CMMSKey : public CImplements1<IEmptyInterface, CVIDTemplate<GID_IEmptyInterface>, CSimpleVelmoraObject> {
 public:
  CMMSKey(uint32_t id, int index, int mappedIndex) : m_id(id), m_index(index), m_mappedIndex(mappedIndex) {}
  // The record behind a key handed to a comparator, or null for any other object.
  static CMMSKey* From(PVelmoraObject o);

  uint32_t m_id;
  int m_index;
  int m_mappedIndex;
};

class CVelmoraModuleManagerSortCmp
    : public CImplements1<IVelmoraComparator, CVIDTemplate<GID_IVelmoraComparator>, CVelmoraObject> {
 public:
  // By id, then by index; -1, 0 or 1. Objects that are not records order by address,
  // after every record.
  int Compare(PVelmoraObject a, PVelmoraObject b) override;
};

class CVelmoraModuleManagerSort
    : public CImplements2<IVelmoraModuleManagerSort, CVIDTemplate<GID_IVelmoraModuleManagerSort>,
                          IVelmoraModuleHeaping, CVIDTemplate<GID_IVelmoraModuleHeaping>, CVelmoraObject> {
 public:
  int GetNIDs() override;
  unsigned int GetID(int i) override;
  int GetNModules(unsigned int id) override;
  VarBaseShort GetModuleID(unsigned int id, int index) override;
  // Update of the wrapped manager (0 without one); the map stays as it is.
  int Update() override;
  // m becomes the wrapped manager and the map is rebuilt from it; null drops the map.
  // Returns 0.
  int SetSortManager(IVelmoraModuleManager* m) override;

  const char* GetModuleName() override { return "VelmoraModuleManagerSort"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraModuleManagerSort; }
  int GetModuleHeaping() override { return 2; }

  // The map's records (id, index, mapped index) in the bank's order (for tests).
  std::vector<std::tuple<uint32_t, int, int>> GetMap();

 private:
  typedef Var<IVelmoraModuleManager, CVIDTemplate<GID_IVelmoraModuleManager>> VManager;

  VManager m_manager;
  VSmartBank m_map;
  Var<CMMSKey> m_searchKey;  // reused for look-ups under the lock
  uint64_t m_generation = 0;  // counts SetSortManager calls; a rebuild installs only the latest map
  int m_rebuilding = 0;       // rebuilds running now
};
