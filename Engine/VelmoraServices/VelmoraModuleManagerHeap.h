// The heap manager (CVelmoraModuleManagerHeap, id 48): the head of the module-manager
// chain. A module that answers IVelmoraModuleHeaping (id 21) is created once per
// (id, index) and handed to every requester while its record stays cached; any other
// module is created anew for every request.
//
// New records go to a short list first and are moved into the ordered cache by
// UpdateKernel (called after each new shared module and at every kernel tick). The cache
// holds up to 128 records; beyond that the oldest record whose module reports heaping
// value 2 (deletable) is evicted, and records of value 1 are kept. The lock is released
// while the manager below creates a module, so two threads asking for the same shared
// module at once may both create one; each keeps its own record.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Engine/API/IVelmoraModuleManagers.h"
#include "Engine/Common/VelmoraImplements.h"

class CVelmoraModuleManagerHeap
    : public CImplements2<IVelmoraModuleManagerHeap, CVIDTemplate<GID_IVelmoraModuleManagerHeap>,
                          IVelmoraModuleHeaping, CVIDTemplate<GID_IVelmoraModuleHeaping>, CVelmoraObject> {
 public:
  static constexpr int kCacheLimit = 128;

  ~CVelmoraModuleManagerHeap() override;

  int GetNIDs() override;
  unsigned int GetID(int i) override;
  int GetNModules(unsigned int id) override;
  VarBaseShort GetModuleID(unsigned int id, int index) override;
  // Updates the manager below and keeps the cached records. Returns 0.
  int Update() override;
  // First call: sets the cache up. Later calls with a manager keep the cache; with null
  // the cache is retired (released at the next UpdateKernel). m becomes the manager below.
  int SetHeapManager(IVelmoraModuleManager* m) override;
  int UpdateKernel() override;

  const char* GetModuleName() override { return "VelmoraModuleManagerHeap"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraModuleManagerHeap; }
  int GetModuleHeaping() override { return 2; }

  // Records in the cache and in the new-records list (for tests).
  int GetCachedCount();

  // The cache key order: by id, then by index, each as a signed 32-bit difference.
  static int CompareKeys(uint32_t idA, int indexA, uint32_t idB, int indexB);

 private:
  typedef Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>> VModule;
  struct SRecord {
    uint32_t id;
    int index;
    std::string name;
    VModule module;
    bool deletable;
    uint64_t age;  // insertion order, for eviction
  };
  typedef std::pair<uint32_t, int> TKey;

  void CacheModule(const VarBaseShort& module, uint32_t id, int index);

  Var<IVelmoraModuleManager, CVIDTemplate<GID_IVelmoraModuleManager>> m_underlying;
  bool m_hasCache = false;
  std::map<TKey, SRecord> m_cache;
  std::map<TKey, SRecord> m_previousCache;
  bool m_hasPreviousCache = false;
  std::vector<SRecord> m_newRecords;
  uint64_t m_nextAge = 0;
};
