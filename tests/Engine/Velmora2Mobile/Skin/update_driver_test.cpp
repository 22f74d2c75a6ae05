// The application's update cycle over a hub and a glyph tree: ticks only while needed and
// at most every 20 ms, the host told of the first and last registration, and the end of
// a cycle (pass 2, then the bank's posts, then "postProperties") flushing in one go what
// glyphs posted during pass 2.
#include <gtest/gtest.h>

#include "Engine/Velmora2Mobile/Skin/MobileGlyphUpdateDriver.h"
#include "tests/support/FakeGlyphHub.h"
#include "tests/support/GlyphKit.h"
#include "tests/support/ServicesFixture.h"

namespace velmora::test {
namespace {

struct RecordingHost : CMobileGlyphUpdateDriver::IHost {
  void StartDynamic() override { calls.push_back("start"); }
  void StopDynamic() override { calls.push_back("stop"); }
  void StartDynamic2() override { calls.push_back("start2"); }
  void StopDynamic2() override { calls.push_back("stop2"); }
  std::vector<std::string> calls;
};

// A leaf that logs its services and, on pass 2, posts an application name and a local
// name of its parent.
class ServiceLeaf : public TestLeaf {
 public:
  using TestLeaf::TestLeaf;
  void OnService(EVelmoraMobileGlyphService id) override {
    services.push_back(int(id));
    if (id != kGlyphServiceAfterUpdate || !GetCallback()) return;
    GetCallback()->PostProperty(ListenerFacet(), UStr(u"clock"), IntValue(int(services.size())));
    GetCallback()->PostProperty(ListenerFacet(), UStr(u"row.pos"), IntValue(7));
  }
  std::vector<int> services;
};

class UpdateDriverTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    log = NewLog();
    hub = Var<FakeGlyphHub>(VelmoraNew<FakeGlyphHub>());
    bank = Var<CVelmoraMobilePropertyManager>(VelmoraNew<CVelmoraMobilePropertyManager>());
    driver = Var<CMobileGlyphUpdateDriver>(VelmoraNew<CMobileGlyphUpdateDriver>());
    driver->SetClock([this] { return now; });
    driver->Attach(hub, bank, &host);
  }
  void TearDown() override {
    driver->Detach();
    driver = nullptr;
    hub = nullptr;
    bank = nullptr;
    ServicesTest::TearDown();
  }
  TCallLog log;
  RecordingHost host;
  int64_t now = 1000;
  Var<FakeGlyphHub> hub;
  Var<CVelmoraMobilePropertyManager> bank;
  Var<CMobileGlyphUpdateDriver> driver;
};

TEST_F(UpdateDriverTest, TicksRunOnlyWhileNeededAndAtMostEvery20Milliseconds) {
  Var<ServiceLeaf> g1(VelmoraNew<ServiceLeaf>(u"g1", log)), g2(VelmoraNew<ServiceLeaf>(u"g2", log));
  EXPECT_FALSE(driver->Tick());
  hub->RegisterCallback(g1, kGlyphServiceAnimation);
  hub->RegisterCallback(g2, kGlyphServiceAnimation);
  hub->RegisterCallback(g2, kGlyphServiceSlowTick);
  hub->RegisterCallback(g2, kGlyphServiceAfterUpdate);
  EXPECT_EQ(host.calls, (std::vector<std::string>{"start", "start2"}));
  EXPECT_TRUE(driver->Tick());
  now += CMobileGlyphUpdateDriver::kTickInterval - 1;
  EXPECT_FALSE(driver->Tick());
  now += 1;
  EXPECT_TRUE(driver->Tick());
  EXPECT_EQ(g1->services, (std::vector<int>{0, 0}));
  EXPECT_EQ(g2->services, (std::vector<int>{0, 1, 0, 1}));
  EXPECT_EQ(hub->calls, (std::vector<std::string>{"call 0", "call 1", "call 0", "call 1"}));

  hub->UnregisterCallback(g1, kGlyphServiceAnimation);
  EXPECT_TRUE(driver->AnimationNeeded());
  hub->UnregisterCallback(g2, kGlyphServiceAnimation);
  EXPECT_FALSE(driver->AnimationNeeded());
  EXPECT_TRUE(driver->SlowTickNeeded());  // the slow tick alone keeps the step going
  now += CMobileGlyphUpdateDriver::kTickInterval;
  EXPECT_TRUE(driver->Tick());
  hub->UnregisterAll();
  now += CMobileGlyphUpdateDriver::kTickInterval;
  EXPECT_FALSE(driver->Tick());
  EXPECT_EQ(host.calls, (std::vector<std::string>{"start", "start2", "stop", "stop2"}));

  driver->ScreenChanged();
  driver->ReleaseMemory();
  EXPECT_EQ(hub->calls.back(), "call 4");
  EXPECT_EQ(hub->calls[hub->calls.size() - 2], "call 3");
}

TEST_F(UpdateDriverTest, EndOfCycleFlushesWhatPass2Posted) {
  Var<RecordingRoot> root(VelmoraNew<RecordingRoot>());
  root->bank = bank;  // the window object answers with the application's bank
  Var<TestParent> row = Make<TestParent>(u"row", log);
  Var<ServiceLeaf> leaf(VelmoraNew<ServiceLeaf>(u"leaf", log));
  Var<TestLeaf> watcher = Make<TestLeaf>(u"watcher", log);
  watcher->listens = {u"clock", u"row.pos"};
  bank->SilentSetProperty(UStr(u"clock"), IntValue(0));
  row->AddLocalProperty(UStr(u"row.pos"));
  row->AddChild(leaf, false, false, false, nullptr);
  row->AddChild(watcher, false, false, false, nullptr);
  row->SetCallback(root);
  hub->RegisterCallback(leaf, kGlyphServiceAfterUpdate);

  driver->EndCycle();
  EXPECT_EQ(hub->calls, (std::vector<std::string>{"call 2"}));
  EXPECT_EQ(*log, (std::vector<std::string>{"watcher:clock=i:1", "watcher:row.pos=i:7"}));
  EXPECT_EQ(bank->ListenerCount(UStr(u"postProperties")), 0);
  log->clear();
  hub->UnregisterAll();
  driver->EndCycle();  // nothing posted: nothing told
  EXPECT_TRUE(log->empty());
  row->SetCallback(nullptr);
}

}  // namespace
}  // namespace velmora::test
