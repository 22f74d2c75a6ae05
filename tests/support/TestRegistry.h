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
// the chain asks the registry at each creation, and the fixtures have the chain re-read
// the counts after each change (only the 13 singletons the services object caches at
// start are fixed; rows for them must be set before start, see ClockedRegistryTest's
// logger). Factories run outside the registry's lock and may be called from any thread.
//
//   AddFake<T>(id, setup)  appends a factory making a new T (VelmoraNew, then setup) per
//                          request; the returned list keeps every T made, for the test
//                          to inspect (dropped by Clear)
//   ClockedRegistryTest    RegistryTest on the FakeClock (tests/support/FakeClock.h): the
//                          engine clock, the global time and every timer made by id (23)
//                          read it; the log (935) is a capture (FakeLogger)
//
// The OSD accelerator (1125) is left out: its row is empty from before start, so the
// OSD hosts take the software filter and the line utilities (made at start, and asking
// once) blend plainly. The accelerator is a shared module, cached on first creation: a
// test that wants one installs it in its row (SimAccelerator::Register, or the real
// module) before anything asks for it, and a test that wants the composition blend
// installs it before start (RegistryTest::BeforeStart).
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "Engine/Common/VelmoraImplements.h"
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/VelmoraTimer/VelmoraTimer.h"
#include "tests/support/FakeClock.h"
#include "tests/support/FakeLogger.h"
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
    {
      std::lock_guard<std::mutex> g(m_lock);
      m_rows[id] = std::move(factories);
    }
    Changed();
  }
  // Appends one implementation; the first call for an id starts from an empty row.
  void AddToRow(uint32_t id, Factory factory) {
    {
      std::lock_guard<std::mutex> g(m_lock);
      m_rows[id].push_back(std::move(factory));
    }
    Changed();
  }
  // Back to the application's row.
  void ResetRow(uint32_t id) {
    {
      std::lock_guard<std::mutex> g(m_lock);
      m_rows.erase(id);
    }
    Changed();
  }

  // The objects a factory of AddFake made, in order.
  template <class T>
  class Made {
   public:
    std::vector<Var<T>> All() {
      std::lock_guard<std::mutex> g(m_lock);
      return m_made;
    }
    size_t Count() {
      std::lock_guard<std::mutex> g(m_lock);
      return m_made.size();
    }
    Var<T> Last() {
      std::lock_guard<std::mutex> g(m_lock);
      return m_made.empty() ? Var<T>() : m_made.back();
    }
    void Add(T* p) {
      std::lock_guard<std::mutex> g(m_lock);
      m_made.push_back(p);
    }
    void Drop() {
      std::vector<Var<T>> gone;
      std::lock_guard<std::mutex> g(m_lock);
      gone.swap(m_made);
    }

   private:
    std::mutex m_lock;
    std::vector<Var<T>> m_made;
  };
  template <class T>
  std::shared_ptr<Made<T>> AddFake(uint32_t id, std::function<void(T&)> setup = nullptr) {
    auto made = std::make_shared<Made<T>>();
    {
      std::lock_guard<std::mutex> g(m_lock);
      m_cleanups.push_back([made] { made->Drop(); });
    }
    AddToRow(id, [made, setup]() -> VarBaseShort {
      T* p = VelmoraNew<T>();
      if (!p) return VarBaseShort();
      if (setup) setup(*p);
      made->Add(p);
      return VarBaseShort(p->QueryInterfaceID(GID_IVelmoraObject));
    });
    return made;
  }

  // Drops every row and what the factories keep; the fixtures call it before the
  // services stop.
  void Clear() {
    std::map<uint32_t, std::vector<Factory>> rows;
    std::vector<std::function<void()>> cleanups;
    {
      std::lock_guard<std::mutex> g(m_lock);
      rows.swap(m_rows);
      cleanups.swap(m_cleanups);
    }
    for (auto& c : cleanups) c();
    Changed();
  }
  // Called after every change of the rows, outside the lock (the fixtures have the
  // services re-read the chain's counts).
  void SetChangeHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> g(m_lock);
    m_changed = std::move(hook);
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
  void Changed() {
    std::function<void()> hook;
    {
      std::lock_guard<std::mutex> g(m_lock);
      hook = m_changed;
    }
    if (hook) hook();
  }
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
  std::vector<std::function<void()>> m_cleanups;
  std::function<void()> m_changed;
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

// Services whose module chain ends in a TestRegistry, for the fixtures below.
class RegistryServices {
 public:
  // before: rows to set before start (the cached singletons).
  void Start(const std::function<void(TestRegistry&)>& before = nullptr) {
    m_services.emplace(false, context);
    registry = VelmoraNew<TestRegistry>();
    registry->SetRow(GID_IVelmoraMobileAccelerator, {});
    if (before) before(*registry);
    (*m_services)->StartModuleManagerWith(nullptr, registry.get());
    CVelmoraServices* services = m_services->get();
    registry->SetChangeHook([services] { services->UpdateModuleManagers(); });
  }
  void Stop() {
    registry->Clear();
    registry->SetChangeHook(nullptr);
    (*m_services)->StopModuleManager(nullptr);
    registry.Release();
    m_services.reset();
  }
  CVelmoraServices& Services() { return **m_services; }

  Var<TestRegistry> registry;
  // The shell's context record the services keep (set before Start; not owned).
  SVelmoraContext* context = nullptr;

 private:
  std::optional<ScopedServices> m_services;
};

// A started services object whose module chain ends in a TestRegistry (`registry`).
// Release every engine object the test made before TearDown runs (the fixture's own
// members are released there).
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_run.Start([this](TestRegistry& rows) { BeforeStart(rows); });
    registry = m_run.registry;
  }
  void TearDown() override {
    ReleaseAll();
    registry.Release();
    m_run.Stop();
  }
  // Derived fixtures set here the rows of modules that the services create and cache
  // while they start (a row set later is not seen through the cache).
  virtual void BeforeStart(TestRegistry&) {}
  // Derived fixtures release their engine members here (runs before the services stop).
  virtual void ReleaseAll() {}
  CVelmoraServices& Services() { return m_run.Services(); }

  Var<TestRegistry> registry;

 private:
  RegistryServices m_run;
};

// RegistryTest on the FakeClock, with the log captured (`logger`).
class ClockedRegistryTest : public FakeClockTest {
 protected:
  void SetUp() override {
    FakeClockTest::SetUp();
    CVelmoraTimer::SetDefaultClock(&ReadClock);
    m_run.Start([this](TestRegistry& r) {
      logger = VelmoraNew<FakeLogger>();  // the services exist, not yet started
      r.SetRow(GID_IAXLogger, {Fixed(logger->QueryInterfaceID(GID_IVelmoraObject))});
      BeforeStart(r);
    });
    registry = m_run.registry;
  }
  void TearDown() override {
    ReleaseAll();
    registry.Release();
    logger.Release();
    m_run.Stop();
    CVelmoraTimer::SetDefaultClock(nullptr);
    FakeClockTest::TearDown();
  }
  virtual void ReleaseAll() {}
  // Derived fixtures set here the rows of modules that the services create and cache
  // while they start (a row set later is not seen through the cache).
  virtual void BeforeStart(TestRegistry&) {}
  CVelmoraServices& Services() { return m_run.Services(); }

  Var<TestRegistry> registry;
  Var<FakeLogger> logger;

 private:
  static int64_t ReadClock() { return Now(); }
  RegistryServices m_run;
};

}  // namespace velmora::test
