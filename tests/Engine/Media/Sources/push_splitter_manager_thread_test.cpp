// The push-splitter manager's reader thread against other threads: a dry live source
// puts the reader to sleep until it is written to, seeks and queries reach the splitter
// while the reader is inside ProcessSample, and an owner may stop and drop the manager
// from inside the event the reader sends it. Run under ThreadSanitizer too.
#include <atomic>
#include <condition_variable>

#include "tests/Engine/Media/Sources/PushManagerFixture.h"

namespace velmora::test {
namespace {

// A bound for a hang, not a pace: every wait ends as soon as what it waits for happened.
constexpr int kEventMs = 60000;

using VStreamingBuffer = Var<IVelmoraStreamingBuffer, CVIDTemplate<GID_IVelmoraStreamingBuffer>>;
using VDestStream = Var<IVelmoraDestStream, CVIDTemplate<GID_IVelmoraDestStream>>;
using VSourceStream = Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>>;
using VParsing = Var<IVelmoraSourceStreamParsing, CVIDTemplate<GID_IVelmoraSourceStreamParsing>>;

// A splitter of a live source: packets of 4 bytes to stream 0, as a real splitter reads
// them (enough bytes lent now, else -4 at the end or -28).
class LiveSplitter : public FakePushSplitter {
 public:
  using FakePushSplitter::FakePushSplitter;
  std::atomic<int> calls{0};

  int SetSourceStream(IVelmoraSourceStream* source) override {
    {
      CAutoLock lock(m_mutex);
      m_parsing = VParsing::Query(source ? VelmoraToObject(source) : nullptr);
      m_source = source;
    }
    return FakePushSplitter::SetSourceStream(source);
  }
  int ProcessSample(VVelmoraSimpleSplitterStream*) override {
    ++calls;
    VParsing parsing;
    VSourceStream source;
    {
      CAutoLock lock(m_mutex);
      parsing = m_parsing;
      source = m_source;
    }
    const int need = VelmoraNeedBytes(parsing, 4);
    if (need != kSourceOK) return need;
    PluginStep s;
    s.stream = 0;
    s.bytes.resize(4);
    int got = 0;
    if (source->ReadData(s.bytes.data(), 4, &got) < 0 || got != 4) return kSourceFailed;
    streams[0]->Send(s);
    return kSourceOK;
  }

 private:
  VParsing m_parsing;
  VSourceStream m_source;
};

class PushManagerThreadTest : public PushManagerTest {};

TEST_F(PushManagerThreadTest, DryLiveSourceSleepsUntilWrittenTo) {
  VStreamingBuffer buffer(VelmoraCreate);
  ASSERT_TRUE(buffer);
  ASSERT_EQ(buffer->InitBuffer(4096), 0);
  PluginSettings p;
  Var<LiveSplitter> live(VelmoraNew<LiveSplitter>(p));
  live->AddStream(VideoType());
  registry->SetRow(GID_IVelmoraSimpleSplitter, {Fixed(live)});
  manager->SetCallback(owner);
  manager->SetBufferUnderflowCallback(underflow);
  manager->SetMediaGrabber(grabber);
  ASSERT_EQ(manager->SetSourceStream(VSourceStream::Query(buffer.Object())), 0);
  ASSERT_EQ(manager->SetPlayState(ePlayStatePlaying), 0);

  // A second with nothing written: the reader asked once and then slept.
  ASSERT_TRUE(WaitFor([&] { return underflow->Deltas().size() == 1; }));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_LE(live->calls.load(), 3) << "the reader polls a dry source";
  EXPECT_EQ(underflow->Deltas(), std::vector<int>{1});

  // Written to: it wakes, delivers, and reports the data back, then dry again.
  VDestStream writer = VDestStream::Query(buffer.Object());
  ASSERT_EQ(writer->WriteData("abcdefgh", 8), 0);
  ASSERT_TRUE(WaitFor([&] { return Dest(0) && Dest(0)->Samples().size() == 2; }, kEventMs));
  ASSERT_TRUE(WaitFor([&] { return underflow->Deltas().size() == 3; }, kEventMs));
  EXPECT_EQ(underflow->Deltas(), (std::vector<int>{1, -1, 1}));
  const int afterData = live->calls.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_LE(live->calls.load(), afterData + 2);

  // The end of the live stream ends the data.
  buffer->FinishStream();
  ASSERT_TRUE(WaitFor([&] { return Finished() == 1; }, kEventMs));
  EXPECT_EQ(underflow->Deltas(), (std::vector<int>{1, -1, 1, -1}));
  EXPECT_EQ(underflow->Finished(), 1);
  std::vector<RecordedSample> got = Dest(0)->Samples();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(std::string(got[0].bytes.begin(), got[0].bytes.end()), "abcd");
  EXPECT_EQ(std::string(got[1].bytes.begin(), got[1].bytes.end()), "efgh");
  EXPECT_EQ(got[2].flags, kSampleEndOfData);
}

// A reader asleep on a dry source does not hold up a stop or the manager's end.
TEST_F(PushManagerThreadTest, StopAndReleaseWakeASleepingReader) {
  VStreamingBuffer buffer(VelmoraCreate);
  ASSERT_TRUE(buffer);
  buffer->InitBuffer(4096);
  PluginSettings p;
  Var<LiveSplitter> live(VelmoraNew<LiveSplitter>(p));
  live->AddStream(VideoType());
  registry->SetRow(GID_IVelmoraSimpleSplitter, {Fixed(live)});
  manager->SetMediaGrabber(grabber);
  ASSERT_EQ(manager->SetSourceStream(VSourceStream::Query(buffer.Object())), 0);
  for (int round = 0; round < 2; ++round) {
    manager->SetPlayState(ePlayStatePlaying);
    ASSERT_TRUE(WaitFor([&] { return live->calls.load() > 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // A stop that waited for the sleeping reader would wait until the buffer is written
    // to: it comes back without that (within a minute: a bound for a hang, not a pace;
    // a write then ends the wait).
    std::atomic<bool> back{false};
    int stopped = 0;
    std::thread stopper([&] {
      if (round == 0)
        stopped = manager->SetPlayState(ePlayStateStopped);
      else
        manager.Release();
      back = true;
    });
    const bool inTime = WaitFor([&] { return back.load(); }, kEventMs);
    if (!inTime) VDestStream::Query(buffer.Object())->WriteData("wake", 4);
    stopper.join();
    EXPECT_TRUE(inTime) << "the stop waited for the reader";
    EXPECT_EQ(stopped, 0);
    live->calls = 0;
    if (round == 0) {
      ASSERT_EQ(manager->SetSourceStream(VSourceStream::Query(buffer.Object())), 0);
    }
  }
}

// A splitter that keeps the reader inside ProcessSample until told to go on, noting what
// reached it meanwhile.
class BlockingSplitter : public FakePushSplitter {
 public:
  using FakePushSplitter::FakePushSplitter;
  std::atomic<bool> inside{false};
  std::atomic<int> seeksInside{0}, queriesInside{0};

  void Release() {
    std::lock_guard<std::mutex> g(m_gate);
    m_open = true;
    m_cv.notify_all();
  }
  int ProcessSample(VVelmoraSimpleSplitterStream* out) override {
    {
      std::unique_lock<std::mutex> g(m_gate);
      inside = true;
      m_cv.wait_for(g, std::chrono::milliseconds(kEventMs), [&] { return m_open; });
      inside = false;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(100));
    return FakePushSplitter::ProcessSample(out);
  }
  int SetTimePosition(int64_t time, int mode) override {
    if (inside) ++seeksInside;
    return FakePushSplitter::SetTimePosition(time, mode);
  }
  VUString GetComments() override {
    if (inside) ++queriesInside;
    return FakePushSplitter::GetComments();
  }

 private:
  std::mutex m_gate;
  std::condition_variable m_cv;
  bool m_open = false;
};

TEST_F(PushManagerThreadTest, SeeksAndQueriesReachTheSplitterDuringProcessSample) {
  PluginSettings p;
  p.facets = {GID_IVelmoraStreamTimeSeek, GID_IVelmoraStreamBinSeek, GID_IVelmoraComments};
  p.comments = "busy";
  Var<BlockingSplitter> s(VelmoraNew<BlockingSplitter>(p));
  s->AddStream(VideoType());
  s->AddStream(AudioType());
  s->endResult = 0;
  registry->SetRow(GID_IVelmoraSimpleSplitter, {Fixed(s)});
  manager->SetMediaGrabber(grabber);
  ASSERT_EQ(manager->SetSourceStream(source), 0);
  manager->SetPlayState(ePlayStatePlaying);
  ASSERT_TRUE(WaitFor([&] { return s->inside.load(); }));

  EXPECT_EQ(manager->SetTimePosition(1000, 0), 0);
  EXPECT_EQ(Utf8(manager->GetComments()), "busy");
  EXPECT_EQ(manager->GetBinPosition(), -1);
  EXPECT_EQ(manager->GetPlayState(), ePlayStatePlaying);
  // None of them waited for the reader: it is still inside (it leaves only when let go).
  EXPECT_TRUE(s->inside.load());
  EXPECT_EQ(s->seeksInside.load(), 1);
  EXPECT_EQ(s->queriesInside.load(), 1);
  s->Release();

  // Reading on while another thread seeks and asks for statistics.
  VSmartTArray<VVelmoraMediaStream> streams = manager->GetStreams();
  const int before = s->ProcessCalls();
  for (int i = 0; i < 200; ++i) {
    manager->SetTimePosition(i, 0);
    manager->SetBinPosition(i);
    manager->GetComments();
    Var<IVelmoraComments, CVIDTemplate<GID_IVelmoraComments>>::Query(streams->GetIndexed(i % 2).get())->GetComments();
  }
  EXPECT_TRUE(WaitFor([&] { return s->ProcessCalls() > before + 10; }, kEventMs));
  manager->SetPlayState(ePlayStateStopped);
}

// An end the splitter answers while a seek moved it belongs to the old place: the reader
// reads again instead of ending the data (a seek near the end then played on).
TEST_F(PushManagerThreadTest, AnEndMetWhileASeekCameIsNotTheEnd) {
  PluginSettings p;
  p.facets = {GID_IVelmoraStreamTimeSeek};
  Var<BlockingSplitter> s(VelmoraNew<BlockingSplitter>(p));
  s->AddStream(VideoType());
  // The first read answers the end; what the seek's new place holds comes after it.
  s->script = {Result(kSourceEndOfData), Sample(0, "new place")};
  registry->SetRow(GID_IVelmoraSimpleSplitter, {Fixed(s)});
  manager->SetCallback(owner);
  manager->SetMediaGrabber(grabber);
  ASSERT_EQ(manager->SetSourceStream(source), 0);
  manager->SetPlayState(ePlayStatePlaying);
  ASSERT_TRUE(WaitFor([&] { return s->inside.load(); }));
  ASSERT_EQ(manager->SetTimePosition(1000, 0), 0);
  s->Release();
  ASSERT_TRUE(WaitFor([&] { return Finished() == 1; }));
  EXPECT_EQ(s->ProcessCalls(), 3);  // the stale end, the sample, the real end
  ASSERT_TRUE(Dest(0));
  EXPECT_EQ(Dest(0)->Order(), "NNSSE");
}

// The owner stops and lets go of the manager from inside the playback-finished event the
// reader sends it: no deadlock, and the manager goes once the reader is done with it.
class DroppingOwner
    : public CImplements1<IVelmoraEventReceiver, CVIDTemplate<GID_IVelmoraEventReceiver>, CVelmoraObject> {
 public:
  std::atomic<bool> done{false};
  void Hold(CMediaSimpleSplitterManager* m) {
    CAutoLock lock(m_mutex);
    held = m;
  }
  int SendEvent(IVelmoraEvent* e) override {
    if (e->GetEventID() != GID_IVelmoraMediaEvent_PlaybackFinished) return 0;
    Var<CMediaSimpleSplitterManager> m;
    {
      CAutoLock lock(m_mutex);
      m = std::move(held);
    }
    if (m) {
      m->SetPlayState(ePlayStateStopped);
      m->SetPlayState(ePlayStateRender);
      m.Release();
    }
    done = true;
    return 0;
  }

 private:
  Var<CMediaSimpleSplitterManager> held;
};

TEST_F(PushManagerThreadTest, OwnerDropsTheManagerFromInsideItsEvent) {
  Var<DroppingOwner> dropper(VelmoraNew<DroppingOwner>());
  Open({Sample(0), Sample(1)});
  manager->SetCallback(dropper);
  dropper->Hold(manager);
  manager->SetPlayState(ePlayStatePlaying);
  manager.Release();
  ASSERT_TRUE(WaitFor([&] { return dropper->done.load(); }));
  ASSERT_TRUE(WaitFor([&] { return Dest(1) && Dest(1)->ends == 1; }));
  EXPECT_EQ(Dest(0)->ends, 1);
  dropper.Release();
}

}  // namespace
}  // namespace velmora::test
