// The thumbnail generator across threads: requests from two threads are served one after
// the other, and CancelAction from another thread ends requests early and cleanly.
#include <atomic>
#include <chrono>
#include <thread>

#include "tests/Engine/Velmora2Mobile/Locations/ThumbFixture.h"
#include "tests/support/SourceKit.h"

namespace velmora::test {
namespace {

// Each thread's result is its own clip's middle; ThreadSanitizer watches the generator's
// fields, the sink and the cache between them.
TEST_F(ThumbGeneratorTest, TwoThreadsAreServedInTurn) {
  const std::string a = CodecFixturePath("thumb_segments_silent.mp4"), b = CodecFixturePath("thumb_segments.mkv");
  ASSERT_FALSE(a.empty() || b.empty());
  VVelmoraFileThumbInfo results[2];
  auto run = [&](int k, const std::string& path) { results[k] = generator->GetFileInfo(U(path), U(path)); };
  std::thread one(run, 0, a), two(run, 1, b);
  // Meanwhile the size and the encoder are asked and changed from a third thread.
  for (int i = 0; i < 20; ++i) {
    generator->SetSize(SSize{256, 192});
    EXPECT_TRUE(generator->GetEncoder());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  one.join();
  two.join();
  EXPECT_EQ(generator->GetMostConcurrentRequests(), 1);
  for (int k = 0; k < 2; ++k) {
    ASSERT_TRUE(results[k]) << k;
    ASSERT_TRUE(results[k]->GetThumb()) << k;
    VVelmoraDIB pixels = results[k]->GetThumb()->Decode();
    ASSERT_TRUE(pixels);
    EXPECT_EQ(Dominant(pixels), "blue") << k;
  }
  EXPECT_EQ(Utf8(results[0]->GetFileID()->GetFileName().get()), a);
  EXPECT_EQ(Utf8(results[1]->GetFileID()->GetFileName().get()), b);
}

// CancelAction arriving at any moment of requests (opening, seeking, pumping, encoding)
// ends each one early with what it has, and leaves nothing behind for the next request.
TEST_F(ThumbGeneratorTest, CancelAtAnyMomentEndsCleanly) {
  const std::string path = CodecFixturePath("thumb_segments.mp4");
  ASSERT_FALSE(path.empty());
  std::atomic<bool> stop{false};
  std::atomic<int> cancels{0};
  std::thread canceller([&] {
    while (!stop) {
      generator->CancelAction();
      ++cancels;
      std::this_thread::sleep_for(std::chrono::microseconds(700));
    }
  });
  int withThumb = 0;
  for (int i = 0; i < 8; ++i) {
    const auto start = std::chrono::steady_clock::now();
    VVelmoraFileThumbInfo info = generator->GetFileInfo(U(path), U(path));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    if (info && info->GetThumb()) ++withThumb;
  }
  stop = true;
  canceller.join();
  EXPECT_GT(cancels, 0);
  // Without cancellation the next request is whole again.
  VVelmoraFileThumbInfo info = generator->GetFileInfo(U(path), U(path));
  ASSERT_TRUE(info);
  ASSERT_TRUE(info->GetThumb());
  EXPECT_EQ(Dominant(info->GetThumb()->Decode()), "blue");
  EXPECT_EQ(generator->GetRequestNotes().pumpSteps > 0, true);
}

}  // namespace
}  // namespace velmora::test
