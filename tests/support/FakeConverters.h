// Converters as the conversion and rendering stages create them by id, for tests of the
// stages and managers that drive them. Each records what it is asked; the pipes pass
// samples on unchanged (what matters to their users is the connection, not the pixels).
//
//   FakeRawConverter           a raw converter (IVelmoraMediaRAWConverter, 333)
//   FakePCMConverterChain      the PCM conversion chain (IVelmoraMediaRAWPCMConverter, 511)
//   FakeAudioConverterAdapter  a block converter's adapter (512); SetConverter recorded
//   FakeRawConverterManager    the raw converter manager (581); GetCurrentConverter
//                              answers `current`
//     all four: SetMediaType answers typeFilter's result (0 without one) and keeps the
//     type when accepted; the output type is `output` (the input type when null);
//     SetDestMediaType answers setDestTypeResult; SendSample forwards to the destination
//     outside the lock (-11 without one); NewSegment and EndOfStream are counted and
//     forwarded; comments: `comments` (null when empty)
//   FakeVideoConverter         a frame converter (IVelmoraSimpleVideoConverter, 573):
//                              SetMediaType and SetDestMediaType answer their filters (0
//                              without); GetDestSupportedMediaTypes `outputs` (the input
//                              type when empty); ConvertFrame writes frameBytes bytes,
//                              each source byte XOR 0x5A, and is counted
//   The block converters (583 rate, 584 channels, 588 width) are FakeBlockConverterT of
//   tests/support/PCMKit.h with the interface of the row.
//
//   registry->AddFake<FakeRawConverter>(GID_IVelmoraMediaRAWConverter);   // the row: one fake
//   registry->AddFake<FakeBlockConverterT<IVelmoraMediaPCMMixer, GID_IVelmoraMediaPCMMixer>>(
//       GID_IVelmoraMediaPCMMixer);
//
// Every fake takes its own mutex and never calls out under it.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraAudioConverters.h"
#include "Engine/API/IVelmoraVideoConverters.h"
#include "Engine/Common/VelmoraImplements.h"
#include "tests/support/PCMKit.h"

namespace velmora::test {

struct FakeConverterSample {
  int size = 0;
  int64_t time = 0;
  uint32_t flags = 0;
};

template <class Base>
class RecordingConverterPipe : public Base {
 public:
  std::function<int(IVelmoraMediaType*)> typeFilter;
  VVelmoraMediaType output;
  int setDestTypeResult = kMediaOK;
  std::u16string comments;
  std::string name = "FakeConverter";

  int SetMediaType(IVelmoraMediaType* type) override {
    std::function<int(IVelmoraMediaType*)> filter;
    {
      std::lock_guard<std::mutex> g(m_lock);
      filter = typeFilter;
    }
    const int r = filter ? filter(type) : kMediaOK;
    std::lock_guard<std::mutex> g(m_lock);
    types.push_back(type);
    if (r >= 0) input = type;
    return r;
  }
  int SendSample(void* data, int size, int64_t time, uint32_t flags) override {
    VVelmoraDestMedia dest;
    {
      std::lock_guard<std::mutex> g(m_lock);
      samples.push_back({size, time, flags});
      dest = destination;
    }
    return dest ? dest->SendSample(data, size, time, flags) : kMediaNotConnected;
  }
  int NewSegment() override {
    VVelmoraDestMedia dest;
    {
      std::lock_guard<std::mutex> g(m_lock);
      ++newSegments;
      dest = destination;
    }
    return dest ? dest->NewSegment() : kMediaOK;
  }
  int EndOfStream() override {
    VVelmoraDestMedia dest;
    {
      std::lock_guard<std::mutex> g(m_lock);
      ++ends;
      dest = destination;
    }
    return dest ? dest->EndOfStream() : kMediaOK;
  }
  int SetDestMedia(IVelmoraDestMedia* dest) override {
    std::lock_guard<std::mutex> g(m_lock);
    destination = dest;
    return kMediaOK;
  }
  VVelmoraMediaType GetDestMediaType() override {
    std::lock_guard<std::mutex> g(m_lock);
    return output ? output : input;
  }
  int SetDestMediaType(IVelmoraMediaType* type) override {
    std::lock_guard<std::mutex> g(m_lock);
    destTypes.push_back(type);
    return setDestTypeResult;
  }
  VSmartTArray<VVelmoraMediaType> GetDestSupportedMediaTypes() override {
    VSmartTArray<VVelmoraMediaType> list;
    std::lock_guard<std::mutex> g(m_lock);
    VVelmoraMediaType t = output ? output : input;
    if (list && t) list->Add(t.Object());
    return list;
  }
  VUString GetComments() override {
    VUString text;
    if (!comments.empty()) text.Construct(comments.c_str(), int(comments.size()));
    return text;
  }
  const char* GetModuleName() override { return name.c_str(); }

  std::vector<FakeConverterSample> Samples() {
    std::lock_guard<std::mutex> g(m_lock);
    return samples;
  }
  VVelmoraDestMedia Destination() {
    std::lock_guard<std::mutex> g(m_lock);
    return destination;
  }

  std::vector<VVelmoraMediaType> types, destTypes;
  std::vector<FakeConverterSample> samples;
  VVelmoraMediaType input;
  VVelmoraDestMedia destination;
  int newSegments = 0, ends = 0;

 protected:
  std::mutex m_lock;
};

template <class I, const uint32_t& G>
using FakeConverterBase = CImplements3<I, CVIDTemplate<G>, IVelmoraComments, CVIDTemplate<GID_IVelmoraComments>,
                                       IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject>;

class FakeRawConverter
    : public RecordingConverterPipe<FakeConverterBase<IVelmoraMediaRAWConverter, GID_IVelmoraMediaRAWConverter>> {
 public:
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMediaRAWConverter; }
};

class FakePCMConverterChain
    : public RecordingConverterPipe<FakeConverterBase<IVelmoraMediaRAWPCMConverter, GID_IVelmoraMediaRAWPCMConverter>> {
 public:
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMediaRAWPCMConverter; }
};

class FakeAudioConverterAdapter
    : public RecordingConverterPipe<
          FakeConverterBase<IVelmoraSimpleAudioConverterAdapter, GID_IVelmoraSimpleAudioConverterAdapter>> {
 public:
  int SetConverter(IVelmoraSimpleAudioConverter* c) override {
    std::lock_guard<std::mutex> g(m_lock);
    converter = c;
    return kMediaOK;
  }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraSimpleAudioConverterAdapter; }
  VVelmoraSimpleAudioConverter converter;
};

class FakeRawConverterManager
    : public RecordingConverterPipe<
          FakeConverterBase<IVelmoraMediaRAWConverterManager, GID_IVelmoraMediaRAWConverterManager>> {
 public:
  VVelmoraMediaRAWConverter GetCurrentConverter() override {
    std::lock_guard<std::mutex> g(m_lock);
    return current;
  }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMediaRAWConverterManager; }
  VVelmoraMediaRAWConverter current;
};

class FakeVideoConverter
    : public CImplements2<IVelmoraSimpleVideoConverter, CVIDTemplate<GID_IVelmoraSimpleVideoConverter>,
                          IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  std::function<int(IVelmoraMediaType*)> typeFilter, destTypeFilter;
  std::vector<VVelmoraMediaType> outputs;
  int frameBytes = 0;
  std::string name = "FakeVideoConverter";

  int SetMediaType(IVelmoraMediaType* type) override {
    std::lock_guard<std::mutex> g(m_lock);
    const int r = typeFilter ? typeFilter(type) : kMediaOK;
    if (r >= 0) input = type;
    return r;
  }
  VVelmoraMediaType GetDestMediaType() override {
    std::lock_guard<std::mutex> g(m_lock);
    return output;
  }
  int SetDestMediaType(IVelmoraMediaType* type) override {
    std::lock_guard<std::mutex> g(m_lock);
    const int r = destTypeFilter ? destTypeFilter(type) : kMediaOK;
    if (r >= 0) output = type;
    return r;
  }
  VSmartTArray<VVelmoraMediaType> GetDestSupportedMediaTypes() override {
    VSmartTArray<VVelmoraMediaType> list;
    std::lock_guard<std::mutex> g(m_lock);
    if (!list) return list;
    if (outputs.empty() && input) list->Add(input.Object());
    for (auto& t : outputs) list->Add(t.Object());
    return list;
  }
  int ConvertFrame(const void* source, void* destination) override {
    std::lock_guard<std::mutex> g(m_lock);
    ++conversions;
    if (!source || !destination) return kMediaFailed;
    const auto* s = static_cast<const uint8_t*>(source);
    auto* d = static_cast<uint8_t*>(destination);
    for (int i = 0; i < frameBytes; ++i) d[i] = s[i] ^ 0x5A;
    return kMediaOK;
  }
  int GetDestBufferSize() override {
    std::lock_guard<std::mutex> g(m_lock);
    return frameBytes;
  }
  const char* GetModuleName() override { return name.c_str(); }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraSimpleVideoConverter; }

  VVelmoraMediaType input, output;
  int conversions = 0;

 private:
  std::mutex m_lock;
};

}  // namespace velmora::test
