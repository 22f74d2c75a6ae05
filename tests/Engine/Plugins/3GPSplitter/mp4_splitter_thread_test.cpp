// The MP4/3GP splitter under threads: seeks, position and duration queries from another
// thread while the reader is inside ProcessSample, on the splitter by itself and through
// the push-splitter manager while it plays (run under ThreadSanitizer as well).
#include <atomic>
#include <set>

#include "tests/Engine/Plugins/3GPSplitter/Mp4SplitterFixture.h"

namespace velmora::test {
namespace {

TEST_F(Mp4SplitterTest, SeeksFromAnotherThreadWhileReading) {
  ASSERT_TRUE(PrepareCodecFixtures({"mp4_avc_aac.mp4"}));
  // The file's samples, read on one thread.
  ASSERT_EQ(Open(Fixture("mp4_avc_aac.mp4")), 0);
  PlayToEnd();
  std::set<std::pair<int, uint32_t>> known;  // (stream, hash)
  for (size_t k = 0; k < dests.size(); ++k)
    for (const RecordedSample& s : dests[k]->Samples()) known.insert({int(k), s.hash});

  ASSERT_EQ(Open(Fixture("mp4_avc_aac.mp4")), 0);
  std::atomic<bool> done{false};
  std::thread reader([&] {
    for (int i = 0; i < 3000 && !done; ++i) splitter->ProcessSample(nullptr);
  });
  const int64_t duration = splitter->GetTimeDuration();
  ASSERT_GT(duration, 0);
  int seeks = 0;
  for (int i = 0; i < 200; ++i) {
    if (splitter->SetTimePosition(duration * (i % 7) / 7, i % 2) == 0) ++seeks;
    EXPECT_GE(splitter->GetTimePosition(), -1);
    std::this_thread::yield();
  }
  done = true;
  reader.join();
  EXPECT_GT(seeks, 0);
  // Every sample that went out is one of the file's, whole; each seek lands on a key
  // sample.
  for (size_t k = 0; k < dests.size(); ++k)
    for (const RecordedSample& s : dests[k]->Samples()) {
      EXPECT_TRUE(known.count({int(k), s.hash}));
      if (s.flags & kSampleDiscontinuity) {
        EXPECT_TRUE(s.flags & kSampleKeyFrame);
      }
    }
}

TEST_F(Mp4SplitterTest, SeeksThroughThePushManagerWhilePlaying) {
  ASSERT_TRUE(PrepareCodecFixtures({"mp4_avc_aac.mp4"}));
  Var<CMediaSimpleSplitterManager> manager(VelmoraNew<CMediaSimpleSplitterManager>());
  Var<FakeGrabber> grabber(VelmoraNew<FakeGrabber>());
  manager->SetMediaGrabber(grabber.get());
  ASSERT_EQ(manager->SetSourceStream(Source(Fixture("mp4_avc_aac.mp4")).get()), 0);
  ASSERT_EQ(manager->SetPlayState(ePlayStatePlaying), 0);
  for (int i = 0; i < 50; ++i) {
    manager->SetTimePosition(int64_t(i % 5) * 4000000, 0);
    manager->GetTimePosition();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  manager->SetPlayState(ePlayStateStopped);
  grabber->Clear();
  manager.Release();
}

}  // namespace
}  // namespace velmora::test
