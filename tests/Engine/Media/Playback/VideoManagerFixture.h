// Test doubles and a fixture for the video playback manager.
//
//   ManualThread  the manager's worker (id 31): the test calls its ticks by hand
//   SteppedVideoManager  the manager with its waits stepped (StepSleep): a wait moves the
//                 fake engine clock forward instead of sleeping, and is recorded
//   FakeSync      a media clock (482) over the fake engine clock: the media time runs
//                 while playing once it was set
//   Screen        the consumer: records each picture with the engine time it arrived at,
//                 answers the repaint question and the capability record the test sets
//   ScreenGrabber a next stage that connects every stream to the Screen
// (the upstream stream is MediaKit's FakeStream)
//
// VideoManagerTest runs each test on the fake engine clock with a per-test registry and a
// captured log (ClockedRegistryTest) in which the worker is the double above (so nothing
// runs behind the test's back), and makes a manager connected to a Screen with a raw
// 16x16 YV12 type.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraMediaPlayback.h"
#include "Engine/Common/VelmoraImplements.h"
#include "Engine/Media/Playback/VideoPlaybackManager.h"
#include "tests/support/FakeClock.h"
#include "tests/support/MediaKit.h"
#include "tests/support/TestRegistry.h"

namespace velmora::test {

class ManualThread
    : public CImplements1<IVelmoraSimpleThread, CVIDTemplate<GID_IVelmoraSimpleThread>, CVelmoraObject> {
 public:
  IVelmoraSimpleThreadCallback* callback = nullptr;
  std::string name;
  int waits = 0;

  int SetPriority(unsigned int) override { return 0; }
  int GetPriority() override { return 3; }
  int SetCallback(IVelmoraSimpleThreadCallback* c, const char* n) override {
    callback = c;
    if (n) name = n;
    return 0;
  }
  int WaitForTick() override {
    ++waits;
    return 0;
  }
  int Wake() override { return 0; }
  Var<IVelmoraSleep, CVIDTemplate<GID_IVelmoraSleep>> GetSleep() override { return nullptr; }
  int IsFinished() override { return 0; }
  // One tick; -1 without a callback.
  int Tick() { return callback ? callback->CallSimpleThread(this, eSimpleThreadTick) : -1; }
};

// The manager's waits, stepped: each moves the fake engine clock forward by its length
// and is recorded; onSleep runs after it (the manager's mutex is not held).
struct StepSleep {
  std::vector<int> sleeps;
  int64_t* now = nullptr;
  std::function<void()> onSleep;

  void Sleep(int ms) {
    sleeps.push_back(ms);
    if (now) *now += int64_t(ms) * 10000;
    if (onSleep) onSleep();
  }
};

class SteppedVideoManager : public CMediaVideoManager {
 public:
  StepSleep* steps = nullptr;

 protected:
  void SleepMs(int ms) override {
    if (steps)
      steps->Sleep(ms);
    else
      CMediaVideoManager::SleepMs(ms);
  }
};

class FakeSync : public CImplements1<IVelmoraMediaTransPlaybackSync, CVIDTemplate<GID_IVelmoraMediaTransPlaybackSync>,
                                     CVelmoraObject> {
 public:
  EPlayState state = ePlayStatePlaying;
  int64_t base = 0, reference = 0;
  bool started = false;
  IVelmoraDestMedia* main = nullptr;
  std::vector<int64_t> firstTimes, setTimes;

  int SetPlayState(EPlayState s) override {
    base = GetMediaTime();
    reference = VelmoraGlobalTime();
    state = s;
    return 0;
  }
  EPlayState GetPlayState() override { return state; }
  int NewSegment() override {
    base = GetMediaTime();
    started = false;
    return 0;
  }
  int SetFirstMediaTime(int64_t t) override {
    firstTimes.push_back(t);
    if (!started) Set(t);
    return 1;
  }
  int64_t GetRealTime() override { return VelmoraGlobalTime(); }
  int64_t GetMediaTime() override {
    return started && VelmoraIsPlaying(state) ? base + (VelmoraGlobalTime() - reference) : base;
  }
  int SetMediaTime(int64_t t) override {
    setTimes.push_back(t);
    Set(t);
    return 0;
  }
  int SetMainStream(IVelmoraDestMedia* d) override {
    main = d;
    return 0;
  }
  IVelmoraDestMedia* GetMainStream() override { return main; }
  int SetMainBuffer(IVelmoraMediaBufferPull*) override { return 0; }
  IVelmoraMediaBufferPull* GetMainBuffer() override { return nullptr; }
  int64_t GetFadeTime() override { return 0; }
  int StartFading() override { return 0; }
  int64_t GetFadePeriod() override { return 2500000; }

  void Set(int64_t t) {
    base = t;
    reference = VelmoraGlobalTime();
    started = true;
  }
};

class Screen : public CImplements3<IVelmoraDestMedia, CVIDTemplate<GID_IVelmoraDestMedia>, IVelmoraMediaDestUpdateInfo,
                                   CVIDTemplate<GID_IVelmoraMediaDestUpdateInfo>, IVelmoraVideoRendererCAPS,
                                   CVIDTemplate<GID_IVelmoraVideoRendererCAPS>, CVelmoraObject> {
 public:
  struct Shown {
    int64_t time;
    uint32_t flags;
    int size;
    uint8_t first;  // the first byte (a picture's mark, or a fill picture's Y)
    int64_t at;     // engine time of the delivery
  };
  std::vector<Shown> shown;
  std::vector<uint8_t> last;  // the bytes of the last picture
  std::vector<VVelmoraMediaType> types;
  int setTypeResult = 0;
  int newSegments = 0, ends = 0;
  int updateAnswer = 1;  // 0 asks for the picture again
  uint32_t caps = 0;

  int SetMediaType(IVelmoraMediaType* t) override {
    types.push_back(t);
    return setTypeResult;
  }
  int SendSample(void* data, int size, int64_t time, uint32_t flags) override {
    std::lock_guard<std::mutex> g(m_lock);
    shown.push_back({time, flags, size, data && size > 0 ? *static_cast<uint8_t*>(data) : uint8_t(0),
                     VelmoraGlobalTime()});
    if (data && size > 0) last.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    return 0;
  }
  int NewSegment() override { return ++newSegments, 0; }
  int EndOfStream() override { return ++ends, 0; }
  int IsUpdateNeeded() override { return updateAnswer; }
  SVideoRendererCAPS GetVideoRendererCAPS() override {
    SVideoRendererCAPS c;
    c.caps = caps;
    return c;
  }
  size_t Count() {
    std::lock_guard<std::mutex> g(m_lock);
    return shown.size();
  }

 private:
  std::mutex m_lock;
};

class ScreenGrabber
    : public CImplements1<IVelmoraMediaGrabber, CVIDTemplate<GID_IVelmoraMediaGrabber>, CVelmoraObject> {
 public:
  Var<Screen> screen;
  int addResult = 0;
  std::vector<IVelmoraDestMedia*> removed;

  int AddStream(IVelmoraMediaStream* stream) override {
    if (addResult < 0) return addResult;
    return stream->SetDestMedia(screen.get());
  }
  int RemoveStream(IVelmoraDestMedia* dest) override {
    removed.push_back(dest);
    return 0;
  }
  int NewSegment() override { return 0; }
};

class VideoManagerTest : public ClockedRegistryTest {
 protected:
  static constexpr int kWidth = 16, kHeight = 16;
  static constexpr int64_t kMs = 10000;

  void SetUp() override {
    ClockedRegistryTest::SetUp();
    thread = VelmoraNew<ManualThread>();
    sleep = &m_steps;
    sleep->now = &Now();
    registry->SetRow(GID_IVelmoraSimpleThread, {Fixed(thread)});

    VVelmoraMediaOps ops(VelmoraCreate);
    VVelmoraMediaTypeConstructor constructor(VelmoraCreate);
    ops->ConvertResolutionToYUVVideo(&yuv, SSize{kWidth, kHeight}, SSize{}, 0, false);
    raw = VVelmoraMediaType(constructor->VideoType(&yuv));
    VVelmoraDSTypeConstructor records(VelmoraCreate);
    SBitmapInfoHeader h;
    h.biSize = 40;
    h.biWidth = kWidth;
    h.biHeight = kHeight;
    h.biPlanes = 1;
    h.biBitCount = 24;
    h.biCompression = 0x34363248;  // "H264"
    compressed = VVelmoraMediaType(records->CreateDShowVideoType(0, &h, 0, 0));

    clock = VelmoraNew<FakeSync>();
    screen = VelmoraNew<Screen>();
    grabber = VelmoraNew<ScreenGrabber>();
    grabber->screen = screen;
    Make();
  }

  void ReleaseAll() override {
    manager = nullptr;
    vm = nullptr;
    stream = nullptr;
    grabber = nullptr;
    screen = nullptr;
    clock = nullptr;
    raw = nullptr;
    compressed = nullptr;
    thread = nullptr;
    m_steps.onSleep = nullptr;
  }

  // A new manager wired like the playback stage does it (grabber, clock, stream), not
  // yet told a play state.
  void Make(IVelmoraMediaType* type = nullptr) {
    manager = nullptr;
    vm = nullptr;
    SteppedVideoManager* m = VelmoraNew<SteppedVideoManager>();
    m->steps = &m_steps;
    manager = m;
    vm = VVelmoraMediaVideoManager(static_cast<IVelmoraMediaVideoManager*>(m));
    stream = VelmoraNew<FakeStream>();
    stream->current = type ? type : raw.get();
    vm->SetMediaGrabber(grabber.get());
    vm->SetSync(clock.get());
    ASSERT_GE(vm->RenderStream(stream.get()), 0);
  }

  // The destination the upstream stream pushes into.
  IVelmoraDestMediaDirect* Input() { return static_cast<IVelmoraDestMediaDirect*>(manager.get()); }

  // A picture of the raw type marked by its first byte, in memory of the test's own.
  int Send(uint8_t mark, int64_t time, uint32_t flags = kSampleKeyFrame) {
    std::vector<uint8_t>& b = m_pictures.emplace_back(size_t(yuv.bufferSize), mark);
    return Input()->SendSample(b.data(), int(b.size()), time, flags);
  }
  // The same, written into a frame the manager lends.
  int SendLent(uint8_t mark, int64_t time, uint32_t flags = kSampleKeyFrame) {
    VVelmoraDestMediaBuffer buffer;
    EXPECT_EQ(Input()->GetBuffer(&buffer, yuv.bufferSize, nullptr, nullptr), 0);
    std::memset(buffer->GetPtr(), mark, size_t(yuv.bufferSize));
    void* p = buffer->GetPtr();
    buffer = nullptr;  // the decoder lets go before it sends
    return Input()->SendSample(p, yuv.bufferSize, time, flags);
  }

  // Media time `t` is now on the clock, playing.
  void ClockAt(int64_t t) {
    clock->state = ePlayStatePlaying;
    clock->Set(t);
  }

  Var<ManualThread> thread;
  StepSleep* sleep = nullptr;
  Var<FakeSync> clock;
  Var<Screen> screen;
  Var<ScreenGrabber> grabber;
  Var<FakeStream> stream;
  Var<CMediaVideoManager, CVIDTemplate<GID_IVelmoraNULL>, VarBaseFast> manager;
  VVelmoraMediaVideoManager vm;
  SVelmoraYUVVideo yuv;
  VVelmoraMediaType raw, compressed;

 private:
  std::vector<std::vector<uint8_t>> m_pictures;
  StepSleep m_steps;
};

}  // namespace velmora::test
