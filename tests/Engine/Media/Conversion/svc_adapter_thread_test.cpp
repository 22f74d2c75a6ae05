// The video converter adapter sends the whole frame it keeps for update samples to the
// consumer without its lock: an end of stream or a new segment (and the next frame) on
// another thread meanwhile must neither free nor rewrite it while the consumer reads it.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/Media/Conversion/SVCAdapter.h"
#include "tests/support/MediaKit.h"

namespace velmora::test {
namespace {

constexpr uint32_t kUpdate = 0x400 | 0x800;
constexpr int kBytes = 4096;

// A converter with update support that fills its output with the first byte of its
// source.
class FillingConverter
    : public CImplements2<IVelmoraSimpleVideoConverter, CVIDTemplate<GID_IVelmoraSimpleVideoConverter>,
                          IVelmoraSimpleVideoConverterUpdate, CVIDTemplate<GID_IVelmoraSimpleVideoConverterUpdate>,
                          CVelmoraObject> {
 public:
  int SetMediaType(IVelmoraMediaType* type) override { return type ? 0 : -1; }
  VVelmoraMediaType GetDestMediaType() override { return VVelmoraMediaType(); }
  int SetDestMediaType(IVelmoraMediaType*) override { return 0; }
  VSmartTArray<VVelmoraMediaType> GetDestSupportedMediaTypes() override { return VSmartTArray<VVelmoraMediaType>(); }
  int ConvertFrame(const void* source, void* destination) override {
    std::memset(destination, *static_cast<const uint8_t*>(source), kBytes);
    return 0;
  }
  int GetDestBufferSize() override { return kBytes; }
  int ConvertFrameUpdate(const void* source, void* destination, void*) override {
    return ConvertFrame(source, destination);
  }
  int IsUpdateSupported() override { return 0; }
};

// A consumer that holds the first sample until the test lets it go (at most a minute: a
// bound for a hang), then reads it.
class HoldingDest : public FakeDest {
 public:
  int SendSample(void* data, int size, int64_t time, uint32_t flags) override {
    if (time == 1) {
      std::unique_lock<std::mutex> l(m_gate);
      m_arrived = true;
      m_changed.notify_all();
      m_changed.wait_for(l, std::chrono::minutes(1), [&] { return m_released; });
    }
    return FakeDest::SendSample(data, size, time, flags);
  }
  void WaitForTheFirst() {
    std::unique_lock<std::mutex> l(m_gate);
    m_changed.wait_for(l, std::chrono::minutes(1), [&] { return m_arrived; });
  }
  void LetGo() {
    std::lock_guard<std::mutex> l(m_gate);
    m_released = true;
    m_changed.notify_all();
  }

 private:
  std::mutex m_gate;
  std::condition_variable m_changed;
  bool m_arrived = false, m_released = false;
};

TEST(VideoAdapterThreads, TheKeptFrameOutlivesWhatHappensWhileItIsSent) {
  ScopedServices services;
  const struct {
    const char* what;
    bool endOfStream;  // else a new segment and the next update frame
  } rows[] = {{"end of stream", true}, {"new segment and the next frame", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Var<CSVC_Adapter> adapter(VelmoraNew<CSVC_Adapter>());
    Var<FillingConverter> converter(VelmoraNew<FillingConverter>());
    Var<HoldingDest> dest(VelmoraNew<HoldingDest>());
    ASSERT_GE(adapter->SetConverter(converter), 0);
    ASSERT_EQ(adapter->SetDestMedia(dest), 0);
    std::vector<uint8_t> first(kBytes, 0xA1), next(kBytes, 0xB2);
    // The first update sample is converted into the kept frame, which is what is sent.
    std::thread producer([&] { adapter->SendSample(first.data(), kBytes, 1, kUpdate); });
    dest->WaitForTheFirst();
    if (row.endOfStream) {
      adapter->EndOfStream();
    } else {
      adapter->NewSegment();
      adapter->SendSample(next.data(), kBytes, 2, kUpdate);
    }
    dest->LetGo();
    producer.join();
    const std::vector<RecordedSample> samples = dest->Samples();
    ASSERT_FALSE(samples.empty());
    const RecordedSample& held = row.endOfStream ? samples[0] : samples[1];
    EXPECT_EQ(held.time, 1);
    EXPECT_EQ(held.bytes, first) << "the consumer read the frame it was sent";
  }
}

}  // namespace
}  // namespace velmora::test
