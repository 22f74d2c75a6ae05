// A graphic equaliser for interleaved 16-bit PCM (IVelmoraEqualizer, 534; module
// "VelmoraEqualizerIIR", Engine/Media/Conversion/VelmoraEqualizerIIR.h). A block
// converter (Engine/API/IVelmoraAudioConverters.h) that an audio converter adapter drives;
// output type equals input type.
//
//   SetBand(band, level)    a band's level: 50 flat, 0 and 100 are -18 and +18 dB (any
//                           value is taken); bands outside 0..9 are ignored
//   SetBands(levels, count) every band in order when count is 10, else nothing
//   GetBand(band)           the level; -1 outside 0..9
//   NewSegment()            forgets the filters' history; 0
//
// A level change takes effect at the next block, from cleared filter history. Levels may
// be set from any thread while another converts: every operation but GetBand takes the
// object lock.
#pragma once

#include "Engine/API/IVelmoraAudioConverters.h"

class IVelmoraEqualizer
    : public CInherits1<IVelmoraSimpleAudioConverter, CVIDTemplate<GID_IVelmoraSimpleAudioConverter>> {
 public:
  virtual int GetBand(int band) = 0;
  virtual void SetBand(int band, int level) = 0;
  virtual void SetBands(const int* levels, int count) = 0;
  virtual int NewSegment() = 0;
};
typedef Var<IVelmoraEqualizer, CVIDTemplate<GID_IVelmoraEqualizer>> VVelmoraEqualizer;
