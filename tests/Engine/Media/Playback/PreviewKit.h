// Test doubles around the channel previews (renderer, repaint queue, items, manager):
//
//   PreviewConverter   the converter manager (576): records input and output types (each
//                      answer scripted), ConvertFrame reads the whole input picture
//                      (inBytes, from the input type) and writes the output picture (from
//                      the output type): every pixel {b, g, r} = the first three source
//                      bytes, alpha 0; onConvert runs before it writes
//   FakeCanvas         the canvas (238), its AlphaSolid calls recorded
//                      (within the crop rectangle), and records the calls
//   LockingBitmap      a FakeBitmap with the lock facet (245), counting the depth
//   FakeItemInfo       the application's answer object: IsAnimation answers `animating`
//   FakePropertyBank   records SetProperty (listener, name, value) in order
//   Dispatcher         an event receiver that counts update events (440) and may pass
//                      each on at once to `forward` (the preview manager)
//   ManualOpener       a simple thread (31) that ticks when the test says (Tick); its
//                      sleep object records each Wait and returns at once
//   FakeDecodingStage, FakePlaybackStage, FakeRenderingStage
//                      the stages of a preview chain after the source: each logs its
//                      calls ("decoder.SetSettings(1)", "rendering.SetPlayState(2)") to a
//                      shared CallLog and keeps what it was given (next stage, forced
//                      renderer)
//   PreviewTest        ClockedRegistryTest with bitmaps (FakeBitmap) and the converter
//                      registered, and a 16 × 16 planar 4:2:0 type (`yv12`, `pictureBytes`)
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Engine/API/IVelmoraCanvas.h"
#include "Engine/Core/Bitmaps/VelmoraCanvas.h"
#include "Engine/API/IVelmoraMediaDecoding.h"
#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/IVelmoraMediaPlayback.h"
#include "Engine/API/IVelmoraMobilePreview.h"
#include "Engine/API/IVelmoraRenderers.h"
#include "Engine/API/IVelmoraThread.h"
#include "Engine/API/IVelmoraVideoConverters.h"
#include "Engine/Common/VelmoraImplements.h"
#include "tests/support/FakeBitmap.h"
#include "tests/support/SourceKit.h"
#include "tests/support/TestRegistry.h"

namespace velmora::test {

// All mutable state sits behind m_lock, but the script functions run outside it, so a hook may
// block or call back into this object. A test can therefore hold a conversion open in onConvert
// while another thread changes types or reads the records.
class PreviewConverter
    : public CImplements1<IVelmoraSimpleVideoConverterManager, CVIDTemplate<GID_IVelmoraSimpleVideoConverterManager>,
                          CVelmoraObject> {
 public:
  // An empty function accepts every type with 0, and a negative answer refuses the type. The
  // functions are public and assigned without the lock, so set them before another thread uses the
  // converter.
  std::function<int(IVelmoraMediaType*)> inputAnswer, outputAnswer;
  std::function<void()> onConvert;

  // The type is recorded before it is answered, so Inputs() also lists refused types. A refusal
  // leaves inBytes as the last accepted type set it.
  int SetMediaType(IVelmoraMediaType* type) override {
    std::function<int(IVelmoraMediaType*)> answer;
    {
      std::lock_guard<std::mutex> g(m_lock);
      inputs.push_back(type);
      // Copied under the lock and called after it is released: m_lock is not recursive, so a
      // script that calls Inputs() would otherwise deadlock.
      answer = inputAnswer;
    }
    const int r = answer ? answer(type) : 0;
    if (r >= 0) {
      VVelmoraMediaTypeConstructor types(VelmoraCreate);
      VVelmoraVideoType video = types->QueryVideoType(type);
      std::lock_guard<std::mutex> g(m_lock);
      // One luma plane plus two chroma planes of equal size. An unpadded 16 × 16 4:2:0 picture
      // gives 256 + 2 * 64 = 384 bytes. A type without a video facet gives 0, and ConvertFrame's
      // summing loop then reads nothing.
      inBytes = video ? video->GetVideoType()->sizeY + 2 * video->GetVideoType()->sizeUV : 0;
    }
    return r;
  }
  int SetDestMediaType(IVelmoraMediaType* type) override {
    std::function<int(IVelmoraMediaType*)> answer;
    {
      std::lock_guard<std::mutex> g(m_lock);
      outputs.push_back(type);
      answer = outputAnswer;
    }
    const int r = answer ? answer(type) : 0;
    if (r >= 0) {
      VVelmoraMediaOps ops(VelmoraCreate);
      SSize size;
      ops->ExtractVideoSizes(type, &size, nullptr, nullptr);
      std::lock_guard<std::mutex> g(m_lock);
      // The height may be negative, so its magnitude is used: 16 × -16 still gives 256 pixels.
      // Without this the count would be negative, and ConvertFrame would write nothing.
      outPixels = size.width * (size.height < 0 ? -size.height : size.height);
      // Set only on acceptance, so GetDestMediaType() returns the last accepted type while
      // Outputs() lists refused ones too.
      output = type;
    }
    return r;
  }
  VVelmoraMediaType GetDestMediaType() override {
    std::lock_guard<std::mutex> g(m_lock);
    return output;
  }
  VSmartTArray<VVelmoraMediaType> GetDestSupportedMediaTypes() override { return VSmartTArray<VVelmoraMediaType>(); }
  // The source must hold inBytes bytes, and at least three when there are pixels to write; the
  // destination needs room for outPixels colours. The result is always 0, so failures can be
  // scripted only through the two type setters.
  int ConvertFrame(const void* source, void* destination) override {
    std::function<void()> hook;
    int in, out;
    {
      std::lock_guard<std::mutex> g(m_lock);
      // The hook and both sizes are taken in one locked step. If the hook sets another type, this
      // call still finishes with the sizes it began with, which match the buffers its caller
      // passed.
      hook = onConvert;
      in = inBytes;
      out = outPixels;
    }
    // Counted before the hook runs, so a rise in conversions means that a conversion has begun,
    // not that its output is ready.
    ++conversions;
    if (hook) hook();
    const auto* s = static_cast<const uint8_t*>(source);
    uint32_t sum = 0;
    for (int i = 0; i < in; ++i) sum += s[i];  // reads the whole picture, as a converter does
    auto* d = static_cast<SRGBColor*>(destination);
    for (int i = 0; i < out; ++i) d[i] = SRGBColor{s[0], s[1], s[2], 0};
    // Stored after the last pixel is written. Keeping the sum also gives the read loop a visible
    // result, so the compiler can't drop the reads. For 384 bytes from Picture(1, 2, 3) it is 6 +
    // 381 * 16 = 6102.
    lastSum = sum;
    return 0;
  }
  // Four bytes per pixel: 256 pixels need 1024 bytes. It is 0 until an output type has been
  // accepted.
  int GetDestBufferSize() override {
    std::lock_guard<std::mutex> g(m_lock);
    return outPixels * 4;
  }
  VVelmoraSimpleVideoConverter GetCurrentConverter() override { return nullptr; }

  // Returns a copy, so the caller can walk it while another thread sets further types.
  std::vector<VVelmoraMediaType> Inputs() {
    std::lock_guard<std::mutex> g(m_lock);
    return inputs;
  }
  std::vector<VVelmoraMediaType> Outputs() {
    std::lock_guard<std::mutex> g(m_lock);
    return outputs;
  }

  std::atomic<int> conversions{0};
  std::atomic<uint32_t> lastSum{0};

 private:
  // Guards the type lists, the accepted output and both sizes. The two counters are atomic
  // instead, so a test can poll them without the lock.
  std::mutex m_lock;
  std::vector<VVelmoraMediaType> inputs, outputs;
  VVelmoraMediaType output;
  int inBytes = 0, outPixels = 0;
};

// Wraps a FakeBitmap and forwards the picture calls to it, adding the lock facet on top. Locking
// only counts: it excludes no other thread and does not stop access to the surface.
class LockingBitmap : public CImplements2<IVelmoraDIB, CVIDTemplate<GID_IVelmoraDIB>, IVelmoraDIBLock,
                                          CVIDTemplate<GID_IVelmoraDIBLock>, CVelmoraObject> {
 public:
  int Init(int w, int h, int o, SRGBColor* bits, int pitch) override { return bitmap.Init(w, h, o, bits, pitch); }
  SRGBColor* GetSurface() override { return bitmap.GetSurface(); }
  int GetWidth() override { return bitmap.GetWidth(); }
  int GetHeight() override { return bitmap.GetHeight(); }
  SRGBColor* ScanLine(int line) override { return bitmap.ScanLine(line); }
  int GetPitch() override { return bitmap.GetPitch(); }
  int IsInverted() override { return bitmap.IsInverted(); }
  int LockDIB() override {
    ++depth;
    ++locks;
    return 0;
  }
  int UnlockDIB() override {
    --depth;
    return 0;
  }
  FakeBitmap bitmap;
  // depth returns to 0 when locks and unlocks balance, while locks only grows. Lock, lock, unlock
  // leaves depth 1 and locks 2; a negative depth means an unlock without its lock.
  std::atomic<int> depth{0}, locks{0};
};

// Each call is passed on to the real canvas, so a test can check the resulting pixels as well as
// the recorded calls. The list has no lock, so read it when no other thread is drawing.
class FakeCanvas : public CVelmoraCanvas {
 public:
  // The bitmap is a plain pointer that keeps nothing alive; use it to compare identity, not to
  // reach pixels after the bitmap may be gone.
  struct Alpha {
    IVelmoraDIB* bitmap;
    SRect rect;
    int alpha;
  };
  int InitDIB(IVelmoraDIB* bitmap) override {
    // Remembered here because AlphaSolid isn't told its bitmap. It is set before the base call, so
    // it changes even if that call fails.
    m_target = bitmap;
    return CVelmoraCanvas::InitDIB(bitmap);
  }
  int AlphaSolid(SRect rect, int alpha) override {
    // Recorded before drawing, with the rectangle and alpha exactly as the caller passed them and
    // whatever result the base call then gives.
    calls.push_back({m_target, rect, alpha});
    return CVelmoraCanvas::AlphaSolid(rect, alpha);
  }
  std::vector<Alpha> calls;

 private:
  IVelmoraDIB* m_target = nullptr;
};

class FakeItemInfo : public CImplements1<IVelmoraMobilePreviewItemInfo,
                                         CVIDTemplate<GID_IVelmoraMobilePreviewItemInfo>, CVelmoraObject> {
 public:
  bool IsAnimation(int ms, int unused) override {
    // Holds the latest call only. Unlike animating it is not atomic, so read it when no other
    // thread can be asking.
    lastArgs = {ms, unused};
    return animating;
  }
  std::atomic<bool> animating{false};
  std::pair<int, int> lastArgs{0, 0};
};

// A recorder, not a working bank: a property that was set can't be read back through GetProperty,
// and no listener is ever notified.
class FakePropertyBank : public CImplements1<IVelmoraMobilePropertyBank, CVIDTemplate<GID_IVelmoraMobilePropertyBank>,
                                             CVelmoraObject> {
 public:
  struct Set {
    IVelmoraMobilePropertyListener* listener;
    std::string name;
    VVelmoraObject value;
  };
  int SetProperty(IVelmoraMobilePropertyListener* listener, IUString* name, IVelmoraObject* value) override {
    std::lock_guard<std::mutex> g(m_lock);
    // Setting the same name twice adds two entries, so tests can check repeats and order. The name
    // is converted to a UTF-8 std::string, which makes it easy to compare with literals.
    m_sets.push_back({listener, Utf8(name), value});
    return 0;
  }
  int ListenProperty(IVelmoraMobilePropertyListener*, IUString*) override { return -1; }
  int UnlistenProperty(IVelmoraMobilePropertyListener*, IUString*) override { return -1; }
  VVelmoraObject GetProperty(IVelmoraMobilePropertyListener*, IUString*) override { return VVelmoraObject(); }
  int PostProperty(IVelmoraMobilePropertyListener*, IUString*, IVelmoraObject*) override { return -1; }
  std::vector<Set> Sets() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_sets;
  }

 private:
  std::mutex m_lock;
  std::vector<Set> m_sets;
};

class Dispatcher
    : public CImplements1<IVelmoraEventReceiver, CVIDTemplate<GID_IVelmoraEventReceiver>, CVelmoraObject> {
 public:
  int SendEvent(IVelmoraEvent* e) override {
    // A null event or one of another kind counts in others. Counting comes before forwarding, so
    // the counters already include the event while the receiver handles it.
    if (e && e->QueryInterfaceID(GID_IVelmoraMediaEvent_UpdatePreviewItems)) ++updates;
    else ++others;
    // Loaded once, so clearing forward from another thread between the test and the call can't
    // turn this into a call on null. The receiver runs on the sender's thread, and its result
    // becomes the sender's.
    IVelmoraEventReceiver* to = forward.load();
    return to ? to->SendEvent(e) : 0;
  }
  std::atomic<int> updates{0}, others{0};
  std::atomic<IVelmoraEventReceiver*> forward{nullptr};  // not counted
};

// Only Wait is recorded; Sleep returns at once and leaves no trace in Waits().
class RecordingSleep : public CImplements1<IVelmoraSleep, CVIDTemplate<GID_IVelmoraSleep>, CVelmoraObject> {
 public:
  int Sleep(int) override { return 0; }
  int Wait(int ms) override {
    std::lock_guard<std::mutex> g(m_lock);
    m_waits.push_back(ms);
    return 0;
  }
  int Wake() override { return 0; }
  std::vector<int> Waits() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_waits;
  }

 private:
  std::mutex m_lock;
  std::vector<int> m_waits;
};

// No thread is started: the callback runs only inside Tick(), on the caller's thread, so a test
// decides exactly when the work happens.
class ManualOpener
    : public CImplements1<IVelmoraSimpleThread, CVIDTemplate<GID_IVelmoraSimpleThread>, CVelmoraObject> {
 public:
  ManualOpener() : sleep(VelmoraNew<RecordingSleep>()) {}
  int SetPriority(unsigned int) override { return 0; }
  int GetPriority() override { return 3; }
  // A null callback detaches the client, after which Tick() returns -1. A null name keeps the
  // earlier one.
  int SetCallback(IVelmoraSimpleThreadCallback* c, const char* n) override {
    callback = c;
    if (n) name = n;
    return 0;
  }
  int WaitForTick() override { return 0; }
  // Only counted; a wake does not cause a tick, so the test must still call Tick() itself.
  int Wake() override {
    ++wakes;
    return 0;
  }
  // The same object is returned each time, so the waits of all ticks collect in one list.
  Var<IVelmoraSleep, CVIDTemplate<GID_IVelmoraSleep>> GetSleep() override { return sleep.get(); }
  int IsFinished() override { return 0; }
  // One tick; -1 without a callback.
  int Tick() { return callback ? callback->CallSimpleThread(this, eSimpleThreadTick) : -1; }

  // A plain pointer that holds no reference: the client must clear it or outlive the last Tick().
  IVelmoraSimpleThreadCallback* callback = nullptr;
  std::string name;
  int wakes = 0;
  Var<RecordingSleep> sleep;
};

// What every fake stage of a preview chain shares: the log and a play-state facet.
class StageLogger {
 public:
  // Not owned, and must outlive the stages that write to it. While it is null, calls are not
  // logged but the stages still keep what they are given.
  CallLog* log = nullptr;
  std::string name;
  void Log(const std::string& what) {
    if (log) log->Add(name + "." + what);
  }
};

template <class I, const uint32_t& G>
class FakeStageBase
    : public CImplements2<I, CVIDTemplate<G>, IVelmoraPlayStateControl, CVIDTemplate<GID_IVelmoraPlayStateControl>,
                          CVelmoraObject>,
      public StageLogger {
 public:
  // Streams are refused with fixed errors: these stages record how a chain is wired and
  // controlled, and no media passes through them.
  int AddStream(IVelmoraMediaStream*) override { return -30; }
  int RemoveStream(IVelmoraDestMedia*) override { return -1; }
  int NewSegment() override { return 0; }
  // A helper rather than an override, because not every stage interface here has SetMediaGrabber:
  // the decoding and playback fakes forward to it, the rendering fake doesn't. The entry is logged
  // before m_lock is taken, so the two locks are never nested.
  int RecordNext(IVelmoraMediaGrabber* g) {
    Log(g ? "SetMediaGrabber" : "SetMediaGrabber(null)");
    std::lock_guard<std::mutex> l(m_lock);
    next = g;
    return 0;
  }
  // The state is logged as its number and stored without checking the transition; setting the same
  // state twice gives two entries.
  int SetPlayState(EPlayState s) override {
    Log("SetPlayState(" + std::to_string(int(s)) + ")");
    state = s;
    return 0;
  }
  EPlayState GetPlayState() override { return state; }
  VVelmoraMediaGrabber Next() {
    std::lock_guard<std::mutex> l(m_lock);
    return next;
  }

 protected:
  std::mutex m_lock;
  VVelmoraMediaGrabber next;
  std::atomic<EPlayState> state{ePlayStateStopped};
};

class FakeDecodingStage : public FakeStageBase<IVelmoraMediaTransDecoder, GID_IVelmoraMediaTransDecoder> {
 public:
  int SetMediaGrabber(IVelmoraMediaGrabber* g) override { return RecordNext(g); }
  VSmartTArray<VVelmoraMediaDecoderManager> GetDecoders() override { return VSmartTArray<VVelmoraMediaDecoderManager>(); }
  int SetCantRenderCallback(IVelmoraCantRenderStreamCallback*) override { return 0; }
  int SetSettings(const SVelmoraDecoderSettings& s) override {
    // The mode is always written, and any other option that is set shows only as a suffix. Mode 1
    // alone gives "SetSettings(1)"; mode 1 with m_bNoVideo gives "SetSettings(1,more)". A test
    // that expects the short form thus also proves that the other four options are off.
    Log("SetSettings(" + std::to_string(s.m_nMode) + (s.m_pExcludedCodecs || s.m_bSecondVideoLight || s.m_bExtra ||
                                                               s.m_bNoVideo
                                                           ? ",more)"
                                                           : ")"));
    return 0;
  }
};

// Only SetMediaGrabber, SetPlayState and DisableBlackScreen reach the log. The other methods give
// fixed answers, so a test can't tell from the log whether they were called.
class FakePlaybackStage : public FakeStageBase<IVelmoraMediaTransPlayback, GID_IVelmoraMediaTransPlayback> {
 public:
  int SetMediaGrabber(IVelmoraMediaGrabber* g) override { return RecordNext(g); }
  VSmartTArray<VVelmoraMediaPlaybackManager> GetPlaybacks() override { return VSmartTArray<VVelmoraMediaPlaybackManager>(); }
  int NextFrame() override { return 1; }
  bool IsNewSegmentWaiting() override { return true; }
  VVelmoraMediaVideoManager FindVideoManager() override { return nullptr; }
  int SetSpeedTroubleshootingMode(ESpeedTroubleshootingMode) override { return 0; }
  VVelmoraMediaTransPlaybackSync GetSync() override { return nullptr; }
  int TempBlockRendering(bool) override { return 0; }
  bool CheckUnderflow() override { return false; }
  int DenySpeedDangerous(bool) override { return 0; }
  int SetQualityResourceManager(IVelmoraQualityResourceManager*) override { return 0; }
  int SetBufferUnderflowCallback(IVelmoraBufferUnderflowCallback*) override { return 0; }
  int SetPIP(IVelmoraMobilePIP*) override { return 0; }
  int SetOSD(IVelmoraComplexOSDFilter*) override { return 0; }
  int IsPlaybackContentLack(bool) override { return -1; }
  int ClearFrame(SRGBColor, bool) override { return 0; }
  int SetDataLackParams(int, int) override { return 0; }
  int DisableBlackScreen(bool d) override {
    Log(d ? "DisableBlackScreen(true)" : "DisableBlackScreen(false)");
    return 0;
  }
};

class FakeRenderingStage : public FakeStageBase<IVelmoraRenderingManager, GID_IVelmoraRenderingManager> {
 public:
  // Null clears the forced renderer and has its own log text, so a test can tell setting from
  // clearing and check where each falls in the call order.
  int ForceRenderer(IVelmoraRenderer* r) override {
    Log(r ? "ForceRenderer" : "ForceRenderer(null)");
    std::lock_guard<std::mutex> l(m_lock);
    forced = r;
    return 0;
  }
  VSmartTArray<VVelmoraRendererManager> GetRenderers() override { return VSmartTArray<VVelmoraRendererManager>(); }
  bool IsVideo(bool) override { return true; }
  VVelmoraRenderer Forced() {
    std::lock_guard<std::mutex> l(m_lock);
    return forced;
  }

 private:
  VVelmoraRenderer forced;
};

// The fakes are made through the registry when the tested code asks for them; bitmaps and
// converters give the test access to those instances.
class PreviewTest : public ClockedRegistryTest {
 protected:
  static constexpr int kWidth = 16, kHeight = 16;
  static constexpr int64_t kMs = 10000;

  void SetUp() override {
    ClockedRegistryTest::SetUp();
    bitmaps = registry->AddFake<FakeBitmap>(GID_IVelmoraDIB);
    // The function is looked up when a converter is made, not here, so a test may set
    // configureConverter after SetUp, as long as it does so before the code under test creates its
    // converter.
    converters = registry->AddFake<PreviewConverter>(GID_IVelmoraSimpleVideoConverterManager,
                                                     [this](PreviewConverter& c) {
                                                       if (configureConverter) configureConverter(c);
                                                     });
    VVelmoraMediaOps ops(VelmoraCreate);
    VVelmoraMediaTypeConstructor constructor(VelmoraCreate);
    SVelmoraYUVVideo yuv;
    ops->ConvertResolutionToYUVVideo(&yuv, SSize{kWidth, kHeight}, SSize{}, 0, false);
    yv12 = VVelmoraMediaType(constructor->VideoType(&yuv));
    // The same sum PreviewConverter computes for inBytes, so a buffer from Picture() is exactly as
    // long as the converter reads for this type.
    pictureBytes = yuv.sizeY + 2 * yuv.sizeUV;
  }
  void ReleaseAll() override { yv12 = nullptr; }

  // A picture of the 4:2:0 type whose first bytes are b, g, r.
  std::vector<uint8_t> Picture(uint8_t b, uint8_t g, uint8_t r) {
    // The marks overwrite the first three luma bytes and the rest stays 0x10. After Picture(1, 2,
    // 3) the fake converter writes {1, 2, 3, 0} to every pixel, so one output pixel identifies the
    // source picture.
    std::vector<uint8_t> p(size_t(pictureBytes), 0x10);
    p[0] = b;
    p[1] = g;
    p[2] = r;
    return p;
  }

  std::function<void(PreviewConverter&)> configureConverter;  // for each converter made
  std::shared_ptr<TestRegistry::Made<FakeBitmap>> bitmaps;
  std::shared_ptr<TestRegistry::Made<PreviewConverter>> converters;
  VVelmoraMediaType yv12;
  int pictureBytes = 0;
};

}  // namespace velmora::test
