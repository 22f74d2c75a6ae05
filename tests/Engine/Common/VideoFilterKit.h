// Test filters on the two video transform filter bases, a lending destination that can
// mark its buffers "not in place", and planar 4:2:0 types.
//
//   InvertAllocFilter    allocating filter: writes 255 - byte into a downstream buffer
//   IncrementInPlaceFilter  in-place filter: adds 1 to every byte (counts its calls; a
//                        negative `processResult` drops the sample)
//   MarkingDest          a FakeDest that lends and adds `returnFlags` to what it hands back
#pragma once

#include <atomic>
#include <cstring>

#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/Common/VideoTransAllocFilter.h"
#include "Engine/Common/VideoTransInPlaceFilter.h"
#include "tests/support/MediaKit.h"

namespace velmora::test {

inline VVelmoraMediaType PlanarType(int width, int height) {
  VVelmoraMediaOps ops(VelmoraCreate);
  VVelmoraMediaTypeConstructor types(VelmoraCreate);
  SVelmoraYUVVideo v;
  ops->ConvertResolutionToYUVVideo(&v, SSize{width, height}, SSize{0, 0}, 0, false);
  VVelmoraVideoType t = types->VideoType(&v);
  return VVelmoraMediaType(t.get());
}

// A record type that is not planar video (an audio type).
inline VVelmoraMediaType AudioType() {
  VVelmoraMediaTypeConstructor types(VelmoraCreate);
  SVelmoraPCMAudio a;
  a.sampleRate = 48000;
  a.bitsPerSample = 16;
  a.channels = 2;
  VVelmoraAudioType t = types->AudioType(&a);
  return VVelmoraMediaType(t.get());
}

class InvertAllocFilter : public CVideoTransAllocFilter {
 public:
  int needed = 0;       // IsFilterNeeded's answer
  int updateNeeded = 1;  // IsFilterUpdateNeeded's answer
  std::atomic<int> processed{0};

  const char* GetModuleName() override { return "InvertAllocFilter"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraVideoTransAllocFilter; }
  using CVideoTransAllocFilter::GetBuffer;

 protected:
  int IsFilterNeeded() override { return needed; }
  int IsFilterUpdateNeeded() override { return updateNeeded; }
  int FilterSendSample(void* data, int size, int64_t time, uint32_t flags) override {
    if (!data) return kMediaFailed;
    VVelmoraDestMediaBuffer out;
    if (FilterGetBufferCB(&out, size, &time, &flags) < 0 || !out) return kMediaFailed;
    auto* d = static_cast<uint8_t*>(out->GetPtr());
    const auto* s = static_cast<const uint8_t*>(data);
    for (int i = 0; i < size; ++i) d[i] = uint8_t(255 - s[i]);
    ++processed;
    out = nullptr;
    return FilterSendSampleCB(d, size, time, flags);
  }
};

class IncrementInPlaceFilter : public CVideoTransInPlaceFilter {
 public:
  int processResult = 0;
  std::atomic<int> processed{0};

  const char* GetModuleName() override { return "IncrementInPlaceFilter"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraVideoTransInPlaceFilter; }

 protected:
  int FilterProcess(void* data, int size, int64_t, uint32_t) override {
    ++processed;
    if (processResult < 0) return processResult;
    auto* p = static_cast<uint8_t*>(data);
    for (int i = 0; i < size; ++i) ++p[i];
    return 0;
  }
};

class MarkingDest : public FakeDest {
 public:
  MarkingDest() { lends = true; }
  uint32_t returnFlags = 0;
  int GetBuffer(VVelmoraDestMediaBuffer* buffer, int size, int64_t* time, uint32_t* flags) override {
    const int r = FakeDest::GetBuffer(buffer, size, time, flags);
    if (r >= 0 && flags) *flags |= returnFlags;
    return r;
  }
};

}  // namespace velmora::test
