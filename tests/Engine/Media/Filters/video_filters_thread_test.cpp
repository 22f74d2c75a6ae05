// The colour adjustment and sharpness filters while the player's thread changes their
// settings and frames flow through both on the delivery thread: every frame arrives, and
// ThreadSanitizer finds the settings guarded by the filters' locks.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Engine/API/IVelmoraVideoFilters.h"
#include "tests/Engine/Media/Filters/OSDKit.h"
#include "tests/support/MediaKit.h"

namespace velmora::test {
namespace {

TEST(VideoFilterThreads, SettingsChangeWhileFramesFlow) {
  ScopedServices services;
  VVelmoraMediaBCSFilter bcs(VelmoraCreate);
  VVelmoraMediaSharpnessFilter sharp(VelmoraCreate);
  Var<IVelmoraQualityResource, CVIDTemplate<GID_IVelmoraQualityResource>> deblock;
  deblock.QueryFrom(VVelmoraTransformVideoFilter(VelmoraCreate, 0).Object());
  ASSERT_TRUE(bcs && sharp && deblock);
  auto colour = VVelmoraTransformFilter::Query(bcs.Object());
  auto sharpness = VVelmoraTransformFilter::Query(sharp.Object());
  auto blocks = VVelmoraTransformFilter::Query(deblock.Object());
  Var<FakeDest> dest = VelmoraNew<FakeDest>();
  // colour -> sharpness -> deblocking -> destination
  ASSERT_EQ(blocks->SetDestMedia(dest), 0);
  ASSERT_EQ(sharpness->SetDestMedia(VVelmoraDestMedia::Query(blocks.Object())), 0);
  ASSERT_EQ(colour->SetDestMedia(VVelmoraDestMedia::Query(sharpness.Object())), 0);
  const SVelmoraYUVVideo v = PlanarLayout(96, 64);
  ASSERT_GE(colour->SetMediaType(PlanarMediaType(v)), 0);

  std::atomic<bool> stop{false};
  std::thread player([&] {
    int step = 0;
    while (!stop) {
      bcs->SetSettings(step % 101, 100 - step % 101, (step * 7) % 101, (step * 3) % 101);
      sharp->SetSharp((step * 11) % 101);
      deblock->SetQualityStatus(step % 2 == 0);
      sharp->GetSharp();
      bcs->GetHue();
      ++step;
    }
  });
  std::vector<uint8_t> frame(size_t(v.bufferSize), 100);
  for (int i = 0; i < 200; ++i) ASSERT_EQ(colour->SendSample(frame.data(), int(frame.size()), i, 0), 0);
  stop = true;
  player.join();
  EXPECT_EQ(dest->Samples().size(), 200u);
}

}  // namespace
}  // namespace velmora::test
