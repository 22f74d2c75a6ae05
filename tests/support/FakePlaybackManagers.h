// Playback managers and a picture-in-picture sink as the playback stage creates and uses
// them, for tests of the stage (and of anything that drives a stage): an audio manager
// (IVelmoraMediaAudioManager, 480) and a video manager (IVelmoraMediaVideoManager, 479)
// that record every call and answer what the test sets.
//
//   both   RenderStream answers renderResult; on success the manager gets a destination of
//          its own (a FakeDest, unless noDest) that GetDestMedia returns. Play states,
//          volumes, segment counts, the underflow callback, the main manager and the speed
//          mode are recorded; CanBeMain, CheckUnderflow and the content-lack answer are
//          the test's.
//   audio  GetAudioExt: audioExt (bit 0 makes the stage fade); DenySpeedDangerous and
//          NextVideoFrame recorded.
//   video  the stage's settings (black screen, quality manager, OSD, PIP, POP, data-lack
//          limits) recorded; NextFrame answers nextFrameResult; the time position is
//          timePosition; CheckPicturesRanOut answers picturesRanOut, CheckEndPlayedOut
//          endPlayedOut.
//   FakePIP  SetSync recorded; a destination that takes everything.
//   FakeUnderflowCallback  records the PlaybackUnderflow deltas and FinishStream calls.
// Register with RegisterFakePlaybackManagers (one new manager per request; the returned
// lists keep every manager made).
//
// Every recording operation takes the fake's own mutex; the fakes never call out.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraMediaPlayback.h"
#include "Engine/Common/VelmoraImplements.h"
#include "tests/support/MediaKit.h"
#include "tests/support/TestRegistry.h"

namespace velmora::test {

template <class I, class G>
class FakePlaybackManagerT : public CImplements1<I, G, CVelmoraObject> {
 public:
  int renderResult = kMediaOK;
  bool noDest = false;
  bool canBeMain = true;
  bool underflow = false;

  // ---- recorded ----
  std::vector<EPlayState> States() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_states;
  }
  EPlayState LastState() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_states.empty() ? EPlayState(-1) : m_states.back();
  }
  VVelmoraMediaTransPlaybackSync sync;
  VVelmoraMediaGrabber next;
  VVelmoraMediaStream rendered;
  VVelmoraBufferUnderflowCallback callback;
  std::vector<IVelmoraBufferUnderflowCallback*> callbacks;  // every SetBufferUnderflowCallback
  IVelmoraMediaPlaybackManager* mainManager = nullptr;       // the last SetMainManager (not counted)
  int mainManagerCalls = 0;
  ESpeedTroubleshootingMode speedMode = ESpeedTroubleshootingMode(0);
  int newSegments = 0;
  Var<FakeDest> dest;

  // ---- stream protocol ----
  int SetMediaType(IVelmoraMediaType*) override { return kMediaOK; }
  int SendSample(void*, int, int64_t, uint32_t) override { return kMediaOK; }
  int NewSegment() override {
    std::lock_guard<std::mutex> g(m_lock);
    ++newSegments;
    return kMediaOK;
  }
  int EndOfStream() override { return kMediaOK; }
  int SetDestMedia(IVelmoraDestMedia*) override { return kMediaOK; }
  VVelmoraMediaType GetDestMediaType() override { return nullptr; }
  int SetDestMediaType(IVelmoraMediaType*) override { return kMediaNotSupported; }
  VSmartTArray<VVelmoraMediaType> GetDestSupportedMediaTypes() override { return {}; }
  int SetMediaGrabber(IVelmoraMediaGrabber* grabber) override {
    next = grabber;
    return kMediaOK;
  }
  int RenderStream(IVelmoraMediaStream* stream) override {
    rendered = stream;
    if (renderResult >= 0 && !noDest) dest = VelmoraNew<FakeDest>();
    return renderResult;
  }

  // ---- play state ----
  int SetPlayState(EPlayState state) override {
    std::lock_guard<std::mutex> g(m_lock);
    m_states.push_back(state);
    return kMediaOK;
  }
  EPlayState GetPlayState() override { return LastState(); }

  // ---- playback manager ----
  int SetSync(IVelmoraMediaTransPlaybackSync* s) override {
    sync = s;
    return kMediaOK;
  }
  VVelmoraDestMedia GetDestMedia() override { return dest ? VVelmoraDestMedia(dest.get()) : nullptr; }
  bool IsNewSegmentWaiting() override { return false; }
  bool CanBeMain() override { return canBeMain; }
  bool CheckUnderflow() override { return underflow; }
  int SetMainManager(IVelmoraMediaPlaybackManager* m) override {
    mainManager = m;
    ++mainManagerCalls;
    return kMediaOK;
  }
  int SetBufferUnderflowCallback(IVelmoraBufferUnderflowCallback* cb) override {
    callback = cb;
    callbacks.push_back(cb);
    return kMediaOK;
  }
  int SetSpeedTroubleshootingMode(ESpeedTroubleshootingMode mode) override {
    speedMode = mode;
    return kMediaOK;
  }
  VVelmoraMediaBufferPull GetBuffer() override { return nullptr; }

  // This manager's own playback-manager facet, for comparing with mainManager.
  IVelmoraMediaPlaybackManager* Self() { return static_cast<IVelmoraMediaPlaybackManager*>(this); }

 protected:
  std::mutex m_lock;
  std::vector<EPlayState> m_states;
};

class FakeAudioManager
    : public CExtends1<FakePlaybackManagerT<IVelmoraMediaAudioManager, CVIDTemplate<GID_IVelmoraMediaAudioManager>>,
                       IVelmoraVolume, CVIDTemplate<GID_IVelmoraVolume>> {
 public:
  int audioExt = 0;
  int contentLack = 1;
  std::vector<int> volumes;
  std::vector<bool> denials;
  std::vector<int64_t> videoFrames;
  std::vector<int> dataLack;

  int NextVideoFrame(int64_t time) override {
    videoFrames.push_back(time);
    return kMediaOK;
  }
  bool IsSpeedDangerous() override { return true; }
  int DenySpeedDangerous(bool deny) override {
    denials.push_back(deny);
    return kMediaOK;
  }
  int SetDataLackParameters(int ms) override {
    dataLack.push_back(ms);
    return kMediaOK;
  }
  int IsPlaybackContentLack() override { return contentLack; }
  int GetAudioExt() override { return audioExt; }
  int SetVolume(int percent) override {
    volumes.push_back(percent);
    return kMediaOK;
  }
  int GetVolume() override { return volumes.empty() ? 100 : volumes.back(); }
};

class FakeVideoManager
    : public FakePlaybackManagerT<IVelmoraMediaVideoManager, CVIDTemplate<GID_IVelmoraMediaVideoManager>> {
 public:
  int nextFrameResult = 0;
  int contentLack = 1, totalContentLack = 1;
  bool picturesRanOut = false;
  bool endPlayedOut = false;
  int64_t timePosition = 0;
  bool blackScreenDisabled = false, pop = false;
  VVelmoraMobilePIP pip;
  VVelmoraComplexOSDFilter osd;
  VVelmoraQualityResourceManager quality;
  std::vector<std::string> calls;  // the settings calls, in order
  std::vector<std::pair<int, int>> dataLack;
  std::vector<SRGBColor> clears;
  int nextFrames = 0;

  int SetPIP(IVelmoraMobilePIP* p) override {
    pip = p;
    calls.push_back("SetPIP");
    return kMediaOK;
  }
  int SetPOPMode(bool on) override {
    pop = on;
    calls.push_back("SetPOPMode");
    return kMediaOK;
  }
  int SetOSD(IVelmoraComplexOSDFilter* o) override {
    osd = o;
    calls.push_back("SetOSD");
    return kMediaOK;
  }
  int Init(SVideoRendererHWNDInit*) override { return kMediaOK; }
  int NextFrame() override {
    ++nextFrames;
    return nextFrameResult;
  }
  int TempBlockRendering(bool) override { return kMediaOK; }
  int SetQualityResourceManager(IVelmoraQualityResourceManager* q) override {
    quality = q;
    calls.push_back("SetQualityResourceManager");
    return kMediaOK;
  }
  int IsPlaybackContentLack(bool total) override { return total ? totalContentLack : contentLack; }
  int ClearFrame(SRGBColor color) override {
    clears.push_back(color);
    return 1;
  }
  int SetDataLackParameters(int ms, int totalMs) override {
    dataLack.emplace_back(ms, totalMs);
    return kMediaOK;
  }
  int DisableBlackScreen(bool disable) override {
    blackScreenDisabled = disable;
    calls.push_back("DisableBlackScreen");
    return kMediaOK;
  }
  bool CheckPicturesRanOut() override { return picturesRanOut; }
  bool CheckEndPlayedOut() override { return endPlayedOut; }
  SSize GetNativeResolution() override { return SSize{640, 480}; }
  SSize GetNativeAspect() override { return SSize{4, 3}; }
  VVelmoraDIB GetThumb() override { return nullptr; }
  SVideoRendererCAPS GetVideoRendererCAPS() override { return {}; }
  int64_t GetTimeDuration() override { return -1; }
  int SetTimePosition(int64_t, int) override { return kMediaOK; }
  int64_t GetTimePosition() override { return timePosition; }
  int FrameSkipped() override { return kMediaOK; }
  bool IsSpeedTroubles() override { return false; }
  int64_t GetSkipPosition() override { return 0; }
  bool GetSkipSilenceState() override { return false; }
};

class FakePIP : public CImplements1<IVelmoraMobilePIP, CVIDTemplate<GID_IVelmoraMobilePIP>, CVelmoraObject> {
 public:
  std::vector<IVelmoraMediaTransPlaybackSync*> syncs;  // every SetSync argument (not counted)
  int SetSync(IVelmoraMediaTransPlaybackSync* sync) override {
    syncs.push_back(sync);
    return kMediaOK;
  }
  int SetMediaType(IVelmoraMediaType*) override { return kMediaOK; }
  int SendSample(void*, int, int64_t, uint32_t) override { return kMediaOK; }
  int NewSegment() override { return kMediaOK; }
  int EndOfStream() override { return kMediaOK; }
};

class FakeUnderflowCallback : public CImplements1<IVelmoraBufferUnderflowCallback,
                                                   CVIDTemplate<GID_IVelmoraBufferUnderflowCallback>, CVelmoraObject> {
 public:
  int SetPlayState(EPlayState) override { return kMediaOK; }
  EPlayState GetPlayState() override { return ePlayStateStopped; }
  int SplitterUnderflow(int) override { return kMediaOK; }
  int BufferUnderflow(int) override { return kMediaOK; }
  int PlaybackUnderflow(int delta) override {
    std::lock_guard<std::mutex> g(m_lock);
    m_deltas.push_back(delta);
    return kMediaOK;
  }
  int FinishStream(bool finished) override {
    std::lock_guard<std::mutex> g(m_lock);
    m_finished.push_back(finished);
    return kMediaOK;
  }
  std::vector<int> Deltas() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_deltas;
  }
  std::vector<bool> Finished() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_finished;
  }

 private:
  std::mutex m_lock;
  std::vector<int> m_deltas;
  std::vector<bool> m_finished;
};

struct FakePlaybackManagerRows {
  std::shared_ptr<TestRegistry::Made<FakeAudioManager>> audio;
  std::shared_ptr<TestRegistry::Made<FakeVideoManager>> video;
};

// Rows 480 and 479 make fakes; setup (may be null) prepares each new one.
inline FakePlaybackManagerRows RegisterFakePlaybackManagers(
    TestRegistry& registry, std::function<void(FakeAudioManager&)> audioSetup = nullptr,
    std::function<void(FakeVideoManager&)> videoSetup = nullptr) {
  registry.SetRow(GID_IVelmoraMediaAudioManager, {});
  registry.SetRow(GID_IVelmoraMediaVideoManager, {});
  return {registry.AddFake<FakeAudioManager>(GID_IVelmoraMediaAudioManager, std::move(audioSetup)),
          registry.AddFake<FakeVideoManager>(GID_IVelmoraMediaVideoManager, std::move(videoSetup))};
}

}  // namespace velmora::test
