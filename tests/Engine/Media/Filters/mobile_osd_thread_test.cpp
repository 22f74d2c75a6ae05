// The skinned OSD host under two threads: pictures arrive on a media thread while the
// user-interface thread shows, hides and moves panels, lays the OSD out again and changes
// the distortion (which holds pictures back until the next layout).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Engine/Media/Filters/MobileOSDFilter.h"
#include "Engine/Velmora2Mobile/Skin/VelmoraMobilePropertyManager.h"
#include "tests/Engine/Media/Filters/OSDHostKit.h"
#include "tests/support/MediaKit.h"
#include "tests/support/TestRegistry.h"

namespace velmora::test {
namespace {

// Streams 400 frames through the host's transform-filter face on one thread while the test thread
// works its OSD faces, so both paths into the same object overlap. The style supplies two panels,
// the destination records what comes out, and the fixture keeps all three so that ReleaseAll can
// drop them after the media thread has been joined. Beyond the connection, only the arrival of
// some picture is checked, because timing decides the rest.
class MobileOSDThreads : public RegistryTest {
 protected:
  void ReleaseAll() override {
    // The host is cleaned up before the style lets go of its panels. The null checks cover a test
    // that stopped before making them.
    if (host) host->Cleanup();
    host = nullptr;
    if (style) style->ReleasePanels();
    style = nullptr;
    dest = nullptr;
  }
  Var<CMobileOSDFilter> host;
  Var<FakeStyle> style;
  Var<FakeDest> dest;
};

TEST_F(MobileOSDThreads, PicturesFlowWhilePanelsChange) {
  registry->SetRow(GID_IVelmoraMobileAccelerator, {});
  TCallLog log = std::make_shared<std::vector<std::string>>();
  style = VelmoraNew<FakeStyle>(log);
  Var<FakePanel> a = VelmoraNew<FakePanel>(u"a", log), b = VelmoraNew<FakePanel>(u"b", log);
  style->panels = {a, b};
  host = VelmoraNew<CMobileOSDFilter>();
  Var<CVelmoraMobilePropertyManager> bank = VelmoraNew<CVelmoraMobilePropertyManager>();
  auto* mobile = static_cast<IVelmoraMobileOSDFilter*>(host.get());
  auto* complex = static_cast<IVelmoraComplexOSDFilter*>(host.get());
  auto* stage = static_cast<IVelmoraTransformVideoFilter*>(host.get());
  mobile->SetOSDStyle(style);
  mobile->SetPropertyBank(bank);
  dest = VelmoraNew<FakeDest>();
  const SVelmoraYUVVideo layout = PlanarLayout(64, 48);
  stage->SetDestMedia(dest);
  ASSERT_GE(stage->SetMediaType(PlanarMediaType(layout)), 0);
  complex->UpdateRects();
  stage->NewSegment();

  std::atomic<bool> done{false};
  std::thread media([&] {
    // The buffer belongs to this thread alone. Its fill value wraps at 256, so frame 256 is filled
    // with 0 again.
    std::vector<uint8_t> frame(size_t(layout.bufferSize));
    for (int i = 0; i < 400; ++i) {
      std::fill(frame.begin(), frame.end(), uint8_t(i));
      stage->SendSample(frame.data(), int(frame.size()), i, 0);
    }
    done = true;
  });
  // Runs at least 50 rounds even if the media thread finishes first, so every branch on i below is
  // taken.
  for (int i = 0; !done || i < 50; ++i) {
    mobile->ShowPanel(i % 2 ? u"a" : u"b");
    a->position = SPoint{i % 40, i % 30};
    a->UpdatePanelPosition();
    if (i % 7 == 0) complex->NotifyDistortion(fixpoint<16>(i % 14 ? 0x10000 : 0x18000));
    complex->UpdateRects();
    mobile->HidePanel(i % 3 ? u"a" : u"b", i % 2 == 0);
    complex->IsOSD();
    static_cast<IVelmoraMediaUnitUsedInfo*>(host.get())->IsMediaUnitUsed();
  }
  media.join();
  complex->UpdateRects();
  EXPECT_GT(dest->Samples().size(), 0u);
  stage->EndOfStream();
}

}  // namespace
}  // namespace velmora::test
