// The decoder manager fixture: the manager (337) made by id, between a scripted stream and
// a next stage that takes raw types only (or anything), with scripted codec modules in
// the codec row, on the FakeClock with the log captured.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/API/IVelmoraMediaDecoding.h"
#include "Engine/API/IVelmoraMediaOps.h"
#include "tests/support/FakeCantRenderStream.h"
#include "tests/support/FakeCodec.h"
#include "tests/support/MediaKit.h"
#include "tests/support/SourceKit.h"
#include "tests/support/TestRegistry.h"

namespace velmora::test {

class DecoderManagerTest : public ClockedRegistryTest {
 protected:
  void SetUp() override {
    ClockedRegistryTest::SetUp();
    ops = VVelmoraMediaOps(VelmoraCreate);
    types = VVelmoraMediaTypeConstructor(VelmoraCreate);
    records = VVelmoraDSTypeConstructor(VelmoraCreate);
    raw = Raw(64, 48);
    callback = VelmoraNew<FakeCantRenderStream>();
  }
  void ReleaseAll() override {
    if (next) next->Clear();  // a stream and the stage it is announced to hold each other
    manager.Release();
    next.Release();
    stream.Release();
    callback.Release();
    raw.Release();
    ops.Release();
    types.Release();
    records.Release();
  }

  // A compressed video type (64x48, 25 fps, 300 kbit/s).
  static uint32_t Code(const char* c) {
    return uint32_t(uint8_t(c[0])) | uint32_t(uint8_t(c[1])) << 8 | uint32_t(uint8_t(c[2])) << 16 |
           uint32_t(uint8_t(c[3])) << 24;
  }
  VVelmoraMediaType Compressed(const char* fourcc, int width = 64) {
    SBitmapInfoHeader b = BitmapHeader(width, 48, Code(fourcc), 12);
    return ops->SetRates(records->CreateDShowVideoType(0, &b, 0, 0), 300000, fixpoint<8>(25 * 256));
  }
  VVelmoraMediaType Raw(int width, int height) {
    SVelmoraYUVVideo d;
    ops->ConvertResolutionToYUVVideo(&d, SSize{width, height}, SSize{0, 0}, 0, false);
    return VVelmoraMediaType(types->VideoType(&d));
  }
  VVelmoraMediaType CompressedAudio(uint16_t tag) {
    SWaveFormatEx w;
    w.wFormatTag = tag;
    w.nChannels = 2;
    w.nSamplesPerSec = 44100;
    return VVelmoraMediaType(records->CreateDShowAudioType(0, &w, nullptr));
  }
  // A codec kind taking these codes and making raw pictures.
  FakeCodecScript Codec(const char* name, std::vector<uint32_t> accepts) {
    FakeCodecScript s;
    s.name = name;
    s.accepts = std::move(accepts);
    s.output = raw;
    return s;
  }
  // The next stage takes raw types only, or anything with passCompressed.
  void Chain(std::vector<VVelmoraMediaType> offered, bool passCompressed = false,
             SVelmoraDecoderSettings settings = SVelmoraDecoderSettings()) {
    if (next) next->Clear();  // the previous chain's stream and stage hold each other
    stream = VelmoraNew<FakeStream>();
    stream->supported = offered;
    stream->current = offered.empty() ? VVelmoraMediaType() : offered[0];
    next = VelmoraNew<FakeGrabber>();
    VVelmoraMediaTypeConstructor t = types;
    next->typeFilter = [t, passCompressed](IVelmoraMediaType* type) {
      return (passCompressed || t->QueryVideoType(type) || t->QueryAudioType(type)) ? 0 : -1;
    };
    manager = VVelmoraMediaDecoderManager(VelmoraCreate);
    ASSERT_TRUE(manager);
    manager->SetMediaGrabber(next.get());
    manager->SetCantRenderCallback(callback.get());
    Settings(settings);
  }
  // The manager's facets.
  void Settings(const SVelmoraDecoderSettings& s) {
    Var<IVelmoraMediaDecoderManagerSettings, CVIDTemplate<GID_IVelmoraMediaDecoderManagerSettings>>::Query(
        manager.Object())
        ->SetSettings(s);
  }
  void TimeSeek(IVelmoraSkipManager* skip) {
    Var<IVelmoraSkipToUser, CVIDTemplate<GID_IVelmoraSkipToUser>>::Query(manager.Object())->SetTimeSeek(skip);
  }
  VUString Comments() {
    return Var<IVelmoraComments, CVIDTemplate<GID_IVelmoraComments>>::Query(manager.Object())->GetComments();
  }
  std::string CurrentName() {
    VVelmoraMediaCodec c = manager->GetCurrentDecoder();
    if (!c) return "";
    return Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>>::Query(c.Object())->GetModuleName();
  }
  int Send(int size, int64_t time, uint32_t flags = 0) {
    std::vector<uint8_t> bytes(size_t(size), 0x42);
    return manager->SendSample(size ? bytes.data() : nullptr, size, time, flags);
  }
  static VSmartArray Names(const std::vector<const char16_t*>& names) {
    VSmartTArray<VUString> a;
    for (auto n : names) a->Add(CStringOperator::UFromBufferConst(n).Object());
    return a;
  }

  VVelmoraMediaOps ops;
  VVelmoraMediaTypeConstructor types;
  VVelmoraDSTypeConstructor records;
  VVelmoraMediaType raw;
  Var<FakeCantRenderStream> callback;
  Var<FakeStream> stream;
  Var<FakeGrabber> next;
  VVelmoraMediaDecoderManager manager;
};

}  // namespace velmora::test
