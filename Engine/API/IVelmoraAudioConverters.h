// PCM conversion: block converters and the stage elements that drive them.
//
// A block converter (IVelmoraSimpleAudioConverter) never sees the stage protocol. It is
// told its input type (SetMediaType) and output type (SetDestMediaType) and converts
// whole blocks of interleaved frames from one buffer into another (ConvertFrame). An
// adapter (IVelmoraSimpleAudioConverterAdapter) makes it a pipeline element: it takes
// samples of any length, cuts them into whole blocks of GetBlockAlignment frames, carries
// the incomplete rest over to the next sample and sends the converted blocks on with a
// corrected time. The raw PCM converter (IVelmoraMediaRAWPCMConverter) chains up to three
// adapters (width, rate, channels) to reach a requested output type.
//
// Converters: every operation locks the converter's own mutex; any thread. Types handed
// out are new objects carrying one reference for the caller. ConvertFrame reads exactly
// `frames` input frames and writes exactly GetDestBufferSize(frames) bytes when frames
// is a multiple of GetBlockAlignment (the adapter only ever hands over such runs).
//
// Results: 0 or more success; -1 refused type, formats not set or bad argument.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraMedia.h"
#include "Engine/API/IVelmoraMediaFilters.h"  // IVelmoraTransformAudioFilter
#include "Engine/API/IVelmoraSeeking.h"

// The input and output type sides of a converter: IVelmoraSimpleMediaStream (output
// types) plus IVelmoraDestMediaKernel (SetMediaType, the input type).
class IVelmoraMediaSimpleConverter
    : public CInherits2<IVelmoraSimpleMediaStream, CVIDTemplate<GID_IVelmoraSimpleMediaStream>,
                        IVelmoraDestMediaKernel, CVIDTemplate<GID_IVelmoraDestMediaKernel>> {};

// A block PCM converter.
//   ConvertFrame: converts `frames` input frames at `in` into `out`; -1 before both types
//     are set or for a null pointer.
//   GetDestBufferSize: output bytes for `frames` input frames (0 before both types are
//     set); *aux (when given) receives the converter's own count (output frames).
//   GetBlockAlignment: input frames that must be converted together (0 = not known yet).
//   IsHollow: non-zero when the converter changes the data; 0 lets an adapter pass
//     samples through untouched.
class IVelmoraSimpleAudioConverter
    : public CInherits1<IVelmoraMediaSimpleConverter, CVIDTemplate<GID_IVelmoraMediaSimpleConverter>> {
 public:
  virtual int ConvertFrame(const void* in, int frames, void* out) = 0;
  virtual int GetDestBufferSize(int frames, int* aux) = 0;
  virtual int GetBlockAlignment() = 0;
  virtual int IsHollow() = 0;
};
typedef Var<IVelmoraSimpleAudioConverter, CVIDTemplate<GID_IVelmoraSimpleAudioConverter>>
    VVelmoraSimpleAudioConverter;

// Optional facet of a converter whose output is not a fixed multiple of its input.
//   GetLastOutputSize: bytes the last ConvertFrame produced; negative when unknown.
//   CorrectOutputTime: the time to stamp on output made from input of time `time`;
//     negative when the converter has none.
class IVelmoraSimpleAudioConverterExt : public CInherits0 {
 public:
  virtual int GetLastOutputSize() = 0;
  virtual int64_t CorrectOutputTime(int64_t time) = 0;
};
typedef Var<IVelmoraSimpleAudioConverterExt, CVIDTemplate<GID_IVelmoraSimpleAudioConverterExt>>
    VVelmoraSimpleAudioConverterExt;

// Interleaved PCM of 1, 4, 8, 16, 24 or 32 bits (integer or float) to signed 16-bit.
class IVelmoraAudioPCMTo16Converter
    : public CInherits1<IVelmoraSimpleAudioConverter, CVIDTemplate<GID_IVelmoraSimpleAudioConverter>> {};

// Signed 16-bit PCM of 1, 2, 4 or 6 channels to another sample rate.
class IVelmoraMediaPCMSampleRateConverter
    : public CInherits1<IVelmoraSimpleAudioConverter, CVIDTemplate<GID_IVelmoraSimpleAudioConverter>> {};

// Signed 16-bit PCM between 1, 2, 4 and 6 channels.
class IVelmoraMediaPCMMixer
    : public CInherits1<IVelmoraSimpleAudioConverter, CVIDTemplate<GID_IVelmoraSimpleAudioConverter>> {};

// A converter of raw samples that is a destination and a stream at once: the stage
// protocol on both sides (video converters, PCM converters and their adapters).
class IVelmoraMediaRAWConverter : public CInherits1<IVelmoraMediaPipe, CVIDTemplate<GID_IVelmoraMediaPipe>> {};
typedef Var<IVelmoraMediaRAWConverter, CVIDTemplate<GID_IVelmoraMediaRAWConverter>> VVelmoraMediaRAWConverter;

// A block converter as a pipeline element. SetConverter: the converter to drive (its
// sizes are taken at the next type change).
class IVelmoraSimpleAudioConverterAdapter
    : public CInherits1<IVelmoraMediaRAWConverter, CVIDTemplate<GID_IVelmoraMediaRAWConverter>> {
 public:
  virtual int SetConverter(IVelmoraSimpleAudioConverter* converter) = 0;
};
typedef Var<IVelmoraSimpleAudioConverterAdapter, CVIDTemplate<GID_IVelmoraSimpleAudioConverterAdapter>>
    VVelmoraSimpleAudioConverterAdapter;

// A chain of width, rate and channel stages from any accepted PCM input to the output
// type asked for.
class IVelmoraMediaRAWPCMConverter
    : public CInherits1<IVelmoraMediaRAWConverter, CVIDTemplate<GID_IVelmoraMediaRAWConverter>> {};
typedef Var<IVelmoraMediaRAWPCMConverter, CVIDTemplate<GID_IVelmoraMediaRAWPCMConverter>>
    VVelmoraMediaRAWPCMConverter;
