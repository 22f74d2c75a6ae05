// The audio renderer over a scripted output queue: facets, queue sizes, the heard
// position, the play-state table, types and volume, and the wait for a free buffer on a
// stepping engine clock. The real SDL queue is tested in audio_renderer_disk_thread_test.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/IVelmoraRenderers.h"
#include "Engine/LinuxDesktop/AudioRenderer.h"
#include "tests/support/FakeClock.h"
#include "tests/support/ServicesFixture.h"

namespace velmora {
namespace {

// What the fake queues of a test did, in order ("open 44100/2", "start", "pause", "stop",
// "enqueue 11136", "volume 0.50", "dispose").
struct SQueueLog {
  std::vector<std::string> calls;
  int bufferLimit = 8;  // buffers a queue gives
  float gain = 1.0f;
  int Count(const std::string& call) const {
    int n = 0;
    for (const auto& c : calls) n += c == call;
    return n;
  }
};
SQueueLog* g_log = nullptr;

class FakeQueue : public IAudioOutputQueue {
 public:
  FakeQueue(PFNAudioQueueOutput output, void* user) : m_output(output), m_user(user) {}
  ~FakeQueue() override { g_log->calls.push_back("dispose"); }
  SAudioQueueBuffer* AllocateBuffer(uint32_t bytes) override {
    if (int(m_buffers.size()) >= g_log->bufferLimit) return nullptr;
    m_memory.emplace_back(bytes);
    m_buffers.push_back(SAudioQueueBuffer{m_memory.back().data(), bytes, 0});
    return &m_buffers.back();
  }
  int Enqueue(SAudioQueueBuffer* b) override {
    g_log->calls.push_back("enqueue " + std::to_string(b->size));
    queued.push_back(b);
    return kOK;
  }
  int Start() override { return Note("start"); }
  int Pause() override { return Note("pause"); }
  int Stop() override {
    Note("stop");
    while (!queued.empty()) Play(1);
    return kOK;
  }
  int SetVolume(float gain) override {
    g_log->gain = gain;
    return Note("volume");
  }
  // The device finished the n oldest buffers.
  void Play(int n) {
    for (; n > 0 && !queued.empty(); --n) {
      SAudioQueueBuffer* b = queued.front();
      queued.pop_front();
      m_output(m_user, b);
    }
  }
  std::deque<SAudioQueueBuffer*> queued;

 private:
  int Note(const char* what) {
    g_log->calls.push_back(what);
    return kOK;
  }
  PFNAudioQueueOutput m_output;
  void* m_user;
  std::deque<std::vector<uint8_t>> m_memory;
  std::deque<SAudioQueueBuffer> m_buffers;
};
FakeQueue* g_queue = nullptr;

std::unique_ptr<IAudioOutputQueue> OpenFake(const SAudioQueueFormat& f, PFNAudioQueueOutput output, void* user) {
  g_log->calls.push_back("open " + std::to_string(f.sampleRate) + "/" + std::to_string(f.channels));
  auto q = std::make_unique<FakeQueue>(output, user);
  g_queue = q.get();
  return q;
}

class AudioRendererTest : public test::FakeClockTest {
 protected:
  void SetUp() override {
    FakeClockTest::SetUp();
    services.emplace();
    g_log = &log;
    ASSERT_TRUE(ops.Create() && types.Create()) << "media core modules missing";
    renderer = VelmoraNew<CAudioRenderer>(&OpenFake, [this](int ms) {
      sleeps.push_back(ms);
      Now() += int64_t(ms) * 10000;
      if (onSleep) onSleep(int(sleeps.size()));
    });
    ASSERT_TRUE(renderer);
  }
  void TearDown() override {
    renderer.Release();
    types.Release();
    ops.Release();
    services.reset();
    g_log = nullptr;
    g_queue = nullptr;
    FakeClockTest::TearDown();
  }

  VVelmoraAudioType Pcm(int rate, int bits, int channels) {
    SVelmoraPCMAudio d{rate, bits, channels, 0, 0};
    return types->AudioType(&d);
  }
  IVelmoraPlayStateControl* States() {
    return VelmoraFromObject<IVelmoraPlayStateControl>(renderer.Object()->QueryInterfaceID(GID_IVelmoraPlayStateControl));
  }
  // Sends bytes of silence starting at time (or without a time).
  int Send(size_t bytes, int64_t time, uint32_t flags = 0) {
    std::vector<uint8_t> data(bytes, 0);
    return renderer->SendSample(data.data(), int(data.size()), time, flags);
  }
  void OpenPlaying(int rate = 44100, int channels = 2) {
    ASSERT_EQ(renderer->SetMediaType(Pcm(rate, 16, channels)), 0);
    ASSERT_EQ(States()->SetPlayState(ePlayStatePlaying), 0);
  }

  std::optional<test::ScopedServices> services;
  SQueueLog log;
  VVelmoraMediaOps ops;
  VVelmoraMediaTypeConstructor types;
  Var<CAudioRenderer> renderer;
  std::vector<int> sleeps;
  std::function<void(int step)> onSleep;
};

TEST_F(AudioRendererTest, AnswersItsSixFacetsAndNoneOfTheOptionalOnes) {
  VVelmoraSimpleAudioRenderer made(VelmoraCreate);
  ASSERT_TRUE(made) << "598 index 0 is not registered";
  IVelmoraObject* root = made.Object();
  const std::set<unsigned> main = {GID_IVelmoraObject,   GID_IVelmoraDestMediaKernel,   GID_IVelmoraDestMedia,
                                   GID_IVelmoraRenderer, GID_IVelmoraAudioRenderer,     GID_IVelmoraSimpleAudioRenderer};
  const std::set<unsigned> others = {GID_IVelmoraMediaTypeCorrector, GID_IVelmoraPlayStateControl, GID_IVelmoraVolume,
                                     GID_IVelmoraSegmentTime, GID_IVelmoraModule};
  std::set<IVelmoraObject*> facets;
  for (unsigned id = 0; id < 4096; ++id) {
    IVelmoraObject* f = root->QueryInterfaceID(id);
    if (main.count(id))
      EXPECT_EQ(f, root) << id;
    else if (others.count(id))
      facets.insert(f);
    else
      EXPECT_EQ(f, nullptr) << "answers id " << id;
  }
  EXPECT_EQ(facets.size(), others.size());
  for (unsigned id : {GID_IVelmoraAudioRendererFading, GID_IVelmoraStreamFreeBufSpaceInfo, GID_IVelmoraMediaAudioExt,
                      GID_IVelmoraComments})
    EXPECT_EQ(root->QueryInterfaceID(id), nullptr) << id;
  auto* module = VelmoraFromObject<IVelmoraModule>(root->QueryInterfaceID(GID_IVelmoraModule));
  EXPECT_STREQ(module->GetModuleName(), "AudioRenderer");
  EXPECT_EQ(module->GetMainInterfaceID(), GID_IVelmoraSimpleAudioRenderer);
  EXPECT_EQ(made->GetSpeakersMask(), 0u);
  auto* volume = VelmoraFromObject<IVelmoraVolume>(root->QueryInterfaceID(GID_IVelmoraVolume));
  EXPECT_EQ(volume->GetVolume(), 100);
}

TEST_F(AudioRendererTest, QueueSizesFollowTheFormat) {
  struct SRow {
    int rate, channels;
    uint32_t bytes, ticks;
  };
  for (const SRow& r : {SRow{44100, 2, 11136, 907}, SRow{48000, 2, 12032, 833}, SRow{8000, 1, 1024, 10000},
                        SRow{22050, 1, 2816, 3628}, SRow{96000, 6, 72192, 138}}) {
    SCOPED_TRACE(testing::Message() << r.rate << "/" << r.channels);
    EXPECT_EQ(CAudioRenderer::BufferBytes(r.rate, r.channels), r.bytes);
    EXPECT_EQ(CAudioRenderer::TicksPerByte(r.rate, r.channels), r.ticks);
    log.calls.clear();
    ASSERT_EQ(renderer->SetMediaType(Pcm(r.rate, 16, r.channels)), 0);
    EXPECT_EQ(log.Count("open " + std::to_string(r.rate) + "/" + std::to_string(r.channels)), 1);
    EXPECT_EQ(renderer->FreeBuffers(), 8);
    // Playing: exactly one buffer's worth enqueues one buffer of that size.
    ASSERT_EQ(States()->SetPlayState(ePlayStatePlaying), 0);
    Send(r.bytes, 0);
    EXPECT_EQ(log.calls.back(), "enqueue " + std::to_string(r.bytes));
    EXPECT_EQ(renderer->StagedBytes(), 0u);
    States()->SetPlayState(ePlayStateStopped);
  }
}

// The duration of bytes of 44.1 kHz stereo, as the renderer counts it.
int64_t Ticks(int64_t bytes) { return (bytes * 907) >> 4; }

TEST_F(AudioRendererTest, SegmentTimeIsTheStartOfTheOldestQueuedByte) {
  OpenPlaying();
  const int64_t t0 = 10000000;
  // Eight whole buffers and 5,000 bytes in one sample: its stamp advances chunk by chunk.
  Send(8 * 11136 + 5000, t0);
  EXPECT_EQ(renderer->FreeBuffers(), 0);
  EXPECT_EQ(renderer->StagedBytes(), 5000u);
  auto* heard = VelmoraFromObject<IVelmoraSegmentTime>(renderer.Object()->QueryInterfaceID(GID_IVelmoraSegmentTime));
  const int64_t last = t0 + 8 * 631272 + 283437;
  EXPECT_EQ(heard->GetSegmentTime(), last - 283437 - Ticks(8 * 11136));
  // Two buffers played: the position moves on by two buffers.
  g_queue->Play(2);
  EXPECT_EQ(heard->GetSegmentTime(), t0 + 2 * 631272);
  // A sample without a time keeps the stamp.
  Send(100, 999999999, kSampleNoTime);
  EXPECT_EQ(heard->GetSegmentTime(), last - ((5100 * 907) >> 4) - 6 * 631272);
  // Paused or stopped: no time.
  States()->SetPlayState(ePlayStatePaused);
  EXPECT_EQ(heard->GetSegmentTime(), kMediaNoTime);
  States()->SetPlayState(ePlayStatePlaying);
  EXPECT_NE(heard->GetSegmentTime(), kMediaNoTime);
  States()->SetPlayState(ePlayStateStopped);
  EXPECT_EQ(heard->GetSegmentTime(), kMediaNoTime);
}

TEST_F(AudioRendererTest, PlayStateTable) {
  ASSERT_EQ(renderer->SetMediaType(Pcm(44100, 16, 2)), 0);
  struct SStep {
    int state;           // -1: EndOfStream
    int result;
    const char* queueCall;  // the call it makes on the queue, or null
    int stored;
  };
  const SStep steps[] = {
      {0, 0, nullptr, 0},          // already stopped
      {-1, 0, nullptr, 0},         // the end when stopped
      {2, 0, "start", 2},          {2, 0, nullptr, 2},  // twice starts once
      {1, 0, "pause", 1},          {2, 0, "start", 2},
      {4, -1, nullptr, 4},         // buffering: stored, the queue untouched
      {6, 0, nullptr, 6},          {3, -1, nullptr, 3},
      {0, -1, "stop", 0},          {-1, 0, nullptr, 0},
      {2, 0, "start", 2},          {-1, -1, "stop", 0},  // the end stops
  };
  for (const SStep& s : steps) {
    SCOPED_TRACE(testing::Message() << "state " << s.state);
    const size_t before = log.calls.size();
    const int r = s.state < 0 ? renderer->EndOfStream() : States()->SetPlayState(EPlayState(s.state));
    EXPECT_EQ(r, s.result);
    EXPECT_EQ(int(States()->GetPlayState()), s.stored);
    if (s.queueCall) {
      ASSERT_EQ(log.calls.size(), before + 1);
      EXPECT_EQ(log.calls.back(), s.queueCall);
    } else {
      EXPECT_EQ(log.calls.size(), before);
    }
  }
}

TEST_F(AudioRendererTest, SamplesAreTakenInEveryStateButStopAndNewSegment) {
  ASSERT_EQ(renderer->SetMediaType(Pcm(44100, 16, 2)), 0);
  for (EPlayState s : {ePlayStateStopped, ePlayStateNewSegment}) {
    States()->SetPlayState(s);
    Send(1000, 0);
    EXPECT_EQ(renderer->StagedBytes(), 0u) << s;
  }
  for (EPlayState s : {ePlayStateBuffering, ePlayStatePaused, ePlayStateHeld}) {
    States()->SetPlayState(s);
    const uint32_t before = renderer->StagedBytes();
    Send(1000, 0);
    EXPECT_EQ(renderer->StagedBytes(), before + 1000) << s;
  }
  // Stop keeps the staged bytes: they play ahead of the next sample.
  States()->SetPlayState(ePlayStateStopped);
  EXPECT_EQ(renderer->StagedBytes(), 3000u);
  EXPECT_EQ(renderer->SendSample(nullptr, 100, 0, 0), 0);
  EXPECT_EQ(Send(0, 0), 0);
}

TEST_F(AudioRendererTest, NewSegmentRestartsTheStateAndForgetsTheStamp) {
  OpenPlaying();
  auto* heard = VelmoraFromObject<IVelmoraSegmentTime>(renderer.Object()->QueryInterfaceID(GID_IVelmoraSegmentTime));
  Send(3 * 11136 + 10, 50000000);
  ASSERT_NE(heard->GetSegmentTime(), kMediaNoTime);
  log.calls.clear();
  EXPECT_EQ(renderer->NewSegment(), 0);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"stop", "start"}));
  EXPECT_EQ(States()->GetPlayState(), ePlayStatePlaying);
  EXPECT_EQ(renderer->FreeBuffers(), 8);  // the stop handed every queued buffer back
  EXPECT_EQ(renderer->QueuedBytes(), 0u);
  // No time until the next timed sample arrives, and no wrap-around below "no time".
  EXPECT_EQ(heard->GetSegmentTime(), kMediaNoTime);
  Send(100, 0, kSampleNoTime);
  EXPECT_EQ(heard->GetSegmentTime(), kMediaNoTime);
  Send(11136 - 110, 20000000);
  EXPECT_EQ(heard->GetSegmentTime(), 20000000 + Ticks(11136 - 110) - Ticks(renderer->QueuedBytes()));
}

// Less than half the queue left while playing: the staged bytes go out at once in a
// partly filled buffer, whether the queue runs low under a sample being sent (on the
// sender's thread), while the sender has nothing to send (on the renderer's thread, when
// the device hands a buffer back), or as playing starts; the heard position counts
// those bytes, not whole buffers. Paused, the stage fills buffers whole.
TEST_F(AudioRendererTest, AQueueAboutToRunDryGetsTheStagedBytesAtOnce) {
  OpenPlaying();
  auto* heard = VelmoraFromObject<IVelmoraSegmentTime>(renderer.Object()->QueryInterfaceID(GID_IVelmoraSegmentTime));
  const int64_t t0 = 10000000, last = t0 + 8 * 631272 + 283437;
  Send(8 * 11136 + 5000, t0);
  ASSERT_EQ(renderer->StagedBytes(), 5000u);
  g_queue->Play(4);  // half the queue left: not yet low
  EXPECT_EQ(renderer->StagedBytes(), 5000u);
  g_queue->Play(1);  // the renderer's thread queues the tail
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);  // a bound for a hang
       renderer->StagedBytes() > 0 && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(renderer->StagedBytes(), 0u) << "the tail stayed staged while the queue ran dry";
  EXPECT_EQ(log.calls.back(), "enqueue 5000");
  EXPECT_EQ(renderer->QueuedBytes(), 3u * 11136 + 5000);
  EXPECT_EQ(heard->GetSegmentTime(), last - Ticks(3 * 11136 + 5000));
  g_queue->Play(3);
  EXPECT_EQ(heard->GetSegmentTime(), last - Ticks(5000));
  g_queue->Play(1);
  EXPECT_EQ(heard->GetSegmentTime(), last);

  // An empty queue: a short sample goes out with the call that brings it.
  Send(3000, 2 * t0);
  EXPECT_EQ(log.calls.back(), "enqueue 3000");
  EXPECT_EQ(renderer->StagedBytes(), 0u);
  EXPECT_EQ(heard->GetSegmentTime(), 2 * t0);
  g_queue->Play(1);

  // Paused: staged, and sent when playing starts.
  States()->SetPlayState(ePlayStatePaused);
  Send(2000, 3 * t0);
  EXPECT_EQ(renderer->StagedBytes(), 2000u);
  EXPECT_EQ(renderer->QueuedBytes(), 0u);
  log.calls.clear();
  States()->SetPlayState(ePlayStatePlaying);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"start", "enqueue 2000"}));
  EXPECT_EQ(heard->GetSegmentTime(), 3 * t0);
}

TEST_F(AudioRendererTest, PausedWithEveryBufferQueuedTheSenderWaitsInTenMsSteps) {
  struct SCase {
    const char* what;
    std::function<void(CAudioRenderer*)> release;  // what another party does at the fifth wait
    bool restDelivered;                              // the rest of the sample was queued
  };
  const SCase cases[] = {
      {"play", [](CAudioRenderer* r) { r->SetPlayState(ePlayStatePlaying); g_queue->Play(2); }, true},
      {"stop", [](CAudioRenderer* r) { r->SetPlayState(ePlayStateStopped); }, false},
      {"new segment", [](CAudioRenderer* r) { r->NewSegment(); }, true},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    log.calls.clear();
    sleeps.clear();
    ASSERT_EQ(renderer->SetMediaType(Pcm(8000, 16, 1)), 0);
    ASSERT_EQ(States()->SetPlayState(ePlayStatePaused), 0);
    Send(8 * 1024, 0);
    ASSERT_EQ(renderer->FreeBuffers(), 0);
    const int64_t start = Now();
    onSleep = [&](int step) {
      if (step == 5) c.release(renderer.get());
      if (step > 1000) renderer->SetPlayState(ePlayStateStopped);  // never hang the suite
    };
    Send(2 * 1024, 0);
    onSleep = nullptr;
    EXPECT_EQ(sleeps, std::vector<int>(5, 10));
    EXPECT_EQ(Now() - start, 5 * 10 * 10000);
    EXPECT_EQ(log.Count("enqueue 1024") >= 10, c.restDelivered);
    EXPECT_EQ(renderer->StagedBytes(), c.restDelivered ? 0u : 1024u);
    States()->SetPlayState(ePlayStateStopped);
    // A new type: the staged bytes of the old format are dropped.
    ASSERT_EQ(renderer->SetMediaType(Pcm(8000, 16, 2)), 0);
    EXPECT_EQ(renderer->StagedBytes(), 0u);
  }
}

// The end of the stream comes while the last half second still waits in the queue (the
// sender was held until buffers came back): it is played out, the staged tail in a short
// buffer of its own, before the stop. A stop from elsewhere ends the wait; a stalled
// device ends it after about twice the queue's duration.
TEST_F(AudioRendererTest, TheEndPlaysOutTheQueuedAndStagedSoundBeforeStopping) {
  struct SCase {
    const char* what;
    int stopAtWait;  // another party stops the output at this wait (0: never)
    bool devicePlays;
    int played;  // buffers the device finished before the stop
    size_t waits;
  };
  const SCase cases[] = {
      {"played out", 0, true, 9, 9}, {"stopped meanwhile", 3, true, 2, 3}, {"stalled device", 0, false, 0, 112}};
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.what);
    log.calls.clear();
    sleeps.clear();
    ASSERT_EQ(renderer->SetMediaType(Pcm(8000, 16, 1)), 0);  // buffers of 1,024 bytes
    ASSERT_EQ(States()->SetPlayState(ePlayStatePlaying), 0);
    Send(8 * 1024 + 300, 0);
    ASSERT_EQ(renderer->FreeBuffers(), 0);
    ASSERT_EQ(renderer->StagedBytes(), 300u);
    int played = 0;
    onSleep = [&](int step) {
      if (step == c.stopAtWait) renderer->SetPlayState(ePlayStateStopped);
      if (step > 1000) renderer->SetPlayState(ePlayStateStopped);  // never hang the suite
      if (c.devicePlays && !g_queue->queued.empty() && States()->GetPlayState() == ePlayStatePlaying) {
        g_queue->Play(1);  // the device plays one buffer per wait
        ++played;
      }
    };
    renderer->EndOfStream();
    onSleep = nullptr;
    EXPECT_EQ(played, c.played);
    EXPECT_EQ(sleeps.size(), c.waits);
    EXPECT_EQ(States()->GetPlayState(), ePlayStateStopped);
    EXPECT_EQ(log.Count("stop"), 1);
    EXPECT_EQ(log.Count("enqueue 300"), c.devicePlays ? 1 : 0);  // the staged tail, queued before the stop
    EXPECT_EQ(renderer->FreeBuffers(), 8);
    EXPECT_EQ(renderer->StagedBytes(), c.devicePlays ? 0u : 300u);
    States()->SetPlayState(ePlayStateStopped);
    ASSERT_EQ(renderer->SetMediaType(Pcm(8000, 16, 2)), 0);  // a fresh queue for the next case
  }
}

TEST_F(AudioRendererTest, TypesAreSixteenBitPcmAndTheCorrectionSaysSo) {
  auto* corrector =
      VelmoraFromObject<IVelmoraMediaTypeCorrector>(renderer.Object()->QueryInterfaceID(GID_IVelmoraMediaTypeCorrector));
  SVelmoraYUVVideo video;
  ops->ConvertResolutionToYUVVideo(&video, SSize{64, 48}, SSize{}, 0, false);
  EXPECT_EQ(renderer->SetMediaType(nullptr), kMediaFailed);
  EXPECT_EQ(renderer->SetMediaType(types->VideoType(&video)), kMediaFailed);
  EXPECT_FALSE(corrector->CorrectMediaType(types->VideoType(&video)));
  // Other sample sizes need a converter in front; formats out of range are refused.
  for (VVelmoraAudioType t : {Pcm(44100, 8, 2), Pcm(44100, 24, 2), Pcm(44100, 32, 1), Pcm(500, 16, 2),
                              Pcm(44100, 16, 9), Pcm(400000, 16, 2)})
    EXPECT_EQ(renderer->SetMediaType(t), kMediaFailed) << t->GetAudioType()->bitsPerSample;
  EXPECT_TRUE(log.calls.empty()) << log.calls.front();

  // The correction of an 8-bit offer is a 16-bit type of the same rate and channels.
  log.calls.clear();
  VVelmoraMediaType corrected = corrector->CorrectMediaType(Pcm(22050, 8, 1));
  ASSERT_TRUE(corrected);
  VVelmoraAudioType audio = types->QueryAudioType(corrected);
  ASSERT_TRUE(audio);
  EXPECT_EQ(audio->GetAudioType()->sampleRate, 22050);
  EXPECT_EQ(audio->GetAudioType()->bitsPerSample, 16);
  EXPECT_EQ(audio->GetAudioType()->channels, 1);
  EXPECT_EQ(audio->GetAudioType()->blockAlign, 2);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"open 22050/1"}));
  // The manager then sets the corrected type: same description, the queue stays.
  EXPECT_EQ(renderer->SetMediaType(corrected), 0);
  EXPECT_FALSE(corrector->CorrectMediaType(corrected));
  EXPECT_EQ(log.Count("open 22050/1"), 1);
  // A 24-bit stereo offer: 16 bits, 4 bytes a frame, and the time of a byte from those.
  VVelmoraMediaType wide = corrector->CorrectMediaType(Pcm(44100, 24, 2));
  ASSERT_TRUE(wide);
  EXPECT_EQ(types->QueryAudioType(wide)->GetAudioType()->blockAlign, 4);
  EXPECT_EQ(log.Count("dispose"), 1);
  ASSERT_EQ(States()->SetPlayState(ePlayStatePlaying), 0);
  Send(11136, 0);
  auto* heard = VelmoraFromObject<IVelmoraSegmentTime>(renderer.Object()->QueryInterfaceID(GID_IVelmoraSegmentTime));
  EXPECT_EQ(heard->GetSegmentTime(), 0);  // 631272 stamped, one buffer of 631272 queued
}

TEST_F(AudioRendererTest, AQueueWithFewerThanEightBuffersIsNotUsed) {
  log.bufferLimit = 5;
  EXPECT_EQ(renderer->SetMediaType(Pcm(44100, 16, 2)), kMediaFailed);
  EXPECT_EQ(log.Count("dispose"), 1);
  ASSERT_EQ(States()->SetPlayState(ePlayStatePlaying), 0);
  // Nowhere to play: the data is dropped and the sender never waits.
  EXPECT_EQ(Send(20 * 11136, 0), 0);
  EXPECT_TRUE(sleeps.empty());
  EXPECT_EQ(renderer->StagedBytes(), 0u);
  auto* heard = VelmoraFromObject<IVelmoraSegmentTime>(renderer.Object()->QueryInterfaceID(GID_IVelmoraSegmentTime));
  EXPECT_EQ(heard->GetSegmentTime(), kMediaNoTime);
  // The same type again tries to open again.
  log.bufferLimit = 8;
  EXPECT_EQ(renderer->SetMediaType(Pcm(44100, 16, 2)), 0);
  EXPECT_EQ(log.Count("open 44100/2"), 2);
}

TEST_F(AudioRendererTest, VolumeIsStoredAndAppliedToAnOpenQueueOnly) {
  auto* volume = VelmoraFromObject<IVelmoraVolume>(renderer.Object()->QueryInterfaceID(GID_IVelmoraVolume));
  EXPECT_EQ(volume->SetVolume(50), 0);
  EXPECT_EQ(volume->GetVolume(), 50);
  ASSERT_EQ(renderer->SetMediaType(Pcm(48000, 16, 2)), 0);
  EXPECT_EQ(log.Count("volume"), 0);  // a queue opened later starts at full volume
  EXPECT_EQ(volume->SetVolume(30), 0);
  EXPECT_FLOAT_EQ(log.gain, 0.3f);
  EXPECT_EQ(volume->SetVolume(0), 0);
  EXPECT_FLOAT_EQ(log.gain, 0.0f);
  EXPECT_EQ(volume->GetVolume(), 0);
}

}  // namespace
}  // namespace velmora
