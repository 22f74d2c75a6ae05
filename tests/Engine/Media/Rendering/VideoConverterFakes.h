// The video conversion units the window video renderer manager puts in front of a
// renderer, as recording fakes:
//
//   FakeVideoAdapter         the adapter (513): SetConverter keeps the converter;
//                            SetMediaType, GetDestMediaType, SetDestMediaType and
//                            GetDestSupportedMediaTypes go to it; samples are counted and
//                            passed to the destination unchanged; optionally a geometry
//                            (375) from the input picture to the output picture
//   FakeConverterManager     the converter manager (576): takes the types `accepts` says
//                            (all without it), offers `outputs`, and takes as output only
//                            a type it offers (by the toolbox's comparison)
//   RGBType(w, h)            a 32-bit RGB picture type (the fake window renderer refuses it)
//   FourCCType(code, w, h)   a packed picture type of another pixel format
//
// Every fake takes its own mutex and never calls out under it, but for the converter an
// adapter asks (lock order: adapter, converter).
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "Engine/API/IVelmoraMediaInteractivity.h"
#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/IVelmoraVideoConverters.h"
#include "Engine/Common/VelmoraImplements.h"

namespace velmora::test {

inline VVelmoraMediaType BitmapType(uint32_t fourcc, int bits, int width, int height) {
  VVelmoraDSTypeConstructor records(VelmoraCreate);
  if (!records) return nullptr;
  SBitmapInfoHeader h{};
  h.biSize = sizeof(SBitmapInfoHeader);
  h.biWidth = width;
  h.biHeight = height;
  h.biPlanes = 1;
  h.biBitCount = uint16_t(bits);
  h.biCompression = fourcc;
  h.biSizeImage = uint32_t(width * height * bits / 8);
  VVelmoraDShowType t = records->CreateDShowVideoType(0, &h, 0, 0);
  return t ? VVelmoraMediaType(t.get()) : nullptr;
}
inline VVelmoraMediaType RGBType(int width, int height) { return BitmapType(0, 32, width, height); }
inline VVelmoraMediaType FourCCType(uint32_t fourcc, int width, int height) {
  return BitmapType(fourcc, 16, width, height);
}

class FakeVideoAdapter
    : public CImplements4<IVelmoraSimpleVideoConverterAdapter, CVIDTemplate<GID_IVelmoraSimpleVideoConverterAdapter>,
                          IVelmoraMediaInterSimplePipe, CVIDTemplate<GID_IVelmoraMediaInterSimplePipe>,
                          IVelmoraComments, CVIDTemplate<GID_IVelmoraComments>, IVelmoraModule,
                          CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  bool hasGeometry = false;
  SInterSimplePipeGeometry geometry;
  std::atomic<int> samples{0};

  int SetConverter(IVelmoraSimpleVideoConverter* converter) override {
    std::lock_guard<std::mutex> g(m_lock);
    m_converter = converter;
    return kMediaOK;
  }
  VVelmoraSimpleVideoConverter Converter() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_converter;
  }
  int SetMediaType(IVelmoraMediaType* type) override {
    VVelmoraSimpleVideoConverter c = Converter();
    return c ? c->SetMediaType(type) : kMediaFailed;
  }
  VVelmoraMediaType GetDestMediaType() override {
    VVelmoraSimpleVideoConverter c = Converter();
    return c ? c->GetDestMediaType() : nullptr;
  }
  int SetDestMediaType(IVelmoraMediaType* type) override {
    VVelmoraSimpleVideoConverter c = Converter();
    return c ? c->SetDestMediaType(type) : kMediaFailed;
  }
  VSmartTArray<VVelmoraMediaType> GetDestSupportedMediaTypes() override {
    VVelmoraSimpleVideoConverter c = Converter();
    return c ? c->GetDestSupportedMediaTypes() : VSmartTArray<VVelmoraMediaType>();
  }
  int SetDestMedia(IVelmoraDestMedia* dest) override {
    std::lock_guard<std::mutex> g(m_lock);
    m_dest = dest;
    return kMediaOK;
  }
  int SendSample(void* data, int size, int64_t time, uint32_t flags) override {
    ++samples;
    VVelmoraDestMedia d = Dest();
    return d ? d->SendSample(data, size, time, flags) : kMediaNotConnected;
  }
  int NewSegment() override {
    VVelmoraDestMedia d = Dest();
    return d ? d->NewSegment() : kMediaNotConnected;
  }
  int EndOfStream() override {
    VVelmoraDestMedia d = Dest();
    return d ? d->EndOfStream() : kMediaNotConnected;
  }
  int GetGeometry(SInterSimplePipeGeometry* g) override {
    if (!g) return kMediaFailed;
    if (!hasGeometry) return kMediaNotSupported;
    *g = geometry;
    return kMediaOK;
  }
  VUString GetComments() override {
    VVelmoraSimpleVideoConverter c = Converter();
    auto module = Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>>::Query(c.Object());
    return module ? UStrFromUtf8(module->GetModuleName()) : VUString();
  }
  VVelmoraDestMedia Dest() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_dest;
  }
  const char* GetModuleName() override { return "FakeVideoAdapter"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraSimpleVideoConverterAdapter; }

 private:
  std::mutex m_lock;
  VVelmoraSimpleVideoConverter m_converter;
  VVelmoraDestMedia m_dest;
};

class FakeConverterManager
    : public CImplements2<IVelmoraSimpleVideoConverterManager, CVIDTemplate<GID_IVelmoraSimpleVideoConverterManager>,
                          IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  std::function<bool(IVelmoraMediaType*)> accepts;
  std::vector<VVelmoraMediaType> outputs;

  int SetMediaType(IVelmoraMediaType* type) override {
    if (!type || (accepts && !accepts(type))) return kMediaFailed;
    std::lock_guard<std::mutex> g(m_lock);
    m_input = type;
    return kMediaOK;
  }
  int SetDestMediaType(IVelmoraMediaType* type) override {
    VVelmoraMediaOps ops(VelmoraCreate);
    for (const VVelmoraMediaType& t : outputs)
      if (ops->CompareMediaTypes(t, type) == 0) {
        std::lock_guard<std::mutex> g(m_lock);
        m_output = type;
        return kMediaOK;
      }
    return kMediaFailed;
  }
  VVelmoraMediaType GetDestMediaType() override {
    std::lock_guard<std::mutex> g(m_lock);
    return m_output;
  }
  VSmartTArray<VVelmoraMediaType> GetDestSupportedMediaTypes() override {
    VSmartTArray<VVelmoraMediaType> a;
    for (const VVelmoraMediaType& t : outputs) a->Add(t.Object());
    return a;
  }
  int ConvertFrame(const void*, void*) override { return kMediaOK; }
  int GetDestBufferSize() override { return 0; }
  VVelmoraSimpleVideoConverter GetCurrentConverter() override { return nullptr; }
  const char* GetModuleName() override { return "FakeConverterManager"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraSimpleVideoConverterManager; }

 private:
  std::mutex m_lock;
  VVelmoraMediaType m_input, m_output;
};

}  // namespace velmora::test
