// CVelmoraMediaRAWPCMConverter (module "VelmoraMediaRAWPCMConverter", id 511): the PCM
// conversion chain. Given an input type (SetMediaType) and an output type
// (SetDestMediaType) it builds up to three adapters (512) around block converters, in
// processing order:
//   W  width: any accepted width to 16-bit (588), when the input is not 16-bit;
//   R  rate: to the output rate (583), when the rates differ;
//   M  channels: to the output channel count (584), when the counts differ.
// R and M are ordered so that the resampler works on the larger channel count: an upmix
// mixes first (W, M, R), a downmix resamples first (W, R, M). With no stage the chain is
// hollow and samples go straight to the destination.
//
// Input: plain PCM (or IEEE float) audio records with a wave format, 1, 4, 8, 16, 24 or 32
// bits, 1, 2, 4 or 6 channels; anything else -1. The width is read as the converters read
// it (from the byte rate), so the chain and its stages always agree on the layout, and the
// width stage is given the incoming type itself (a float stays float). Output: 16-bit PCM
// of 1, 2, 4 or 6 channels; anything else (24-bit included: every stage makes 16-bit
// samples) -1. A stage whose converter refuses its formats (a rate ratio the resampler does
// not take) fails SetDestMediaType with -1 and leaves the output unset.
//
// GetDestSupportedMediaTypes: after SetMediaType, the current output type (when set), then
// 16-bit PCM for every rate of 8000, 11025, 22050, 44100, 48000 and channel count of 1, 2,
// 4, 6 (rate outer). GetComments: "Hollow", or the stages' "<module>[<statistics>]" joined
// by " - ".
//
// Samples, NewSegment and EndOfStream answer -1 until input, output and destination are
// set. A new input type unsets the output; SetDestMedia before both types are set keeps no
// destination. Every SetDestMediaType rebuilds the chain and announces the output type to
// the destination.
//
// Locking: one recursive mutex over the formats and stages. SendSample takes a reference
// to its receiver (first stage or destination) under it and pushes after letting it go, so
// a rebuild on another thread may run while a sample is converted: that sample finishes in
// the old stages, which its reference keeps alive. NewSegment and EndOfStream call their
// receiver with the mutex held; so do the setters (order: chain, adapter, converter).
#pragma once

#include "Engine/API/IVelmoraAudioConverters.h"
#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/Common/VelmoraImplements.h"

class CVelmoraMediaRAWPCMConverter
    : public CImplements3<IVelmoraMediaRAWPCMConverter, CVIDTemplate<GID_IVelmoraMediaRAWPCMConverter>,
                          IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>, IVelmoraComments,
                          CVIDTemplate<GID_IVelmoraComments>, CVelmoraObject> {
 public:
  static constexpr int kMaxStages = 3;

  CVelmoraMediaRAWPCMConverter();
  ~CVelmoraMediaRAWPCMConverter() override;

  int SetMediaType(IVelmoraMediaType* type) override;
  int SendSample(void* data, int size, int64_t time, uint32_t flags) override;
  int NewSegment() override;
  int EndOfStream() override;
  int SetDestMedia(IVelmoraDestMedia* dest) override;
  VVelmoraMediaType GetDestMediaType() override;
  int SetDestMediaType(IVelmoraMediaType* type) override;
  VSmartTArray<VVelmoraMediaType> GetDestSupportedMediaTypes() override;
  VUString GetComments() override;

  const char* GetModuleName() override { return "VelmoraMediaRAWPCMConverter"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMediaRAWPCMConverter; }

  // The chain as letters in processing order ("" hollow, "W", "WMR", "RM"...); for
  // statistics and tests.
  const char* GetChainShape();

 private:
  // A new adapter around a new converter of id converterId, set from `in` to `out`;
  // null when an object is missing or the converter refuses either type.
  VVelmoraSimpleAudioConverterAdapter MakeStage(uint32_t converterId, IVelmoraMediaType* in, IVelmoraMediaType* out);
  int BuildChain();
  void Append(IVelmoraSimpleAudioConverterAdapter* stage, char letter);
  VVelmoraMediaType Type16(int rate, int channels);
  // The receiver of samples: the first stage, or the destination when hollow (mutex held).
  VVelmoraDestMedia Head();
  bool Ready() const { return m_inSet && m_outSet && m_dest; }

  VVelmoraMediaOps m_ops;
  VVelmoraMediaTypeConstructor m_types;
  VVelmoraMediaType m_inputType;
  VVelmoraDestMedia m_dest;
  SVelmoraPCMAudio m_in{};
  SVelmoraPCMAudio m_out{};
  bool m_inSet = false;
  bool m_outSet = false;
  bool m_hollow = false;
  int m_count = -1;  // stages in the chain; -1 before the first build
  VVelmoraSimpleAudioConverterAdapter m_stages[kMaxStages];
  char m_shape[kMaxStages + 1] = {};
};
