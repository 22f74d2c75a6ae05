// The video manager with its real worker thread on the real clock: a decoder thread
// pushing lent and foreign pictures while a control thread pauses, steps, holds and
// resumes, then a flush and the end of the stream; and managers made and dropped while
// their workers tick.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/Engine/Media/Playback/VideoManagerFixture.h"
#include "tests/support/ServicesFixture.h"

namespace velmora::test {
namespace {

// A media clock safe to share between threads: media time runs with the engine clock
// from the moment it is started.
class LockedSync : public CImplements1<IVelmoraMediaTransPlaybackSync, CVIDTemplate<GID_IVelmoraMediaTransPlaybackSync>,
                                       CVelmoraObject> {
 public:
  // The state is only recorded: media time runs on through a pause, so pictures sent after a
  // resume can already be late. m_mutex guards m_state and m_start, which the control thread
  // writes while others may read.
  int SetPlayState(EPlayState s) override {
    CAutoLock lock(m_mutex);
    m_state = s;
    return 0;
  }
  EPlayState GetPlayState() override {
    CAutoLock lock(m_mutex);
    return m_state;
  }
  int NewSegment() override { return 0; }
  int SetFirstMediaTime(int64_t) override { return 1; }
  int64_t GetRealTime() override { return VelmoraGlobalTime(); }
  // Before Start, m_start is 0 and this returns the whole engine clock, far past the times of the
  // test's pictures.
  int64_t GetMediaTime() override {
    CAutoLock lock(m_mutex);
    return VelmoraGlobalTime() - m_start;
  }
  // Accepted but ignored, so the manager cannot move this clock when a wait for data begins.
  int SetMediaTime(int64_t) override { return 0; }
  int SetMainStream(IVelmoraDestMedia*) override { return 0; }
  IVelmoraDestMedia* GetMainStream() override { return nullptr; }
  int SetMainBuffer(IVelmoraMediaBufferPull*) override { return 0; }
  IVelmoraMediaBufferPull* GetMainBuffer() override { return nullptr; }
  int64_t GetFadeTime() override { return 0; }
  int StartFading() override { return 0; }
  int64_t GetFadePeriod() override { return 2500000; }
  void Start() {
    CAutoLock lock(m_mutex);
    m_start = VelmoraGlobalTime();
  }

 private:
  EPlayState m_state = ePlayStatePlaying;
  int64_t m_start = 0;
};

// Unlike VideoManagerTest, where the worker ticks and the clock moves by hand, these tests run in
// real time, so they check bounds and end states rather than exact show times.
class VideoManagerThreads : public ServicesTest {};

TEST_F(VideoManagerThreads, DecoderAndControlThreadsMeetTheWorker) {
  Var<Screen> screen(VelmoraNew<Screen>());
  screen->updateAnswer = 0;  // the worker repaints whenever it may
  Var<ScreenGrabber> grabber(VelmoraNew<ScreenGrabber>());
  grabber->screen = screen;
  Var<LockedSync> clock(VelmoraNew<LockedSync>());
  VVelmoraMediaOps ops(VelmoraCreate);
  VVelmoraMediaTypeConstructor constructor(VelmoraCreate);
  SVelmoraYUVVideo yuv;
  ops->ConvertResolutionToYUVVideo(&yuv, SSize{32, 32}, SSize{}, 0, false);
  Var<FakeStream> stream(VelmoraNew<FakeStream>());
  stream->current = VVelmoraMediaType(constructor->VideoType(&yuv));

  VVelmoraMediaVideoManager vm(static_cast<IVelmoraMediaVideoManager*>(VelmoraNew<CMediaVideoManager>()));
  vm->SetMediaGrabber(grabber.get());
  vm->SetSync(clock.get());
  ASSERT_GE(vm->RenderStream(stream.get()), 0);
  Var<IVelmoraDestMediaDirect, CVIDTemplate<GID_IVelmoraDestMediaDirect>> input;
  input.QueryFrom(vm.Object());
  ASSERT_TRUE(input);
  vm->NewSegment();
  // Start the clock right before playing, so that picture 0 is due about when the decoder sends
  // it.
  clock->Start();
  vm->SetPlayState(ePlayStatePlaying);

  std::atomic<bool> decoding{true};
  std::thread decoder([&] {
    std::vector<uint8_t> own(size_t(yuv.bufferSize), 0x55);
    for (int i = 0; i < 40; ++i) {
      const int64_t time = int64_t(i) * 200000;  // 20 ms apart
      // Pictures 4, 9, up to 39 come from the decoder's own memory: 8 foreign pictures among 32
      // lent ones, so both intake paths meet in one queue.
      if (i % 5 == 4) {
        input->SendSample(own.data(), int(own.size()), time, kSampleKeyFrame);
        continue;
      }
      VVelmoraDestMediaBuffer buffer;
      if (input->GetBuffer(&buffer, yuv.bufferSize, nullptr, nullptr) < 0) continue;
      std::memset(buffer->GetPtr(), i, size_t(yuv.bufferSize));
      void* p = buffer->GetPtr();
      // The decoder gives up its reference first; SendSample then finds the lent frame by its
      // address, so p must lie inside that frame.
      buffer = nullptr;
      input->SendSample(p, yuv.bufferSize, time, kSampleKeyFrame);
    }
    // While playing, the flush returns once the queue is drained, which is what the underflow
    // check after the join relies on.
    input->SendSample(nullptr, 0, 0, kSampleFlush);
    decoding = false;
  });
  Var<IVelmoraComments, CVIDTemplate<GID_IVelmoraComments>> comments;
  comments.QueryFrom(vm.Object());
  // Each state that can hold the decoder is followed by playing, and the list ends in playing:
  // left paused, SendSample might not return and the join would hang. Eight steps of 40 ms take
  // about 320 ms, while the picture times reach 780 ms, so the changes fall in mid-stream.
  const EPlayState states[] = {ePlayStatePaused, ePlayStatePlaying, ePlayStateBuffering, ePlayStatePlaying,
                               ePlayStateHeld,   ePlayStatePlaying, ePlayStatePaused,    ePlayStatePlaying};
  for (EPlayState s : states) {
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    clock->SetPlayState(s);
    vm->SetPlayState(s);
    if (s == ePlayStatePaused) vm->NextFrame();
    // The answers depend on timing and are dropped; the calls matter because they read the
    // manager's state while the decoder and the worker change it.
    comments->GetComments();
    vm->IsPlaybackContentLack(false);
    vm->GetSkipPosition();
    vm->GetVideoRendererCAPS();
  }
  decoder.join();
  EXPECT_FALSE(decoding);
  // A low bound out of 40 pictures, since late ones may be dropped and repaints count as well.
  EXPECT_GT(screen->Count(), 10u);
  EXPECT_TRUE(vm->CheckUnderflow()) << "the flush drained the queue";
  vm->EndOfStream();
  EXPECT_EQ(screen->ends, 1);
  // All three refer to the same manager, so dropping vm alone need not end it.
  vm = nullptr;
  input = nullptr;
  comments = nullptr;
}

TEST_F(VideoManagerThreads, ManagersComeAndGoWhileTheirWorkersTick) {
  Var<Screen> screen(VelmoraNew<Screen>());
  Var<ScreenGrabber> grabber(VelmoraNew<ScreenGrabber>());
  grabber->screen = screen;
  VVelmoraMediaOps ops(VelmoraCreate);
  VVelmoraMediaTypeConstructor constructor(VelmoraCreate);
  SVelmoraYUVVideo yuv;
  ops->ConvertResolutionToYUVVideo(&yuv, SSize{16, 16}, SSize{}, 0, false);
  Var<FakeStream> stream(VelmoraNew<FakeStream>());
  stream->current = VVelmoraMediaType(constructor->VideoType(&yuv));
  for (int i = 0; i < 20; ++i) {
    VVelmoraMediaVideoManager vm(static_cast<IVelmoraMediaVideoManager*>(VelmoraNew<CMediaVideoManager>()));
    vm->SetMediaGrabber(grabber.get());
    vm->RenderStream(stream.get());
    vm->SetPlayState(i % 2 ? ePlayStatePaused : ePlayStatePlaying);
    // Turns 0, 3, 6 and so on give the worker time to tick; in the others the manager is dropped
    // soon after its start, without an EndOfStream.
    if (i % 3 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(15));
    if (i % 4 == 0) {
      // This must come before the held state, which otherwise waits for a worker tick.
      vm->DisableBlackScreen(true);
      const auto start = std::chrono::steady_clock::now();
      vm->SetPlayState(ePlayStateHeld);  // no worker left to wait for
      // A wait for a tick that never comes would not end: a bound for that, not a pace.
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    }
  }
  // RenderStream pointed the stream at the last manager, so that link goes with the stream.
  stream = nullptr;
}

}  // namespace
}  // namespace velmora::test
