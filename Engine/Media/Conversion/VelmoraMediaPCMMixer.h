// CVelmoraMediaPCMMixer (module "VelmoraMediaPCMMixer", id 584): signed 16-bit
// interleaved PCM between 1, 2, 4 and 6 channels with fixed integer matrices. A block
// converter (Engine/API/IVelmoraAudioConverters.h), driven by an adapter.
//
// Layouts within a frame: 1 M; 2 L R; 4 FL FR BL BR; 6 FL FR C LFE BL BR. Sums are
// formed in 32 bits, shifts are arithmetic (toward minus infinity) and every result
// saturates to the 16-bit range. A six-channel output always carries LFE = 0.
//
// Stereo to mono follows the material: per ConvertFrame call it compares the in-phase
// level |L + R| with the total level |L| + |R| (each a running 64-bit average that
// weighs the new call one quarter) and folds from (L + R) >> 1 when the in-phase level
// is at least a quarter of the total, else from (L - R) >> 1, so that channels in
// opposite phase do not cancel. SetMediaType resets both levels.
//
// Types: 16-bit input of 1, 2, 4 or 6 channels; 16-bit output at the input rate with 1,
// 2, 4 or 6 channels. A new input at another rate unsets the output.
//
// Every operation holds the object lock; any thread. Results: 0 or -1.
#pragma once

#include "Engine/API/IVelmoraAudioConverters.h"
#include "Engine/Common/VelmoraImplements.h"
#include "Engine/Media/Conversion/PCMConverterCore.h"

class CVelmoraMediaPCMMixer
    : public CImplements2<IVelmoraMediaPCMMixer, CVIDTemplate<GID_IVelmoraMediaPCMMixer>, IVelmoraModule,
                          CVIDTemplate<GID_IVelmoraModule>, CPCMConverterCore> {
 public:
  CVelmoraMediaPCMMixer() = default;

  int SetMediaType(IVelmoraMediaType* type) override;
  VVelmoraMediaType GetDestMediaType() override;
  int SetDestMediaType(IVelmoraMediaType* type) override;
  VSmartTArray<VVelmoraMediaType> GetDestSupportedMediaTypes() override;
  int ConvertFrame(const void* in, int frames, void* out) override;
  int GetDestBufferSize(int frames, int* aux) override;
  int GetBlockAlignment() override { return 1; }
  int IsHollow() override;

  const char* GetModuleName() override { return "VelmoraMediaPCMMixer"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMediaPCMMixer; }

 private:
  void StereoToMono(const uint8_t* in, int frames, uint8_t* out);

  bool m_sameChannels = false;
  int64_t m_inPhaseLevel = 0;  // running average of the sum of |L + R| per call
  int64_t m_totalLevel = 0;    // running average of the sum of |L| + |R| per call
};
