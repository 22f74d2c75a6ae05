// CVelmoraSimpleAudioConverterAdapter (module "VelmoraSimpleAudioConverterAdapter", id
// 512): a block PCM converter (IVelmoraSimpleAudioConverter) as a pipeline element that
// speaks the stage protocol; also an audio transform filter (468) of a filter chain.
//
// Blocks. The converter converts whole blocks of F frames, F the smallest multiple of
// its GetBlockAlignment that is at least 16. A sample is cut into whole blocks of
// B = F × bits × channels / 8 input bytes (the layout read from the input type's wave
// format, Engine/Media/Conversion/PCMConverterCore.h); the incomplete rest is carried
// to the front of the next sample, whose time is moved back by the carried bytes'
// duration. All blocks of a sample are converted into one buffer taken from a frame
// allocator in front of the destination and sent with the sample's flags. When the
// converter's IsHollow is 0 samples pass through untouched; empty samples (flushes)
// pass on as they are. A sample that only adds to the carry answers 0. The carry is
// emptied by every type change, NewSegment, EndOfStream and pass-through sample.
//
// SetConverter forgets the sizes: nothing is converted until the next SetMediaType or
// SetDestMediaType sizes the blocks for the new converter.
//
// Ownership: holds counted references to the converter, its optional
// IVelmoraSimpleAudioConverterExt facet, the input type, the destination and the
// allocator. SetDestMedia makes a new allocator (id 321) for each destination.
//
// Locking: one recursive object mutex guards every field, the carry and the rate
// statistics. SendSample holds it to take references and sizes, to move bytes into and
// out of the carry and around the converter's ConvertFrame (so that no type change comes
// between cutting the blocks and converting them; a sample whose sizes changed while its
// output buffer was fetched is dropped), never around a call downstream (GetBuffer,
// SendSample, NewSegment, EndOfStream), which runs on references held for the call.
// Setters call the converter and the allocator with the mutex held. Lock order: the
// adapter, then its converter.
//
// Results: -1 without converter or allocator, before the input is sized, and when the
// converter has no output; otherwise the converter's, allocator's or destination's.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/API/IVelmoraAudioConverters.h"
#include "Engine/API/IVelmoraMediaBuffers.h"
#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/Common/VelmoraImplements.h"

class CVelmoraSimpleAudioConverterAdapter
    : public CImplements4<IVelmoraSimpleAudioConverterAdapter, CVIDTemplate<GID_IVelmoraSimpleAudioConverterAdapter>,
                          IVelmoraTransformAudioFilter, CVIDTemplate<GID_IVelmoraTransformAudioFilter>,
                          IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>, IVelmoraComments,
                          CVIDTemplate<GID_IVelmoraComments>, CVelmoraObject> {
 public:
  // The smallest block, in frames.
  static constexpr int kMinBlockFrames = 16;

  CVelmoraSimpleAudioConverterAdapter();
  ~CVelmoraSimpleAudioConverterAdapter() override;

  int SetConverter(IVelmoraSimpleAudioConverter* converter) override;
  int SetMediaType(IVelmoraMediaType* type) override;
  int SendSample(void* data, int size, int64_t time, uint32_t flags) override;
  int NewSegment() override;
  int EndOfStream() override;
  int SetDestMedia(IVelmoraDestMedia* dest) override;
  VVelmoraMediaType GetDestMediaType() override;
  int SetDestMediaType(IVelmoraMediaType* type) override;
  VSmartTArray<VVelmoraMediaType> GetDestSupportedMediaTypes() override;
  // Stored only: a muted adapter converts as before.
  int SetMuteMode(bool mute) override;
  bool GetMuteMode() override;
  // The converter's module name and, after two output samples, " -  FPS:" and the
  // output samples per second with one decimal; null without converter.
  VUString GetComments() override;

  const char* GetModuleName() override { return "VelmoraSimpleAudioConverterAdapter"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraSimpleAudioConverterAdapter; }

  // Bytes waiting in the carry (for statistics and tests).
  int GetCarriedBytes();

 private:
  void SizeLocked();
  int ConnectLocked(IVelmoraDestMedia* dest);
  void ClearStatisticsLocked();
  static int Convert(IVelmoraSimpleAudioConverter* converter, IVelmoraSimpleAudioConverterExt* ext, const void* in,
              int frames, int blocks, int outBlockBytes, uint8_t* out, int room);

  VVelmoraMediaOps m_ops;
  VVelmoraSimpleAudioConverter m_converter;
  VVelmoraSimpleAudioConverterExt m_ext;
  VVelmoraMediaType m_inputType;
  VVelmoraDestMedia m_dest;
  VVelmoraDestMediaAllocator m_allocator;
  bool m_mute = false;

  // Sizes (Sizing): block frames F, block bytes B, output bytes per block O, the
  // converter's count for F frames, and the duration of one input byte in 1/16 units.
  int m_blockFrames = 0;
  int m_blockBytes = 0;
  int m_outBlockBytes = 0;
  int m_aux = 0;
  int64_t m_timePerByte16 = 0;
  uint32_t m_generation = 0;  // counts the changes of the sizes

  std::vector<uint8_t> m_carry;  // input bytes short of a whole block
  std::vector<uint8_t> m_spare;  // storage lent to SendSample for a completed carry block

  // Rate statistics: times of the first and last output sample, output samples sent.
  int64_t m_firstTime;
  int64_t m_lastTime;
  int m_count = 0;
};
