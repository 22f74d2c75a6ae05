// A filter list that changes while samples flow: every sample reaches the renderer once
// and in order, none reaches a filter that is not connected, and no filter is
// disconnected while a sample is inside it; a filter may call back into the manager from
// another thread while it holds a sample (run under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "Engine/Media/Filters/VelmoraMediaFilterManager.h"
#include "tests/Engine/Media/Filters/FilterKit.h"

using namespace velmora;
using namespace velmora::test;
using namespace std::chrono_literals;

namespace {

class FilterManagerThreadTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    manager = VelmoraNew<CVelmoraMediaFilterManager>();
    renderer = VelmoraNew<FakeDest>();
    grabber = VelmoraNew<FakeGrabber>();
    grabber->makeDest = [this](IVelmoraMediaStream*) { return renderer; };
    grabber->negotiate = true;
    manager->SetMediaGrabber(grabber);
    VVelmoraMediaTypeConstructor types(VelmoraCreate);
    VVelmoraMediaOps ops(VelmoraCreate);
    SVelmoraYUVVideo d;
    ops->ConvertResolutionToYUVVideo(&d, SSize{64, 48}, SSize{0, 0}, 0, false);
    source = VelmoraNew<FakeStream>();
    source->current = types->VideoType(&d);
    for (int i = 0; i < 3; ++i) filters.push_back(VelmoraNew<VideoFilter>());
  }
  void TearDown() override {
    source->dest = nullptr;
    grabber->Clear();
    filters.clear();
    manager.Release();
    renderer.Release();
    grabber.Release();
    source.Release();
    ServicesTest::TearDown();
  }
  VSmartArray List(const std::vector<int>& which) {
    VSmartArray list(VelmoraCreate);
    for (int i : which) list->Add(filters[size_t(i)]->Root());
    return list;
  }
  Var<CVelmoraMediaFilterManager> manager;
  Var<FakeDest> renderer;
  Var<FakeGrabber> grabber;
  Var<FakeStream> source;
  std::vector<Var<VideoFilter>> filters;
};

TEST_F(FilterManagerThreadTest, AListChangeWhileSamplesFlowNeverMeetsADisconnectedFilter) {
  manager->SetFilterSamples(List({0, 1}));
  ASSERT_EQ(manager->RenderStream(source), 0);
  constexpr int kSamples = 3000;
  std::atomic<bool> done{false};
  std::thread controller([&] {
    const std::vector<std::vector<int>> lists = {{0, 1}, {2}, {0, 2, 1}, {}, {1}};
    for (int i = 0; !done; ++i) {
      manager->SetFilterSamples(List(lists[size_t(i) % lists.size()]));
      std::this_thread::sleep_for(100us);
    }
  });
  for (int32_t i = 0; i < kSamples; ++i) ASSERT_GE(manager->SendSample(&i, sizeof(i), i, 0), 0) << i;
  done = true;
  controller.join();
  for (auto& f : filters) {
    EXPECT_EQ(f->intoDisconnected, 0);
    EXPECT_EQ(f->cutWhileInside, 0);
  }
  const auto samples = renderer->Samples();
  ASSERT_EQ(samples.size(), size_t(kSamples));
  for (int32_t i = 0; i < kSamples; ++i) {
    int32_t seq;
    std::memcpy(&seq, samples[size_t(i)].bytes.data(), sizeof(seq));
    ASSERT_EQ(seq, i);
  }
}

TEST_F(FilterManagerThreadTest, AFilterHoldingASampleMayCallBackFromAnotherThread) {
  manager->SetFilterSamples(List({0}));
  ASSERT_EQ(manager->RenderStream(source), 0);
  std::atomic<int> inTime{0};
  filters[0]->duringSample = [&] {
    std::atomic<bool> back{false};
    std::thread other([&] {
      manager->GetFilterChain();
      manager->IsUpdateNeeded();
      manager->SetVolume(5);
      back = true;
    });
    const auto until = std::chrono::steady_clock::now() + 60s;  // a bound for a hang, not a pace
    while (!back && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
    inTime += back ? 1 : 0;
    other.join();
  };
  for (int32_t i = 0; i < 5; ++i) manager->SendSample(&i, sizeof(i), i, 0);
  filters[0]->duringSample = nullptr;
  EXPECT_EQ(inTime.load(), 5);
}

}  // namespace
