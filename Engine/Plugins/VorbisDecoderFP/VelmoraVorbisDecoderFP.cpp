/*
 * Binds the codec's library operations to libvorbis and converts its float PCM to 16 bits. The
 * base class decides the order of calls; the four states here only carry the results from one call
 * to the next.
 */
#include "Engine/Plugins/VorbisDecoderFP/VelmoraVorbisDecoderFP.h"

#include <cstring>

int16_t VorbisFloatTo16(float x) {
  const double v = double(x * 32768.0f) * 0.9;
  // NaN fails both range tests below, and converting it to an integer would be undefined.
  if (!(v == v)) return 0;  // not a number
  if (v >= 32767.0) return 32767;
  if (v <= -32768.0) return -32768;
  // Example: 0.5 gives 14745.6, so 14745.
  return int16_t(v);  // toward zero
}

CVelmoraVorbisDecoderFP::CVelmoraVorbisDecoderFP() {
  std::memset(&m_info, 0, sizeof(m_info));
  std::memset(&m_comment, 0, sizeof(m_comment));
  std::memset(&m_dsp, 0, sizeof(m_dsp));
  std::memset(&m_block, 0, sizeof(m_block));
  vorbis_info_init(&m_info);
  vorbis_comment_init(&m_comment);
}

CVelmoraVorbisDecoderFP::~CVelmoraVorbisDecoderFP() {
  // The block and DSP state go before the info they were set up from.
  vorbis_block_clear(&m_block);
  vorbis_dsp_clear(&m_dsp);
  vorbis_info_clear(&m_info);
  vorbis_comment_clear(&m_comment);
}

int CVelmoraVorbisDecoderFP::VorbisInfoInit() {
  vorbis_info_init(&m_info);
  return 0;
}

int CVelmoraVorbisDecoderFP::VorbisCommentInit() {
  vorbis_comment_init(&m_comment);
  return 0;
}

int CVelmoraVorbisDecoderFP::VorbisDspClear() {
  vorbis_dsp_clear(&m_dsp);
  return 0;
}

int CVelmoraVorbisDecoderFP::VorbisCommentClear() {
  vorbis_comment_clear(&m_comment);
  return 0;
}

int CVelmoraVorbisDecoderFP::VorbisInfoClear() {
  vorbis_info_clear(&m_info);
  return 0;
}

int CVelmoraVorbisDecoderFP::PrepareToSend(int maxFrames, int channels, int16_t* out, int* frames) {
  float** pcm = nullptr;
  // This call consumes nothing: with 1000 frames available and room for 600, the other 400 come
  // again after VorbisSynthesisRead(600).
  const int available = vorbis_synthesis_pcmout(&m_dsp, &pcm);
  if (available <= 0 || !pcm || maxFrames <= 0 || channels < 1 || channels > m_info.channels) {
    *frames = 0;
    return 0;
  }
  const int n = available < maxFrames ? available : maxFrames;
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < channels; ++c) *out++ = VorbisFloatTo16(pcm[c][i]);
  *frames = n;
  return 1;
}
