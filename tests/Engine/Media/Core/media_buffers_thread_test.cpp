// Frames lent to a producer thread stay its own while another thread pushes, pops and
// trims: never resized, reused or freed under it (run under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Engine/Media/Core/DestMediaAllocator.h"
#include "Engine/Media/Core/VelmoraMediaBufferPull.h"
#include "tests/support/MediaKit.h"
#include "tests/support/ServicesFixture.h"

using namespace velmora;

namespace {

constexpr int kRounds = 500;

// A held frame: its address and the pattern written into it.
struct Held {
  VVelmoraDestMediaBuffer buffer;
  void* ptr = nullptr;
  int size = 0;
  uint8_t pattern = 0;
};

void Fill(Held& h) { std::memset(h.ptr, h.pattern, size_t(h.size)); }

bool Intact(const Held& h) {
  if (h.buffer->GetPtr() != h.ptr) return false;
  const auto* p = static_cast<const uint8_t*>(h.ptr);
  for (int i = 0; i < h.size; ++i)
    if (p[i] != h.pattern) return false;
  return true;
}

class MediaBuffersThreadTest : public test::ServicesTest {};

TEST_F(MediaBuffersThreadTest, PullBufferNeverTouchesFramesAProducerHolds) {
  Var<CVelmoraMediaBufferPull> pull = VelmoraNew<CVelmoraMediaBufferPull>();
  pull->SetLimits(6, INT64_MAX);
  std::atomic<bool> done{false};
  std::atomic<int> damaged{0}, popped{0};

  std::thread consumer([&] {
    std::vector<uint8_t> own(700, 0xEE);
    int i = 0;
    while (!done.load()) {
      ++i;
      // Copies of its own (these trim the spare frames), pops by frame and by bytes. It
      // adds one every other turn and pops every turn, so that the producer finds room: with
      // both on one core (a loaded machine) a send every turn kept the buffer full for it.
      if (i % 2 == 0) pull->SendSample(own.data(), 100 + i % 600, i, 0);
      VVelmoraDestMediaBuffer b;
      uint32_t flags = 0;
      if (pull->GetFrame(0, &b, nullptr, nullptr, &flags) == 0) {
        const auto* p = static_cast<const uint8_t*>(b->GetRealPtr());
        const int n = b->GetLength();
        for (int k = 1; k < n; ++k)
          if (p[k] != p[0]) ++damaged;  // every sample is one byte value repeated
        b.Release();
        if (i % 3 == 0) {
          if (pull->PopBuffer(n > 1 ? n / 2 : n, &b, nullptr, nullptr, nullptr) == 0) ++popped;
        } else if (pull->PopFrame() == 0) {
          ++popped;
        }
      }
    }
  });

  std::vector<Held> held;
  for (int round = 0; round < kRounds; ++round) {
    Held h;
    h.size = 50 + (round * 13) % 900;
    h.pattern = uint8_t(round % 200 + 1);
    ASSERT_EQ(pull->GetBuffer(&h.buffer, h.size, nullptr, nullptr), 0);
    h.ptr = h.buffer->GetPtr();
    Fill(h);
    held.push_back(std::move(h));
    if (held.size() == 3) {
      // Hand the oldest over; the others stay held across the consumer's work.
      Held& first = held.front();
      for (const Held& x : held) ASSERT_TRUE(Intact(x)) << round;
      while (pull->SendSample(first.ptr, first.size, round, 0) == kMediaFull) std::this_thread::yield();
      held.erase(held.begin());
    }
  }
  for (const Held& x : held) EXPECT_TRUE(Intact(x));
  held.clear();
  done = true;
  consumer.join();
  EXPECT_EQ(damaged.load(), 0);
  EXPECT_GT(popped.load(), 0);
}

TEST_F(MediaBuffersThreadTest, AllocatorNeverTrimsFramesAProducerHolds) {
  Var<CDestMediaAllocator> allocator = VelmoraNew<CDestMediaAllocator>();
  Var<test::FakeDest> dest = VelmoraNew<test::FakeDest>();
  allocator->SetDestMedia(dest);
  std::atomic<bool> done{false};

  std::thread other([&] {
    std::vector<uint8_t> mine(64, 1);
    int i = 0;
    while (!done.load()) {
      // Borrows and gives back frames, and sends: every send trims the free frames.
      VVelmoraDestMediaBuffer b;
      if (allocator->GetBuffer(&b, 32 + (++i % 64), nullptr, nullptr) == 0) std::memset(b->GetPtr(), 2, 32);
      b.Release();
      allocator->SendSample(mine.data(), 64, i, 0);
      if (i % 50 == 0) allocator->NewSegment();
    }
  });

  std::vector<Held> held;
  for (int round = 0; round < kRounds; ++round) {
    Held h;
    h.size = 16 + round % 100;
    h.pattern = uint8_t(round % 200 + 3);
    ASSERT_EQ(allocator->GetBuffer(&h.buffer, h.size, nullptr, nullptr), 0);
    h.ptr = h.buffer->GetPtr();
    Fill(h);
    held.push_back(std::move(h));
    if (held.size() == 4) {
      for (const Held& x : held) ASSERT_TRUE(Intact(x)) << round;
      allocator->SendSample(held.front().ptr, held.front().size, round, 0);
      held.erase(held.begin());
    }
  }
  for (const Held& x : held) EXPECT_TRUE(Intact(x));
  held.clear();
  done = true;
  other.join();
  allocator.Release();
}

}  // namespace
