// The decoder manager under threads: samples pushed on one thread while type changes swap
// the codec on another. The sample path calls the codec on a reference taken under the
// manager's lock, so a codec dropped by a swap lives until its call returns.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/Engine/Media/Decoding/DecoderManagerFixture.h"

namespace velmora::test {
namespace {

class DecoderManagerThreads : public DecoderManagerTest {};

TEST_F(DecoderManagerThreads, SamplesWhileTypeChangesSwapTheCodec) {
  auto a = RegisterFakeCodec(*registry, Codec("Mpeg4A", {VelmoraFourCC("XVID")}));
  auto b = RegisterFakeCodec(*registry, Codec("Mpeg4B", {VelmoraFourCC("XVID")}));
  Chain({Compressed("XVID")});
  ASSERT_EQ(manager->RenderStream(stream.get()), 0);
  VVelmoraMediaType wide = Compressed("XVID", 80), narrow = Compressed("XVID", 64);

  std::atomic<bool> stop{false};
  std::atomic<int> delivered{0};
  std::thread sender([&] {
    std::vector<uint8_t> bytes(64, 0x17);
    for (int64_t t = 0; !stop; t += 400000)
      if (manager->SendSample(bytes.data(), int(bytes.size()), t, 0) >= 0) ++delivered;
  });
  for (int i = 0; i < 200; ++i) ASSERT_GE(manager->SetMediaType(i % 2 ? wide : narrow), 0);
  while (delivered < 50) std::this_thread::yield();
  stop = true;
  sender.join();

  EXPECT_TRUE(manager->GetCurrentDecoder());
  EXPECT_GE(a->Count() + b->Count(), 200u) << "every change made a fresh codec";
  EXPECT_GE(next->LastDest()->Samples().size(), 50u);
}

}  // namespace
}  // namespace velmora::test
