// CVelmoraEqualizerIIR (module "VelmoraEqualizerIIR", IVelmoraEqualizer 534): a ten-band
// graphic equaliser for interleaved 16-bit PCM (Engine/API/IVelmoraEqualizer.h). Each
// band is a second-order band-pass filter one octave wide,
//     w[n] = α (x[n] - x[n-2]) + γ w[n-1] + β w[n-2],
// scaled by the band's gain (10^((level - 50) / 50 × 18 / 20)); the output is half the sum
// of the bands, plus a quarter of the input for channel counts other than two, truncated
// toward zero and saturated to 16 bits. Arithmetic is single-precision float.
//
// Centre frequencies by sample rate: above 32,000 Hz 60, 170, 310, 600, 1k, 3k, 6k, 12k,
// 14k, 16k; above 16,000 Hz 31, 62, 125, 250, 500, 1k, 2k, 4k, 8k, 11k; else 31, 62, 125,
// 250, 500, 1k, 2k, 3k, 4k, 5.5k. A band whose design has no real root, or whose filter
// would not be stable (a centre at or above half the rate), stays silent.
// The design is worked out per instance at each accepted type; the gains at the first
// block after a level or type change, which also clears the filters' history. While every
// level is 50 the equaliser is hollow (IsHollow 0) and blocks are copied unchanged.
//
// Types: 16-bit input only (-1 otherwise, changing nothing); the output is the input
// type and cannot be chosen (-2). Blocks of 512 frames. Results: 0; -11 before a type;
// -13 for a null buffer, a null type or no frames.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/API/IVelmoraEqualizer.h"
#include "Engine/Common/VelmoraImplements.h"
#include "Engine/Media/Conversion/PCMConverterCore.h"

namespace velmora {
inline constexpr int kEqualizerBands = 10;
inline constexpr int kEqualizerFlatLevel = 50;
inline constexpr int kEqualizerBlockFrames = 512;
}  // namespace velmora

// One band's filter: α (with the gain, once prepared), β, γ.
struct SEqualizerBand {
  float alpha = 0;
  float beta = 0;
  float gamma = 0;
};

// The band-pass design for centre frequency f at rate fs (α without gain).
SEqualizerBand DesignEqualizerBand(float f, double fs);
// The centre frequency table for a sample rate (ten entries).
const float* EqualizerCentreFrequencies(int sampleRate);

class CVelmoraEqualizerIIR : public CImplements2<IVelmoraEqualizer, CVIDTemplate<GID_IVelmoraEqualizer>, IVelmoraModule,
                                                 CVIDTemplate<GID_IVelmoraModule>, CPCMConverterCore> {
 public:
  CVelmoraEqualizerIIR();
  ~CVelmoraEqualizerIIR() override;

  int SetMediaType(IVelmoraMediaType* type) override;
  VVelmoraMediaType GetDestMediaType() override;
  int SetDestMediaType(IVelmoraMediaType* type) override;
  VSmartTArray<VVelmoraMediaType> GetDestSupportedMediaTypes() override;
  int ConvertFrame(const void* in, int frames, void* out) override;
  int GetDestBufferSize(int frames, int* aux) override;
  int GetBlockAlignment() override;
  int IsHollow() override;

  int GetBand(int band) override;
  void SetBand(int band, int level) override;
  void SetBands(const int* levels, int count) override;
  int NewSegment() override;

  const char* GetModuleName() override { return "VelmoraEqualizerIIR"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraEqualizer; }

  // The band's design coefficients for the current type (α without gain), for tests.
  SEqualizerBand GetDesign(int band);

 private:
  void Init();
  void Prepare();
  void ClearHistory();
  void EqualizeStereo(const int16_t* in, int frames, int16_t* out);
  void EqualizeChannels(const int16_t* in, int frames, int16_t* out);

  int m_levels[velmora::kEqualizerBands];
  SEqualizerBand m_design[velmora::kEqualizerBands];
  SEqualizerBand m_work[velmora::kEqualizerBands];
  VVelmoraMediaType m_inputType;
  bool m_dirty = true;
  bool m_active = true;
  // x[n-2], x[n-1] per channel; w[n-1], w[n-2] per band and channel.
  std::vector<float> m_history;
  std::vector<float> m_bandState;
  // Per block: the accumulator (frames × channels) and x[n] - x[n-2] (same layout).
  std::vector<float> m_accumulator;
  std::vector<float> m_difference;
  std::vector<int16_t> m_samples;
};
