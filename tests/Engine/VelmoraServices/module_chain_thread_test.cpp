// The module-manager chain under concurrent creation requests.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Engine/API/IVelmoraEvents.h"
#include "Engine/API/IVelmoraNotificator.h"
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
