// CMediaPCMTo16Converter (module "MediaPCMTo16Converter", id 588): interleaved PCM of 1,
// 4, 8, 16, 24 or 32 bits per sample to signed 16-bit at the same rate and channel
// count. A block converter (Engine/API/IVelmoraAudioConverters.h), driven by an adapter.
//
// Input (SetMediaType): an audio record type with a wave format. The width is worked out
// from the byte rate (average bytes per second × 8 / rate / channels), not taken from
// the bits field. 32-bit samples are floats for the IEEE-float tag (3) or sub-format and
// integers otherwise. Output (SetDestMediaType): 16-bit at the input's rate and channel
// count only. A new input that no longer fits the output unsets the output.
//
// Conversion, per sample: 8-bit (u - 128) × 256; 24- and 32-bit integer keep their top
// 16 bits; float x × 32768 truncated toward zero and saturated to the 16-bit range (NaN
// gives 0); 4-bit two samples per byte, low nibble first, each a signed nibble << 12;
// 1-bit eight samples per byte, bit 0 first, a set bit -32768; 16-bit is copied.
//
// Every operation holds the object lock; any thread. Results: 0, or -1 (refused type,
// formats not set, null pointer).
#pragma once

#include "Engine/API/IVelmoraAudioConverters.h"
#include "Engine/Common/VelmoraImplements.h"
#include "Engine/Media/Conversion/PCMConverterCore.h"

class CMediaPCMTo16Converter
    : public CImplements2<IVelmoraAudioPCMTo16Converter, CVIDTemplate<GID_IVelmoraAudioPCMTo16Converter>,
                          IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>, CPCMConverterCore> {
 public:
  CMediaPCMTo16Converter() = default;

  int SetMediaType(IVelmoraMediaType* type) override;
  VVelmoraMediaType GetDestMediaType() override;
  int SetDestMediaType(IVelmoraMediaType* type) override;
  VSmartTArray<VVelmoraMediaType> GetDestSupportedMediaTypes() override;
  int ConvertFrame(const void* in, int frames, void* out) override;
  int GetDestBufferSize(int frames, int* aux) override;
  int GetBlockAlignment() override { return 1; }
  int IsHollow() override { return 1; }

  const char* GetModuleName() override { return "MediaPCMTo16Converter"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraAudioPCMTo16Converter; }

 private:
  bool m_float = false;  // 32-bit input samples are IEEE floats
};
