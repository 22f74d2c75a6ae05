// CVelmoraVideoDecoder: the base of every video decoder module (MPEG-4, H.264 ...). It
// accepts any video record type, describes its output as a planar 4:2:0 picture (Y, V, U)
// inside a buffer with a border ("edge") of VideoDecoderGetEdgeSize() pixels, decodes
// straight into buffers lent by the downstream (never copying a picture), keeps the two
// last reference pictures and sends pictures out in presentation order, and drops B
// pictures while the playback's skip manager says it is late.
//
// A subclass fills VideoDecoderInitCodec / CloseCodec / GetNextFrameType / DecodeFrame
// (and may override GetEdgeSize, FillType, ChangeResolution); everything else is here.
//
// Frame types (VideoDecoderGetNextFrameType): kFrameI (20), kFrameP (21), kFrameB (22);
// anything else is not decoded. DecodeFrame gets the start of each buffer (edge
// included); the layout is the output description (offsets counted from the first
// visible Y byte, which lies LumaOrigin() bytes into the buffer).
//
// Order and times: every reference picture (I, P) leaves one reference later than it
// arrived, marked kSampleReadOnly because it is still used to decode others; B pictures
// leave at once and may be changed in place. The first reference after a start, a new
// segment or a discontinuity leaves at once with kSampleEarlyPicture | kSampleReadOnly.
// A picture carries the time of the sample it was made from when sample times are
// presentation times; when they are decode-order times (found out at each B picture:
// its time does not lie between its references'), a reference picture leaves with the
// time of the sample that pushed it out. Formats without B pictures clear
// m_delayedOutput in VideoDecoderInitCodec: every picture then leaves at once.
// A flush sample sends the newest reference (kSampleEarlyPicture, a picture that may
// have been shown already) and then passes the flush on; the end of the stream sends
// nothing more (the sources end every stream with a flush).
//
// Bounds: pictures of 1 to kMaxDimension pixels each way; other types are refused (-1).
//
// Locking: everything runs under the codec base's mutex; the skip manager is called with
// it held; each push lets go of it (Engine/Common/VelmoraCodec.h) after the decoder's
// state has been brought up to date, holding a reference to the picture it sends.
#pragma once

#include <cstdint>

#include "Engine/Common/VelmoraCodec.h"

class CVelmoraVideoDecoderFacets
    : public CExtends2<CVelmoraCodec, IVelmoraSkipToUser, CVIDTemplate<GID_IVelmoraSkipToUser>,
                       IVelmoraMediaDynamicFormatChange, CVIDTemplate<GID_IVelmoraMediaDynamicFormatChange>> {};

class CVelmoraVideoDecoder : public CVelmoraVideoDecoderFacets {
 public:
  static constexpr int kFrameI = 20;
  static constexpr int kFrameP = 21;
  static constexpr int kFrameB = 22;
  static constexpr int kMaxDimension = 16384;

  CVelmoraVideoDecoder();
  ~CVelmoraVideoDecoder() override;

  int SetTimeSeek(IVelmoraSkipManager* manager) override;
  int IsDynamicFormatChangeSupported() override { return 1; }
  const char* GetModuleName() override { return "VelmoraVideoDecoder"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMediaCodec; }

 protected:
  // ---- Hooks for the decoder modules ----
  virtual int VideoDecoderInitCodec(int width, int height, unsigned int code) = 0;
  virtual int VideoDecoderCloseCodec() = 0;
  virtual int VideoDecoderGetNextFrameType(const void* data, unsigned int size) = 0;
  // 0 on success; output, reference1 and reference2 are buffer starts (or null).
  virtual int VideoDecoderDecodeFrame(const void* data, unsigned int size, void* output, void* reference1,
                                      void* reference2) = 0;
  // Default 0.
  virtual int VideoDecoderGetEdgeSize();
  // Describes the output for a picture of width x height (see the source).
  virtual int VideoDecoderFillType(SVelmoraYUVVideo* description, int width, int height);
  // Default -2: the codec is closed and opened again for the new size.
  virtual int VideoDecoderChangeResolution(int width, int height);
  // What CodecSendSample does with every sample.
  virtual int CodecSendSimpleSample(void* data, int size, int64_t time, uint32_t flags);
  virtual int CodecGetDestBufferSize() { return m_output.bufferSize; }

  // ---- Codec hooks ----
  int CodecSetMediaType(IVelmoraMediaType* type) override;
  int CodecSendSample(void* data, int size, int64_t time, uint32_t flags) override {
    return CodecSendSimpleSample(data, size, time, flags);
  }
  int CodecNewSegment() override;
  int CodecEndOfStream() override;
  VVelmoraMediaType CodecGetDestMediaType() override;
  int CodecSetDestMediaType(IVelmoraMediaType* type) override;

  // For a decoder that finds the picture size in the stream before its first picture
  // and it differs from the media type's: describes the output anew for width x height
  // (VideoDecoderFillType on the kept description), drops the reference pictures (made
  // for the old layout; the next picture leaves as the first after a new segment) and
  // hands the new output type downstream. The fill's or the
  // downstream's result; -11 while no codec is open, -1 for a size out of bounds; a
  // failed fill leaves the output as it was.
  int ChangeOutputSize(int width, int height);

  bool IsOpen() const { return m_openCode != 0; }
  const SVelmoraYUVVideo& OutputFormat() const { return m_output; }
  // Bytes from a buffer's start to the first visible Y byte.
  int LumaOrigin() const { return m_lumaOrigin; }

  // Cleared by a subclass (in VideoDecoderInitCodec) for formats without B pictures.
  bool m_delayedOutput = true;

 private:
  struct SPicture {
    VVelmoraDestMediaBuffer buffer;
    int64_t time = velmora::kMediaNoTime;
    uint32_t flags = 0;
  };
  void DropPictures();
  // A buffer of bufferSize bytes from the downstream, or null.
  VVelmoraDestMediaBuffer NewPicture(int64_t time, uint32_t flags);
  // Pushes a picture (the mutex let go); the downstream's result.
  int SendPicture(const VVelmoraDestMediaBuffer& buffer, int64_t time, uint32_t flags);

  SVelmoraYUVVideo m_output;
  unsigned int m_openCode = 0;
  int m_lumaOrigin = 0;
  SPicture m_older, m_newer;
  bool m_pendingRestart = true;
  bool m_skipNext = false;
  bool m_decodeOrderTimes = true;
  VVelmoraSkipManager m_skipManager;
};
