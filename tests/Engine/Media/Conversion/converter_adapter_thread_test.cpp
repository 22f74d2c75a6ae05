// The adapter while samples flow on one thread and types, segments and destinations
// change on another: every output is whole frames, and (under ThreadSanitizer) the
// carry, the sizes and the statistics are never touched by two threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "Engine/API/IVelmoraAudioConverters.h"
#include "tests/support/MediaKit.h"
#include "tests/support/PCMKit.h"

namespace velmora::test {
namespace {

TEST(AdapterThreads, TypeChangesWhileSamplesFlow) {
  // The inner scope releases the adapter, the converter and the destinations before services goes
  // away.
  ScopedServices services;
  {
    VVelmoraSimpleAudioConverterAdapter adapter(VelmoraCreate);
    Var<IVelmoraAudioPCMTo16Converter, CVIDTemplate<GID_IVelmoraAudioPCMTo16Converter>> converter(VelmoraCreate);
    ASSERT_TRUE(adapter && converter);
    Var<FakeDest> first(VelmoraNew<FakeDest>()), second(VelmoraNew<FakeDest>());
    // An input frame is 2 bytes in one format and 6 in the other, so bytes carried under one type
    // would be cut wrongly under the other.
    VVelmoraMediaType eight = WaveType(WaveFormat(1, 2, 44100, 8));
    VVelmoraMediaType twentyFour = WaveType(WaveFormat(1, 2, 44100, 24));
    Var<IVelmoraComments, CVIDTemplate<GID_IVelmoraComments>> comments;
    comments.QueryFrom(adapter.Object());
    ASSERT_TRUE(comments);
    ASSERT_EQ(adapter->SetConverter(converter), 0);
    ASSERT_EQ(adapter->SetMediaType(eight), 0);
    ASSERT_EQ(adapter->SetDestMediaType(PCMType(44100, 16, 2)), 0);
    ASSERT_EQ(adapter->SetDestMedia(first), 0);

    std::atomic<bool> done{false};
    std::thread producer([&] {
      std::mt19937 rng(11);
      std::vector<uint8_t> data(6000, 0x80);
      // Sizes from 1 to 6000 bytes often end inside a block, which keeps the carry in use while
      // the other thread empties it.
      for (int i = 0; i < 3000; ++i) adapter->SendSample(data.data(), int(1 + rng() % data.size()), i * 1000, 0);
      done = true;
    });
    // Changes go on until the last sample has been sent, so the two threads overlap however fast
    // either one runs.
    for (int i = 0; !done; ++i) {
      switch (i % 5) {
        case 0: adapter->SetMediaType(i % 2 ? eight : twentyFour); break;
        case 1: adapter->NewSegment(); break;
        // Here i is 2, 7, 12 and so on: 2 and 7 pick first, 12 picks second.
        case 2: adapter->SetDestMedia(i % 3 ? first : second); break;
        case 3: comments->GetComments(); break;
        default: adapter->SetDestMediaType(PCMType(44100, 16, 2)); break;
      }
      std::this_thread::yield();
    }
    producer.join();
    size_t outputs = 0;
    for (FakeDest* d : {first.get(), second.get()})
      for (const RecordedSample& s : d->Samples()) {
        ++outputs;
        EXPECT_EQ(s.size % 4, 0) << "whole 16-bit stereo frames";
      }
    // Guards against a run in which nothing came out and the size check never ran.
    EXPECT_GT(outputs, 0u);
  }
}

}  // namespace
}  // namespace velmora::test
