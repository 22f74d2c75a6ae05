// CVelmoraAudioDecoder: the base of every audio decoder module (AAC, MP3, Vorbis ...).
// It accepts any audio record type with a wave format, collects the input bytes, lets
// the subclass decode them into interleaved 16-bit PCM, cuts the PCM into blocks of
// CodecGetDestBufferSize() bytes (by default max(rate / 12, 1024) frames, about 83 ms)
// and time-stamps each block from a running count of the values sent.
//
// A subclass fills AudioDecoderInit / Close / DecodeFrame (and may override FormatChange,
// CorrectDestType and CodecGetDestBufferSize); everything else is here.
//
// Times: a block takes the time of its first frame, counted from a base: the time of the
// first sample after a new segment minus the PCM that was already waiting. A sample whose
// time differs from the counted time by more than 100 ms (1,000,000 units) moves the base
// to it; smaller differences (jitter of the container) do not. A sample without time
// (kSampleNoTime) never moves the base. Every block carries kSampleKeyFrame and the other
// flags of the sample that completed it, less kSampleNoTime (every block has its time).
//
// Held PCM (less than a block) is sent as a shorter last block before a flush sample is
// passed on and before the end of the stream, so nothing decoded is lost; a new segment
// drops it with the unconsumed input.
//
// Input: bytes the subclass does not consume stay for the next sample; at most
// kMaxPendingInput of them are kept (more means the subclass cannot make sense of the
// data: it is dropped and the next decode call gets its reset argument).
//
// Block size: CodecGetDestBufferSize() is asked again before every decode call; a
// subclass that finds its frames larger than it announced may raise it, and the output
// buffer grows to match (up to kMaxSampleSize; it never shrinks until the next type).
//
// Format bounds: 1 to kMaxSampleRate Hz and 1 to kMaxChannels channels; other formats
// are refused with -1, so no size derived from a file exceeds a few MiB.
//
// Locking: everything runs under the codec base's mutex (Engine/Common/VelmoraCodec.h).
// A block is copied into a buffer from the downstream before it is sent, so the mutex is
// let go with the object in a consistent state; when another thread changed it meanwhile
// (new segment, new type, end of stream) the rest of the sample is not decoded.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/Common/VelmoraCodec.h"

class CVelmoraAudioDecoder : public CVelmoraCodec {
 public:
  static constexpr int kMaxSampleRate = 768000;
  static constexpr int kMaxChannels = 32;
  static constexpr size_t kMaxPendingInput = size_t(1) << 20;
  // A sample larger than this is refused (-1).
  static constexpr int kMaxSampleSize = 16 << 20;
  // The clock moves only for a difference above 100 ms.
  static constexpr int64_t kResyncThreshold = 1000000;

  CVelmoraAudioDecoder();
  ~CVelmoraAudioDecoder() override;

 protected:
  // ---- Hooks for the decoder modules ----
  // Opens the decoder for the format; code is 0x50 for MPEG audio, else the subtype's
  // FourCC or format tag. 0 or more on success.
  virtual int AudioDecoderInit(const SVelmoraPCMAudio* format, unsigned int code) = 0;
  virtual int AudioDecoderClose() = 0;
  // Decodes from input into output. *inputLength: on entry the bytes available, on
  // return the bytes consumed; *outputLength: on entry the room in 16-bit values, on
  // return the values written. reset: drop any state carried from earlier input. A
  // negative result ends the decoding of this sample (what was produced stays).
  virtual int AudioDecoderDecodeFrame(unsigned char* input, int* inputLength, short* output, int* outputLength,
                                      int reset) = 0;
  // The same decoder gets a new type: 0 or more keeps it open; default -2 (reopen).
  virtual int AudioDecoderFormatChange(const SVelmoraPCMAudio* format);
  // May change rate or channels of the output description; default 0.
  virtual int AudioDecoderCorrectDestType(SVelmoraPCMAudio* format);
  // Bytes of one output block; default max(rate / 12, 1024) * block alignment. Asked at
  // every type and before every decode call (a larger answer grows the output buffer).
  virtual int CodecGetDestBufferSize();

  // ---- Codec hooks ----
  int CodecSetMediaType(IVelmoraMediaType* type) override;
  int CodecSendSample(void* data, int size, int64_t time, uint32_t flags) override;
  int CodecNewSegment() override;
  int CodecEndOfStream() override;
  VVelmoraMediaType CodecGetDestMediaType() override;
  int CodecSetDestMediaType(IVelmoraMediaType* type) override;
  VUString CodecGetComments() override;

  bool IsOpen() const { return m_openCode != 0; }
  const SVelmoraPCMAudio& OutputFormat() const { return m_output; }
  // The input record's format block (the wave format and what follows it).
  const std::vector<uint8_t>& FormatData() const { return m_formatData; }

 private:
  void Close();
  // The time of the first value in the output buffer.
  int64_t PredictedTime() const;
  // Sends the first `values` 16-bit values of the output buffer as one block (copied into
  // a downstream buffer) and moves the rest to the front. The mutex is let go during the
  // push; false when the object changed meanwhile.
  bool SendBlock(int values, uint32_t flags, int* result);
  // Sends what is held (less than a block) before a flush or the end of the stream.
  int SendHeld();

  SVelmoraPCMAudio m_output;
  unsigned int m_openCode = 0;
  bool m_restart = false;
  std::vector<uint8_t> m_formatData;
  std::vector<uint8_t> m_input;
  std::vector<int16_t> m_pcm;  // the output buffer, 2 * CodecGetDestBufferSize() bytes
  int m_fill = 0;              // 16-bit values in m_pcm
  int64_t m_timeFactor = 0;    // 16 times the media time of one output byte
  int64_t m_baseTime = velmora::kMediaNoTime;
  int64_t m_count = 0;         // values sent since the base time
  uint32_t m_blockFlags = velmora::kSampleKeyFrame;  // flags of the last block
  uint32_t m_epoch = 0;        // changes with every operation that resets the state
};
