// The video filter bases let go of their lock around every push downstream: a downstream
// that calls back into the filter from SendSample, on its own thread or on another one
// that it waits for, does not deadlock; mute changes from another thread while frames
// flow are clean under ThreadSanitizer.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tests/Engine/Common/VideoFilterKit.h"

namespace velmora::test {
namespace {

constexpr int kW = 16, kH = 8, kFrame = kW * kH * 3 / 2;

// Calls `back` from its SendSample, first on the calling thread, then on a new thread
// it joins before answering.
class CallingBackDest : public FakeDest {
 public:
  std::function<void()> back;
  int SendSample(void* data, int size, int64_t time, uint32_t flags) override {
    if (back) {
      back();
      std::thread t(back);
      t.join();
    }
    return FakeDest::SendSample(data, size, time, flags);
  }
};

template <class Filter>
void RunCallBack(IVelmoraTransformFilter* filter, IVelmoraMediaDestUpdateInfo* update, Filter* concrete) {
  Var<CallingBackDest> dest = VelmoraNew<CallingBackDest>();
  dest->back = [&] {
    filter->SetMuteMode(filter->GetMuteMode());
    update->IsUpdateNeeded();
    filter->GetDestMediaType();
  };
  ASSERT_EQ(filter->SetDestMedia(dest), 0);
  ASSERT_GE(filter->SetMediaType(PlanarType(kW, kH)), 0);
  std::vector<uint8_t> f(kFrame, 9);
  for (bool mute : {false, true}) {
    filter->SetMuteMode(mute);
    EXPECT_EQ(filter->SendSample(f.data(), kFrame, 0, 0), 0);
  }
  EXPECT_EQ(dest->Samples().size(), 2u);
  EXPECT_EQ(concrete->processed, 1);
  dest->back = nullptr;
}

TEST(VideoFilterBasesThreads, DownstreamCallsBackWithoutDeadlock) {
  ScopedServices services;
  {
    Var<InvertAllocFilter> f = VelmoraNew<InvertAllocFilter>();
    RunCallBack(f.get(), static_cast<IVelmoraMediaDestUpdateInfo*>(f.get()), f.get());
  }
  {
    Var<IncrementInPlaceFilter> f = VelmoraNew<IncrementInPlaceFilter>();
    RunCallBack(f.get(), static_cast<IVelmoraMediaDestUpdateInfo*>(f.get()), f.get());
  }
}

TEST(VideoFilterBasesThreads, MuteTogglesWhileFramesFlow) {
  ScopedServices services;
  Var<IncrementInPlaceFilter> inplace = VelmoraNew<IncrementInPlaceFilter>();
  Var<InvertAllocFilter> alloc = VelmoraNew<InvertAllocFilter>();
  Var<FakeDest> dest = VelmoraNew<FakeDest>();
  // in-place -> allocating -> recording destination
  ASSERT_EQ(alloc->SetDestMedia(dest), 0);
  ASSERT_EQ(inplace->SetDestMedia(static_cast<IVelmoraVideoTransAllocFilter*>(alloc.get())), 0);
  ASSERT_GE(inplace->SetMediaType(PlanarType(kW, kH)), 0);
  std::atomic<bool> stop{false};
  std::thread toggler([&] {
    bool m = false;
    while (!stop) {
      m = !m;
      inplace->SetMuteMode(m);
      alloc->SetMuteMode(!m);
      inplace->IsUpdateNeeded();
      alloc->IsMediaUnitUsed();
    }
  });
  std::vector<uint8_t> f(kFrame, 1);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(inplace->SendSample(f.data(), kFrame, i, kSampleReadOnly), 0);
  stop = true;
  toggler.join();
  EXPECT_EQ(dest->Samples().size(), 300u);
}

}  // namespace
}  // namespace velmora::test
