// The MPEG audio splitter across threads: a seek, a statistics query and a duration query
// made while the reader is inside SendSample. The push is not blocked by them, the seek
// is not undone when the push returns, and the pushed bytes stay valid to its end.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/Engine/Plugins/MP3Splitter/MP3SplitterTestSupport.h"

using namespace velmora;
using namespace velmora::test;

namespace {

// Holds each SendSample until released, reading every byte it was given after the wait.
class HoldingDest : public FakeDest {
 public:
  std::atomic<bool> inside{false};
  std::atomic<bool> release{false};
  std::atomic<uint32_t> sum{0};
  int SendSample(void* data, int size, int64_t time, uint32_t flags) override {
    inside = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    uint32_t s = 0;
    for (int i = 0; i < size; ++i) s += static_cast<uint8_t*>(data)[i];
    sum += s;
    return FakeDest::SendSample(data, size, time, flags);
  }
};

TEST(MP3SplitterThreads, SeekDuringAPushIsNotUndone) {
  ScopedServices services;
  {
    const std::string file = FileBytes(CodecFixturePath("mp3_cbr128.mp3"));
    ASSERT_FALSE(file.empty());
    VMP3Cache cache = CacheOverBytes(file);
    VMP3Splitter splitter(VelmoraNew<CMP3Splitter>());
    Var<HoldingDest, CVIDTemplate<GID_IVelmoraDestMedia>> dest(MakeKitObject<HoldingDest>());
    ASSERT_EQ(splitter->SetSourceStream(cache), 0);
    splitter->GetStreams()->TGetIndexed(0)->SetDestMedia(dest);
    dest->release = true;
    ASSERT_EQ(splitter->ProcessSample(nullptr), 0);
    dest->release = false;
    dest->inside = false;

    std::atomic<int> pushed{-7};
    std::thread reader([&] { pushed = splitter->ProcessSample(nullptr); });
    while (!dest->inside) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The reader is inside SendSample: the splitter answers on this thread.
    EXPECT_EQ(splitter->SetTimePosition(30000000, 0), 0);
    EXPECT_EQ(splitter->GetTimePosition(), 30000000);
    EXPECT_GT(splitter->GetTimeDuration(), 0);
    EXPECT_FALSE(splitter->GetComments() == nullptr);
    dest->release = true;
    reader.join();
    EXPECT_EQ(pushed, 0);

    ASSERT_EQ(splitter->ProcessSample(nullptr), 0);
    const std::vector<RecordedSample> samples = dest->Samples();
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_EQ(samples[2].time, 30000000);
    EXPECT_EQ(samples[2].flags, kSampleDiscontinuity | kSampleKeyFrame);
    EXPECT_EQ(dest->newSegments, 2);
    // The packet after the seek starts about 3 s into the file, not after the packet
    // pushed meanwhile.
    const size_t at = file.find(std::string(reinterpret_cast<const char*>(samples[2].bytes.data()), 64));
    ASSERT_NE(at, std::string::npos);
    EXPECT_NEAR(double(at), 3.0 * 16000, 420.0);
  }
}

}  // namespace
