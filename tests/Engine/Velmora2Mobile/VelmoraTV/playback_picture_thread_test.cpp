// The playback page's picture settings changed on the main thread while frames pass the
// colour adjustment and sharpness filters on another (the controller's side): run under
// ThreadSanitizer in the threads pass.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/Engine/Media/Filters/OSDKit.h"
#include "tests/Engine/Velmora2Mobile/VelmoraTV/PlaybackPageKit.h"
#include "tests/support/MediaKit.h"

namespace velmora::test {
namespace {

// Moves the page's brightness and sharpness sliders on the test thread while a worker pushes
// frames through the two filters behind them. SetUp creates both filters and puts them in the
// registry before playback starts, so the page and the worker share the same objects. The worker
// is joined before the settings and the received samples are read.
class PlaybackPictureThreadTest : public PlaybackPageTest {
 protected:
  void SetUp() override {
    PlaybackPageTest::SetUp();
    bcs = VVelmoraMediaBCSFilter(VelmoraCreate);
    sharp = decltype(sharp)(VelmoraCreate);
    ASSERT_TRUE(bcs && sharp);
    registry->SetRow(GID_IVelmoraMediaBCSFilter, {Fixed(VelmoraToObject(bcs.get()))});
    registry->SetRow(GID_IVelmoraMediaSharpnessFilter, {Fixed(VelmoraToObject(sharp.get()))});
    Play("ch1");
  }
  void ReleaseAll() override {
    PlaybackPageTest::ReleaseAll();
    bcs.Release();
    sharp.Release();
  }
  VVelmoraMediaBCSFilter bcs;
  Var<IVelmoraMediaSharpnessFilter, CVIDTemplate<GID_IVelmoraMediaSharpnessFilter>> sharp;
};

TEST_F(PlaybackPictureThreadTest, SlidersWhileFramesFlow) {
  struct Chain {
    VVelmoraTransformFilter filter;
    Var<FakeDest> dest;
  };
  std::vector<Chain> chains;
  for (IVelmoraObject* o : {VelmoraToObject(bcs.get()), VelmoraToObject(sharp.get())}) {
    Chain c{VVelmoraTransformFilter::Query(o), VelmoraNew<FakeDest>()};
    ASSERT_TRUE(c.filter);
    c.filter->SetDestMedia(c.dest);
    ASSERT_GE(c.filter->SetMediaType(PlanarMediaType(PlanarLayout(64, 48))), 0);
    chains.push_back(c);
  }
  const SVelmoraYUVVideo layout = PlanarLayout(64, 48);
  std::atomic<bool> stop{false};
  std::atomic<int> frames{0};
  std::thread worker([&] {
    std::vector<uint8_t> frame(size_t(layout.bufferSize), 128);
    // The flag is read once per round, so a started round always feeds both filters, and ten
    // counted rounds mean ten samples sent to each.
    while (!stop.load()) {
      for (Chain& c : chains) c.filter->SendSample(frame.data(), int(frame.size()), 0, 0);
      ++frames;
    }
  });
  for (int i = 0; i < 300; ++i) {
    // Both sliders sweep 0 to 100 in opposite directions and wrap. The last pass has i = 299: 299
    // % 101 = 97 for brightness and 100 - 97 = 3 for sharpness, which the checks after the join
    // rely on.
    page->SetProperty(nullptr, UStr(u"brc_brightness.position"), Int(i % 101));
    page->SetProperty(nullptr, UStr(u"brc_sharpness.position"), Int(100 - i % 101));
  }
  while (frames.load() < 10) std::this_thread::yield();
  stop = true;
  worker.join();
  // The last settings stuck: 97 -> (61, 73, 50, 50); sharpness 3.
  EXPECT_EQ(bcs->GetBrightness(), 61);
  EXPECT_EQ(bcs->GetContrast(), 73);
  EXPECT_EQ(sharp->GetSharp(), 3);
  for (Chain& c : chains) EXPECT_FALSE(c.dest->Samples().empty());
}

}  // namespace
}  // namespace velmora::test
