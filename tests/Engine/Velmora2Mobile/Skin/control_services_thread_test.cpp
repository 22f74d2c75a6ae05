// The service hub under two threads: registrations from one thread while the other calls
// the hub; every call sees a whole list and the global callback's count ends balanced.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Engine/Velmora2Mobile/Skin/ControlServices.h"
#include "tests/support/ServicesFixture.h"

namespace {

class CCounting : public CImplements1<IVelmoraMobileGlyphServicesCallback,
                                      CVIDTemplate<GID_IVelmoraMobileGlyphServicesCallback>, CSimpleVelmoraObject> {
 public:
  // Runs on the calling thread in the loop below, hence the atomic counter.
  void OnService(EVelmoraMobileGlyphService) override { calls.fetch_add(1); }
  std::atomic<int> calls{0};
};

class CBalance : public CImplements1<IVelmoraMobileGlyphServicesCallbackGlobal,
                                     CVIDTemplate<GID_IVelmoraMobileGlyphServicesCallbackGlobal>, CSimpleVelmoraObject> {
 public:
  int RegisterCallback(EVelmoraMobileGlyphService) override { return ++balance; }
  // Undoes the step in RegisterCallback, so a lost or doubled report leaves the balance off zero.
  int UnregisterCallback(EVelmoraMobileGlyphService) override { return --balance; }
  int balance = 0;  // changed under the hub's lock only
};

class ControlServicesThreads : public velmora::test::ServicesTest {};

TEST_F(ControlServicesThreads, RegistrationsWhileCalling) {
  VVelmoraMobileGlyphServices hub(VelmoraCreate);
  Var<CBalance> global(VelmoraNew<CBalance>());
  hub->SetCallback(global.get());
  std::vector<Var<CCounting>> callbacks;
  for (int i = 0; i < 8; ++i) callbacks.emplace_back(VelmoraNew<CCounting>());
  std::atomic<bool> stop{false};
  std::thread caller([&] {
    while (!stop.load()) hub->Call(kGlyphServiceAnimation);
  });
  // Every round fills the list from empty to eight callbacks and empties it again, so the global
  // callback should hear one first and one last per round, while the other thread may be in the
  // middle of a call.
  for (int round = 0; round < 300; ++round) {
    for (auto& c : callbacks) hub->RegisterCallback(c.get(), kGlyphServiceAnimation);
    for (auto& c : callbacks) hub->UnregisterCallback(c.get(), kGlyphServiceAnimation);
  }
  stop = true;
  // The balance and the counters are read after the join, when no other call can be running.
  caller.join();
  EXPECT_EQ(global->balance, 0);
  hub->RegisterCallback(callbacks[0].get(), kGlyphServiceAnimation);
  // How often the callback ran during the rounds depends on timing, so the check compares with the
  // count just before.
  const int before = callbacks[0]->calls.load();
  hub->Call(kGlyphServiceAnimation);
  EXPECT_EQ(callbacks[0]->calls.load(), before + 1);
  // Empties the list while the callbacks and the global one are still held here; the hub was
  // declared first and is destroyed after them.
  hub->UnregisterAll();
}

}  // namespace
