// The pull buffer: limits, in-place writing, frames held elsewhere, cutting the queue
// into byte runs with interpolated times, a random sequence of operations against a plain
// model, and a steady state that allocates nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <random>
#include <string>

#include "Engine/Media/Core/VelmoraMediaBufferPull.h"
#include "tests/support/ServicesFixture.h"

using namespace velmora;

namespace {

class PullBufferTest : public test::ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    pull = VelmoraNew<CVelmoraMediaBufferPull>();
  }
  void TearDown() override {
    pull.Release();
    ServicesTest::TearDown();
  }
  int Send(const std::string& bytes, int64_t time, uint32_t flags = 0) {
    return pull->SendSample(const_cast<char*>(bytes.data()), int(bytes.size()), time, flags);
  }
  std::string Bytes(IVelmoraDestMediaBuffer* b) {
    return std::string(static_cast<char*>(b->GetRealPtr()), size_t(b->GetLength()));
  }
  int Frames() {
    int frames = -1;
    pull->GetBufferContentInfo(nullptr, &frames, nullptr);
    return frames;
  }
  Var<CVelmoraMediaBufferPull> pull;
};

TEST_F(PullBufferTest, LimitsAreTestedBeforeASampleIsAdded) {
  struct Row {
    int frames;
    int64_t duration;
    int bytes;
    int accepted;  // samples of 10 bytes, 100 units apart, before the first -20
  };
  const Row rows[] = {
      {3, INT64_MAX, INT32_MAX, 4},   // three frames queued still take a fourth
      {4, INT64_MAX, INT32_MAX, 5},
      {0, INT64_MAX, INT32_MAX, 1},
      {INT32_MAX, 250, INT32_MAX, 4},  // 300 units span refuses the next
      {INT32_MAX, INT64_MAX, 25, 3},   // 30 bytes refuse the next
  };
  for (const Row& r : rows) {
    pull->Clear();
    pull->SetLimits(r.frames, r.duration);
    pull->SetBufferSize(r.bytes);
    int accepted = 0;
    while (accepted < 10 && Send("0123456789", 100 * accepted) == 0) ++accepted;
    EXPECT_EQ(accepted, r.accepted) << r.frames << " " << r.duration << " " << r.bytes;
    EXPECT_EQ(Frames(), r.accepted);  // the refused sample stored nothing
    EXPECT_FALSE(pull->IsSendSampleAllowed());
    // A flush is refused too while over a limit; within limits it is taken and stores nothing.
    EXPECT_EQ(pull->SendSample(nullptr, 0, 0, kSampleFlush), kMediaFull);
    ASSERT_EQ(pull->PopFrame(), 0);
    if (pull->IsSendSampleAllowed()) {
      EXPECT_EQ(pull->SendSample(nullptr, 0, 0, kSampleFlush), 0);
      EXPECT_EQ(Frames(), r.accepted - 1);
    }
  }
  pull->Clear();
  pull->SetLimits(3, INT64_MAX);
  pull->SetBufferSize(INT32_MAX);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(Send("x", i), 0);
  EXPECT_EQ(Send("x", 4), kMediaFull);
  pull->PopFrame();
  EXPECT_EQ(Send("x", 4), 0);
  int samples = 0;
  pull->GetBufferInfo(&samples, nullptr);
  EXPECT_EQ(samples, -1);  // one over the limit
  pull->SetBufferSize(1000);  // empties the queue
  EXPECT_EQ(Frames(), 0);
  EXPECT_EQ(pull->GetBufferSize(), 1000);
}

TEST_F(PullBufferTest, FramesWrittenInPlaceAndFramesHeldElsewhere) {
  VVelmoraDestMediaBuffer lent;
  uint32_t flags = kSampleReadOnly | kSampleBufferUpdate | kSampleKeyFrame;
  ASSERT_EQ(pull->GetBuffer(&lent, 64, nullptr, &flags), 0);
  EXPECT_EQ(flags, kSampleBufferUpdateB | kSampleKeyFrame);
  char* at = static_cast<char*>(lent->GetPtr()) + 8;
  std::memcpy(at, "in place", 8);
  ASSERT_EQ(pull->SendSample(at, 8, 1000, kSampleReadOnly | kSampleKeyFrame), 0);

  VVelmoraDestMediaBuffer frame;
  int64_t time = 0;
  uint32_t f = 0;
  ASSERT_EQ(pull->GetFrame(0, &frame, nullptr, &time, &f), 0);
  EXPECT_EQ(frame->GetRealPtr(), at);  // queued without a copy
  EXPECT_EQ(frame->GetLength(), 8);
  EXPECT_EQ(time, 1000);
  EXPECT_EQ(f, kSampleKeyFrame | kSampleReadOnly);  // the producer still holds it
  lent.Release();
  frame.Release();
  ASSERT_EQ(pull->GetFrame(0, nullptr, nullptr, nullptr, &f), 0);
  EXPECT_EQ(f, kSampleKeyFrame);  // stored without the read-only mark
  EXPECT_EQ(pull->GetFrame(1, &frame, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(pull->GetFrame(-1, &frame, nullptr, nullptr, nullptr), -1);
  EXPECT_FALSE(frame);

  // A sample that runs past the end of the frame it claims to be written into is refused.
  ASSERT_EQ(pull->GetBuffer(&lent, 16, nullptr, nullptr), 0);
  EXPECT_EQ(pull->SendSample(static_cast<char*>(lent->GetPtr()) + 10, 7, 0, 0), -1);
  EXPECT_EQ(Frames(), 1);

  // Times of untimed samples, and the type current when a frame was filled.
  VVelmoraMediaType none;
  Send("b", 0, kSampleNoTime);
  ASSERT_EQ(pull->GetFrame(1, nullptr, &none, &time, nullptr), 0);
  EXPECT_EQ(time, kMediaNoTime);
  int64_t oldest = 0, newest = 0;
  pull->GetBufferContentTimeInfo(&oldest, &newest);
  EXPECT_EQ(oldest, 1000);
  EXPECT_EQ(newest, 1000);
}

TEST_F(PullBufferTest, PopBufferCutsAcrossFramesAndCarriesTheTimes) {
  ASSERT_EQ(Send("AAAAAAAAAA", 0, kSampleKeyFrame), 0);
  ASSERT_EQ(Send("BBBBBBBBBB", 1000), 0);
  ASSERT_EQ(Send("CCCCCCCCCC", 2000), 0);
  VVelmoraDestMediaBuffer b;
  int64_t time = -1;
  uint32_t flags = 0;
  // Estimated now: 2000 units over 30 bytes, 66 a byte.
  ASSERT_EQ(pull->PopBuffer(25, &b, nullptr, &time, &flags), 0);
  EXPECT_EQ(Bytes(b), "AAAAAAAAAABBBBBBBBBBCCCCC");
  EXPECT_EQ(time, 0);  // the first frame's
  EXPECT_EQ(flags, kSampleKeyFrame);
  // The rest of the third frame stays at the head, at the time of the bytes taken.
  VVelmoraDestMediaBuffer head;
  uint32_t headFlags = 0;
  ASSERT_EQ(pull->GetFrame(0, &head, nullptr, &time, &headFlags), 0);
  EXPECT_EQ(Bytes(head), "CCCCC");
  EXPECT_EQ(time, 25 * 66);
  EXPECT_EQ(headFlags, 0u);  // held by nobody before this call handed it out
  int bytes = 0;
  pull->GetBufferContentInfo(&bytes, nullptr, nullptr);
  EXPECT_EQ(bytes, 5);
  int64_t oldest = 0;
  pull->GetBufferContentTimeInfo(&oldest, nullptr);
  EXPECT_EQ(oldest, 25 * 66);

  // While someone holds the head, a cut leaves their frame unchanged. Now 350 units over
  // 5 bytes: 70 a byte.
  ASSERT_EQ(pull->PopBuffer(2, &b, nullptr, &time, nullptr), 0);
  EXPECT_EQ(Bytes(b), "CC");
  EXPECT_EQ(time, 1650);
  EXPECT_EQ(Bytes(head), "CCCCC");
  ASSERT_EQ(pull->GetFrame(0, nullptr, nullptr, &time, nullptr), 0);
  EXPECT_EQ(time, 1650 + 2 * 70);

  // Zero bytes: the head's type, time and flags, nothing removed; too many: -20.
  ASSERT_EQ(pull->PopBuffer(0, &b, nullptr, &time, nullptr), 0);
  EXPECT_EQ(b->GetLength(), 0);
  EXPECT_EQ(time, 1790);
  EXPECT_EQ(pull->PopBuffer(4, &b, nullptr, nullptr, nullptr), kMediaFull);
  EXPECT_EQ(Frames(), 1);
  EXPECT_EQ(pull->PopBuffer(-1, &b, nullptr, nullptr, nullptr), -1);
  pull->Clear();
  EXPECT_EQ(pull->PopBuffer(0, &b, nullptr, nullptr, nullptr), kMediaFull);
  EXPECT_EQ(pull->PopFrame(), -1);
  int64_t duration = 5;
  pull->GetBufferContentInfo(nullptr, nullptr, &duration);
  pull->GetBufferContentTimeInfo(&oldest, nullptr);
  EXPECT_EQ(duration, 0);
  EXPECT_EQ(oldest, kMediaNoTime);
  EXPECT_EQ(Bytes(head), "CCCCC");  // still the holder's
}

TEST_F(PullBufferTest, UntimedFramesGetTimesFromTheStreamRate) {
  Send("AAAAAAAAAA", 0);
  Send("BBBBBBBBBB", 1000);  // estimated here: 1000 units over 20 bytes, 50 a byte
  Send("CCCCC", 0, kSampleNoTime | kSampleDiscontinuity);
  pull->PopFrame();
  pull->PopFrame();
  int64_t time = 0;
  uint32_t flags = 0;
  ASSERT_EQ(pull->GetFrame(0, nullptr, nullptr, &time, &flags), 0);
  EXPECT_EQ(time, 1000 + 10 * 50);         // where the bytes before it end
  EXPECT_EQ(flags, kSampleDiscontinuity);  // its own flags, without the no-time mark

  pull->Clear();
  pull->SetIgnoreTimes(true);
  Send("AAAAAAAAAA", 0);
  Send("BBBBBBBBBB", 1000);
  Send("CCCCC", 0, kSampleNoTime);
  pull->PopFrame();
  pull->PopFrame();
  pull->GetFrame(0, nullptr, nullptr, &time, nullptr);
  EXPECT_EQ(time, kMediaNoTime);
}

// Free memory above 4 GiB is reported as the largest int, never a wrapped value.
class BigMemoryPull : public CVelmoraMediaBufferPull {
 public:
  int64_t GetBufferFreeSpace() override { return int64_t(6) << 30; }
};

TEST_F(PullBufferTest, FreeBytesAreClampedToTheIntRange) {
  Var<BigMemoryPull> big = VelmoraNew<BigMemoryPull>();
  int bytes = 0;
  big->GetBufferInfo(nullptr, &bytes);
  EXPECT_EQ(bytes, INT32_MAX);
  pull->GetBufferInfo(nullptr, &bytes);
  EXPECT_GE(bytes, 0);
}

// Random operations against a plain queue of byte strings.
TEST_F(PullBufferTest, RandomOperationsMatchAPlainQueue) {
  std::mt19937 random(7);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  pull->SetLimits(12, INT64_MAX);
  std::deque<std::string> model;
  int64_t time = 0;
  char next = 'a';
  for (int step = 0; step < 3000; ++step) {
    const int op = pick(0, 9);
    if (op < 4) {
      std::string s(size_t(pick(1, 300)), next);
      next = next == 'z' ? 'a' : char(next + 1);
      const bool inPlace = pick(0, 2) == 0;
      int r;
      if (inPlace) {
        VVelmoraDestMediaBuffer b;
        ASSERT_EQ(pull->GetBuffer(&b, int(s.size()), nullptr, nullptr), 0);
        std::memcpy(b->GetPtr(), s.data(), s.size());
        r = pull->SendSample(b->GetPtr(), int(s.size()), time, 0);
      } else {
        r = Send(s, time);
      }
      time += 1000;
      if (int(model.size()) <= 12) {
        ASSERT_EQ(r, 0) << step;
        model.push_back(s);
        ASSERT_LE(pull->GetSpareCount(), CVelmoraMediaBufferPull::kMaxFreeSpares) << step;
      } else {
        ASSERT_EQ(r, kMediaFull) << step;
      }
    } else if (op < 6) {
      ASSERT_EQ(pull->PopFrame(), model.empty() ? -1 : 0) << step;
      if (!model.empty()) model.pop_front();
    } else if (op < 8) {
      size_t total = 0;
      for (auto& m : model) total += m.size();
      const int n = pick(0, int(total) + 50);
      VVelmoraDestMediaBuffer b;
      const int r = pull->PopBuffer(n, &b, nullptr, nullptr, nullptr);
      if (size_t(n) > total || model.empty()) {
        ASSERT_EQ(r, kMediaFull) << step;
        continue;
      }
      ASSERT_EQ(r, 0) << step;
      std::string expected;
      size_t left = size_t(n);
      while (left) {
        std::string& head = model.front();
        const size_t k = std::min(left, head.size());
        expected += head.substr(0, k);
        left -= k;
        if (k == head.size())
          model.pop_front();
        else
          head.erase(0, k);
      }
      ASSERT_EQ(Bytes(b), expected) << step;
    } else {
      int bytes = 0, frames = 0;
      pull->GetBufferContentInfo(&bytes, &frames, nullptr);
      size_t total = 0;
      for (auto& m : model) total += m.size();
      ASSERT_EQ(frames, int(model.size())) << step;
      ASSERT_EQ(bytes, int(total)) << step;
      ASSERT_EQ(pull->GetActualDataSize(), int(total)) << step;
      for (int i = 0; i < frames; ++i) {
        VVelmoraDestMediaBuffer f;
        ASSERT_EQ(pull->GetFrame(i, &f, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(Bytes(f), model[size_t(i)]) << step << " frame " << i;
      }
    }
  }
}

// Once warm, a producer and a consumer that keep the queue at one depth pass samples
// without any allocation of engine memory, in place or copied, by frames or by bytes.
TEST(PullBufferSteadyState, SamplesPassWithoutAllocating) {
  test::ScopedServices services(false);  // no kernel thread: nothing else allocates
  {
    Var<CVelmoraMediaBufferPull> pull = VelmoraNew<CVelmoraMediaBufferPull>();
    std::string sample(1500, 's');
    for (int k = 0; k < 4; ++k) ASSERT_EQ(pull->SendSample(sample.data(), 1499, k, 0), 0);
    auto run = [&](int rounds, bool largest) {
      for (int i = 0; i < rounds; ++i) {
        const int size = largest ? 1499 : 1000 + (i * 37) % 500;
        if (i % 3 == 1) {
          VVelmoraDestMediaBuffer b;
          ASSERT_EQ(pull->GetBuffer(&b, size, nullptr, nullptr), 0);
          ASSERT_EQ(pull->SendSample(b->GetPtr(), size, i, 0), 0);
        } else {
          ASSERT_EQ(pull->SendSample(sample.data(), size, i, 0), 0);
        }
        if (i % 2 == 0) {
          ASSERT_EQ(pull->PopFrame(), 0);
        } else {
          VVelmoraDestMediaBuffer head, part;
          ASSERT_EQ(pull->GetFrame(0, &head, nullptr, nullptr, nullptr), 0);
          const int n = head->GetLength();
          head.Release();
          ASSERT_EQ(pull->PopBuffer(n / 2, &part, nullptr, nullptr, nullptr), 0);
          part.Release();
          ASSERT_EQ(pull->PopBuffer(n - n / 2, &part, nullptr, nullptr, nullptr), 0);
        }
      }
    };
    run(100, true);  // warm up: every frame in circulation grows to the largest sample
    SMemoryManagerInfo pool0, heap0, pool1, heap1;
    services->GetMemoryManagerInfo(&pool0, true);
    services->GetMemoryManagerInfo(&heap0, false);
    run(2000, false);
    services->GetMemoryManagerInfo(&pool1, true);
    services->GetMemoryManagerInfo(&heap1, false);
    EXPECT_EQ(pool1.flowCount, pool0.flowCount);
    EXPECT_EQ(heap1.flowCount, heap0.flowCount);
    int frames = 0;
    pull->GetBufferContentInfo(nullptr, &frames, nullptr);
    EXPECT_EQ(frames, 4);
  }
}

}  // namespace
