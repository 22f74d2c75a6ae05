// The codec bases push samples downstream without holding their lock, at any depth the
// pushing thread entered it: a destination that calls back into the codec from another
// thread gets through; a control thread working on a decoder while its producer pushes
// leaves it consistent (run under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "Engine/Common/VelmoraAudioDecoder.h"
#include "tests/support/MediaKit.h"

using namespace velmora;
using velmora::test::FakeDest;

namespace {

class PassCodec : public CVelmoraCodec {
 public:
  const char* GetModuleName() override { return "PassCodec"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMediaCodec; }
  // SendSample by a thread that already holds the codec's lock twice.
  int SendSampleNested(void* data, int size) {
    CAutoLock outer(m_mutex);
    CAutoLock inner(m_mutex);
    return SendSample(data, size, 0, 0);
  }

 protected:
  int CodecSendSample(void* data, int size, int64_t time, uint32_t flags) override {
    return CodecSendSampleCB(data, size, time, flags);
  }
  VVelmoraMediaType CodecGetDestMediaType() override { return m_inputType; }
  int CodecSetDestMediaType(IVelmoraMediaType*) override { return 0; }
};

// A destination that, while it takes a sample, has another thread call into the codec
// and waits (a minute at most: a bound for a hang, not a pace) for that call to come back.
class CallingBackDest : public FakeDest {
 public:
  IVelmoraMediaCodec* codec = nullptr;
  std::atomic<int> callsBack{0}, callsBlocked{0};
  int SendSample(void* data, int size, int64_t time, uint32_t flags) override {
    std::atomic<bool> done{false};
    std::thread other([&] {
      Var<IVelmoraComments, CVIDTemplate<GID_IVelmoraComments>> comments;
      comments.QueryFrom(VelmoraToObject(codec));
      comments->GetComments();
      done = true;
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    (done ? callsBack : callsBlocked)++;
    const int r = FakeDest::SendSample(data, size, time, flags);
    other.join();  // gets through once the codec is free again, whatever happened
    return r;
  }
};

class CodecThreadTest : public test::ServicesTest {};

TEST_F(CodecThreadTest, ADestinationThatCallsBackFromAnotherThreadIsNotBlocked) {
  Var<PassCodec> codec(VelmoraNew<PassCodec>());
  Var<CallingBackDest> dest(VelmoraNew<CallingBackDest>());
  dest->codec = codec;
  VVelmoraDSTypeConstructor records(VelmoraCreate);
  ASSERT_EQ(codec->SetMediaType(records->CreateVirtualVideoType()), 0);
  codec->SetDestMedia(dest);
  uint8_t bytes[4] = {1, 2, 3, 4};
  EXPECT_EQ(codec->SendSample(bytes, 4, 0, 0), 0);
  EXPECT_EQ(codec->SendSampleNested(bytes, 4), 0);
  EXPECT_EQ(dest->callsBack.load(), 2);
  EXPECT_EQ(dest->callsBlocked.load(), 0);
  EXPECT_EQ(dest->Samples().size(), 2u);
}

// Decodes each input byte into two values of a running counter.
class CountingDecoder : public CVelmoraAudioDecoder {
 public:
  const char* GetModuleName() override { return "CountingDecoder"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMediaCodec; }

 protected:
  int AudioDecoderInit(const SVelmoraPCMAudio*, unsigned int) override { return 0; }
  int AudioDecoderClose() override { return 0; }
  int AudioDecoderDecodeFrame(unsigned char*, int* in, short* out, int* outLength, int) override {
    const int n = std::min(*in, *outLength / 2);
    for (int i = 0; i < 2 * n; ++i) out[i] = short(i);
    *in = n;
    *outLength = 2 * n;
    return 0;
  }
};

TEST_F(CodecThreadTest, ControlCallsWhileTheProducerPushesLeaveTheDecoderWhole) {
  Var<CountingDecoder> decoder(VelmoraNew<CountingDecoder>());
  Var<FakeDest> dest(VelmoraNew<FakeDest>());
  VVelmoraDSTypeConstructor records(VelmoraCreate);
  SWaveFormatEx w;
  w.wFormatTag = kWaveFormatTagMP3;
  w.nChannels = 2;
  w.nSamplesPerSec = 8000;
  w.nBlockAlign = 4;
  w.wBitsPerSample = 16;
  ASSERT_EQ(decoder->SetMediaType(records->CreateDShowAudioType(0, &w, nullptr)), 0);
  decoder->SetDestMedia(dest);
  std::atomic<bool> stop{false};
  std::thread control([&] {
    while (!stop) {
      decoder->NewSegment();
      decoder->GetComments();
      decoder->GetDestMediaType();
      std::this_thread::yield();
    }
  });
  std::vector<uint8_t> input(3000, 1);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(decoder->SendSample(input.data(), int(input.size()), i * 100000, 0), 0);
  decoder->SendSample(nullptr, 0, 0, kSampleFlush);
  stop = true;
  control.join();
  // Every block is whole: 1024 frames of 4 bytes, the last one possibly shorter.
  const auto samples = dest->Samples();
  ASSERT_FALSE(samples.empty());
  for (const auto& s : samples) EXPECT_LE(s.size, 4096);
  EXPECT_EQ(samples.back().flags, kSampleFlush);
}

}  // namespace
