// A services object for tests: constructed, published as g_pGlobal, started, and stopped
// and destroyed again at the end.
//
//   TEST_F(ServicesTest, Something) { Var<ISmartArray, ...> a(VelmoraCreate); ... }
//
// or, for a scope inside any test:
//
//   velmora::test::ScopedServices services;           // started
//   velmora::test::ScopedServices bare(false);        // constructed and published only
//
// or, for a whole test program (one services object for every test of the executable):
//
//   static auto* const kEnv = ::testing::AddGlobalTestEnvironment(new velmora::test::ServicesEnvironment);
//
// Release every engine object before the scope ends: objects free their memory through
// the services object.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "Engine/API/VelmoraGlobal.h"
#include "Engine/VelmoraServices/VelmoraServices.h"

namespace velmora::test {

class ScopedServices {
 public:
  // context: the shell's record the services keep for the engine (null: none).
  explicit ScopedServices(bool start = true, SVelmoraContext* context = nullptr)
      : m_services(std::make_unique<CVelmoraServices>(context)) {
    m_previous = g_pGlobal;
    SetGlobalPointer(static_cast<IVelmoraServices*>(m_services.get()));
    if (start) m_services->StartModuleManager(nullptr);
  }
  ~ScopedServices() {
    m_services->StopModuleManager(nullptr);
    m_services.reset();
    SetGlobalPointer(m_previous);
  }
  ScopedServices(const ScopedServices&) = delete;
  ScopedServices& operator=(const ScopedServices&) = delete;

  CVelmoraServices& operator*() const { return *m_services; }
  CVelmoraServices* operator->() const { return m_services.get(); }
  CVelmoraServices* get() const { return m_services.get(); }

 private:
  std::unique_ptr<CVelmoraServices> m_services;
  IVelmoraServices* m_previous = nullptr;
};

// Fixture base: a started services object for each test.
class ServicesTest : public ::testing::Test {
 protected:
  void SetUp() override { m_services.emplace(); }
  void TearDown() override { m_services.reset(); }
  CVelmoraServices& Services() { return **m_services; }

 private:
  std::optional<ScopedServices> m_services;
};

// One started services object for a whole test program.
class ServicesEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { m_services.emplace(); }
  void TearDown() override { m_services.reset(); }

 private:
  std::optional<ScopedServices> m_services;
};

}  // namespace velmora::test
