// The quality resource manager on a test clock: fixed levels, and the automatic decision
// that raises quality after 0.25 s and lowers it only after 4 s of a steady measure.
#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "Engine/Common/VelmoraClock.h"
#include "Engine/Media/Core/MediaQualityResourceManager.h"
#include "tests/support/KernelTestSupport.h"
#include "tests/support/MediaKit.h"

using namespace velmora;
using velmora::test::TestClock;

namespace {

class Resource : public CImplements1<IVelmoraQualityResource, CVIDTemplate<GID_IVelmoraQualityResource>, CVelmoraObject> {
 public:
  std::vector<bool> statuses;  // every SetQualityStatus argument
  int SetQualityStatus(bool save) override {
    statuses.push_back(save);
    return 0;
  }
  bool Saving() const { return !statuses.empty() && statuses.back(); }
};

class Skip : public CImplements1<IVelmoraSkipManager, CVIDTemplate<GID_IVelmoraSkipManager>, CVelmoraObject> {
 public:
  int32_t measure = 0;  // the headroom the manager should see: the skip rate is 64 - measure
  int64_t GetTimeDuration() override { return -1; }
  int SetTimePosition(int64_t, int) override { return 0; }
  int64_t GetTimePosition() override { return 0; }
  int FrameSkipped() override { return 0; }
  bool IsSpeedTroubles() override { return false; }
  int64_t GetSkipPosition() override { return int64_t(uint64_t(uint32_t(64 - measure)) << 32 | 0x1234); }
  bool GetSkipSilenceState() override { return false; }
};

class QualityTest : public test::ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    TestClock::Set(1'000'000'000);
    SetGlobalTimeSourceForTests(&TestClock::Read);
    manager = VelmoraNew<CMediaQualityResourceManager>();
    skip = VelmoraNew<Skip>();
  }
  void TearDown() override {
    resources.clear();
    manager.Release();
    skip.Release();
    SetGlobalTimeSourceForTests(nullptr);
    ServicesTest::TearDown();
  }
  void Use(int n) {
    resources.clear();
    VSmartTArray<VVelmoraQualityResource> list;
    for (int i = 0; i < n; ++i) {
      resources.push_back(VelmoraNew<Resource>());
      list->Add(resources.back().Object());
    }
    manager->SetResouces(list);
    manager->SetSkipManager(skip);
  }
  // Resources at full quality, counted from the front while they are.
  int FullQuality() {
    int k = 0;
    while (k < int(resources.size()) && !resources[size_t(k)]->statuses.empty() && !resources[size_t(k)]->Saving())
      ++k;
    return k;
  }
  int Calls() {
    int n = 0;
    for (auto& r : resources) n += int(r->statuses.size());
    return n;
  }
  // One check each 40 ms for ms milliseconds.
  void Run(int ms) {
    for (int t = 0; t < ms; t += 40) {
      TestClock::AdvanceMs(40);
      manager->CheckResources();
    }
  }
  Var<CMediaQualityResourceManager> manager;
  Var<Skip> skip;
  std::vector<Var<Resource>> resources;
};

TEST_F(QualityTest, AFixedLevelKeepsTheFrontResourcesAtFullQuality) {
  struct Case {
    int level, n, full;
  } cases[] = {{0, 4, 4}, {256, 4, 0}, {300, 3, 0}, {128, 3, 2}, {64, 4, 3}, {255, 1, 0}};
  for (const Case& c : cases) {
    Use(c.n);
    manager->SetQualityLevel(c.level);
    manager->CheckResources();
    EXPECT_EQ(FullQuality(), c.full) << c.level;
    for (auto& r : resources) EXPECT_EQ(r->statuses.size(), 1u) << c.level << ": told once, at once";
    manager->CheckResources();
    EXPECT_EQ(Calls(), c.n) << c.level << ": the same count is not applied again";
  }
}

TEST_F(QualityTest, NothingHappensWithoutResourcesOrSkipManager) {
  Use(2);
  manager->SetSkipManager(nullptr);
  manager->SetQualityLevel(0);
  manager->CheckResources();
  EXPECT_EQ(Calls(), 0);
}

TEST_F(QualityTest, QualityRisesGraduallyAndEachStepWaitsAQuarterSecond) {
  Use(4);
  skip->measure = 64;
  std::vector<int64_t> changes;  // clock times at which the applied count changed
  int last = -1;
  for (int i = 0; i < 500; ++i) {  // 20 s
    TestClock::AdvanceMs(40);
    manager->CheckResources();
    if (Calls() && FullQuality() != last) {
      EXPECT_GT(FullQuality(), last) << "never lower while the measure is steady";
      last = FullQuality();
      changes.push_back(TestClock::Read());
    }
  }
  EXPECT_EQ(last, 4);
  ASSERT_GE(changes.size(), 3u) << "the average climbs only gradually";
  for (size_t i = 1; i < changes.size(); ++i) EXPECT_GT(changes[i] - changes[i - 1], 2500000);
}

TEST_F(QualityTest, QualityDropsOnlyAfterTheLowerCountHeldFourSeconds) {
  Use(4);
  skip->measure = 64;
  Run(20000);
  ASSERT_EQ(FullQuality(), 4);
  const int calls = Calls();
  // A short dip: the decision goes down at once, the resources are never told.
  skip->measure = 0;
  Run(3800);
  skip->measure = 64;
  Run(2000);
  EXPECT_EQ(Calls(), calls);
  EXPECT_EQ(FullQuality(), 4);
  // A lasting one: after more than 4 s the resources degrade.
  skip->measure = 0;
  Run(3900);
  EXPECT_EQ(Calls(), calls);
  Run(30000);
  EXPECT_LT(FullQuality(), 4);
  EXPECT_GT(Calls(), calls);
}

TEST_F(QualityTest, ANewSkipManagerRestartsTheAverageAndANegativeMeasureMeansNone) {
  Use(2);
  skip->measure = -6400;
  Run(1000);
  EXPECT_EQ(FullQuality(), 0);
  EXPECT_TRUE(resources[0]->Saving());
  // From 0 again: a steady 64 raises quality within a few seconds, which the deeply
  // negative average would have taken minutes to reach.
  manager->SetSkipManager(skip);
  skip->measure = 64;
  Run(8000);
  EXPECT_EQ(FullQuality(), 2);
}

// The video manager's skip rate read as headroom: no dropping keeps every resource at
// full quality, more dropping leaves fewer of them, a quarter of the pictures or more none.
TEST_F(QualityTest, AHigherSkipRateLeavesFewerResourcesAtFullQuality) {
  struct Case {
    int rate, full;
  } cases[] = {{0, 4}, {16, 3}, {32, 2}, {48, 1}, {64, 0}, {192, 0}};
  for (const Case& c : cases) {
    Use(4);
    skip->measure = 64 - c.rate;
    Run(60000);
    EXPECT_EQ(FullQuality(), c.full) << c.rate;
    if (c.rate >= 64) {
      EXPECT_TRUE(resources[0]->Saving()) << c.rate;
    }
  }
}

TEST_F(QualityTest, AddResourcesCollectsTheResourcesOfAChain) {
  Var<Resource> a(VelmoraNew<Resource>()), b(VelmoraNew<Resource>());
  Var<test::FakeDest> other(VelmoraNew<test::FakeDest>());
  VSmartArray chain(VelmoraCreate);
  chain->Add(a.Object());
  chain->Add(VelmoraToObject(static_cast<IVelmoraDestMedia*>(other.get())));
  chain->Add(b.Object());
  VSmartTArray<VVelmoraQualityResource> found;
  EXPECT_EQ(manager->AddResources(found, chain->Enumerate(false)), 0);
  ASSERT_EQ(found->Count(), 2);
  EXPECT_EQ(found->TGetIndexed(0).get(), static_cast<IVelmoraQualityResource*>(a.get()));
  EXPECT_EQ(found->TGetIndexed(1).get(), static_cast<IVelmoraQualityResource*>(b.get()));
  EXPECT_EQ(manager->AddResources(nullptr, chain->Enumerate(false)), 0);
}

}  // namespace
