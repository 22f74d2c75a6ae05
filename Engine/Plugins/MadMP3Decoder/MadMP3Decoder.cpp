/*
 * Drives one libmad handle from the audio decoder base's hooks. Init opens it, a format change
 * replaces it using the tag kept from init, and each frame call passes the base's input to it and
 * turns the result into a media code. Flush and end of stream first push zero bytes through the
 * base's normal input path.
 */
#include "Engine/Plugins/MadMP3Decoder/MadMP3Decoder.h"

#include <algorithm>

using namespace velmora;

namespace {

// The samples of the longest MPEG audio frame (layers II and III).
constexpr int kLongestFrame = 1152;

}  // namespace

CMadMP3Decoder::CMadMP3Decoder() = default;

CMadMP3Decoder::~CMadMP3Decoder() { AudioDecoderClose(); }

int CMadMP3Decoder::AudioDecoderInit(const SVelmoraPCMAudio* pcm, unsigned int tag) {
  AudioDecoderClose();
  if (!pcm) return kMediaFailed;
  m_tag = tag;
  m_data = InitCodecA(tag, pcm->channels);
  return m_data ? kMediaOK : kMediaFailed;
}

int CMadMP3Decoder::AudioDecoderClose() {
  CloseCodecA(m_data);
  m_data = nullptr;
  return kMediaOK;
}

int CMadMP3Decoder::AudioDecoderFormatChange(const SVelmoraPCMAudio* pcm) {
  if (!m_data || !pcm) return kMediaFailed;
  CloseCodecA(m_data);
  m_data = InitCodecA(m_tag, pcm->channels);
  return m_data ? kMediaOK : kMediaFailed;
}

int CMadMP3Decoder::AudioDecoderDecodeFrame(unsigned char* data, int* inLength, short* out, int* outLength,
                                            int reset) {
  if (!m_data) return kMediaFailed;
  static const unsigned char kNothing = 0;
  // The decoder gets a readable address even when there is no input; a result of 0 or less counts
  // as failure.
  const int r = DecodeFrameA(m_data, data ? data : &kNothing, inLength, out, outLength, reset);
  return r > 0 ? kMediaOK : kMediaFailed;
}

int CMadMP3Decoder::CodecGetDestBufferSize() {
  const SVelmoraPCMAudio& f = OutputFormat();
  // A twelfth of a second, but at least one longest frame: 44100 Hz gives 3675 samples, 8000 Hz
  // gives 666, raised to 1152.
  return std::max(f.sampleRate / 12, kLongestFrame) * f.blockAlign;
}

void CMadMP3Decoder::SendGuard() {
  static const unsigned char kGuard[MAD_BUFFER_GUARD] = {};
  // Calling the base by name bypasses the override below, and the zero flags keep the guard from
  // being a flush itself.
  if (m_data && m_data->state == kMadStateWaiting)
    CVelmoraAudioDecoder::CodecSendSample(const_cast<unsigned char*>(kGuard), MAD_BUFFER_GUARD, 0, kSampleNoTime);
}

int CMadMP3Decoder::CodecSendSample(void* data, int size, int64_t time, uint32_t flags) {
  if ((!data || size <= 0) && (flags & kSampleFlush)) SendGuard();
  return CVelmoraAudioDecoder::CodecSendSample(data, size, time, flags);
}

int CMadMP3Decoder::CodecEndOfStream() {
  SendGuard();
  return CVelmoraAudioDecoder::CodecEndOfStream();
}
