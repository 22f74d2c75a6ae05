// The frame sink of an RTSP subsession: engine times, the discontinuity mark, and frames
// held back while the muxer is full (kept in order up to the bound, the oldest dropped
// past it and the gap marked).
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "Engine/Common/VelmoraImplements.h"
#include "Engine/Plugins/RTSPStreaming/RTSPLib/StreamSink.h"
#include "tests/Engine/Plugins/RTSPStreaming/RtspTestKit.h"

namespace velmora::test {
namespace {

// Hands out the frames the test pushes, one per request.
class PushSource : public FramedSource {
 public:
  static PushSource* createNew(UsageEnvironment& env) { return new PushSource(env); }
  bool Push(const std::string& bytes, long sec, long usec) {
    if (!isCurrentlyAwaitingData()) return false;
    const unsigned n = unsigned(bytes.size()) < fMaxSize ? unsigned(bytes.size()) : fMaxSize;
    std::memcpy(fTo, bytes.data(), n);
    fFrameSize = n;
    fNumTruncatedBytes = unsigned(bytes.size()) - n;
    fPresentationTime.tv_sec = sec;
    fPresentationTime.tv_usec = usec;
    afterGetting(this);
    return true;
  }

 protected:
  explicit PushSource(UsageEnvironment& env) : FramedSource(env) {}
  void doGetNextFrame() override {}
};

struct Muxed {
  uint32_t stream;
  std::string bytes;
  int64_t time;
  uint32_t flags;
  bool operator==(const Muxed&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Muxed& m) {
  return os << "{" << m.stream << " '" << m.bytes << "' " << m.time << " 0x" << std::hex << m.flags << std::dec
            << "}";
}

// Answers MuxSample from a script (then 0) and keeps what it took.
class ScriptedMuxer : public CImplements1<IVelmoraMediaXMuxer, CVIDTemplate<GID_IVelmoraMediaXMuxer>, CVelmoraObject> {
 public:
  int SetMuxDestStream(IVelmoraDestStream*) override { return 0; }
  int BeginMux() override { return 0; }
  int AddMuxStream(uint32_t, IVelmoraMediaType*, const uint8_t*, int, uint32_t) override { return 0; }
  int SetMuxHeaderFlags(int) override { return 0; }
  int StartMux() override { return 0; }
  int MuxSample(uint32_t stream, const void* data, int size, int64_t time, uint32_t flags) override {
    ++offers;
    int r = 0;
    if (!answers.empty()) {
      r = answers.front();
      answers.pop_front();
    }
    if (full) r = kXMuxerFull;
    if (r == 0) taken.push_back({stream, std::string(static_cast<const char*>(data), size_t(size)), time, flags});
    return r;
  }
  int EndMux() override { return 0; }
  int GetMuxStreamCount() override { return 0; }
  int ResetOutputCount() override { return 0; }
  int64_t GetOutputCount() override { return 0; }

  std::deque<int> answers;
  bool full = false;
  int offers = 0;
  std::vector<Muxed> taken;
};

class StreamSinkTest : public RtpEnvTest {
 protected:
  void SetUp() override {
    RtpEnvTest::SetUp();
    muxer = VelmoraNew<ScriptedMuxer>();
    source = PushSource::createNew(*env);
    sink = StreamSink::createNew(*env, muxer.get(), nullptr, 3, 100);
    ASSERT_TRUE(sink->startPlaying(*source, nullptr, nullptr));
  }
  void TearDown() override {
    Medium::close(sink);
    Medium::close(source);
    muxer.Release();
    RtpEnvTest::TearDown();
  }
  Var<ScriptedMuxer> muxer;
  PushSource* source = nullptr;
  StreamSink* sink = nullptr;
};

TEST_F(StreamSinkTest, TimesAndDiscontinuityMarks) {
  EXPECT_EQ(sink->SendDelayedSample(), StreamSink::kNothingDelayed);
  ASSERT_TRUE(source->Push("a", 2, 500000));
  ASSERT_TRUE(source->Push("b", 2, 540000));
  sink->Discontinuity();
  ASSERT_TRUE(source->Push("c", 3, 1));
  ASSERT_TRUE(source->Push("d", -1, 999999));
  EXPECT_EQ(muxer->taken, (std::vector<Muxed>{{3, "a", 25000000, kSampleDiscontinuity},
                                              {3, "b", 25400000, 0},
                                              {3, "c", 30000010, kSampleDiscontinuity},
                                              {3, "d", -10, 0}}));
  // A frame longer than the buffer is cut to it.
  ASSERT_TRUE(source->Push(std::string(150, 'x'), 4, 0));
  EXPECT_EQ(muxer->taken.back().bytes.size(), 100u);
  EXPECT_EQ(StreamSink::EngineTime({2, 500000}), 25000000);
  // NAL units behind a start code, the frame still cut to the buffer's size.
  StreamSink* nal = StreamSink::createNew(*env, muxer.get(), nullptr, 4, 3, true);
  PushSource* nals = PushSource::createNew(*env);
  ASSERT_TRUE(nal->startPlaying(*nals, nullptr, nullptr));
  ASSERT_TRUE(nals->Push("\x65\x88", 5, 0));
  EXPECT_EQ(muxer->taken.back().bytes, std::string("\0\0\0\x01\x65\x88", 6));
  ASSERT_TRUE(nals->Push("\x41\x9a\x01\x02", 5, 0));
  EXPECT_EQ(muxer->taken.back().bytes, std::string("\0\0\0\x01\x41\x9a\x01", 7));
  Medium::close(nal);
  Medium::close(nals);
}

// -20 once: the frame waits and goes out with its own time and mark at the next offer.
TEST_F(StreamSinkTest, FullMuxerHoldsTheFrame) {
  muxer->answers = {kXMuxerFull};
  ASSERT_TRUE(source->Push("a", 1, 0));
  EXPECT_TRUE(muxer->taken.empty());
  EXPECT_EQ(sink->delayedFrames(), 1);
  EXPECT_TRUE(source->isCurrentlyAwaitingData());  // the next frame is asked for at once
  EXPECT_EQ(sink->SendDelayedSample(), 0);
  EXPECT_EQ(sink->SendDelayedSample(), StreamSink::kNothingDelayed);
  EXPECT_EQ(muxer->taken, (std::vector<Muxed>{{3, "a", 10000000, kSampleDiscontinuity}}));
}

// Several frames while full: none lost up to the bound, order kept, later frames wait
// behind earlier ones even when the muxer would take them.
TEST_F(StreamSinkTest, QueueKeepsOrderUpToTheBound) {
  muxer->full = true;
  std::vector<Muxed> want;
  for (int i = 0; i < StreamSink::kMaxDelayed; ++i) {
    const std::string bytes = "f" + std::to_string(i);
    ASSERT_TRUE(source->Push(bytes, i, 0));
    want.push_back({3, bytes, int64_t(i) * 10000000, i == 0 ? kSampleDiscontinuity : 0});
  }
  EXPECT_EQ(sink->SendDelayedSample(), kXMuxerFull);
  muxer->full = false;
  muxer->answers = {0, 0, kXMuxerFull};  // two go out, then full again
  EXPECT_EQ(sink->SendDelayedSample(), kXMuxerFull);
  EXPECT_EQ(muxer->taken.size(), 2u);
  // A frame that arrives now goes behind the waiting ones.
  ASSERT_TRUE(source->Push("late", 99, 0));
  want.push_back({3, "late", 990000000, 0});
  EXPECT_EQ(sink->SendDelayedSample(), 0);
  EXPECT_EQ(muxer->taken, want);
  EXPECT_EQ(sink->droppedFrames(), 0u);
}

TEST_F(StreamSinkTest, PastTheBoundTheOldestIsDroppedAndTheGapMarked) {
  muxer->full = true;
  for (int i = 0; i < StreamSink::kMaxDelayed + 2; ++i) ASSERT_TRUE(source->Push("f" + std::to_string(i), i, 0));
  EXPECT_EQ(sink->droppedFrames(), 2u);
  EXPECT_EQ(sink->delayedFrames(), StreamSink::kMaxDelayed);
  muxer->full = false;
  EXPECT_EQ(sink->SendDelayedSample(), 0);
  ASSERT_EQ(muxer->taken.size(), size_t(StreamSink::kMaxDelayed));
  EXPECT_EQ(muxer->taken[0].bytes, "f2");
  EXPECT_EQ(muxer->taken[0].flags, kSampleDiscontinuity);
  EXPECT_EQ(muxer->taken[1].flags, 0u);
  EXPECT_EQ(muxer->taken.back().bytes, "f" + std::to_string(StreamSink::kMaxDelayed + 1));
}

// Another error drops that frame only.
TEST_F(StreamSinkTest, OtherErrorsDropTheFrame) {
  muxer->answers = {-1};
  ASSERT_TRUE(source->Push("a", 1, 0));
  ASSERT_TRUE(source->Push("b", 2, 0));
  EXPECT_EQ(sink->delayedFrames(), 0);
  EXPECT_EQ(muxer->taken, (std::vector<Muxed>{{3, "b", 20000000, 0}}));
}

}  // namespace
}  // namespace velmora::test
