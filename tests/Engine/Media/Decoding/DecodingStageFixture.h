// The decoding stage fixture: the stage (336) made by id, with scripted decoder managers
// in the manager row (337) and a counting capture clock in its row (656), on top of the
// decoder manager fixture's types and codec scripts (the real managers are there for
// the tests that want them: UseRealManagers).
//
//   FakeDecoderManager   records what the stage hands it, in order ("SetSync",
//                        "SetCantRenderCallback", "SetMediaGrabber", "SetTimeSeek",
//                        "SetSettings", "RenderStream", "StartCapturing",
//                        "StopCapturing"); RenderStream answers from `renders` (then 0)
//                        and, on 0 or more, takes the stream's type as its input type;
//                        GetCurrentDecoder answers `codec`, GetComments `comments`
//   FakeCaptureSync      the capture clock; counts ResetCaptureDelta
//   FakeCaptureOutput    a capture output that records where it was positioned
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraMediaConversion.h"
#include "Engine/API/IVelmoraMediaDecoding.h"
#include "tests/Engine/Media/Decoding/DecoderManagerFixture.h"
#include "tests/support/FakeCaptureMuxer.h"
#include "tests/support/FakeSkipManager.h"

namespace velmora::test {

using FakeDecoderManagerBase =
    CImplements4<IVelmoraMediaDecoderManager, CVIDTemplate<GID_IVelmoraMediaDecoderManager>, IVelmoraSkipToUser,
                 CVIDTemplate<GID_IVelmoraSkipToUser>, IVelmoraMediaDecoderManagerSettings,
                 CVIDTemplate<GID_IVelmoraMediaDecoderManagerSettings>, IVelmoraComments,
                 CVIDTemplate<GID_IVelmoraComments>, CVelmoraObject>;

// All four interfaces sit on one object, so calls made through the skip, settings and manager
// facets land in the same list and a test can compare their order across facets.
class FakeDecoderManager : public FakeDecoderManagerBase {
 public:
  // Used up from the front, one entry per RenderStream call.
  std::deque<int> renders;
  int captureResult = kMediaOK;
  VVelmoraMediaCodec codec;
  std::u16string comments;

  // The sample path and type setters succeed without an entry in `calls`, so lists compared by
  // tests hold only set-up and control steps. SetMediaType leaves `input` alone.
  int SetMediaType(IVelmoraMediaType*) override { return kMediaOK; }
  int SendSample(void*, int, int64_t, uint32_t) override { return kMediaOK; }
  int NewSegment() override { return kMediaOK; }
  int EndOfStream() override { return kMediaOK; }
  int SetDestMedia(IVelmoraDestMedia*) override { return kMediaOK; }
  // Gives the same type as GetMediaType, since the fake converts nothing; it is null until a
  // RenderStream succeeds or a test fills `input`.
  VVelmoraMediaType GetDestMediaType() override { return input; }
  int SetDestMediaType(IVelmoraMediaType*) override { return kMediaNotSupported; }
  VSmartTArray<VVelmoraMediaType> GetDestSupportedMediaTypes() override { return VSmartTArray<VVelmoraMediaType>(); }

  // With `renders` holding -1 then 0, the first call returns -1 and leaves `input` as it was, the
  // second returns 0 and takes the stream's type, and a third finds the queue empty and answers
  // kMediaOK.
  int RenderStream(IVelmoraMediaStream* stream) override {
    calls.push_back("RenderStream");
    int r = kMediaOK;
    if (!renders.empty()) {
      r = renders.front();
      renders.pop_front();
    }
    // A refusal keeps the type of an earlier success, and a null stream is recorded and answered
    // without being read.
    if (r >= 0 && stream) input = stream->GetDestMediaType();
    return r;
  }
  int SetMediaGrabber(IVelmoraMediaGrabber* n) override {
    calls.push_back("SetMediaGrabber");
    next = n;
    return kMediaOK;
  }
  int SetSync(IVelmoraMediaDecoderManagerSync* s) override {
    calls.push_back("SetSync");
    sync = s;
    return kMediaOK;
  }
  void GetRTStatistics(fixpoint<8>*, int*) override {}
  VVelmoraMediaCodec GetCurrentDecoder() override { return codec; }
  VVelmoraMediaType GetMediaType() override { return input; }
  int SetCantRenderCallback(IVelmoraCantRenderStreamCallback* c) override {
    calls.push_back("SetCantRenderCallback");
    callback = c;
    return kMediaOK;
  }
  // The muxer and stream number are stored before `captureResult` is returned, so a test that
  // scripts a failure can still see what was handed over.
  int StartCapturing(IVelmoraMediaSimpleMuxer* muxer, int stream) override {
    calls.push_back("StartCapturing");
    captureMuxer = muxer;
    captureStream = stream;
    return captureResult;
  }
  int StopCapturing() override {
    calls.push_back("StopCapturing");
    // Only the muxer is dropped; `captureStream` keeps the last number, so a null `captureMuxer`
    // is the sign that capture has stopped.
    captureMuxer.Release();
    return kMediaOK;
  }
  int CheckDecoder(IVelmoraMediaType*) override { return kMediaOK; }
  int SetTimeSeek(IVelmoraSkipManager* m) override {
    calls.push_back("SetTimeSeek");
    skip = m;
    return kMediaOK;
  }
  int SetSettings(const SVelmoraDecoderSettings& s) override {
    calls.push_back("SetSettings");
    // Appended rather than overwritten, so repeated settings can be counted and back() is the
    // latest.
    settings.push_back(s);
    return kMediaOK;
  }
  VUString GetComments() override {
    // No text is answered as a null string, not as an empty one.
    if (comments.empty()) return VUString();
    return CStringOperator::UFromBuffer(comments.data(), int(comments.size()));
  }

  std::vector<std::string> calls;
  std::vector<SVelmoraDecoderSettings> settings;
  VVelmoraMediaType input;
  VVelmoraMediaGrabber next;
  VVelmoraMediaDecoderManagerSync sync;
  VVelmoraCantRenderStreamCallback callback;
  VVelmoraSkipManager skip;
  VVelmoraMediaSimpleMuxer captureMuxer;
  // Stays -1 until the first StartCapturing.
  int captureStream = -1;
};

// Times pass through unchanged, so capture times seen in a test carry no shift from this clock.
class FakeCaptureSync
    : public CImplements1<IVelmoraMediaDecoderManagerSync, CVIDTemplate<GID_IVelmoraMediaDecoderManagerSync>,
                          CVelmoraObject> {
 public:
  int64_t GetCaptureTime(int64_t time) override { return time; }
  int ResetCaptureDelta() override { return ++resets, kMediaOK; }
  int SetCaptureStart(int64_t) override { return kMediaOK; }
  int resets = 0;
};

// Written data is accepted and dropped. GetBinPosition stays 0 even after SetBinPosition(100);
// only `positions` shows the 100.
class FakeCaptureOutput
    : public CImplements2<IVelmoraDestStream, CVIDTemplate<GID_IVelmoraDestStream>, IVelmoraStreamBinSeek,
                          CVIDTemplate<GID_IVelmoraStreamBinSeek>, CVelmoraObject> {
 public:
  int WriteData(const void*, int) override { return kMediaOK; }
  int64_t GetBinDuration() override { return 0; }
  int SetBinPosition(int64_t position) override {
    positions.push_back(position);
    return kMediaOK;
  }
  int64_t GetBinPosition() override { return 0; }
  std::vector<int64_t> positions;
};

class DecodingStageTest : public DecoderManagerTest {
 protected:
  // The base goes first because it provides the registry, and both fake rows must be filled before
  // the stage is made by id, or it could pick up the real objects.
  void SetUp() override {
    DecoderManagerTest::SetUp();
    syncs = registry->AddFake<FakeCaptureSync>(GID_IVelmoraMediaDecoderManagerSync);
    // Runs for each manager as it is made. With `scripts` holding {-1} then {0}, the first manager
    // refuses one stream and the second accepts; later managers get no script and accept
    // everything. A test must therefore fill `scripts` before the managers it is meant for are
    // made.
    managers = registry->AddFake<FakeDecoderManager>(GID_IVelmoraMediaDecoderManager, [this](FakeDecoderManager& m) {
      if (!scripts.empty()) {
        m.renders = scripts.front();
        scripts.pop_front();
      }
    });
    muxer = VelmoraNew<FakeCaptureMuxer>();
    output = VelmoraNew<FakeCaptureOutput>();
    stage = VVelmoraMediaTransDecoder(VelmoraCreate);
    ASSERT_TRUE(stage);
  }
  // Undoes SetUp in reverse: the stage goes before the muxer, output and streams it was given, and
  // the base's own objects go last.
  void ReleaseAll() override {
    stage.Release();
    muxer.Release();
    output.Release();
    streams.clear();
    DecoderManagerTest::ReleaseAll();
  }
  // The real decoder manager in its row again (the stage made after this uses it).
  void UseRealManagers() {
    registry->ResetRow(GID_IVelmoraMediaDecoderManager);
    // The capture clock is put back as well, so real managers do not run on the counting fake.
    // From here on `scripts`, Manager() and `syncs` no longer follow what the new stage makes.
    registry->ResetRow(GID_IVelmoraMediaDecoderManagerSync);
    // Replaces the stage from SetUp, so facets queried earlier still belong to the old one.
    stage = VVelmoraMediaTransDecoder(VelmoraCreate);
  }

  // A stream offering one type (kept until the test ends).
  FakeStream* Stream(VVelmoraMediaType type) {
    Var<FakeStream> s(VelmoraNew<FakeStream>());
    s->supported = {type};
    s->current = type;
    // This entry keeps the stream alive behind the plain pointer returned; ReleaseAll clears the
    // list, after which the pointer must not be used.
    streams.push_back(s);
    return s.get();
  }
  FakeStream* Video() { return Stream(Compressed("AVC1")); }
  FakeStream* Audio() { return Stream(CompressedAudio(0xFF)); }

  // The stage's facets.
  template <class I, const uint32_t& G>
  Var<I, CVIDTemplate<G>> Facet() {
    // Queries the current `stage` on every call, so the helpers below follow a stage replaced by
    // UseRealManagers. They use the result unchecked, so the stage must offer the facet.
    return Var<I, CVIDTemplate<G>>::Query(stage.Object());
  }
  int SetPlayState(EPlayState s) {
    return Facet<IVelmoraPlayStateControl, GID_IVelmoraPlayStateControl>()->SetPlayState(s);
  }
  EPlayState PlayState() { return Facet<IVelmoraPlayStateControl, GID_IVelmoraPlayStateControl>()->GetPlayState(); }
  int StartCapturing(IVelmoraDestStream* out, IVelmoraMediaSimpleMuxer* m, bool flag = false) {
    return Facet<IVelmoraMediaCapture, GID_IVelmoraMediaCapture>()->StartCapturing(out, m, flag);
  }
  // A null string and an empty one both come back as "", so this helper cannot tell them apart.
  std::string StageComments() {
    VUString c = Facet<IVelmoraComments, GID_IVelmoraComments>()->GetComments();
    return c ? U16ToUtf8ForPrint(std::u16string_view(c->GetText(), size_t(c->GetLength()))) : std::string();
  }
  // The manager must already have been made: at() checks the index instead of returning an empty
  // entry.
  Var<FakeDecoderManager> Manager(size_t i) { return managers->All().at(i); }

  std::deque<std::deque<int>> scripts;  // RenderStream answers of the managers made next, in order
  std::shared_ptr<TestRegistry::Made<FakeDecoderManager>> managers;
  std::shared_ptr<TestRegistry::Made<FakeCaptureSync>> syncs;
  Var<FakeCaptureMuxer> muxer;
  Var<FakeCaptureOutput> output;
  std::vector<Var<FakeStream>> streams;
  VVelmoraMediaTransDecoder stage;
};

}  // namespace velmora::test
