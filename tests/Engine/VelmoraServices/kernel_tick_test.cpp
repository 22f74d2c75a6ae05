// The services' kernel tick on an injected clock: driven by creation requests until the
// kernel thread exists, the 4-second work fires once more than 40,000,000 units passed.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "tests/support/KernelTestSupport.h"

namespace {

class Pingable : public CImplements1<IVelmoraPingable, CVIDTemplate<GID_IVelmoraPingable>, CSimpleVelmoraObject> {
 public:
  int Ping() override {
    ++pings;
    if (duringPing) duringPing();
    return 0;
  }
  std::atomic<int> pings{0};
  std::function<void()> duringPing;
};

class KernelTickTest : public velmora::test::ClockedServicesTest {
 protected:
  static constexpr int64_t kStart = kClockStart;
  static void SetClock(int64_t t) { velmora::test::TestClock::Set(t); }
  // Any creation request runs the tick while there is no kernel thread.
  static void Poke() {
    IVelmoraObject* o = g_pGlobal->CreateInstanceID(GID_IVelmoraCriticalSection);
    if (o) VelmoraRelease(o);
  }
};

TEST_F(KernelTickTest, FourSecondWorkFiresAt40000001UnitsAndNotAt40000000) {
  Var<Pingable> p(VelmoraNew<Pingable>());
  g_pGlobal->AddPingable(p);
  g_pGlobal->AddPingable(p);        // once per tick however often it is added
  g_pGlobal->AddPingable(nullptr);  // ignored
  EXPECT_EQ(g_pGlobal->GetGlobalTime(), 0);
  SetClock(kStart + 40'000'000);
  Poke();
  EXPECT_EQ(p->pings.load(), 0);
  SetClock(kStart + 40'000'001);
  Poke();
  EXPECT_EQ(p->pings.load(), 1);
  Poke();  // no time passed: no further tick
  EXPECT_EQ(p->pings.load(), 1);
  SetClock(kStart + 80'000'001);
  Poke();
  EXPECT_EQ(p->pings.load(), 1);
  SetClock(kStart + 80'000'002);
  Poke();
  EXPECT_EQ(p->pings.load(), 2);
  g_pGlobal->RemovePingable(p);
  SetClock(kStart + 200'000'000);
  Poke();
  EXPECT_EQ(p->pings.load(), 2);
}

TEST_F(KernelTickTest, PingablesAreCalledWithTheServicesLocksReleased) {
  Var<Pingable> p(VelmoraNew<Pingable>()), other(VelmoraNew<Pingable>());
  std::atomic<int> doneOnOtherThread{0};
  p->duringPing = [&] {
    // Another thread uses the kernel lock while this ping runs; it would wait forever if
    // the tick held the lock around the call.
    std::thread t([&] {
      g_pGlobal->AddPingable(other);
      g_pGlobal->RemovePingable(other);
      (void)g_pGlobal->GetGlobalTime();
      IVelmoraObject* o = g_pGlobal->CreateInstanceID(GID_IVelmoraTimer);
      if (o) VelmoraRelease(o);
      ++doneOnOtherThread;
    });
    t.join();
  };
  g_pGlobal->AddPingable(p);
  SetClock(kStart + 40'000'001);
  Poke();
  EXPECT_EQ(p->pings.load(), 1);
  EXPECT_EQ(doneOnOtherThread.load(), 1);
  g_pGlobal->RemovePingable(p);
  p->duringPing = nullptr;
}

TEST_F(KernelTickTest, GlobalTimeFollowsTheTimerFromZeroAtStart) {
  SetClock(kStart + 12'345);
  EXPECT_EQ(g_pGlobal->GetGlobalTime(), 12'345);
}

}  // namespace
