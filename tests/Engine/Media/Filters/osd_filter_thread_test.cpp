// The software OSD filter while skin code changes images and controls on its own thread
// and the media thread sends frames: every frame arrives, and ThreadSanitizer sees the
// filter, control, image and cache locks taken in one order.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Engine/Media/Filters/VelmoraOSDFilter.h"
#include "tests/Engine/Media/Filters/OSDKit.h"
#include "tests/support/MediaKit.h"

namespace velmora::test {
namespace {

TEST(OSDFilterThreads, SkinChangesWhileFramesFlow) {
  ScopedServices services;
  VVelmoraOSDFilter filter(VelmoraCreate);
  ASSERT_TRUE(filter);
  auto* stage =
      VelmoraFromObject<IVelmoraTransformFilter>(filter.Object()->QueryInterfaceID(GID_IVelmoraTransformFilter));
  Var<FakeDest> dest = VelmoraNew<FakeDest>();
  const SVelmoraYUVVideo v = PlanarLayout(160, 96, SSize{16, 9});
  ASSERT_EQ(stage->SetDestMedia(dest), 0);
  ASSERT_GE(stage->SetMediaType(PlanarMediaType(v)), 0);

  std::atomic<bool> stop{false};
  std::thread skin([&] {
    VVelmoraDIB b = MakeBitmap(40, 24, [](int x, int y) { return SRGBColor{uint8_t(x), uint8_t(y), 90, 200}; });
    int step = 0;
    while (!stop) {
      VVelmoraOSDImage i = filter->CreateImage(b, nullptr, true);
      VVelmoraOSDControl c = filter->CreateControl(i, SPoint{step % 100, step % 50});
      filter->AddControl(c);
      i->SetAlpha(step % 256);
      c->SetPosition(SPoint{(step * 7) % 120, (step * 3) % 70});
      SRect r{0, 0, 10, 10};
      i->UpdateImage(b, filter->CorrectInvalidRect(b, &r));
      if (step % 3 == 0) filter->RemoveControl(c);
      if (step % 10 == 9) filter->RemoveAllControls();
      filter->IsOSD();
      ++step;
    }
  });
  std::vector<uint8_t> frame(size_t(v.bufferSize), 128);
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(stage->SendSample(frame.data(), int(frame.size()), i, i % 2 ? kSampleReadOnly : 0), 0);
    Var<IVelmoraMediaDestUpdateInfo, CVIDTemplate<GID_IVelmoraMediaDestUpdateInfo>>::Query(filter.Object())
        ->IsUpdateNeeded();
  }
  stop = true;
  skin.join();
  EXPECT_EQ(dest->Samples().size(), 200u);
  filter->RemoveAllControls();
}

}  // namespace
}  // namespace velmora::test
