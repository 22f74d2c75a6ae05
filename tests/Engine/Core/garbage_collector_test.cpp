#include "Engine/Core/GarbageCollector.h"

#include <gtest/gtest.h>

#include "tests/support/ServicesFixture.h"

namespace {

// Counts its destructions.
class Counted : public CImplements1<IEmptyInterface, CVIDTemplate<GID_IEmptyInterface>, CSimpleVelmoraObject> {
 public:
  explicit Counted(int* destroyed) : m_destroyed(destroyed) {}
  ~Counted() override { ++*m_destroyed; }
  int RefCount() { return m_iRC.load(); }

 private:
  int* m_destroyed;
};

class GarbageCollectorTest : public velmora::test::ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    gc = VelmoraNew<CGarbageCollector>();
  }
  void TearDown() override {
    gc.Release();
    ServicesTest::TearDown();
  }
  Var<CGarbageCollector> gc;
  int destroyed = 0;
};

TEST_F(GarbageCollectorTest, RegisteredThenUnregisteredLivesUntilTheNextCollection) {
  Counted* o = VelmoraNew<Counted>(&destroyed);
  Var<Counted> held(o);
  EXPECT_EQ(gc->RegisterObject(o), 0);
  EXPECT_EQ(gc->UnregisterObject(o), 1);
  EXPECT_EQ(o->RefCount(), 3);
  held.Release();  // now only the collector holds it
  EXPECT_EQ(destroyed, 0);
  gc->UpdateKernel();
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(gc->GetRegisteredCount(), 0);
  EXPECT_EQ(gc->GetPendingCount(), 0);
}

TEST_F(GarbageCollectorTest, UnregisterWithoutRegisterDropsTheOnePendingReference) {
  Counted* o = VelmoraNew<Counted>(&destroyed);
  Var<Counted> held(o);
  gc->UnregisterObject(o);
  held.Release();
  gc->UpdateKernel();
  EXPECT_EQ(destroyed, 1);
}

TEST_F(GarbageCollectorTest, SwitchedOffHoldsNothingAndReleasesEverythingAtOnce) {
  Counted* parked = VelmoraNew<Counted>(&destroyed);
  gc->RegisterObject(parked);
  EXPECT_EQ(gc->SetGarbageCollectorState(false), 0);
  EXPECT_EQ(destroyed, 1);
  Counted* o = VelmoraNew<Counted>(&destroyed);
  Var<Counted> held(o);
  EXPECT_EQ(gc->RegisterObject(o), 1);
  gc->UnregisterObject(o);
  EXPECT_EQ(o->RefCount(), 1);
  gc->SetGarbageCollectorState(true);
  EXPECT_EQ(gc->RegisterObject(o), 0);
  gc->SetGarbageCollectorState(false);
}

TEST_F(GarbageCollectorTest, ThroughTheServicesTheKernelCollectsSoonAfterAnUnregister) {
  // No kernel thread yet: a creation request drives the tick, and an unregister asks for
  // a collection at the next one even within the first 4 seconds.
  Counted* o = VelmoraNew<Counted>(&destroyed);
  Var<IVelmoraGarbageCollector, CVIDTemplate<GID_IVelmoraGarbageCollector>> services;
  services.QueryFrom(VelmoraToObject(g_pGlobal));
  ASSERT_TRUE(services);
  {
    Var<Counted> held(o);
    services->RegisterObject(o);
    services->UnregisterObject(o);
  }
  EXPECT_EQ(destroyed, 0);
  IVelmoraObject* any = g_pGlobal->CreateInstanceID(GID_IVelmoraCriticalSection);
  if (any) VelmoraRelease(any);
  EXPECT_EQ(destroyed, 1);
}

}  // namespace
