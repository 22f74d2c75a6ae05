// The conversion stage fixture: the stage (501), converter managers (500) and the raw
// converter manager (581) as the application makes them, with recording raw converters
// in the raw converter row (333) and recording PCM chains in the chain row (511), on the
// FakeClock with the log captured.
//
//   KeepingOutput<C>      a recording converter whose output type is the one it last
//                         accepted (PCMChain: the chain so)
//   OfferingRawConverter  a raw converter offering `offers` as its output types (in
//                         order) and taking only `takes` (non-planar video by default);
//                         `moduleless` hides its module facet
//   Connect(type)         a converter manager rendering a stream of that type to a next
//                         stage that negotiates like a real one (the toolbox's
//                         ConnectMedia with type search); the next stage's destination
//                         records what reaches it
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "Engine/API/IVelmoraMediaConversion.h"
#include "Engine/API/IVelmoraMediaOps.h"
#include "tests/support/FakeConverters.h"
#include "tests/support/MediaKit.h"
#include "tests/support/PCMKit.h"
#include "tests/support/TestRegistry.h"

namespace velmora::test {

// A converter whose output type becomes what it last accepted in SetDestMediaType.
template <class Base>
class KeepingOutput : public Base {
 public:
  int SetDestMediaType(IVelmoraMediaType* type) override {
    const int r = Base::SetDestMediaType(type);
    if (r >= 0) {
      std::lock_guard<std::mutex> g(this->m_lock);
      this->output = type;
    }
    return r;
  }
};
using PCMChain = KeepingOutput<FakePCMConverterChain>;

class OfferingRawConverter : public KeepingOutput<FakeRawConverter> {
 public:
  std::vector<VVelmoraMediaType> offers;
  bool moduleless = false;
  VSmartTArray<VVelmoraMediaType> GetDestSupportedMediaTypes() override {
    VSmartTArray<VVelmoraMediaType> list;
    for (auto& t : offers) list->Add(t.Object());
    return list;
  }
  IVelmoraObject* QueryInterfaceID(unsigned int id) override {
    if (id == GID_IVelmoraModule && moduleless) return nullptr;
    return KeepingOutput<FakeRawConverter>::QueryInterfaceID(id);
  }
};

inline uint32_t FourCC(const char* c) {
  return uint32_t(uint8_t(c[0])) | uint32_t(uint8_t(c[1])) << 8 | uint32_t(uint8_t(c[2])) << 16 |
         uint32_t(uint8_t(c[3])) << 24;
}

class ConversionTest : public ClockedRegistryTest {
 protected:
  void SetUp() override {
    ClockedRegistryTest::SetUp();
    ops = VVelmoraMediaOps(VelmoraCreate);
    types = VVelmoraMediaTypeConstructor(VelmoraCreate);
    records = VVelmoraDSTypeConstructor(VelmoraCreate);
    VVelmoraMediaTypeConstructor t = types;
    rawConverters = registry->AddFake<OfferingRawConverter>(GID_IVelmoraMediaRAWConverter, [this, t](OfferingRawConverter& c) {
      c.name = "SVC_RAW";
      c.offers = {Video("RGB4", 32), Video("YV12", 12), Video("I420", 12)};
      c.typeFilter = [t](IVelmoraMediaType* type) { return type && !t->QueryVideoType(type) ? 0 : -1; };
    });
    VVelmoraMediaOps o = ops;
    chains = registry->AddFake<PCMChain>(GID_IVelmoraMediaRAWPCMConverter, [o](PCMChain& c) {
      c.name = "VelmoraMediaRAWPCMConverter";
      // Takes 1, 2, 4 or 6 channels, as the real chain does.
      c.typeFilter = [o](IVelmoraMediaType* type) {
        VVelmoraDShowType r = VVelmoraDShowType::Query(type);
        const SWaveFormatEx* w = nullptr;
        if (!r || o->ExtractWaveFormatExFromAM(&w, r->GetDShowType()) < 0 || !w) return -1;
        const int n = w->nChannels;
        return n == 1 || n == 2 || n == 4 || n == 6 ? 0 : -1;
      };
    });
  }
  void ReleaseAll() override {
    for (auto& g : grabbers) g->Clear();
    grabbers.clear();
    streams.clear();
    ops.Release();
    types.Release();
    records.Release();
  }


 public:
  // A record video type of this FourCC (0: plain RGB) and bit count.
  VVelmoraMediaType Video(const char* fourcc, int bits, int width = 64, int height = 48) {
    SBitmapInfoHeader b = BitmapHeader(width, height, fourcc ? FourCC(fourcc) : 0, bits);
    return VVelmoraMediaType(records->CreateDShowVideoType(0, &b, 0, 0));
  }
  // The engine's own planar 4:2:0 type, as decoders announce it.
  VVelmoraMediaType Planar(int width = 64, int height = 48) {
    SVelmoraYUVVideo d;
    ops->ConvertResolutionToYUVVideo(&d, SSize{width, height}, SSize{0, 0}, 0, false);
    return VVelmoraMediaType(types->VideoType(&d));
  }
  VVelmoraMediaType Pcm(int channels, int rate, int bits) { return WaveType(WaveFormat(1, channels, rate, bits)); }
  VVelmoraMediaType Text() { return VVelmoraMediaType(records->CreateDShowTextType(SGUID_MEDIATYPE_Text, 0)); }
  VVelmoraMediaType Display() { return VVelmoraMediaType(records->CreateOSDVideoFilterType()); }

  // A next stage negotiating like a real one; its destination is grabber->LastDest().
  Var<FakeGrabber> NextStage() {
    Var<FakeGrabber> g(VelmoraNew<FakeGrabber>());
    g->negotiate = true;
    grabbers.push_back(g);
    return g;
  }
  FakeStream* Stream(VVelmoraMediaType type) {
    Var<FakeStream> s(VelmoraNew<FakeStream>());
    s->supported = {type};
    s->current = type;
    streams.push_back(s);
    return s.get();
  }
  // A converter manager rendering a stream of this type into a new next stage.
  struct Connected {
    VVelmoraMediaConverterManager manager;
    FakeStream* stream = nullptr;
    Var<FakeGrabber> next;
    int result = 0;
    Var<FakeDest> Dest() { return next->LastDest(); }
  };
  Connected Connect(VVelmoraMediaType type, bool videoPass = false, bool audioPass = false) {
    Connected c;
    c.manager = VVelmoraMediaConverterManager(VelmoraCreate);
    c.next = NextStage();
    c.stream = Stream(type);
    c.manager->SetPowerMode(videoPass, audioPass);
    c.manager->SetMediaGrabber(c.next);
    c.result = c.manager->RenderStream(c.stream);
    return c;
  }
  // One sample through the manager (as the decoder manager pushes it).
  int Push(IVelmoraDestMedia* to, uint8_t value, int64_t time = 0) {
    std::vector<uint8_t> b(32, value);
    return to->SendSample(b.data(), int(b.size()), time, 0);
  }
  static std::string Utf8(const VUString& s) {
    return s ? U16ToUtf8ForPrint(std::u16string_view(s->GetText(), size_t(s->GetLength()))) : std::string("(null)");
  }
  bool SameType(IVelmoraMediaType* a, IVelmoraMediaType* b) { return ops->CompareMediaTypes(a, b) == 0; }
  static VVelmoraDestMediaDirect Direct(IVelmoraObject* o) { return VVelmoraDestMediaDirect::Query(o); }
  static std::string CommentsOf(IVelmoraObject* o) {
    auto c = Var<IVelmoraComments, CVIDTemplate<GID_IVelmoraComments>>::Query(o);
    return c ? Utf8(c->GetComments()) : std::string("(no facet)");
  }

  VVelmoraMediaOps ops;
  VVelmoraMediaTypeConstructor types;
  VVelmoraDSTypeConstructor records;
  std::shared_ptr<TestRegistry::Made<OfferingRawConverter>> rawConverters;
  std::shared_ptr<TestRegistry::Made<PCMChain>> chains;
  std::vector<Var<FakeGrabber>> grabbers;
  std::vector<Var<FakeStream>> streams;
};

}  // namespace velmora::test
