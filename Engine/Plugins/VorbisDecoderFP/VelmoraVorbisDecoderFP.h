// CVelmoraVorbisDecoderFP: the Vorbis codec module ("VelmoraVorbisDecoderFP",
// IVelmoraMediaCodec 330 index 5): the codec of Engine/Plugins/VorbisDecoder with
// libvorbis's floating-point decoder behind its library operations, each one libvorbis
// call of the same name on the states this object holds (info, comment, DSP state,
// block; initialised at construction, cleared at destruction).
//
// PrepareToSend turns each float sample x into (x * 32768 in single precision) * 0.9 in
// double precision, cut toward zero and clamped to -32768..32767 (VorbisFloatTo16; a
// value that is not a number gives 0), channels interleaved in the library's order.
//
// Threads and locks: the codec's.
#pragma once

#include <vorbis/codec.h>

#include "Engine/Plugins/VorbisDecoder/VelmoraVorbisDecoder.h"

// x * 32768 * 0.9 to 16 bits: 1.0 gives 29491, -1.0 -29491; beyond about 1.11 the
// value saturates.
int16_t VorbisFloatTo16(float x);

class CVelmoraVorbisDecoderFP : public CVelmoraVorbisDecoder {
 public:
  CVelmoraVorbisDecoderFP();
  ~CVelmoraVorbisDecoderFP() override;

  const char* GetModuleName() override { return "VelmoraVorbisDecoderFP"; }

 protected:
  int GetChannels() override { return m_info.channels; }
  int GetSampleRate() override { return int(m_info.rate); }
  int PrepareToSend(int maxFrames, int channels, int16_t* out, int* frames) override;
  int VorbisSynthesisRestart() override { return vorbis_synthesis_restart(&m_dsp); }
  int VorbisInfoInit() override;
  int VorbisCommentInit() override;
  int VorbisSynthesisHeaderin(ogg_packet* packet) override {
    return vorbis_synthesis_headerin(&m_info, &m_comment, packet);
  }
  int VorbisSynthesisInit() override { return vorbis_synthesis_init(&m_dsp, &m_info); }
  int VorbisBlockInit() override { return vorbis_block_init(&m_dsp, &m_block); }
  int VorbisSynthesis(ogg_packet* packet, int withPcm) override {
    return withPcm ? vorbis_synthesis(&m_block, packet) : vorbis_synthesis_trackonly(&m_block, packet);
  }
  int VorbisSynthesisBlockin() override { return vorbis_synthesis_blockin(&m_dsp, &m_block); }
  int VorbisSynthesisRead(int frames) override { return vorbis_synthesis_read(&m_dsp, frames); }
  int VorbisBlockClear() override { return vorbis_block_clear(&m_block); }
  int VorbisDspClear() override;
  int VorbisCommentClear() override;
  int VorbisInfoClear() override;

 private:
  vorbis_info m_info;
  vorbis_comment m_comment;
  vorbis_dsp_state m_dsp;
  vorbis_block m_block;
};
