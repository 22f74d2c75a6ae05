// The renderer manager's data path against control calls on other threads: samples are
// pushed on a held reference outside the manager's lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "tests/Engine/Media/Rendering/RenderingKit.h"
#include "tests/support/FakeRendererManagers.h"
#include "tests/support/PCMKit.h"
#include "tests/support/TestRegistry.h"

namespace velmora::test {
namespace {

class RendererManagerThreadTest : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    audio = RegisterFakeAudioRendererManager(*registry);
    manager = VVelmoraRendererManager(VelmoraCreate);
    ASSERT_TRUE(manager);
  }
  void ReleaseAll() override { manager.Release(); }
  std::shared_ptr<TestRegistry::Made<FakeAudioRendererManager>> audio;
  VVelmoraRendererManager manager;
};

// A renderer that blocks inside SendSample until the test lets it go.
class BlockingRenderer : public FakeAudioRendererManager {
 public:
  std::promise<void> entered, release;
  std::shared_future<void> released{release.get_future().share()};
  int SendSample(void* data, int size, int64_t time, uint32_t flags) override {
    entered.set_value();
    released.wait();
    return FakeAudioRendererManager::SendSample(data, size, time, flags);
  }
};

TEST_F(RendererManagerThreadTest, ControlCallsRunWhileASampleIsInsideTheRenderer) {
  Var<BlockingRenderer> blocking(VelmoraNew<BlockingRenderer>());
  ASSERT_EQ(manager->ForceRenderer(blocking), 0);
  ASSERT_EQ(manager->SetMediaType(PCMType(44100, 16, 2)), 0);
  std::future<void> entered = blocking->entered.get_future();
  uint8_t pcm[16] = {};
  std::thread producer([&] { EXPECT_EQ(manager->SendSample(pcm, 16, 0, 0), 0); });
  entered.wait();
  // The sample is inside the renderer: the manager's lock is free for control calls, and
  // the end of the stream drops the renderer without freeing it under the sample.
  EXPECT_EQ(manager->SetPlayState(ePlayStatePlaying), 0);
  EXPECT_EQ(manager->EndOfStream(), 0);
  EXPECT_FALSE(manager->GetCurrentRenderer());
  blocking->release.set_value();
  producer.join();
  EXPECT_EQ(blocking->Samples().size(), 1u);
}

TEST_F(RendererManagerThreadTest, SamplesAgainstEndOfStreamAndNewTypes) {
  VVelmoraMediaType type = PCMType(44100, 16, 2);
  ASSERT_EQ(manager->SetMediaType(type), 0);
  std::atomic<bool> stop{false};
  std::atomic<int> delivered{0};
  std::thread producer([&] {
    uint8_t pcm[64] = {};
    while (!stop)
      if (manager->SendSample(pcm, 64, 0, 0) == 0) ++delivered;
  });
  while (delivered == 0) std::this_thread::yield();  // the producer is running
  for (int i = 0; i < 200; ++i) {
    manager->EndOfStream();
    manager->SetMediaType(type);
    manager->SetPlayState(i % 2 ? ePlayStatePlaying : ePlayStatePaused);
    audio->Drop();  // the renderers made so far live on only through the manager
  }
  stop = true;
  producer.join();
}

}  // namespace
}  // namespace velmora::test
