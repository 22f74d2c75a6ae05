// A scripted codec module (IVelmoraMediaCodec, 330) for tests of what chooses and drives
// codecs: it "decodes" by passing every sample on unchanged to its destination, and
// records everything it was asked.
//
//   FakeCodecScript   what one kind of fake codec does: its module name (or no module
//                     facet at all), the subtype FourCCs it takes (empty: any), the type
//                     it announces downstream (null: the input type), the sample on which
//                     it starts failing and with which code, whether it answers the
//                     dynamic format change facet (527), the settings facet (1137) and
//                     comments (314)
//   FakeCodec         one instance; register a kind with RegisterFakeCodec, which makes a
//                     fresh instance per request, as the application's table does
//
//   auto h264 = RegisterFakeCodec(*registry, {.name = "H264Decoder2", .accepts = {VelmoraFourCC("AVC1")}});
//   ... h264->Count() instances were made; h264->Last()->Samples() ...
//
// Locking: the fake's own mutex guards what it records; it pushes into its destination
// with the mutex released (any thread may feed it). Shared call order across fakes:
// give the same CallLog (tests/support/MediaKit.h) to several scripts.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraMediaCodec.h"
#include "Engine/API/IVelmoraMediaDecoding.h"
#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/Common/VelmoraImplements.h"
#include "tests/support/MediaKit.h"
#include "tests/support/TestRegistry.h"

namespace velmora::test {

struct FakeCodecScript {
  std::string name = "FakeCodec";  // module name; empty: the codec answers no IVelmoraModule
  std::vector<uint32_t> accepts{};  // subtype FourCCs SetMediaType takes; empty: every type
  VVelmoraMediaType output{};      // announced downstream; null: the input type
  int failAt = -1;                 // index (from 0) of the first sample of non-zero size that fails
  int failCount = 1;               // how many samples fail from there (-1: all)
  int failCode = kMediaFailed;
  int setDestTypeResult = kMediaOK;
  bool dynamicChange = false;      // answers IVelmoraMediaDynamicFormatChange with 1
  bool settingsFacet = false;      // answers IVelmoraMediaDecoderManagerSettings
  std::u16string comments{};       // GetComments text; empty: null
  CallLog* log = nullptr;          // records "<name>.<operation>"
};

struct FakeCodecSample {
  int size = 0;
  int64_t time = 0;
  uint32_t flags = 0;
  std::vector<uint8_t> head;  // the first bytes (at most 16)
};

using FakeCodecBase =
    CImplements7<IVelmoraMediaCodec, CVIDTemplate<GID_IVelmoraMediaCodec>, IVelmoraModule,
                 CVIDTemplate<GID_IVelmoraModule>, IVelmoraComments, CVIDTemplate<GID_IVelmoraComments>,
                 IVelmoraSkipToUser, CVIDTemplate<GID_IVelmoraSkipToUser>, IVelmoraMediaDynamicFormatChange,
                 CVIDTemplate<GID_IVelmoraMediaDynamicFormatChange>, IVelmoraMediaDecoderManagerSettings,
                 CVIDTemplate<GID_IVelmoraMediaDecoderManagerSettings>, IVelmoraMediaOSDVideoFilterProvider,
                 CVIDTemplate<GID_IVelmoraMediaOSDVideoFilterProvider>, CVelmoraObject>;

class FakeCodec : public FakeCodecBase {
 public:
  FakeCodecScript script;

  // ---- destination side ----
  int SetMediaType(IVelmoraMediaType* type) override {
    Log("SetMediaType");
    std::lock_guard<std::mutex> g(m_lock);
    offered.push_back(type);
    if (!type || !Accepts(type)) return kMediaFailed;
    input = type;
    return kMediaOK;
  }
  int SendSample(void* data, int size, int64_t time, uint32_t flags) override {
    VVelmoraDestMedia dest;
    int result = kMediaOK;
    {
      std::lock_guard<std::mutex> g(m_lock);
      FakeCodecSample s;
      s.size = size;
      s.time = time;
      s.flags = flags;
      if (data && size > 0)
        s.head.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + (size < 16 ? size : 16));
      samples.push_back(std::move(s));
      if (size > 0) {
        const int index = m_nonEmpty++;
        if (script.failAt >= 0 && index >= script.failAt &&
            (script.failCount < 0 || index < script.failAt + script.failCount))
          result = script.failCode;
      }
      if (result >= 0) {
        if (!destination) return kMediaNotConnected;
        dest = destination;
      }
    }
    if (result < 0) return result;
    return dest->SendSample(data, size, time, flags);
  }
  int NewSegment() override {
    Log("NewSegment");
    VVelmoraDestMedia dest;
    {
      std::lock_guard<std::mutex> g(m_lock);
      ++newSegments;
      dest = destination;
    }
    return dest ? dest->NewSegment() : kMediaOK;
  }
  int EndOfStream() override {
    Log("EndOfStream");
    VVelmoraDestMedia dest;
    {
      std::lock_guard<std::mutex> g(m_lock);
      ++ends;
      dest.Attach(destination.Detach());
    }
    return dest ? dest->EndOfStream() : kMediaOK;
  }

  // ---- stream side ----
  int SetDestMedia(IVelmoraDestMedia* dest) override {
    Log("SetDestMedia");
    std::lock_guard<std::mutex> g(m_lock);
    destination = dest;
    return kMediaOK;
  }
  VVelmoraMediaType GetDestMediaType() override {
    std::lock_guard<std::mutex> g(m_lock);
    return Output();
  }
  int SetDestMediaType(IVelmoraMediaType* type) override {
    Log("SetDestMediaType");
    std::lock_guard<std::mutex> g(m_lock);
    destTypes.push_back(type);
    return script.setDestTypeResult;
  }
  VSmartTArray<VVelmoraMediaType> GetDestSupportedMediaTypes() override {
    std::lock_guard<std::mutex> g(m_lock);
    VSmartTArray<VVelmoraMediaType> list;
    if (VVelmoraMediaType t = Output()) list->Add(t.Object());
    return list;
  }

  // ---- facets ----
  const char* GetModuleName() override { return script.name.c_str(); }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMediaCodec; }
  VUString GetComments() override {
    VUString text;
    if (!script.comments.empty()) text.Construct(script.comments.c_str(), int(script.comments.size()));
    return text;
  }
  int SetTimeSeek(IVelmoraSkipManager* manager) override {
    Log("SetTimeSeek");
    std::lock_guard<std::mutex> g(m_lock);
    skipManager = manager;
    ++skipHandOvers;
    return kMediaOK;
  }
  int IsDynamicFormatChangeSupported() override { return 1; }
  int SetSettings(const SVelmoraDecoderSettings& s) override {
    Log("SetSettings");
    std::lock_guard<std::mutex> g(m_lock);
    settings.push_back(s);
    return kMediaOK;
  }
  VVelmoraTransformFilter GetVideoFilter(bool*) override {
    std::lock_guard<std::mutex> g(m_lock);
    ++videoFilterQueries;
    return VVelmoraTransformFilter();
  }

  IVelmoraObject* QueryInterfaceID(unsigned int id) override {
    if (id == GID_IVelmoraModule && script.name.empty()) return nullptr;
    if (id == GID_IVelmoraMediaDynamicFormatChange && !script.dynamicChange) return nullptr;
    if (id == GID_IVelmoraMediaDecoderManagerSettings && !script.settingsFacet) return nullptr;
    return FakeCodecBase::QueryInterfaceID(id);
  }

  // ---- what it recorded (read under the lock) ----
  std::vector<FakeCodecSample> Samples() {
    std::lock_guard<std::mutex> g(m_lock);
    return samples;
  }
  VVelmoraDestMedia Destination() {
    std::lock_guard<std::mutex> g(m_lock);
    return destination;
  }
  VVelmoraMediaType Input() {
    std::lock_guard<std::mutex> g(m_lock);
    return input;
  }

  std::vector<VVelmoraMediaType> offered;    // every SetMediaType argument
  std::vector<VVelmoraMediaType> destTypes;  // every SetDestMediaType argument
  std::vector<FakeCodecSample> samples;
  std::vector<SVelmoraDecoderSettings> settings;
  VVelmoraMediaType input;
  VVelmoraDestMedia destination;
  VVelmoraSkipManager skipManager;
  int newSegments = 0, ends = 0, skipHandOvers = 0, videoFilterQueries = 0;

 private:
  bool Accepts(IVelmoraMediaType* type) {
    if (script.accepts.empty()) return true;
    VVelmoraDShowType record = VVelmoraDShowType::Query(type);
    if (!record) return false;
    const SGUID sub = record->GetSubType();
    for (uint32_t fourcc : script.accepts)
      if (VelmoraFourCCGUID(fourcc) == sub) return true;
    return false;
  }
  VVelmoraMediaType Output() { return script.output ? script.output : input; }
  void Log(const char* what) {
    if (script.log) script.log->Add((script.name.empty() ? std::string("codec") : script.name) + "." + what);
  }

  std::mutex m_lock;
  int m_nonEmpty = 0;
};

// Appends a kind of fake codec to the codec row (330) of the registry; each request
// makes a new FakeCodec with this script. The first call replaces the application's
// codecs, so the row holds exactly the kinds registered, in order.
inline std::shared_ptr<TestRegistry::Made<FakeCodec>> RegisterFakeCodec(TestRegistry& registry,
                                                                              FakeCodecScript script) {
  return registry.AddFake<FakeCodec>(GID_IVelmoraMediaCodec, [script](FakeCodec& c) { c.script = script; });
}

}  // namespace velmora::test
