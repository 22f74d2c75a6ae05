// CFAADDecoder: the AAC codec module ("FAADDecoder", IVelmoraMediaCodec 330 index 3),
// FAAD2 behind the audio decoder base (Engine/Common/VelmoraAudioDecoder.h), which does
// the stage protocol, input buffering, time stamps and PCM blocks. Output: interleaved
// 16-bit PCM in FAAD2's channel order, at the rate and channel count FAAD2 reports when
// it is set up (a mono stream comes out as stereo: FAAD2 makes room for parametric
// stereo).
//
// Accepted: wave formats whose tag (upper-cased) is 0xFF, 'MP4A' or 'AAC0', 16 bits per
// sample, with the decoder configuration in the extra data behind the 18-byte header:
// either "AdTs" followed by an ADTS frame header (the samples are ADTS frames), or an
// MPEG-4 AudioSpecificConfig (the samples are raw frames). Anything else, or a
// configuration FAAD2 refuses, gives -1.
//
// Frame size: FrameBytes() is the PCM of one frame (1024 or 960 samples per channel,
// twice that with SBR or FAAD2's implicit upsampling); the output block is twice it. A
// frame that turns out larger than the room left (a stream that changes under its
// configuration) is held and given first at the next call, and FrameBytes() grows to
// it, so the base enlarges its buffer: no PCM is written past the room and none is lost.
//
// Beyond the plain frame loop:
//   - FAAD2's first frame after a start yields no PCM; it consumes only its own bytes,
//     so the frames behind it in the same sample are still decoded.
//   - ADTS samples may be cut anywhere: a frame whose bytes have not all arrived waits
//     (nothing consumed) for the next sample.
//   - A decoder set up from an AudioSpecificConfig whose first sample starts with an
//     ADTS header (a transport-stream source) is set up again from that header.
//   - A frame whose channel count differs from the announced one is dropped (FAAD2 gives
//     mono streams as stereo, so the announced layout holds for every stream whose
//     configuration tells the truth).
//   - A discontinuity (the base's reset) closes the decoder and opens it again.
//
// Threads and locks: the base's (every hook runs under the codec mutex).
#pragma once

#include <neaacdec.h>

#include <cstdint>
#include <vector>

#include "Engine/Common/VelmoraAudioDecoder.h"

class CFAADDecoder : public CVelmoraAudioDecoder {
 public:
  // FAAD2's largest frame: 2048 samples of each of 64 channels.
  static constexpr int kMaxFrameValues = 2048 * 64;

  CFAADDecoder();
  ~CFAADDecoder() override;

  const char* GetModuleName() override { return "FAADDecoder"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMediaCodec; }

  // The PCM bytes of one decoded frame (2048 before a type is accepted).
  int FrameBytes() const { return m_frameBytes; }

 protected:
  int AudioDecoderInit(const SVelmoraPCMAudio* pcm, unsigned int tag) override;
  int AudioDecoderClose() override;
  int AudioDecoderDecodeFrame(unsigned char* data, int* inLength, short* out, int* outLength, int reset) override;
  int AudioDecoderCorrectDestType(SVelmoraPCMAudio* format) override;
  int CodecGetDestBufferSize() override { return 2 * m_frameBytes; }

 private:
  // Opens FAAD2 for 16-bit output and sets it up from the kept configuration; sets
  // m_sampleRate, m_channels and m_frameBytes. A negative result when it fails (the
  // handle stays open).
  int OpenDecoder();
  void CloseDecoder();
  // Sets the open decoder up again from the ADTS header at data (a transport stream
  // carries ADTS frames under an AudioSpecificConfig).
  void SwitchToAdts(unsigned char* data, int length);

  NeAACDecHandle m_handle = nullptr;
  NeAACDecFrameInfo m_frameInfo{};
  uint32_t m_sampleRate = 0;
  uint8_t m_channels = 0;
  int m_frameBytes = 2048;
  bool m_adtsConfig = false;
  bool m_decodedAny = false;       // a frame came out since the decoder was opened
  std::vector<uint8_t> m_config;   // the decoder configuration (the extra data)
  std::vector<int16_t> m_held;     // a frame the room could not take
};
