// Renderers as the rendering stage creates them by id, for tests of the stages in front
// of them: an audio renderer (IVelmoraAudioRenderer, 275) and a video renderer
// (IVelmoraVideoRenderer, 332) that record every call.
//
//   both    SetMediaType: typeFilter's answer when set, else setTypeResult; SendSample
//           records time, flags, size, the FakeClock at arrival and (keepBytes) the
//           bytes, answers sendResult; NewSegment and EndOfStream are counted; the play
//           state facet (297) stores and records every state (0)
//   audio   GetSpeakersMask: speakersMask
//   video   a window video renderer manager (510, as the real one): Init (591) records
//           the whole record (-1 for null), answers initResult; DisplayChanged is
//           counted; GetActualTargetRect the last record's picture rectangle;
//           GetDistortion 1.0; capabilities (662): caps
// Register with RegisterFakeAudioRendererManager / RegisterFakeVideoRendererManager
// (index 0 of the row, one new renderer per request).
//
// Every operation takes the fake's own mutex; they never call out.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "Engine/API/IVelmoraRenderers.h"
#include "Engine/Common/VelmoraClock.h"
#include "Engine/Common/VelmoraImplements.h"
#include "tests/support/FakeWindowRenderer.h"
#include "tests/support/TestRegistry.h"

namespace velmora::test {

template <class Base>
class RecordingRenderer : public Base {
 public:
  int setTypeResult = kMediaOK;
  int sendResult = kMediaOK;
  bool keepBytes = true;
  std::function<int(IVelmoraMediaType*)> typeFilter;

  int SetMediaType(IVelmoraMediaType* type) override {
    std::lock_guard<std::mutex> g(this->m_lock);
    types.push_back(type);
    return typeFilter ? typeFilter(type) : setTypeResult;
  }
  int SendSample(void* data, int size, int64_t time, uint32_t flags) override {
    std::lock_guard<std::mutex> g(m_lock);
    samples.push_back(RecordFrame(data, size, time, flags, keepBytes));
    return sendResult;
  }
  int NewSegment() override {
    std::lock_guard<std::mutex> g(m_lock);
    ++newSegments;
    return kMediaOK;
  }
  int EndOfStream() override {
    std::lock_guard<std::mutex> g(m_lock);
    ++ends;
    return kMediaOK;
  }
  int SetPlayState(EPlayState state) override {
    std::lock_guard<std::mutex> g(m_lock);
    states.push_back(state);
    m_state = state;
    return kMediaOK;
  }
  EPlayState GetPlayState() override {
    std::lock_guard<std::mutex> g(m_lock);
    return m_state;
  }

  std::vector<FakeVideoFrame> Samples() {
    std::lock_guard<std::mutex> g(m_lock);
    return samples;
  }

  std::vector<VVelmoraMediaType> types;
  std::vector<FakeVideoFrame> samples;
  std::vector<EPlayState> states;
  int newSegments = 0, ends = 0;

 protected:
  std::mutex m_lock;
  EPlayState m_state = ePlayStateStopped;
};

class FakeAudioRendererManager
    : public RecordingRenderer<CImplements3<IVelmoraAudioRenderer, CVIDTemplate<GID_IVelmoraAudioRenderer>,
                                            IVelmoraPlayStateControl, CVIDTemplate<GID_IVelmoraPlayStateControl>,
                                            IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject>> {
 public:
  uint32_t speakersMask = 0;
  uint32_t GetSpeakersMask() override { return speakersMask; }
  const char* GetModuleName() override { return "FakeAudioRendererManager"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraAudioRenderer; }
};

class FakeVideoRendererManager
    : public RecordingRenderer<CImplements4<
          IVelmoraVideoRendererManagerHWND, CVIDTemplate<GID_IVelmoraVideoRendererManagerHWND>,
          IVelmoraVideoRendererCAPS, CVIDTemplate<GID_IVelmoraVideoRendererCAPS>, IVelmoraPlayStateControl,
          CVIDTemplate<GID_IVelmoraPlayStateControl>, IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>,
          CVelmoraObject>> {
 public:
  int initResult = kMediaOK;
  uint32_t caps = 0;

  int Init(SVideoRendererHWNDInit* init) override {
    std::lock_guard<std::mutex> g(m_lock);
    if (!init) return kMediaFailed;
    inits.push_back(RecordInit(*init));
    return initResult;
  }
  int DisplayChanged() override {
    std::lock_guard<std::mutex> g(m_lock);
    ++displayChanges;
    return kMediaOK;
  }
  SRect GetActualTargetRect() override {
    std::lock_guard<std::mutex> g(m_lock);
    return inits.empty() ? SRect{} : inits.back().picture;
  }
  fixpoint<16> GetDistortion() override { return fixpoint<16>(fixpoint<16>::kOne); }
  SVideoRendererCAPS GetVideoRendererCAPS() override {
    SVideoRendererCAPS c;
    c.caps = caps;
    return c;
  }
  const char* GetModuleName() override { return "FakeVideoRendererManager"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraVideoRenderer; }

  std::vector<FakeRendererInit> inits;
  int displayChanges = 0;
};

inline std::shared_ptr<TestRegistry::Made<FakeAudioRendererManager>> RegisterFakeAudioRendererManager(
    TestRegistry& registry, std::function<void(FakeAudioRendererManager&)> setup = nullptr) {
  registry.SetRow(GID_IVelmoraAudioRenderer, {});
  return registry.AddFake<FakeAudioRendererManager>(GID_IVelmoraAudioRenderer, std::move(setup));
}
inline std::shared_ptr<TestRegistry::Made<FakeVideoRendererManager>> RegisterFakeVideoRendererManager(
    TestRegistry& registry, std::function<void(FakeVideoRendererManager&)> setup = nullptr) {
  registry.SetRow(GID_IVelmoraVideoRenderer, {});
  return registry.AddFake<FakeVideoRendererManager>(GID_IVelmoraVideoRenderer, std::move(setup));
}

}  // namespace velmora::test
