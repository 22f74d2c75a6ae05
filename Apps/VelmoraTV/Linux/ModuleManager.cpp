/*
 * Builds one process-wide registry of module factories on first use and answers lookups from it.
 * VelmoraEnsureModulesRegistered indexes the table rows by id, then lets the registration
 * functions fill the registry through the CVelmoraModuleRegistrar interface. Lookups that depend
 * on the registry run that step first and then read without a lock, which holds only while nothing
 * writes after registration.
 */
#include "Apps/VelmoraTV/Linux/ModuleManager.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Apps/VelmoraTV/Linux/ModuleTable.h"

namespace {

// What the registration functions filled in; written once under call_once, read-only
// afterwards.
class CRegistry final : public CVelmoraModuleRegistrar {
 public:
  // Parallel to kModuleTableImpls: one index names both a class and its factory, and null means
  // that the class was not registered.
  PFNCreateVelmoraModule factories[kModuleTableImplCount] = {};
  std::vector<std::pair<uint32_t, PFNCreateVelmoraModule>> kernelClasses;
  PFNVelmoraKernelLog log = nullptr;
  std::vector<std::string> unknown;
  // (id, row), sorted by id, for the lookup of a row.
  std::vector<std::pair<uint32_t, int>> rowsById;

  void AddModule(uint32_t id, const char* className, PFNCreateVelmoraModule create) override {
    const int row = FindRow(id);
    if (row >= 0 && className) {
      const SModuleTableRow& r = kModuleTableRows[row];
      for (int i = 0; i < r.count; ++i) {
        // Matched by text, not by pointer, within this id's row only. Registering the same id and
        // class again replaces the earlier factory.
        if (std::strcmp(kModuleTableImpls[r.first + i].className, className) == 0) {
          factories[r.first + i] = create;
          return;
        }
      }
    }
    // Reached for an id without a row, a null class name or a class that its row does not list;
    // the registration is recorded, not applied.
    unknown.push_back(std::to_string(id) + " " + (className ? className : "(null)"));
  }
  void AddKernelClass(uint32_t id, PFNCreateVelmoraModule create) override {
    for (auto& k : kernelClasses) {
      if (k.first == id) {
        k.second = create;
        return;
      }
    }
    kernelClasses.emplace_back(id, create);
  }
  void SetKernelLog(PFNVelmoraKernelLog l) override { log = l; }

  int FindRow(uint32_t id) const {
    // Row numbers start at 0, so (id, -1) sorts before every real entry of that id and the search
    // lands on its lowest row.
    auto it = std::lower_bound(rowsById.begin(), rowsById.end(), std::make_pair(id, -1));
    return (it != rowsById.end() && it->first == id) ? it->second : -1;
  }
};

CRegistry& Registry() {
  static CRegistry registry;
  return registry;
}

}  // namespace

void VelmoraEnsureModulesRegistered() {
  static std::once_flag once;
  // A registration function must not call the lookups below: they would enter this same once flag
  // again and deadlock.
  std::call_once(once, [] {
    CRegistry& r = Registry();
    for (int i = 0; i < kModuleTableRowCount; ++i) r.rowsById.emplace_back(kModuleTableRows[i].id, i);
    // Must be sorted before the registration functions run, because AddModule already searches it
    // through FindRow.
    std::sort(r.rowsById.begin(), r.rowsById.end());
    for (int i = 0; i < kSubsystemRegistrationCount; ++i) kSubsystemRegistrations[i](r);
  });
}

int CModuleManager::GetNIDs() { return kModuleTableRowCount; }

unsigned int CModuleManager::GetID(int index) {
  if (index < 0 || index >= GetNIDs()) return 0;
  return kModuleTableRows[index].id;
}

int CModuleManager::GetNModules(unsigned int id) {
  VelmoraEnsureModulesRegistered();
  const int row = Registry().FindRow(id);
  return row < 0 ? 0 : kModuleTableRows[row].count;
}

VarBaseShort CModuleManager::GetModuleID(unsigned int id, int index) {
  VelmoraEnsureModulesRegistered();
  const int row = Registry().FindRow(id);
  if (row < 0 || index < 0 || index >= kModuleTableRows[row].count) return VarBaseShort();
  // A row with first 10 and count 3 owns slots 10 to 12, so index 2 reads factories[12].
  PFNCreateVelmoraModule create = Registry().factories[kModuleTableRows[row].first + index];
  if (!create) return VarBaseShort();
  return VarBaseShort(create());
}

Var<IVelmoraModuleManager, CVIDTemplate<GID_IVelmoraModuleManager>> VelmoraCreateStaticModuleManager() {
  VelmoraEnsureModulesRegistered();
  return Var<IVelmoraModuleManager, CVIDTemplate<GID_IVelmoraModuleManager>>(VelmoraNew<CModuleManager>());
}

PFNCreateVelmoraModule VelmoraKernelClass(uint32_t id) {
  VelmoraEnsureModulesRegistered();
  for (const auto& k : Registry().kernelClasses)
    if (k.first == id) return k.second;
  return nullptr;
}

PFNVelmoraKernelLog VelmoraKernelLog() {
  VelmoraEnsureModulesRegistered();
  return Registry().log;
}

std::vector<std::string> VelmoraListMissingFactories() {
  VelmoraEnsureModulesRegistered();
  std::vector<std::string> missing;
  for (int i = 0; i < kModuleTableRowCount; ++i) {
    const SModuleTableRow& r = kModuleTableRows[i];
    for (int k = 0; k < r.count; ++k)
      if (!Registry().factories[r.first + k])
        missing.push_back(std::string(r.gidName) + " " + std::to_string(k) + " " +
                          kModuleTableImpls[r.first + k].className);
  }
  return missing;
}

std::vector<std::string> VelmoraListUnknownRegistrations() {
  VelmoraEnsureModulesRegistered();
  return Registry().unknown;
}
