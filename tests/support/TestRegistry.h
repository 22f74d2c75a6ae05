// A per-test module registry: the application's static registry with rows the test
// replaces, in the order the test chooses.
//
//   class MyTest : public velmora::test::RegistryTest {};
//   TEST_F(MyTest, X) {
//     registry->SetRow(GID_IVelmoraSimpleSplitter, {Fixed(second), Fixed(first)});
//     ...  // VVelmoraSimpleSplitter(VelmoraCreate, 1) is now `first`
//   }
//
// A replaced row serves exactly the test's factories, by index; every other id is
// served by the static registry, so the rest of the engine (arrays, locks, strings)
// works as in the application. Rows may be set or replaced at any time after start:
// the chain asks the registry at each creation (only the 13 singletons the services
// object caches at start are fixed). Factories run outside the registry's lock and may
// be called from any thread.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "Engine/Common/VelmoraImplements.h"
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "tests/support/ServicesFixture.h"

namespace velmora::test {

class TestRegistry
    : public CImplements1<IVelmoraModuleManager, CVIDTemplate<GID_IVelmoraModuleManager>, CVelmoraObject> {
 public:
  // Makes (or hands out) one implementation; null counts as a failed creation.
  using Factory = std::function<VarBaseShort()>;

  TestRegistry() : m_static(VelmoraCreateStaticModuleManager()) {}

  // The implementations of id, in index order (replaces the registry's row).
  void SetRow(uint32_t id, std::vector<Factory> factories) {
    std::lock_guard<std::mutex> g(m_lock);
    m_rows[id] = std::move(factories);
  }
  // Back to the application's row.
  void ResetRow(uint32_t id) {
    std::lock_guard<std::mutex> g(m_lock);
    m_rows.erase(id);
  }
  // How often an implementation of id was asked for (any index).
  int Requests(uint32_t id) {
    std::lock_guard<std::mutex> g(m_lock);
    return m_requests[id];
  }

  int GetNIDs() override {
    std::lock_guard<std::mutex> g(m_lock);
    return int(Ids().size());
  }
  unsigned int GetID(int index) override {
    std::lock_guard<std::mutex> g(m_lock);
    std::vector<uint32_t> ids = Ids();
    return index >= 0 && index < int(ids.size()) ? ids[size_t(index)] : 0;
  }
  int GetNModules(unsigned int id) override {
    {
      std::lock_guard<std::mutex> g(m_lock);
      auto it = m_rows.find(id);
      if (it != m_rows.end()) return int(it->second.size());
    }
    return m_static ? m_static->GetNModules(id) : 0;
  }
  VarBaseShort GetModuleID(unsigned int id, int index) override {
    Factory make;
    {
      std::lock_guard<std::mutex> g(m_lock);
      ++m_requests[id];
      auto it = m_rows.find(id);
      if (it != m_rows.end()) {
        if (index < 0 || index >= int(it->second.size())) return VarBaseShort();
        make = it->second[size_t(index)];
      }
    }
    if (make) return make();
    return m_static ? m_static->GetModuleID(id, index) : VarBaseShort();
  }
  int Update() override { return -2; }

 private:
  std::vector<uint32_t> Ids() {
    std::vector<uint32_t> ids;
    const int n = m_static ? m_static->GetNIDs() : 0;
    for (int i = 0; i < n; ++i) ids.push_back(m_static->GetID(i));
    for (auto& [id, row] : m_rows)
      if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    return ids;
  }

  std::mutex m_lock;
  Var<IVelmoraModuleManager, CVIDTemplate<GID_IVelmoraModuleManager>> m_static;
  std::map<uint32_t, std::vector<Factory>> m_rows;
  std::map<uint32_t, int> m_requests;
};

// A factory that hands out the same object every time.
inline TestRegistry::Factory Fixed(IVelmoraObject* object) {
  VarBaseShort held(object);
  return [held]() { return held; };
}
template <class V>
TestRegistry::Factory Fixed(const V& object) {
  return Fixed(object.Object());
}

// A started services object whose module chain ends in a TestRegistry (`registry`).
// Release every engine object the test made before TearDown runs (the fixture's own
// members are released there).
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_services.emplace(false);
    registry = VelmoraNew<TestRegistry>();
    (*m_services)->StartModuleManagerWith(nullptr, registry.get());
  }
  void TearDown() override {
    ReleaseAll();
    (*m_services)->StopModuleManager(nullptr);
    registry.Release();
    m_services.reset();
  }
  // Derived fixtures release their engine members here (runs before the services stop).
  virtual void ReleaseAll() {}

  Var<TestRegistry> registry;

 private:
  std::optional<ScopedServices> m_services;
};

}  // namespace velmora::test
