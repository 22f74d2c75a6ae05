// The H.264 module's lock: it is let go only around the destination's SendSample, so a
// destination may call back into the module and another thread may reset it or give it
// a new type meanwhile; the sample that let go must then stop using what it held.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "Engine/Plugins/H264/ffmpegH264Decoder/H264Decoder2.h"
#include "tests/Engine/Plugins/H264/ffmpegH264Decoder/H264StreamKit.h"

using namespace velmora;

namespace {

// A recording destination that runs a hook in every SendSample, outside the recording.
class CallingDest : public test::FakeDest {
 public:
  std::function<void()> hook;
  int SendSample(void* data, int size, int64_t time, uint32_t flags) override {
    const int r = FakeDest::SendSample(data, size, time, flags);
    if (hook) hook();
    return r;
  }
};

class H264Decoder2ThreadTest : public test::ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    ASSERT_TRUE(test::PrepareCodecFixtures({"h264_main_bf.mp4"}));
    ASSERT_TRUE(h264test::LoadMp4("h264_main_bf.mp4", false, &stream));
    records = VVelmoraDSTypeConstructor(VelmoraCreate);
    type = h264test::MakeType(stream, records.get());
    ASSERT_TRUE(type);
    codec = VelmoraNew<CH264Decoder2>();
    dest = VelmoraNew<CallingDest>();
    codec->SetDestMedia(dest);
    ASSERT_EQ(codec->SetMediaType(type), 0);
  }
  void TearDown() override {
    if (dest) dest->hook = nullptr;
    codec.Release();
    dest.Release();
    type.Release();
    records.Release();
    ServicesTest::TearDown();
  }
  int SendAll() {
    int failures = 0;
    for (const auto& x : stream.samples) {
      auto bytes = x.bytes;
      const int r = codec->SendSample(bytes.data(), int(bytes.size()), x.time, x.flags);
      EXPECT_TRUE(r == 0 || r == kMediaFailed) << r;
      failures += r < 0;
    }
    return failures;
  }
  h264test::Stream stream;
  VVelmoraDSTypeConstructor records;
  VVelmoraMediaType type;
  Var<CH264Decoder2> codec;
  Var<CallingDest> dest;
};

// A destination that starts a new segment from inside SendSample: the picture loop of
// the sample being decoded ends there, and decoding restarts at the next key sample.
TEST_F(H264Decoder2ThreadTest, ADestinationMayResetTheModuleFromInsideSendSample) {
  int pictures = 0;
  dest->hook = [&] {
    if (++pictures == 3) {
      EXPECT_EQ(codec->NewSegment(), 0);
      EXPECT_TRUE(codec->GetDestMediaType());
      EXPECT_EQ(codec->SetMediaType(type), 0);  // a new decoder as well
    }
  };
  EXPECT_EQ(SendAll(), 0);
  codec->EndOfStream();
  // 3 pictures, the segment, then the pictures from the next key sample (12) on.
  const std::string order = dest->Order();
  ASSERT_GE(order.size(), 5u);
  EXPECT_EQ(order.substr(0, 4), "SSSN");
  EXPECT_EQ(order.back(), 'E');
  EXPECT_GT(order.size(), 10u);
}

// One thread decodes while another resets, retypes and reads the module.
TEST_F(H264Decoder2ThreadTest, ControlCallsFromAnotherThreadWhileDecoding) {
  std::atomic<bool> stop{false};
  std::thread control([&] {
    int i = 0;
    while (!stop) {
      switch (i++ % 4) {
        case 0: codec->NewSegment(); break;
        case 1: codec->SetMediaType(type); break;
        case 2: EXPECT_TRUE(codec->GetComments()); break;
        default: EXPECT_TRUE(codec->GetDestMediaType()); break;
      }
      std::this_thread::yield();
    }
  });
  for (int round = 0; round < 6; ++round) SendAll();
  stop = true;
  control.join();
  codec->EndOfStream();
  VVelmoraVideoType video = VVelmoraMediaTypeConstructor(VelmoraCreate)->QueryVideoType(codec->GetDestMediaType());
  ASSERT_TRUE(video);
  EXPECT_FALSE(dest->Samples().empty());
  for (const auto& s : dest->Samples()) EXPECT_EQ(s.size, video->GetVideoType()->bufferSize);
}

}  // namespace
