// The module-manager chain under concurrent creation requests.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Engine/API/IVelmoraEvents.h"
#include "Engine/API/IVelmoraNotificator.h"
#include "Engine/VelmoraServices/VelmoraModuleManagerSort.h"
#include "tests/support/ServicesFixture.h"

namespace {

TEST(ModuleChainThreads, SharedAndPlainModulesFromManyThreads) {
  velmora::test::ScopedServices services;
  std::vector<std::thread> threads;
  std::atomic<int> nulls{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        Var<IVelmoraMobileNotificator, CVIDTemplate<GID_IVelmoraMobileNotificator>> n(VelmoraCreate);
        Var<IVelmoraEventQueue, CVIDTemplate<GID_IVelmoraEventQueue>> q(VelmoraCreate);
        if (!n || !q) ++nulls;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(nulls.load(), 0);
  // Once the race is over, the shared module is one instance.
  Var<IVelmoraMobileNotificator, CVIDTemplate<GID_IVelmoraMobileNotificator>> a(VelmoraCreate), b(VelmoraCreate);
  EXPECT_EQ(a.get(), b.get());
}

}  // namespace

namespace {

TEST(ModuleChainThreads, SortManagerLookupsWhileItsMapIsRebuilt) {
  // Look-ups through a sorting manager over the services' own chain while another
  // thread replaces and drops the wrapped manager: every look-up made while the chain
  // is wrapped yields the module, and nothing races.
  velmora::test::ScopedServices services;
  IVelmoraObject* chain = services->QueryInterfaceID(GID_IVelmoraModuleManager);
  ASSERT_TRUE(chain);
  IVelmoraModuleManager* below = VelmoraFromObject<IVelmoraModuleManager>(chain);
  Var<CVelmoraModuleManagerSort> sort(VelmoraNew<CVelmoraModuleManagerSort>());
  sort->SetSortManager(below);
  std::atomic<bool> stop{false};
  std::atomic<int> nulls{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t)
    readers.emplace_back([&] {
      while (!stop.load()) {
        if (!sort->GetModuleID(GID_IVelmoraEventQueue, 0)) ++nulls;
      }
    });
  for (int i = 0; i < 50; ++i) sort->SetSortManager(below);
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(nulls.load(), 0);
  EXPECT_FALSE(sort->GetMap().empty());
  sort->SetSortManager(nullptr);
  EXPECT_FALSE(sort->GetModuleID(GID_IVelmoraEventQueue, 0));
}

}  // namespace
