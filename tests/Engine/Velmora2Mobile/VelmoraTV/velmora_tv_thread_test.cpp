// The TV application's worker against the main thread: Stop while the worker is loading
// the project's skin, and the main thread reading the skin's results after 769 while the
// worker finishes its log line (run under ThreadSanitizer in the threads pass).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTVTexts.h"
#include "tests/support/FakeLogger.h"
#include "tests/support/FakeMainBrowserHost.h"
#include "tests/support/TestRegistry.h"
#include "tests/support/TestText.h"
#include "tests/support/WaitFor.h"

namespace velmora::test {
namespace {

class VelmoraTVThreadTest : public RegistryTest {
 protected:
  void BeforeStart(TestRegistry& rows) override {
    logger = VelmoraNew<FakeLogger>();
    rows.SetRow(GID_IAXLogger, {Fixed(logger->QueryInterfaceID(GID_IVelmoraObject))});
  }
  void SetUp() override {
    // The skin the build puts into the resources folder.
    if (const char* r = std::getenv("VELMORA_RESOURCES")) savedResources = r;
    unsetenv("VELMORA_RESOURCES");
    RegistryTest::SetUp();
    host = VelmoraNew<FakeMainBrowserHost>();
  }
  void TearDown() override {
    RegistryTest::TearDown();
    if (!savedResources.empty()) setenv("VELMORA_RESOURCES", savedResources.c_str(), 1);
  }
  void ReleaseAll() override {
    host = nullptr;
    registry->Clear();
    logger.Release();
  }
  Var<CVelmoraTV> NewTV() {
    VMainBrowser made(VelmoraCreate);
    EXPECT_TRUE(made);
    Var<CVelmoraTV> tv(static_cast<CVelmoraTV*>(made.get()));
    tv->SetCallback(host);
    return tv;
  }
  bool SkinJobDone() {
    for (const VVelmoraEvent& e : host->dispatcher->Events()) {
      auto onId = Var<IVelmoraMediaEvent_OnID, CVIDTemplate<GID_IVelmoraMediaEvent_OnID>>::Query(e.Object());
      if (onId && onId->GetID() == velmora::tv::kSkinLoadedCommand) return true;
    }
    return false;
  }

  std::string savedResources;
  Var<FakeLogger> logger;
  Var<FakeMainBrowserHost> host;
};

TEST_F(VelmoraTVThreadTest, StopWhileTheWorkerLoadsTheSkin) {
  for (int i = 0; i < 10; ++i) {
    Var<CVelmoraTV> tv = NewTV();
    ASSERT_EQ(tv->Start(nullptr, nullptr, nullptr, eVelmoraMobilePlayerTypeTV), 0);
    if (i % 2) std::this_thread::sleep_for(std::chrono::milliseconds(i));
    EXPECT_EQ(tv->Stop(), 0);
    tv->SetCallback(nullptr);
  }
  EXPECT_TRUE(logger->Logged("Player Stopped"));
}

TEST_F(VelmoraTVThreadTest, ResultsAreReadAfter769) {
  Var<CVelmoraTV> tv = NewTV();
  ASSERT_EQ(tv->Start(nullptr, nullptr, nullptr, eVelmoraMobilePlayerTypeTV), 0);
  WaitFor([&] { return SkinJobDone(); }, kHangBoundMs, 10);
  // Checked without leaving early: the application is stopped in every case, else its
  // worker outlives the test and the services' stop waits for it for ever.
  EXPECT_TRUE(SkinJobDone());
  if (SkinJobDone()) {
    EXPECT_TRUE(tv->GetSkin()) << u8(UView(tv->GetSkinError()));
    EXPECT_TRUE(tv->GetStyleBank());
    EXPECT_TRUE(logger->Logged("skin loaded ok, stylebank="));
  }
  EXPECT_EQ(tv->Stop(), 0);
  tv->SetCallback(nullptr);
}

}  // namespace
}  // namespace velmora::test
