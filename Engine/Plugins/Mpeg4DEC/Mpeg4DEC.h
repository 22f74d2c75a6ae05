// CMpeg4DEC: the codec module "Mpeg4DEC" (IVelmoraMediaCodec, implementation index 4):
// MPEG-4 part 2, H.263 baseline, Sorenson H.263 and MS-MPEG4 version 3 video into planar
// 4:2:0 pictures. A thin adapter: the video decoder base (Engine/Common/
// VelmoraVideoDecoder.h) negotiates types, lends the picture buffers (with a 16-pixel
// edge), keeps the references, orders and skips pictures; this module fills its hooks
// and drives the decoder core (libmp4c/VelmoraMpeg4DEC.h), and splits samples that
// carry several VOPs into one base call per VOP.
//
// Compression codes and the base's reordering switch (on: I/P pictures leave one
// reference late, B-pictures are decoded; off: every picture leaves at once and B
// pictures are dropped until the first one switches reordering on):
//   "DX50" "DIVX" "XVID" "3IVX" MPEG-4, on;  "MP4V" MPEG-4, off;  "MP43" MS-MPEG4, on;
//   "DIV3" MS-MPEG4, off;  "H263" off;  "FLV1" off.
// An MPEG-4 VOL whose low_delay is 0 (B-VOPs may come) switches it on before the first
// picture, whatever the code.
// Any other code is refused (-1) and the decoder manager moves on.
//
// The core is initialised from the first sample it decodes after the codec was opened
// (the MPEG-4 stream headers must be in it); a sample without them is not decoded and
// the next picture tries again. Containers that keep the headers in the media type only
// (Matroska's codec private data: the MPEG-2 video block's sequence header; the bytes
// after a video-information block's bitmap header) have them put in front of the first
// sample after each new type, unless that sample starts with them. Before that first picture, a size in the stream's
// headers that differs from the media type's is announced downstream as a new output
// type, so the buffers always hold the core's layout. A header that changes the size
// later is refused picture by picture until a new media type arrives; nothing unwritten
// is ever sent.
//
// Packed streams (MPEG-4 user data "DivX...p": a P-VOP and the B-VOP shown before it in
// one sample, then a not-coded placeholder sample) are played as their unpacked form:
// each sample's slot (its time and flags) gets one picture, a VOP beyond the first waits
// for the next sample's slot (at most two wait). What waits at a flush, a discontinuity
// or a new type is dropped: the unpacked stream has no slot for it (libavcodec drops it too).
//
// Output: planes Y, Cb, Cr in one buffer as the core writes them, described by the
// output type (the base describes Y, Cr, Cb; the chroma offsets are exchanged).
//
// Locking and threads: as the codec base: every hook runs under its mutex; the base
// lets go of it only inside each push downstream.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "Engine/Common/VelmoraVideoDecoder.h"
#include "Engine/Plugins/Mpeg4DEC/libmp4c/VelmoraMpeg4DEC.h"

class CMpeg4DEC : public CVelmoraVideoDecoder {
 public:
  // A sample of this many bytes or fewer holds no picture (the not-coded placeholders
  // of packed streams are 7 or 8 bytes).
  static constexpr int kMaxNonPictureBytes = 8;
  static constexpr int kEdgeSize = 16;
  // The most stream header bytes taken from a media type.
  static constexpr size_t kMaxTypeHeaders = 4096;
  // VOPs of a packed stream that wait for a later sample's slot, at most.
  static constexpr size_t kMaxWaitingVops = 2;

  CMpeg4DEC();
  ~CMpeg4DEC() override;

  const char* GetModuleName() override { return "Mpeg4DEC"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMediaCodec; }

  // Whether the base's reordering switch starts on for a code of the table.
  static bool ReordersFor(uint32_t fourcc);

 protected:
  // Splits the sample into VOPs: one base call each with the sample's time and flags,
  // each after the bytes the previous picture used; stops at a failure or when 8 bytes
  // or fewer are left. The last base call's result.
  int CodecSendSample(void* data, int size, int64_t time, uint32_t flags) override;
  // The base's, after which a core that refused a size change is initialised again
  // from the next picture; the type's stream headers are kept for the first sample.
  int CodecSetMediaType(IVelmoraMediaType* type) override;
  int CodecNewSegment() override;

  int VideoDecoderInitCodec(int width, int height, unsigned int fourcc) override;
  int VideoDecoderCloseCodec() override;
  int VideoDecoderGetNextFrameType(const void* data, unsigned int size) override;
  int VideoDecoderDecodeFrame(const void* data, unsigned int size, void* output, void* reference1,
                              void* reference2) override;
  int VideoDecoderGetEdgeSize() override { return kEdgeSize; }
  int VideoDecoderFillType(SVelmoraYUVVideo* description, int width, int height) override;
  // -1: a new size always opens the codec again.
  int VideoDecoderChangeResolution(int, int) override { return velmora::kMediaFailed; }

 private:
  // The base's buffers hold the core's layout for its initialised size.
  bool BuffersFitCore() const;
  // One base call per VOP of the bytes, each after the bytes the previous picture used,
  // until a failure or 8 bytes or fewer are left; with waitRest, the bytes after the
  // first picture wait for the next slot instead. The last base call's result.
  int SendVops(uint8_t* position, int remaining, int64_t time, uint32_t flags, bool waitRest);
  // Packed streams: the sample's slot goes to the first waiting VOPs, the sample waits.
  int SendPacked(uint8_t* data, int size, int64_t time, uint32_t flags);

  std::unique_ptr<VelmoraMpeg4DEC> m_core;
  uint32_t m_fourcc = 0;
  int m_width = 0;   // the picture size last told downstream
  int m_height = 0;
  int m_consumed = 0;  // bytes of the current sample the last decoded picture used
  bool m_needsInit = true;
  // Stream headers of the media type, for the first sample.
  std::vector<uint8_t> m_typeHeaders;
  bool m_headersDue = false;
  std::vector<uint8_t> m_joined;  // headers and the first sample
  bool m_packed = false;          // user data said so
  std::deque<std::vector<uint8_t>> m_waiting;  // VOPs waiting for a slot, in decoding order
};
