// A platform window video renderer (IVelmoraVideoRendererHWND, 324) for tests of the
// video side of playback: it shows nothing and records what it was given.
//
//   Init(record)        -1 for null; records the whole record (rectangles, rotation,
//                       background...) and answers initResult
//   SetMediaType(type)  typeFilter's answer when set; else 0 for planar 4:2:0 (the
//                       type constructor's QueryVideoType) and -1 for anything else, so
//                       that a manager puts a converter in front. The accepted type and
//                       its plane layout are kept.
//   SendSample          records the picture: time, flags, size, the FakeClock at arrival
//                       and (keepBytes) a copy of its bytes; answers sendResult
//   GetVideoRendererCAPS  caps (24, as the platform renderer), no accelerator
//   CorrectMediaType    null (it never proposes a type)
// Register with RegisterFakeWindowRenderer (index 0 of 324, one new renderer per
// request) or a row of Fixed.
//
// Every operation takes the fake's own mutex; it never calls out (but for the type
// constructor).
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/IVelmoraRenderers.h"
#include "Engine/Common/VelmoraClock.h"
#include "Engine/Common/VelmoraImplements.h"
#include "tests/support/TestRegistry.h"

namespace velmora::test {

struct FakeVideoFrame {
  int size = 0;
  int64_t time = 0;
  uint32_t flags = 0;
  int64_t arrival = 0;        // VelmoraGlobalTime() when it came
  std::vector<uint8_t> bytes;  // with keepBytes
};

// The parts of an Init record a test compares.
struct FakeRendererInit {
  SRect video;
  SRect picture;
  int32_t rotation = 0;
  uint32_t background = 0;
  int32_t osd = 0;
  fixpoint<16> scale1, scale2, scale3;
  uint8_t flag = 0;
  bool hasWindow = false;
};

// What a renderer fake keeps of an Init record and of a sample.
inline FakeRendererInit RecordInit(const SVideoRendererHWNDInit& init) {
  FakeRendererInit r;
  r.video = init.video;
  r.picture = init.picture;
  r.rotation = init.rotation;
  r.background = init.background;
  r.osd = init.osd;
  r.scale1 = init.scale1;
  r.scale2 = init.scale2;
  r.scale3 = init.scale3;
  r.flag = init.flag;
  r.hasWindow = init.window != nullptr;
  return r;
}
inline FakeVideoFrame RecordFrame(const void* data, int size, int64_t time, uint32_t flags, bool keepBytes) {
  FakeVideoFrame f;
  f.size = size;
  f.time = time;
  f.flags = flags;
  f.arrival = VelmoraGlobalTime();
  if (keepBytes && data && size > 0)
    f.bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
  return f;
}

using FakeWindowRendererBase =
    CImplements5<IVelmoraVideoRendererHWND, CVIDTemplate<GID_IVelmoraVideoRendererHWND>,
                 IVelmoraVideoRendererHWNDInit, CVIDTemplate<GID_IVelmoraVideoRendererHWNDInit>,
                 IVelmoraMediaTypeCorrector, CVIDTemplate<GID_IVelmoraMediaTypeCorrector>,
                 IVelmoraVideoRendererCAPS, CVIDTemplate<GID_IVelmoraVideoRendererCAPS>, IVelmoraModule,
                 CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject>;

class FakeWindowRenderer : public FakeWindowRendererBase {
 public:
  int initResult = kMediaOK;
  int sendResult = kMediaOK;
  uint32_t caps = kVideoCapsFlag8 | kVideoCapsSmoothOnOneCPU;
  bool keepBytes = true;
  std::function<int(IVelmoraMediaType*)> typeFilter;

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

  int SetMediaType(IVelmoraMediaType* type) override {
    std::lock_guard<std::mutex> g(m_lock);
    types.push_back(type);
    if (!type) return kMediaNullArgument;
    int r;
    VVelmoraMediaTypeConstructor constructor(VelmoraCreate);
    VVelmoraVideoType video = constructor ? constructor->QueryVideoType(type) : VVelmoraVideoType();
    if (typeFilter)
      r = typeFilter(type);
    else
      r = video ? kMediaOK : kMediaFailed;
    if (r >= 0) {
      accepted = type;
      layout = video ? *video->GetVideoType() : SVelmoraYUVVideo();
    }
    return r;
  }
  int SendSample(void* data, int size, int64_t time, uint32_t flags) override {
    std::lock_guard<std::mutex> g(m_lock);
    frames.push_back(RecordFrame(data, size, time, flags, keepBytes));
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

  VVelmoraMediaType CorrectMediaType(IVelmoraMediaType*) override { return VVelmoraMediaType(); }
  SVideoRendererCAPS GetVideoRendererCAPS() override {
    SVideoRendererCAPS c;
    c.caps = caps;
    return c;
  }
  const char* GetModuleName() override { return "FakeWindowRenderer"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraVideoRendererHWND; }

  std::vector<FakeVideoFrame> Frames() {
    std::lock_guard<std::mutex> g(m_lock);
    return frames;
  }
  std::vector<FakeRendererInit> Inits() {
    std::lock_guard<std::mutex> g(m_lock);
    return inits;
  }

  std::vector<VVelmoraMediaType> types;  // every SetMediaType argument
  VVelmoraMediaType accepted;
  SVelmoraYUVVideo layout;  // of the accepted type, when planar 4:2:0
  std::vector<FakeVideoFrame> frames;
  std::vector<FakeRendererInit> inits;
  int displayChanges = 0, newSegments = 0, ends = 0;

 private:
  std::mutex m_lock;
};

// The window renderer row (324) becomes one fake at index 0.
inline std::shared_ptr<TestRegistry::Made<FakeWindowRenderer>> RegisterFakeWindowRenderer(
    TestRegistry& registry, std::function<void(FakeWindowRenderer&)> setup = nullptr) {
  registry.SetRow(GID_IVelmoraVideoRendererHWND, {});
  return registry.AddFake<FakeWindowRenderer>(GID_IVelmoraVideoRendererHWND, std::move(setup));
}

}  // namespace velmora::test
