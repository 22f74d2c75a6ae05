// CVelmoraMediaPCMSampleRateConverter (module "VelmoraMediaPCMSampleRateConverter", id
// 583): signed 16-bit interleaved PCM of 1, 2, 4 or 6 channels to another sample rate,
// integer only, with a 12-bit fractional input position. A block converter
// (Engine/API/IVelmoraAudioConverters.h), driven by an adapter.
//
// A call converts its frames block by block: every block of in rate / gcd(in, out)
// frames (GetBlockAlignment: 147 for 44.1 to 48 kHz) gives exactly out rate / gcd
// frames, and the frames after the last whole block give out rate × rest / in rate
// frames (64-bit product, truncated). So the output is the same however the stream is
// cut into calls, and the adapter, which hands over whole blocks, loses no frame. Two
// modes, each applied to one block (or the rest) of n frames giving count frames:
//   high quality (the default): the input is sampled at four times the output rate by
//     taking the nearest earlier frame (step 1024 × n / count in 1/4096 frames; the last
//     of the 4 × count positions computed directly so that truncation cannot pass the
//     end), and each output frame is the mean of four such frames, truncated toward 0;
//   plain: output frame k is input frame (k × step) >> 12, step = 4096 × n / count.
// Neither allocates: the oversampled frames are summed as they are taken.
//
// Types: 16-bit in; the output keeps the channel count; rates must be non-zero and the
// larger over the smaller (integer division) at most 127. Channel counts other than 1,
// 2, 4 and 6 pass the type checks but ConvertFrame refuses them (-1). A new input whose
// channel count no longer fits the output unsets the output.
//
// Every operation holds the object lock; any thread. Results: 0 or -1.
#pragma once

#include "Engine/API/IVelmoraAudioConverters.h"
#include "Engine/Common/VelmoraImplements.h"
#include "Engine/Media/Conversion/PCMConverterCore.h"

class CVelmoraMediaPCMSampleRateConverter
    : public CImplements2<IVelmoraMediaPCMSampleRateConverter, CVIDTemplate<GID_IVelmoraMediaPCMSampleRateConverter>,
                          IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>, CPCMConverterCore> {
 public:
  // The largest accepted ratio between the two rates.
  static constexpr int kMaxRateRatio = 127;

  CVelmoraMediaPCMSampleRateConverter() = default;

  int SetMediaType(IVelmoraMediaType* type) override;
  VVelmoraMediaType GetDestMediaType() override;
  int SetDestMediaType(IVelmoraMediaType* type) override;
  VSmartTArray<VVelmoraMediaType> GetDestSupportedMediaTypes() override;
  int ConvertFrame(const void* in, int frames, void* out) override;
  int GetDestBufferSize(int frames, int* aux) override;
  int GetBlockAlignment() override;
  int IsHollow() override;

  const char* GetModuleName() override { return "VelmoraMediaPCMSampleRateConverter"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMediaPCMSampleRateConverter; }

  // 1 (the default) picks the high-quality mode, 0 the plain one.
  void SetHighQuality(int on);

 private:
  int64_t OutputFrames(int64_t frames) const;

  bool m_sameRate = false;
  int m_highQuality = 1;
};
