// Samples pushed into the audio renderer manager while the controller changes the type:
// the head (chain or output) is held for each call, never freed under it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Engine/API/IVelmoraRenderers.h"
#include "tests/support/FakeAudioOutput.h"
#include "tests/support/PCMKit.h"
#include "tests/support/TestRegistry.h"

namespace velmora::test {
namespace {

class AudioRendererManagerThreadTest : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    outputs = RegisterFakeAudioOutput(*registry);
    manager = VVelmoraAudioRenderer(VelmoraCreate);
    ASSERT_TRUE(manager);
  }
  void ReleaseAll() override { manager.Release(); }
  std::shared_ptr<TestRegistry::Made<FakeAudioOutput>> outputs;
  VVelmoraAudioRenderer manager;
};

TEST_F(AudioRendererManagerThreadTest, SamplesAgainstTypeChanges) {
  // 8-bit needs a chain in front of the output, 16-bit none: each change rebuilds or drops
  // the chain, and a refused type ends the output and searches again.
  VVelmoraMediaType types[] = {WaveType(WaveFormat(1, 2, 44100, 8)), PCMType(44100, 16, 2),
                               WaveType(WaveFormat(1, 1, 22050, 8)), PCMType(48000, 16, 1)};
  ASSERT_EQ(manager->SetMediaType(types[0]), 0);
  std::atomic<bool> stop{false};
  std::atomic<int> accepted{0};
  std::thread producer([&] {
    std::vector<uint8_t> pcm(256, 0x80);
    for (int n = 0; !stop && n < 50000; ++n)  // the fake output keeps every byte
      if (manager->SendSample(pcm.data(), int(pcm.size()), 0, 0) >= 0) ++accepted;
  });
  while (accepted == 0) std::this_thread::yield();  // the producer is running
  for (int i = 0; i < 300; ++i) {
    EXPECT_EQ(manager->SetMediaType(types[i % 4]), 0);
    if (i % 50 == 49) outputs->Drop();  // only the manager keeps its output now
  }
  stop = true;
  producer.join();
}

}  // namespace
}  // namespace velmora::test
