// The converter manager takes samples on the decoder's thread while another thread
// changes the type: every sample reaches the next stage through the converter that was
// current when it arrived, and none is lost or sent into a released converter.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/Engine/Media/Conversion/ConversionStageFixture.h"

namespace velmora::test {
namespace {

TEST_F(ConversionTest, SamplesFlowWhileTheTypeSwitchesBetweenPassAndConversion) {
  Connected c = Connect(Video("YV12", 12));
  ASSERT_EQ(c.result, 0);
  IVelmoraDestMedia* in = c.stream->dest;
  VVelmoraMediaType planar = Video("YV12", 12), packed = Video("YUY2", 16);
  std::atomic<bool> done{false};
  std::atomic<int> failures{0};
  int sent = 0;
  std::thread feeder([&] {
    std::vector<uint8_t> b(64, 1);
    while (!done) {
      if (in->SendSample(b.data(), int(b.size()), 0, 0) != kMediaOK) ++failures;
      ++sent;
    }
  });
  for (int i = 0; i < 200; ++i) ASSERT_EQ(c.manager->SetMediaType(i % 2 ? planar : packed), kMediaOK);
  done = true;
  feeder.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(int(c.Dest()->Samples().size()), sent);
}

}  // namespace
}  // namespace velmora::test
