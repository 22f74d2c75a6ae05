// CMadMP3Decoder: the MPEG audio codec module ("MadMP3Decoder", IVelmoraMediaCodec 330
// index 2), libmad (through MadLib/MadLib.h) behind the audio decoder base
// (Engine/Common/VelmoraAudioDecoder.h), which does the stage protocol, input buffering,
// time stamps and PCM blocks.
//
// Accepted: format tag 0x50 (MPEG-1 audio, also the MPEG audio subtype) and 0x55 (MP3);
// others give -1. The output is the input format's rate and channel count at 16 bits:
// frames whose own channel count differs are mixed to it (a mono file announced as
// stereo plays at the right speed). A new type of the same tag restarts the decoder
// without muting; a discontinuity mutes the first frame after it.
//
// Beyond the plain frame loop:
//   - An output block holds at least one frame of 1152 samples (the base's is at least
//     1024 frames), so a frame always fits once a block has left, whatever rate the
//     format announces.
//   - A flush sample and the end of the stream first give libmad the 8 bytes it needs
//     after the last frame, so that the stream's last frame is decoded too.
//
// Threads and locks: the base's (every hook runs under the codec mutex).
#pragma once

#include "Engine/Common/VelmoraAudioDecoder.h"
#include "Engine/Plugins/MadMP3Decoder/MadLib/MadLib.h"

class CMadMP3Decoder : public CVelmoraAudioDecoder {
 public:
  CMadMP3Decoder();
  ~CMadMP3Decoder() override;

  const char* GetModuleName() override { return "MadMP3Decoder"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMediaCodec; }

 protected:
  int AudioDecoderInit(const SVelmoraPCMAudio* pcm, unsigned int tag) override;
  int AudioDecoderClose() override;
  int AudioDecoderFormatChange(const SVelmoraPCMAudio* pcm) override;
  int AudioDecoderDecodeFrame(unsigned char* data, int* inLength, short* out, int* outLength, int reset) override;
  int CodecGetDestBufferSize() override;
  int CodecSendSample(void* data, int size, int64_t time, uint32_t flags) override;
  int CodecEndOfStream() override;

 private:
  // Gives libmad the zero bytes it needs behind the last frame.
  void SendGuard();

  STMADDataStruct* m_data = nullptr;
  unsigned int m_tag = 0;
};
