// CVelmoraVideoFilterMSampling (module "VelmoraVideoFilterMSampling", index 1 of the video
// transform filters 464, also IVelmoraMediaMSampling 523): doubles the frame rate of
// planar 4:2:0 video. Each frame after the first is preceded by one frame stamped halfway
// to the previous one, made by motion-compensated interpolation (MSamplingKernels.h); a
// scene cut (mean matching cost above 6,144 per cell) gets no extra frame.
//
//   SetFPSFactor(f): only pairs at least 1/f s apart are doubled (0: none; not set at
//     start: every pair)
//   SetHQ(on): where no frame is interpolated (the first of a segment, a cut), the frame
//     goes out twice, the extra copy flagged 0x4000100; interpolated frames carry
//     0x4000000
//
// Pictures under 32 x 32 are passed on alone. The uncovered right and bottom strips of an
// interpolated frame are black luma and neutral chroma (128). When sending the extra
// frame fails the current frame is still sent (the extra frame's failure is returned).
//
// The frame-keeping base (Engine/Common/DestMediaDouble.h) keeps the previous frame. The
// search and the blending run as four jobs on the parallel job pool (42); the block field
// and the vector arrays are kept and grown, not made per frame. The SAD routine is chosen
// from the processor feature word (SSE2, 0x8); SetSad lets tests run either.
//
// Locking: the base's object mutex (the frame-keeping base shares it); the settings take
// it too.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/API/IVelmoraHyperThreading.h"
#include "Engine/Common/DestMediaDouble.h"
#include "Engine/Common/VideoTransAllocFilter.h"
#include "Engine/Media/Filters/MSamplingKernels.h"

namespace velmora {
inline constexpr uint32_t kSampleInterpolated = 0x4000000;  // an interpolated frame (high-quality switch on)
inline constexpr uint32_t kSampleRepeated = 0x4000100;      // a repeated frame (high-quality switch on)
inline constexpr int32_t kMSFactorNotSet = 0x7FFFFFFF;
}  // namespace velmora

class CVelmoraVideoFilterMSampling
    : public CExtends1<CVideoTransAllocFilter, IVelmoraMediaMSampling, CVIDTemplate<GID_IVelmoraMediaMSampling>>,
      public CDestMediaDouble,
      public IVelmoraHyperThreadingCallback {
 public:
  CVelmoraVideoFilterMSampling();
  ~CVelmoraVideoFilterMSampling() override;

  int SetFPSFactor(int factor) override;
  int SetHQ(bool on) override;
  void SetSad(TSad16 sad);

  int SetMediaType(IVelmoraMediaType* type) override { return CVideoTransAllocFilter::SetMediaType(type); }
  int SendSample(void* data, int size, int64_t time, uint32_t flags) override {
    return CVideoTransAllocFilter::SendSample(data, size, time, flags);
  }
  int NewSegment() override { return CVideoTransAllocFilter::NewSegment(); }
  int EndOfStream() override { return CVideoTransAllocFilter::EndOfStream(); }
  int SendDoubleSampleIn(void* data, int size, int64_t time, uint32_t flags, void* previousData, int previousSize,
                         int64_t previousTime, uint32_t previousFlags) override;
  void HyperThread(int part, void* job) override;

  const char* GetModuleName() override { return "VelmoraVideoFilterMSampling"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraTransformVideoFilter; }

  // The too-different flag of the last estimation (a cut).
  bool LastWasCut() const { return m_tooDifferent; }

 protected:
  int FilterGetBuffer(VVelmoraDestMediaBuffer* buffer, int size, int64_t* time, uint32_t* flags) override;
  int FilterSendSample(void* data, int size, int64_t time, uint32_t flags) override;
  int FilterNewSegment() override;

 private:
  int PlainPath(void* data, int size, int64_t time, uint32_t flags, bool previous, int64_t previousTime,
                bool previousHasTime, bool extraAllowed);
  // Block matching and smoothing on (cur, prev); sets the too-different flag.
  void Estimate(const uint8_t* cur, const uint8_t* prev);
  void Interpolate(const uint8_t* cur, const uint8_t* prev, uint8_t* out);

  Var<IVelmoraHyperThreading, CVIDTemplate<GID_IVelmoraHyperThreading>> m_threads;
  int32_t m_factor = velmora::kMSFactorNotSet;
  int64_t m_period = 0;
  bool m_hq = false;
  bool m_tooDifferent = false;
  TSad16 m_sad = Sad16Plain;

  SMSamplingPicture m_picture;
  std::vector<int32_t> m_field;  // vx, vy, cost, smoothing scratch (2 parts)
  SMSamplingField m_cells;
  std::vector<SMSVector> m_pixelVectors;
  std::vector<SMSVector> m_chromaVectors;
  // The job of the running Run call.
  const uint8_t* m_jobCur = nullptr;
  const uint8_t* m_jobPrev = nullptr;
  uint8_t* m_jobOut = nullptr;
};
