// The X splitter while its reader runs: new segments, statistics, counters, positions and
// seeks arrive from other threads during ProcessSample (and inside SendSample, which runs
// without the splitter's state lock). Run under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/Engine/Plugins/VelmoraXSplitter/XSplitterKit.h"

namespace velmora::test {
namespace {

TEST_F(XSplitterTest, OtherThreadsWhileTheReaderRuns) {
  const XGenerated& g =
      XGenFromPlan(RandomXPlan(77, kXFlagCompressed | kXFlagType2, {"compact", "packetex"}, 1500, 500, true));
  ASSERT_EQ(Attach(g.bytes, -1, true), 0);
  std::atomic<bool> done{false};
  std::atomic<int> calls{0};
  std::thread reader([&] {
    for (int i = 0; i < 200000; ++i) {
      const int r = splitter->ProcessSample(nullptr);
      if (r == kSourceSegmentEnd || (r < 0 && r != kSourceNotYet)) break;
    }
    done = true;
  });
  std::thread segments([&] {
    for (int i = 0; !done; ++i) {
      splitter->NewSegment(i % 7 == 3);
      ++calls;
      std::this_thread::yield();
    }
  });
  std::thread readers([&] {
    SMediaStreamingQuality q;
    SMediaStreamingQualityCounter c;
    while (!done) {
      VUString text = splitter->GetComments();
      EXPECT_TRUE(text);
      splitter->GetStreamingQuality(&q);
      splitter->GetStreamingQualityInfo(&c);
      splitter->GetTimePosition();
      splitter->GetStreamingBitrate();
      ++calls;
    }
  });
  std::thread seeker([&] {
    for (int i = 0; !done && i < 40; ++i) {
      splitter->SetTimePosition(int64_t(i % 20) * kMediaTimeUnitsPerSecond / 4, i % 2);
      ++calls;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  reader.join();
  segments.join();
  readers.join();
  seeker.join();
  EXPECT_GT(calls.load(), 0);
  size_t samples = 0;
  for (auto& d : dests) samples += d->Samples().size();
  EXPECT_GT(samples, 0u);
}

}  // namespace
}  // namespace velmora::test
