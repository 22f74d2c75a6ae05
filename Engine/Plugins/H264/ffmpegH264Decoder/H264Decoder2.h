// CH264Decoder2 (module "H264Decoder2", IVelmoraMediaCodec index 0): H.264 video decoded by
// libavcodec through the shim of v2wrap/v2avcodec.h, every picture copied once into a
// buffer lent by the destination as planar 4:2:0 in Y, Cr, Cb order ("YV12", no edges).
// The decoder manager tries it before the engine's own H.264 decoder.
//
// Facets: IVelmoraMediaCodec (330, with 329, 269, 579, 302, 300, 504), IVelmoraComments
// (314), IVelmoraModule (19). It does not answer IVelmoraMediaDynamicFormatChange: the
// decoder manager handles a new input type; a new picture size inside the stream is
// followed here (below).
//
// Input: a video type whose bitmap header has biCompression 'AVC1' (length-prefixed NAL
// units, length size from the MPEG-2 video info flags, 4 when absent) or 'H264' (start
// codes, passed unchanged), exactly so in upper case; 1 to 16384 pixels each way. The
// parameter sets of the type's sequence header are given to the decoder at opening.
//
// Samples: while a key sample is awaited (after construction, a new type, a new segment,
// a drain, or a discontinuity (0x2) on a sample that is not a key: samples were lost
// before it, so what follows would be decoded against missing references) others are
// dropped (0). A sample's time is its presentation time; it travels
// through the decoder with the sample's flags, so a picture leaves with its own sample's
// time and flags, whatever order the decoder returns it in. A discontinuity (0x2) goes to
// the next picture that leaves. The first picture after construction or a reset is not
// shown; after it, B pictures (0x40) are not shown until one that is not B; pictures of
// decode-only samples (0x8) are never shown. An empty sample drains the decoder (its
// delayed pictures leave); a flush sample (0x10) drains and is then passed on;
// EndOfStream drains before passing the end on. A picture of another size than the
// output type is announced first (the destination's SetMediaType with a new type); a
// picture of another pixel format than 8-bit 4:2:0 is dropped.
//
// Results: 0; -1 for a refused type, for samples without type, decoder or destination,
// and for a sample the decoder fails on (that acts as a new segment: the decoder is
// flushed, the destination told, the next key sample starts again); -2 SetDestMediaType.
// When the destination lends no buffer the picture is lost (0).
//
// Locking: one recursive mutex (the object's) around every public operation; it is let
// go (every level) only around the destination's SendSample, holding a reference to the
// destination; a new segment, type or end of stream from another thread meanwhile ends
// the picture loop of the sample that let go. Control calls go downstream holding it.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/Common/VelmoraImplements.h"
#include "Engine/Plugins/H264/ffmpegH264Decoder/v2wrap/v2avcodec.h"

class CH264Decoder2 : public CImplements3<IVelmoraMediaCodec, CVIDTemplate<GID_IVelmoraMediaCodec>, IVelmoraComments,
                                          CVIDTemplate<GID_IVelmoraComments>, IVelmoraModule,
                                          CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  static constexpr int kMaxDimension = 16384;
  // Larger samples are refused as broken (the 'AVC1' rewrite may need four times this).
  static constexpr int kMaxSampleSize = 32 << 20;
  // Samples whose time and flags wait inside the decoder (far more than its delay).
  static constexpr int kPendingSlots = 64;

  CH264Decoder2();
  ~CH264Decoder2() override;

  int SetMediaType(IVelmoraMediaType* type) override;
  int SendSample(void* data, int size, int64_t time, uint32_t flags) override;
  int NewSegment() override;
  int EndOfStream() override;
  int SetDestMedia(IVelmoraDestMedia* dest) override;
  VVelmoraMediaType GetDestMediaType() override;
  int SetDestMediaType(IVelmoraMediaType* type) override;
  VSmartTArray<VVelmoraMediaType> GetDestSupportedMediaTypes() override;
  VUString GetComments() override;
  const char* GetModuleName() override { return "H264Decoder2"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMediaCodec; }

 private:
  struct SPending {
    int64_t tag = -1;
    int64_t time = 0;
    uint32_t flags = 0;
  };
  // Output states of the gate.
  enum : int32_t { kNoPictureYet = 0, kWaitingForNonB = 1, kRunning = 2 };

  void CloseDecoder();
  void ResetPending();
  // Takes every picture the last decoder call left (the first one in picture); negative
  // when the decoder failed.
  int TakePictures(int result, int got, const SV2AVPicture& picture);
  void Drain();
  void OutputPicture(const SV2AVPicture& picture);
  // A new output description for a width x height layout; false when it cannot be had.
  bool MakeOutput(int width, int height, SSize aspect, SVelmoraYUVVideo* out, VVelmoraMediaType* type);
  void CopyPicture(uint8_t* buffer, int width, int height);

  VVelmoraMediaOps m_ops;
  VVelmoraMediaTypeConstructor m_types;
  VVelmoraDestMediaDirect m_allocator;  // a frame allocator in front of the destination
  SV2AVDecoder* m_decoder = nullptr;

  VVelmoraMediaType m_inputType;
  SBitmapInfoHeader m_header;
  SSize m_inputAspect{0, 0};
  bool m_annexB = false;
  int m_nalLengthSize = 4;

  // The output type has a lock of its own that is never held while anything else is
  // taken: downstream asks for it while holding its lock, and the decoder calls
  // downstream while holding its own.
  void SetOutputType(const VVelmoraMediaType& type);
  VVelmoraMediaType OutputType() const;
  mutable std::mutex m_outputTypeMutex;
  VVelmoraMediaType m_outputType;
  SVelmoraYUVVideo m_output;
  int m_layoutWidth = 0, m_layoutHeight = 0;  // the picture size the output layout holds
  bool m_outputAccepted = true;

  bool m_needKey = true;
  int32_t m_outputState = kNoPictureYet;
  bool m_pendingDiscontinuity = false;
  uint32_t m_generation = 0;  // changes with every reset, type and end of stream
  int64_t m_nextTag = 0;
  SPending m_pending[kPendingSlots];
  std::vector<uint8_t> m_scratch;  // the packet: rewritten sample and zero padding
};
