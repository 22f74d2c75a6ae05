// CPCMConverterCore: the state and type handling the three PCM block converters share
// (width, sample rate, channels). It is the object base of each of them
// (CImplements2<IConverter, ..., IVelmoraModule, ..., CPCMConverterCore>).
//
// It keeps the input and output descriptions with their "set" flags and makes the
// type objects the converters hand out. Descriptions are completed by the media
// toolbox (a zero mask and block alignment are filled in). The derived class holds
// m_mutex (the recursive object lock) around every operation and calls the helpers
// with it held; nothing here locks by itself.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraAudioConverters.h"
#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/Common/VelmoraObjectBase.h"

class CPCMConverterCore : public CVelmoraObject {
 protected:
  CPCMConverterCore();

  // The engine description of a 16-bit PCM type, completed: null type, no PCM
  // description, another width, or a frame size other than 2 bytes per channel (padded
  // frames or a wave format whose byte rate disagrees with its frame size) give false.
  bool Read16BitType(IVelmoraMediaType* type, SVelmoraPCMAudio* pcm);
  // A completed description {rate, bits, channels, 0, 0}.
  SVelmoraPCMAudio MakeFormat(int rate, int bits, int channels);
  // A new engine audio type of the description (null when the constructor is missing).
  VVelmoraMediaType MakeType(const SVelmoraPCMAudio& pcm);
  // The output type when the output is set, else null.
  VVelmoraMediaType OutputType();
  // Copies frames × input block alignment bytes with the services' block copy.
  int CopyFrames(const void* in, int frames, void* out);

  SVelmoraPCMAudio m_in{};
  SVelmoraPCMAudio m_out{};
  bool m_inSet = false;
  bool m_outSet = false;

  VVelmoraMediaOps m_ops;

 private:
  VVelmoraMediaTypeConstructor m_types;
};

// The sample layout of an audio type's wave format as the width converter reads it and
// the adapter cuts it into blocks: rate and channels from their fields, bits per sample
// from the byte rate (average bytes per second × 8 / rate / channels), floats for the
// IEEE-float tag or sub-format. False without a wave format, for a zero rate or channel
// count, and for an extensible format too short for its sub-format.
struct SPCMWaveLayout {
  int rate = 0;
  int channels = 0;
  int bits = 0;
  bool isFloat = false;
};
bool ReadPCMWaveLayout(IVelmoraMediaOps* ops, IVelmoraMediaType* type, SPCMWaveLayout* layout);

// Bytes of one 16-bit frame of `channels` channels.
constexpr int PCM16FrameBytes(int channels) { return 2 * channels; }
