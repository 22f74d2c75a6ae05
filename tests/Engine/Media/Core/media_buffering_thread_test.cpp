// The buffering stage with queued streams: a feeder thread per source stream, the
// managers' workers, and a next stage whose destinations can hold samples back (a gate),
// refuse them (-20) or call back into the manager from another thread. Every frame
// arrives once and in order under back-pressure; a new segment leaves nothing of the old
// one behind it; types, play states, the speed guard, flushes and the end of a stream
// (run under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "Engine/Media/Core/VelmoraMediaTransBuffer.h"
#include "tests/support/KernelTestSupport.h"
#include "tests/support/MediaKit.h"

using namespace velmora;
using namespace velmora::test;
using namespace std::chrono_literals;

namespace {

// A frame's payload: which stream, its number, and a tag (the segment it belongs to).
struct Payload {
  int32_t stream, seq, tag;
};

// What a destination saw, in order.
struct Event {
  enum Kind { kFrame, kFlush, kNewSegment, kType, kEnd } kind;
  Payload frame{};
  IVelmoraMediaType* type = nullptr;
};

// A destination of the next stage that records into one log and can hold samples back.
class GatedDest : public FakeDest {
 public:
  std::mutex m;
  std::condition_variable cv;
  bool open = true;
  std::vector<Event> events;
  std::vector<int> refuseOnce;  // frame numbers answered -20 the first time
  std::function<void()> duringSample;

  void Open(bool o) {
    std::lock_guard<std::mutex> g(m);
    open = o;
    cv.notify_all();
  }
  int SendSample(void* data, int size, int64_t time, uint32_t flags) override {
    if (duringSample) duringSample();
    std::unique_lock<std::mutex> g(m);
    cv.wait(g, [&] { return open; });
    Event e{Event::kFlush};
    if (data && size == int(sizeof(Payload))) {
      e.kind = Event::kFrame;
      std::memcpy(&e.frame, data, sizeof(Payload));
      for (auto it = refuseOnce.begin(); it != refuseOnce.end(); ++it)
        if (*it == e.frame.seq) {
          refuseOnce.erase(it);
          return kMediaFull;
        }
    } else if (!(flags & kSampleFlush)) {
      return kMediaFailed;
    }
    (void)time;
    events.push_back(e);
    cv.notify_all();
    return 0;
  }
  int SetMediaType(IVelmoraMediaType* type) override {
    std::lock_guard<std::mutex> g(m);
    events.push_back({Event::kType, {}, type});
    return 0;
  }
  int NewSegment() override {
    std::lock_guard<std::mutex> g(m);
    events.push_back({Event::kNewSegment});
    return 0;
  }
  int EndOfStream() override {
    std::lock_guard<std::mutex> g(m);
    events.push_back({Event::kEnd});
    return 0;
  }
  // Waits (bounded) until a flush has arrived.
  bool WaitForFlush() {
    std::unique_lock<std::mutex> g(m);
    return cv.wait_for(g, 20s, [&] {
      for (const Event& e : events)
        if (e.kind == Event::kFlush) return true;
      return false;
    });
  }
  std::vector<Event> Events() {
    std::lock_guard<std::mutex> g(m);
    return events;
  }
};

// Sends frames of one stream on its own thread.
class Feeder {
 public:
  Feeder(Var<SourceStream> source, int stream) : m_source(std::move(source)), m_stream(stream) {}
  ~Feeder() { Join(); }
  // count frames; tag() is asked before each; then a flush.
  void Start(int count, std::function<int()> tag) {
    m_thread = std::thread([this, count, tag] {
      tid = gettid();
      VVelmoraDestMedia dest = m_source->Dest();
      for (int i = 0; i < count; ++i) {
        Payload p{m_stream, i, tag()};
        dest->SendSample(&p, sizeof(p), i, kSampleKeyFrame);
        sent = i + 1;
      }
      dest->SendSample(nullptr, 0, count, kSampleFlush);
      done = true;
    });
  }
  void Join() {
    if (m_thread.joinable()) m_thread.join();
  }
  std::atomic<int> sent{0};
  std::atomic<bool> done{false};
  std::atomic<pid_t> tid{0};

 private:
  Var<SourceStream> m_source;
  int m_stream;
  std::thread m_thread;
};

// Runs call on another thread and says whether it came back within 5 s (it is joined in
// any case once it does).
bool ReturnsFromAnotherThread(const std::function<void()>& call) {
  std::atomic<bool> back{false};
  std::thread t([&] {
    call();
    back = true;
  });
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (!back && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  const bool inTime = back;
  t.join();
  return inTime;
}

class FakePlayback
    : public CImplements1<IVelmoraMediaTransPlayback, CVIDTemplate<GID_IVelmoraMediaTransPlayback>, CVelmoraObject> {
 public:
  std::mutex m;
  std::vector<bool> denials;
  int AddStream(IVelmoraMediaStream*) override { return 0; }
  int RemoveStream(IVelmoraDestMedia*) override { return 0; }
  int NewSegment() override { return 0; }
  int SetMediaGrabber(IVelmoraMediaGrabber*) override { return 0; }
  // The stage's other operations are not used by the buffering stage.
  VSmartTArray<VVelmoraMediaPlaybackManager> GetPlaybacks() override { return {}; }
  int NextFrame() override { return 0; }
  bool IsNewSegmentWaiting() override { return true; }
  VVelmoraMediaVideoManager FindVideoManager() override { return {}; }
  int SetSpeedTroubleshootingMode(ESpeedTroubleshootingMode) override { return 0; }
  VVelmoraMediaTransPlaybackSync GetSync() override { return {}; }
  int TempBlockRendering(bool) override { return 0; }
  bool CheckUnderflow() override { return false; }
  int SetQualityResourceManager(IVelmoraQualityResourceManager*) override { return 0; }
  int SetBufferUnderflowCallback(IVelmoraBufferUnderflowCallback*) override { return 0; }
  int SetPIP(IVelmoraMobilePIP*) override { return 0; }
  int SetOSD(IVelmoraComplexOSDFilter*) override { return 0; }
  int IsPlaybackContentLack(bool) override { return -1; }
  int ClearFrame(SRGBColor, bool) override { return 0; }
  int SetDataLackParams(int, int) override { return 0; }
  int DisableBlackScreen(bool) override { return 0; }
  int DenySpeedDangerous(bool deny) override {
    std::lock_guard<std::mutex> g(m);
    denials.push_back(deny);
    return 0;
  }
  std::vector<bool> Denials() {
    std::lock_guard<std::mutex> g(m);
    return denials;
  }
};

class BufferingThreadTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    stage = VelmoraNew<CVelmoraMediaTransBuffer>();
    grabber = VelmoraNew<FakeGrabber>();
    grabber->makeDest = [this](IVelmoraMediaStream*) {
      dests.push_back(VelmoraNew<GatedDest>());
      return Var<FakeDest>(dests.back());
    };
    stage->SetMediaGrabber(grabber);
    VVelmoraDSTypeConstructor records(VelmoraCreate);
    SWaveFormatEx w;
    w.wFormatTag = kWaveFormatTagMP3;
    w.nChannels = 2;
    w.nSamplesPerSec = 44100;
    audio = records->CreateDShowAudioType(0, &w, nullptr);
    SBitmapInfoHeader h = BitmapHeader(64, 48, VelmoraFourCC("XVID"), 24);
    video = records->CreateDShowVideoType(0, &h, 0, 0);
  }
  void TearDown() override {
    for (auto& d : dests) d->Open(true);
    // Sources, managers and the next stage hold each other until a stream ends.
    for (auto& s : made) s->SetDestMedia(nullptr);
    made.clear();
    grabber->Clear();
    stage.Release();
    grabber.Release();
    dests.clear();
    audio.Release();
    video.Release();
    ServicesTest::TearDown();
  }
  Var<SourceStream> Add(IVelmoraMediaType* type, int number = 0, int expected = 0) {
    Var<SourceStream> s(VelmoraNew<SourceStream>(type, u"f.mkv", number));
    made.push_back(s);
    EXPECT_EQ(stage->AddStream(s), expected);
    return s;
  }
  VVelmoraMediaBufferManager Manager(int i) { return stage->GetBuffers()->TGetIndexed(i); }
  int Queued(int i) {
    int samples = 0;
    Manager(i)->GetBufferStatus(&samples, nullptr, nullptr);
    return samples;
  }
  // Waits until manager i's queue is full (the limit of 4000 frames takes one more) and
  // the feeder waits for room inside SendSample: it stopped moving and sleeps (a feeder a
  // busy machine merely held up between two frames is not asleep). A minute at most.
  void WaitUntilBlocked(int i, Feeder& feeder) {
    for (const auto end = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < end;) {
      const int before = feeder.sent;
      std::this_thread::sleep_for(5ms);
      if (Queued(i) > 4000 && feeder.sent == before && !feeder.done && feeder.tid && ThreadAsleep(feeder.tid)) {
        std::this_thread::sleep_for(5ms);
        if (feeder.sent == before && ThreadAsleep(feeder.tid)) return;
      }
    }
    FAIL() << "the feeder never blocked";
  }
  Var<CVelmoraMediaTransBuffer> stage;
  Var<FakeGrabber> grabber;
  std::vector<Var<GatedDest>> dests;
  std::vector<Var<SourceStream>> made;
  VVelmoraMediaType audio, video;
};

TEST_F(BufferingThreadTest, EveryFrameArrivesOnceAndInOrderUnderBackPressure) {
  Var<SourceStream> source = Add(video);
  ASSERT_EQ(dests.size(), 1u);
  Var<GatedDest> dest = dests[0];
  dest->Open(false);
  dest->refuseOnce = {0, 1, 777, 4000, 5999};
  Feeder feeder(source, 0);
  feeder.Start(6000, [] { return 0; });
  WaitUntilBlocked(0, feeder);
  EXPECT_LE(Queued(0), 4001) << "the queue keeps to its frame limit";
  dest->Open(true);
  ASSERT_TRUE(dest->WaitForFlush());
  feeder.Join();
  const auto events = dest->Events();
  ASSERT_EQ(events.size(), 6001u);
  for (int i = 0; i < 6000; ++i) {
    ASSERT_EQ(events[size_t(i)].kind, Event::kFrame) << i;
    ASSERT_EQ(events[size_t(i)].frame.seq, i);
  }
  EXPECT_EQ(events.back().kind, Event::kFlush);
  EXPECT_TRUE(dest->refuseOnce.empty());
}

TEST_F(BufferingThreadTest, NoFrameOfTheOldSegmentFollowsANewSegment) {
  Var<SourceStream> source = Add(video);
  Var<GatedDest> dest = dests[0];
  dest->Open(false);
  // The next stage's NewSegment lets the frame held in the destination through: that one
  // left before the new segment and may arrive; nothing else of the old segment may.
  grabber->onNewSegment = [&] { dest->Open(true); };
  std::atomic<int> phase{0};
  Feeder feeder(source, 0);
  feeder.Start(4600, [&] {
    while (phase == 1) std::this_thread::sleep_for(1ms);
    return phase.load();
  });
  WaitUntilBlocked(0, feeder);  // the queue is full and the feeder waits inside SendSample
  const int blockedFrame = feeder.sent;
  stage->SetPlayState(ePlayStatePlaying);
  phase = 1;
  EXPECT_EQ(stage->NewSegment(), 0);
  phase = 2;
  ASSERT_TRUE(dest->WaitForFlush());
  feeder.Join();

  const auto events = dest->Events();
  size_t marker = events.size();
  for (size_t i = 0; i < events.size(); ++i)
    if (events[i].kind == Event::kNewSegment) marker = i;
  ASSERT_LT(marker, events.size());
  int previous = -1, fresh = 0;
  for (size_t i = 0; i < events.size(); ++i) {
    if (events[i].kind != Event::kFrame) continue;
    const Payload& p = events[i].frame;
    EXPECT_GT(p.seq, previous) << "frame " << p.seq << " twice or out of order";
    previous = p.seq;
    if (i < marker) {
      EXPECT_EQ(p.tag, 0);
    } else {
      EXPECT_EQ(p.tag, 2) << "frame " << p.seq << " of the old segment after the new segment";
      EXPECT_NE(p.seq, blockedFrame);
      ++fresh;
    }
  }
  EXPECT_EQ(fresh, 4600 - blockedFrame - 1) << "every frame of the new segment arrives";
}

TEST_F(BufferingThreadTest, ThreeStreamsWithOneSelectedAudioEachArriveWhole) {
  Var<SourceStream> selection(VelmoraNew<SourceStream>(audio, u"f.mkv", 2));
  stage->SetAudioStream(selection);
  Var<SourceStream> v = Add(video, 0), a1 = Add(audio, 1, kMediaDeclined), a2 = Add(audio, 2);
  ASSERT_EQ(dests.size(), 2u);
  ASSERT_EQ(grabber->Connections().size(), 2u);
  EXPECT_EQ(stage->GetBuffers()->Count(), 2);
  EXPECT_EQ(a1->Dest().get(), nullptr);
  dests[0]->refuseOnce = {10};
  Feeder fv(v, 0), fa(a2, 2);
  fv.Start(3000, [] { return 0; });
  fa.Start(3000, [] { return 0; });
  for (auto& d : dests) ASSERT_TRUE(d->WaitForFlush());
  for (int s = 0; s < 2; ++s) {
    const auto events = dests[size_t(s)]->Events();
    ASSERT_EQ(events.size(), 3001u);
    for (int i = 0; i < 3000; ++i) {
      ASSERT_EQ(events[size_t(i)].frame.stream, s == 0 ? 0 : 2);
      ASSERT_EQ(events[size_t(i)].frame.seq, i);
    }
  }
}

TEST_F(BufferingThreadTest, ATypeChangeReachesTheDestinationWithTheFirstFrameThatCarriesIt) {
  Var<SourceStream> source = Add(video);
  Var<GatedDest> dest = dests[0];
  VVelmoraDestMedia manager = source->Dest();
  VVelmoraDSTypeConstructor records(VelmoraCreate);
  SBitmapInfoHeader h = BitmapHeader(128, 96, VelmoraFourCC("XVID"), 24);
  VVelmoraMediaType bigger = records->CreateDShowVideoType(0, &h, 0, 0);
  dest->Open(false);
  ASSERT_EQ(manager->SetMediaType(video), 0);  // empty queue: at once
  ASSERT_EQ(manager->SetMediaType(video), 0);  // the same again: nothing
  Payload p{0, 0, 0};
  for (p.seq = 0; p.seq < 3; ++p.seq) manager->SendSample(&p, sizeof(p), p.seq, 0);
  ASSERT_EQ(manager->SetMediaType(bigger), 0);  // queued: it waits for its frames
  for (; p.seq < 5; ++p.seq) manager->SendSample(&p, sizeof(p), p.seq, 0);
  dest->Open(true);
  manager->SendSample(nullptr, 0, 0, kSampleFlush);
  ASSERT_TRUE(dest->WaitForFlush());
  std::vector<int> order;  // -1 the first type, -2 the second, else frame numbers
  for (const Event& e : dest->Events()) {
    if (e.kind == Event::kType) order.push_back(e.type == video.get() ? -1 : -2);
    if (e.kind == Event::kFrame) order.push_back(e.frame.seq);
  }
  EXPECT_EQ(order, (std::vector<int>{-1, 0, 1, 2, -2, 3, 4}));
}

TEST_F(BufferingThreadTest, OutsidePlayingNothingIsDeliveredAndTheQueueEmpties) {
  Var<SourceStream> source = Add(video);
  Var<GatedDest> dest = dests[0];
  VVelmoraDestMedia manager = source->Dest();
  stage->SetPlayState(ePlayStatePaused);  // returns after a worker pass
  Payload p{0, 0, 0};
  for (p.seq = 0; p.seq < 50; ++p.seq) manager->SendSample(&p, sizeof(p), p.seq, 0);
  for (const auto end = std::chrono::steady_clock::now() + 60s;
       Queued(0) > 0 && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(2ms);
  EXPECT_EQ(Queued(0), 0);
  EXPECT_TRUE(stage->CheckUnderflow());
  stage->SetPlayState(ePlayStatePlaying);
  manager->SendSample(&p, sizeof(p), p.seq, 0);
  manager->SendSample(nullptr, 0, 0, kSampleFlush);
  ASSERT_TRUE(dest->WaitForFlush());
  const auto events = dest->Events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].frame.seq, 50);
}

TEST_F(BufferingThreadTest, AStarvingAudioStreamDeniesSpeedDangerOnceUntilFed) {
  Var<FakePlayback> playback(VelmoraNew<FakePlayback>());
  stage->SetTransPlayback(playback);
  Var<SourceStream> source = Add(audio, 0);
  VVelmoraDestMedia manager = source->Dest();
  for (const auto end = std::chrono::steady_clock::now() + 60s;
       playback->Denials().empty() && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(1ms);
  EXPECT_EQ(playback->Denials(), (std::vector<bool>{true}));
  Payload p{0, 0, 0};
  manager->SendSample(&p, sizeof(p), 0, 0);
  manager->SendSample(nullptr, 0, 0, kSampleFlush);
  ASSERT_TRUE(dests[0]->WaitForFlush());
  for (const auto end = std::chrono::steady_clock::now() + 60s;
       playback->Denials().size() < 3 && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(1ms);
  // Fed (false), then dry again (true); the end of the stream lifts the denial.
  EXPECT_EQ(playback->Denials(), (std::vector<bool>{true, false, true}));
  manager->EndOfStream();
  EXPECT_EQ(playback->Denials().back(), false);
}

TEST_F(BufferingThreadTest, EndOfStreamDropsTheQueueAndLeavesTheNextStage) {
  Var<SourceStream> source = Add(video);
  Var<GatedDest> dest = dests[0];
  VVelmoraDestMedia manager = source->Dest();
  dest->Open(false);
  Payload p{0, 0, 0};
  for (p.seq = 0; p.seq < 10; ++p.seq) manager->SendSample(&p, sizeof(p), p.seq, 0);
  EXPECT_EQ(manager->EndOfStream(), 0);
  ASSERT_EQ(grabber->Removed(), 1);
  EXPECT_EQ(grabber->RemovedDests()[0].get(), static_cast<IVelmoraDestMedia*>(dest.get()));
  dest->Open(true);
  std::this_thread::sleep_for(30ms);
  int frames = 0;
  for (const Event& e : dest->Events()) frames += e.kind == Event::kFrame;
  EXPECT_LE(frames, 1) << "only the frame already on its way";
  EXPECT_EQ(manager->SendSample(&p, sizeof(p), 0, 0), kMediaNotConnected);
}

// The chain's underflow flags as far as the end of the data goes.
class EndRecorder
    : public CImplements1<IVelmoraBufferUnderflowCallback, CVIDTemplate<GID_IVelmoraBufferUnderflowCallback>,
                          CVelmoraObject> {
 public:
  int SetPlayState(EPlayState) override { return 0; }
  EPlayState GetPlayState() override { return ePlayStateStopped; }
  int SplitterUnderflow(int) override { return 0; }
  int BufferUnderflow(int) override { return 0; }
  int PlaybackUnderflow(int) override { return 0; }
  int FinishStream(bool finished) override {
    this->finished = finished;
    return 0;
  }
  std::atomic<bool> finished{false};
};

// A flush waits for what is queued before it, and tells the end of the data as it comes:
// the playback stage may be buffering meanwhile (the sound played what it was given),
// and only the end lets it play on and take the queue.
TEST_F(BufferingThreadTest, AFlushReturnsOnlyOnceTheQueueIsDeliveredAndTellsTheEndAtOnce) {
  Var<EndRecorder> end(VelmoraNew<EndRecorder>());
  stage->SetBufferUnderflowCallback(end);
  Var<SourceStream> source = Add(video);
  Var<GatedDest> dest = dests[0];
  VVelmoraDestMedia manager = source->Dest();
  dest->Open(false);
  Payload p{0, 0, 0};
  for (p.seq = 0; p.seq < 3; ++p.seq) manager->SendSample(&p, sizeof(p), p.seq, 0);
  std::atomic<bool> flushed{false};
  std::thread flusher([&] {
    manager->SendSample(nullptr, 0, 0, kSampleFlush);
    flushed = true;
  });
  // The destination holds the queue back: the end is told while the flush still waits.
  for (const auto until = std::chrono::steady_clock::now() + 60s;
       !end->finished && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(end->finished) << "the end waited for the queue";
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(flushed);
  dest->Open(true);
  flusher.join();
  const auto events = dest->Events();
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[2].frame.seq, 2);
  EXPECT_EQ(events[3].kind, Event::kFlush);
}

TEST_F(BufferingThreadTest, ADestinationMayCallBackIntoTheStageAndItsManager) {
  Var<SourceStream> source = Add(video);
  Var<GatedDest> dest = dests[0];
  VVelmoraMediaBufferManager manager = Manager(0);
  Var<IVelmoraComments, CVIDTemplate<GID_IVelmoraComments>> comments;
  comments.QueryFrom(manager.Object());
  std::atomic<int> inTime{0}, late{0};
  // From the worker's delivery, another thread asks the manager and the stage.
  dest->duringSample = [&] {
    (ReturnsFromAnotherThread([&] {
       comments->GetComments();
       int samples;
       manager->GetBufferStatus(&samples, nullptr, nullptr);
       stage->GetComments();
     })
         ? inTime
         : late)++;
  };
  Feeder feeder(source, 0);
  feeder.Start(20, [] { return 0; });
  ASSERT_TRUE(dest->WaitForFlush());
  EXPECT_EQ(inTime.load(), 21);
  EXPECT_EQ(late.load(), 0);
  dest->duringSample = nullptr;
}

}  // namespace
