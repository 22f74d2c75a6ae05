// CVelmoraVorbisDecoder: the Vorbis codec ("VelmoraVorbisDecoder", abstract: never in
// the module table). It reads the media type, cuts samples into Vorbis packets, drives
// the decoding stages, converts and buffers the PCM and pushes it downstream with times.
// It reaches the Vorbis library only through its own virtual operations (Vorbis...,
// GetChannels, GetSampleRate, PrepareToSend), which a backend fills:
// CVelmoraVorbisDecoderFP (Engine/Plugins/VorbisDecoderFP) with libvorbis's floating-point
// decoder. Unlike the audio decoder base it works packet by packet and keeps no
// compressed input between samples.
//
// Media types ("auds"), three kinds of format block (Engine/API/VelmoraMediaFormats.h):
//   1  wave format, subtype the FourCC GUID of tag 0x474F: SVorbisWaveFormat, the three
//      header packets behind it; nBlockAlign is a fixed packet size (1: one per sample)
//   2  SGUID_FORMAT_VorbisFormat, subtype SGUID_MEDIASUBTYPE_Vorbis: SVorbisFormat, the
//      headers come as the stream's first samples
//   3  SGUID_FORMAT_VorbisFormat2, subtype SGUID_MEDIASUBTYPE_Vorbis2: SVorbisFormat2,
//      the three header packets behind it
// Another pairing gives -24; a type without a format block or one that cannot be read
// -1; a null type -13. The header sizes of kinds 1 and 3 must fit the block (-1), and 1
// to kMaxChannels channels at 1 to kMaxSampleRate Hz are accepted (-1 otherwise). The
// headers of kinds 1 and 3 are decoded while the type is set, so the first audio sample
// already gives PCM.
//
// Stages: headers are read (0) while expected: after a type, after an end of stream or
// a flush sample. The first audio packet starts synthesis (1): a one-byte silent packet
// goes first, so that this packet's PCM comes out at once; then every packet is decoded
// (2). A new identification header while headers are expected starts the library afresh
// (a chained stream); headers must come in order (identification, comment, setup).
// Headers the library cannot start synthesis with are dropped (audio gives -1 until new
// ones come): the library keeps half-built tables after such a start, which a second
// start would use.
//
// Output: interleaved 16-bit PCM at the rate and channel count of the stream's
// identification header (a format block that says otherwise is overruled; a stream whose
// header changes them announces a new output type downstream, IsDynamicFormatChangeSupported
// 1). Samples are x * 32768 * 0.9, cut toward zero and clamped to 16 bits. PCM leaves in
// blocks of at least CodecGetDestBufferSize() bytes (max(rate / 12, 1024) frames) with
// kSampleKeyFrame and the last sample's flags; what is held leaves at the end of the
// stream and before a flush sample, and a new segment drops it and restarts synthesis.
//
// Times: a sample's time is its first packet's; each next packet's time adds the frames
// the one before made; a sample without time (kSampleNoTime: a laced Matroska frame)
// continues where the packet before it ended. A block carries the time of its first
// frame, and always has one.
//
// Threads and locks: the codec base's mutex (Engine/Common/VelmoraCodec.h) around every
// operation; a push copies the block and lets the mutex go, and the sample's handling
// stops when another thread changed the decoder meanwhile.
#pragma once

#include <ogg/ogg.h>

#include <cstdint>
#include <vector>

#include "Engine/Common/VelmoraCodec.h"

class CVelmoraVorbisDecoderFacets
    : public CExtends1<CVelmoraCodec, IVelmoraMediaDynamicFormatChange,
                       CVIDTemplate<GID_IVelmoraMediaDynamicFormatChange>> {};

class CVelmoraVorbisDecoder : public CVelmoraVorbisDecoderFacets {
 public:
  static constexpr int kMaxChannels = 32;
  static constexpr int kMaxSampleRate = 768000;
  // The kinds of format block.
  static constexpr int kKindNone = 0;
  static constexpr int kKindWaveFormat = 1;
  static constexpr int kKindVorbisFormat = 2;
  static constexpr int kKindVorbisFormat2 = 3;
  // Result for a type of none of the three kinds.
  static constexpr int kUnknownType = -24;

  CVelmoraVorbisDecoder();
  ~CVelmoraVorbisDecoder() override;

  int IsDynamicFormatChangeSupported() override { return 1; }
  const char* GetModuleName() override { return "VelmoraVorbisDecoder"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMediaCodec; }

  int Kind() const { return m_kind; }

 protected:
  // ---- The library, filled by a backend ----
  // The stream's channel count and rate from its identification header (0 before it).
  virtual int GetChannels() = 0;
  virtual int GetSampleRate() = 0;
  // Writes up to maxFrames frames of decoded PCM, channels interleaved as 16-bit values,
  // at out; *frames the frames written. 1 while PCM was there, 0 when none was.
  virtual int PrepareToSend(int maxFrames, int channels, int16_t* out, int* frames) = 0;
  virtual int VorbisSynthesisRestart() = 0;
  virtual int VorbisInfoInit() = 0;
  virtual int VorbisCommentInit() = 0;
  virtual int VorbisSynthesisHeaderin(ogg_packet* packet) = 0;
  virtual int VorbisSynthesisInit() = 0;
  virtual int VorbisBlockInit() = 0;
  virtual int VorbisSynthesis(ogg_packet* packet, int withPcm) = 0;
  virtual int VorbisSynthesisBlockin() = 0;
  virtual int VorbisSynthesisRead(int frames) = 0;
  virtual int VorbisBlockClear() = 0;
  virtual int VorbisDspClear() = 0;
  virtual int VorbisCommentClear() = 0;
  virtual int VorbisInfoClear() = 0;

  // Pushes what is held (with the last sample's flags) and expects headers again; the
  // push's result or 0.
  virtual int EndOfStreamDS();
  // Bytes of one output block: max(rate / 12, 1024) * block alignment.
  virtual int CodecGetDestBufferSize();

  // ---- Codec hooks ----
  int CodecSetMediaType(IVelmoraMediaType* type) override;
  int CodecSendSample(void* data, int size, int64_t time, uint32_t flags) override;
  int CodecNewSegment() override;
  int CodecEndOfStream() override;
  VVelmoraMediaType CodecGetDestMediaType() override { return m_outputType; }
  int CodecSetDestMediaType(IVelmoraMediaType* type) override;
  VUString CodecGetComments() override;

 private:
  // Reads the format block into the kind, channels, rate, packet size and headers.
  int ReadFormat(const SAMMediaType* t, int* channels, int* rate, std::vector<std::vector<uint8_t>>* headers);
  // The output description and type for this layout; the buffer sized to it.
  void SetOutput(int channels, int rate);
  // One packet through the stages; *frames the PCM frames it made.
  int DecodePacket(ogg_packet* packet, bool header, int* frames);
  int StartSynthesis(ogg_packet* packet);
  // Drains the library's PCM into the buffer, pushing it whenever it is half full.
  int Drain(int64_t packetTime, int* frames);
  // Pushes the held PCM (a copy; the buffer is empty afterwards) with this time and flags.
  int PushHeld(int64_t time, uint32_t flags);
  int64_t FrameDuration() const { return 10000000 / m_output.sampleRate; }

  int m_kind = kKindNone;
  SVelmoraPCMAudio m_output;
  VVelmoraMediaType m_outputType;
  std::vector<int16_t> m_pcm;  // 2 * CodecGetDestBufferSize() bytes
  int m_fill = 0;              // bytes of PCM held
  int m_stage = 0;             // 0 headers, 1 starting synthesis, 2 decoding
  bool m_expectHeaders = false;
  int m_headersRead = 0;       // identification, comment, setup since the last reset
  int m_packetSize = 0;        // fixed packet size (kind 1), 0: one packet per sample
  int64_t m_packetNumber = 0;
  uint32_t m_lastFlags = 0;
  int64_t m_pendingTime = 0;   // the time of the first held frame
  int64_t m_nextTime = velmora::kMediaNoTime;  // where the packet after the last decoded one starts
  uint32_t m_epoch = 0;        // changes with every operation that resets the state
};
