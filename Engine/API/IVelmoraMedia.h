// The stage protocol: how media stages and the elements inside them pass samples, and
// the media-type record and objects they describe them with.
//
// A producer holds an output stream (IVelmoraMediaStream); the consumer it is connected
// to offers a destination (IVelmoraDestMedia). On one connection the producer calls
// SetMediaType once before the first sample (again when the format changes), optionally
// NewSegment, SendSample for every sample and EndOfStream at the end; a flush sample
// (kSampleFlush, null data, size 0) may come at any time and reaches the end of the
// chain after everything the stages before held. Whole stages are chained by a coarser
// protocol: SetMediaGrabber gives a producing stage its next stage, AddStream announces
// an output stream to it, and the receiving stage builds a per-stream manager
// (IVelmoraMediaManager) that negotiates the type and connects the stream to itself.
// Engine/Media/README.md tells the whole story (ownership, threads, locks).
//
// A sample is (data, size, time, flags): the bytes are borrowed for the call; a
// consumer that keeps them copies them unless it lent the buffer itself (GetBuffer), in
// which case it recognises its own memory by address. Times are media time (below).
//
// Ownership: a Var returned by an operation carries one reference for the caller;
// pointer arguments are borrowed. Media-type objects never change after construction
// and are shared between stages and threads. A record handed out by GetDShowType
// belongs to its type object; a holder that keeps it copies it (CopyMediaType).
//
// Threads and locks: samples are pushed on the producer's thread; play states, new
// segments and stream changes come from the controller's thread. Every stage and
// element guards its state with its own recursive mutex and releases it around every
// push into its destination, so a destination may block or call back.
//
// Results (velmora::kMedia...): 0 or more is success; no operation throws.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Engine/API/IVelmoraEvents.h"
#include "Engine/API/IVelmoraSeeking.h"
#include "Engine/API/VelmoraCollections.h"
#include "Engine/API/VelmoraMediaFormats.h"
#include "Engine/API/VelmoraMediaGUIDs.h"
#include "Engine/API/VelmoraSmartT.h"
#include "Engine/API/VelmoraString.h"
#include "Engine/Common/VelmoraGeometry.h"
#include "Engine/Common/VelmoraNumeric.h"

namespace velmora {

// ---- Result codes of the stage protocol ----
inline constexpr int kMediaOK = 0;
inline constexpr int kMediaUnchecked = 1;       // done without a check (buffer capabilities)
inline constexpr int kMediaFailed = -1;         // failed, or a required argument is missing
inline constexpr int kMediaNotSupported = -2;   // not supported; agreement in type negotiation
inline constexpr int kMediaWrongType = -8;      // major type or format type not the one expected
inline constexpr int kMediaNotConnected = -11;  // no destination, or no input type yet
inline constexpr int kMediaNullArgument = -13;  // a required pointer argument is null
inline constexpr int kMediaFull = -20;          // the consumer cannot take the sample now: retry
inline constexpr int kMediaDeclined = -30;      // the stage declines the stream (not a failure)

// ---- Media time ----
// Signed 64-bit count of 100-ns units (the services' global clock). The smallest value
// means "no time" wherever a time is stored; a sample without time carries
// kSampleNoTime instead.
inline constexpr int64_t kMediaNoTime = kVelmoraNoTime;
inline constexpr int64_t kMediaTimeUnitsPerSecond = kVelmoraTimeUnitsPerSecond;

// ---- Sample flags ----
// Bits of the 32-bit flag word of a sample. A stage passes on the bits it does not
// understand. This is the one table for the whole engine.
inline constexpr uint32_t kSampleNoTime = 0x1;          // the time argument carries no time
inline constexpr uint32_t kSampleDiscontinuity = 0x2;   // samples before this one were lost or skipped
inline constexpr uint32_t kSampleKeyFrame = 0x4;        // decoding can start here
inline constexpr uint32_t kSampleDecodeOnly = 0x8;      // process, but do not present
inline constexpr uint32_t kSampleFlush = 0x10;          // empty sample: push out what you hold, pass it on
inline constexpr uint32_t kSampleQuality = 0x20;        // asks the video filters for quality processing
inline constexpr uint32_t kSampleBPicture = 0x40;       // a B picture: nothing references it, may be dropped
inline constexpr uint32_t kSampleReadOnly = 0x100;      // the bytes still serve the producer: copy before changing
inline constexpr uint32_t kSampleBufferNoInPlace = 0x200;  // lent buffer: must not be processed in place
inline constexpr uint32_t kSampleBufferUpdateA = 0x400;    // lent buffer: with 0x800, an update sample
inline constexpr uint32_t kSampleBufferUpdateB = 0x800;
inline constexpr uint32_t kSampleBufferUpdate = kSampleBufferUpdateA | kSampleBufferUpdateB;
inline constexpr uint32_t kSampleConvertedUpdate = 0x1000;   // converted as an update of a kept frame
inline constexpr uint32_t kSampleEarlyPicture = 0x10000;     // sent ahead of the video decoder's delay
inline constexpr uint32_t kSampleWhileBuffering = 0x20000;   // audio delivered in play state 4
inline constexpr uint32_t kSampleOwnColourFrame = 0x100000;  // a colour frame made by the video manager
inline constexpr uint32_t kSampleTransparentFrame = 0x1000000;  // a colour frame of alpha 0
inline constexpr uint32_t kSampleMultiSampled = 0x4000000;   // with 0x100, output of the multi-sampling filter
// The bits a lender of its own buffers clears in the flag word GetBuffer hands back.
inline constexpr uint32_t kSampleLentBufferClear = kSampleReadOnly | kSampleBufferNoInPlace | kSampleBufferUpdateA;

// The largest count a destination without limits reports in GetBufferInfo.
inline constexpr int kMediaNoLimit = 0x7FFFFFFF;

}  // namespace velmora

// ---- Play states ----
// What SetPlayState gives a stage or a source (32-bit). A stage counts 2, 9 and 10 as
// playing (VelmoraIsPlaying). Values the stages are never given: 8 (the playback
// controller's answer while it opens a URL list), 12 and 13 (the playback side pausing
// and resuming a network source's server).
enum EPlayState : int32_t {
  ePlayStateStopped = 0,
  ePlayStatePaused = 1,
  ePlayStatePlaying = 2,
  ePlayStateHeld = 3,
  ePlayStateBuffering = 4,
  ePlayStateRender = 5,      // a source connects its streams to the next stage
  ePlayStateNewSegment = 6,  // a stage passes through it while it runs a new segment
  ePlayStatePrepare = 7,     // a stopped source readies its streams before starting
  ePlayStateOpening = 8,
  ePlayStateFadeOut = 9,  // playing while the sound fades out (then 1)
  ePlayStateFadeIn = 10,  // playing while the sound fades in (then 2)
  ePlayStateNetworkPause = 12,
  ePlayStateNetworkResume = 13,
};

constexpr bool VelmoraIsPlaying(EPlayState s) {
  return s == ePlayStatePlaying || s == ePlayStateFadeOut || s == ePlayStateFadeIn;
}
// The names the statistics print: "Paused", "Playing", "Holded", "Buffering"; null for
// the other states.
constexpr const char* VelmoraPlayStateName(EPlayState s) {
  switch (s) {
    case ePlayStatePaused: return "Paused";
    case ePlayStatePlaying: return "Playing";
    case ePlayStateHeld: return "Holded";
    case ePlayStateBuffering: return "Buffering";
    default: return nullptr;
  }
}

// ---- The media-type record ----

// The optional object a record may carry (pUnk): three operations, query, add a
// reference, release. Copying a record adds a reference, freeing releases it.
class IVelmoraUnknown {
 public:
  virtual int32_t QueryInterface(const SGUID* iid, void** out) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  ~IVelmoraUnknown() = default;
};

// A media type as a record, in memory only (its saved form is the toolbox's
// SaveMediaType: 64 + cbFormat bytes, little-endian). 88 bytes here: the pointers take
// their natural width. Compare records field by field (CompareDSTypes), never as bytes.
// A record owns its format block (cbFormat bytes at pbFormat) and one reference on pUnk;
// the block is allocated and freed only through the COM allocation service
// (IVelmoraCOM), and copied and freed only by the toolbox's CopyMediaType,
// FreeMediaType and DeleteMediaType. Not thread-safe: one holder touches a record.
struct SAMMediaType {
  SGUID majortype;                    // audio, video, text, subtitles, on-screen display
  SGUID subtype;                      // the coding
  int32_t bFixedSizeSamples = 0;      // nonzero when every sample has the same size
  int32_t bTemporalCompression = 0;   // nonzero when samples depend on each other
  uint32_t lSampleSize = 0;           // bytes of one sample, 0 when it varies
  SGUID formattype;                   // which record the format block starts with
  IVelmoraUnknown* pUnk = nullptr;
  uint32_t cbFormat = 0;
  uint8_t* pbFormat = nullptr;
};
static_assert(sizeof(SAMMediaType) == 88);
static_assert(offsetof(SAMMediaType, subtype) == 16 && offsetof(SAMMediaType, bFixedSizeSamples) == 32 &&
              offsetof(SAMMediaType, bTemporalCompression) == 36 && offsetof(SAMMediaType, lSampleSize) == 40 &&
              offsetof(SAMMediaType, formattype) == 44 && offsetof(SAMMediaType, pUnk) == 64 &&
              offsetof(SAMMediaType, cbFormat) == 72 && offsetof(SAMMediaType, pbFormat) == 80);

// ---- Raw type descriptions ----

// Raw interleaved PCM. Prepared (PrepareSVelmoraPCMAudio) before use: a zero channel
// mask becomes (1 << (channels & 31)) - 1, a zero block alignment (bits * channels + 7) / 8.
struct SVelmoraPCMAudio {
  int32_t sampleRate = 0;     // samples per second per channel
  int32_t bitsPerSample = 0;  // 8, 16, 24 or 32
  int32_t channels = 0;
  int32_t blockAlign = 0;     // bytes of one sample over all channels; 0 = to be computed
  uint32_t channelMask = 0;   // speaker positions; 0 = to be computed
};
static_assert(sizeof(SVelmoraPCMAudio) == 20);

// A raw planar 4:2:0 picture: a full-size Y plane and two quarter-size chroma planes.
// offsetV < offsetU means Y, V, U order ("YV12"); otherwise Y, U, V ("IYUV", "I420").
// 80 bytes here (frameDuration is 8-aligned); compare field by field.
struct SVelmoraYUVVideo {
  int32_t valid = 0;       // 1 in every description the engine makes
  int32_t width = 0;       // visible width, even
  int32_t height = 0;      // visible height, even; negative for top-down
  int32_t pitchY = 0;      // bytes per Y row
  int32_t pitchUV = 0;     // bytes per row of each chroma plane
  int32_t offsetU = 0;     // from the first Y byte to the first U byte
  int32_t offsetV = 0;     // from the first Y byte to the first V byte
  int32_t aspectX = 0;     // picture aspect, 0 = square pixels
  int32_t aspectY = 0;
  int32_t bufferSize = 0;  // bytes of the whole buffer, a multiple of 16
  int32_t sizeY = 0;       // bytes of the Y plane
  int32_t sizeUV = 0;      // bytes of one chroma plane
  int32_t rotation = 0;    // quarter turns to apply when shown (0 to 3; -1 = 3)
  int64_t frameDuration = 0;  // media time of one frame, 0 when not given
  SRect visible;              // the part to show; all zero = the whole picture

  friend bool operator==(const SVelmoraYUVVideo&, const SVelmoraYUVVideo&) = default;
};
static_assert(sizeof(SVelmoraYUVVideo) == 80 && offsetof(SVelmoraYUVVideo, frameDuration) == 56 &&
              offsetof(SVelmoraYUVVideo, visible) == 64);

// A picture format as a bitmap.
struct SVelmoraBIH {
  int32_t width = 0;
  int32_t height = 0;       // negative for top-down
  int32_t pitch = 0;        // bytes per row
  int32_t bitCount = 0;     // 12 for planar 4:2:0; 13 stands for 16-bit 5-6-5 RGB
  uint32_t compression = 0;  // FourCC of the pixel format, 0 for plain RGB
  int32_t imageSize = 0;    // bytes of one picture
  int32_t bufferSize = 0;   // bytes of the buffer, extra rows included; 0 = imageSize
  int32_t aspectX = 0;      // picture aspect, 0 = none
  int32_t aspectY = 0;
  int32_t rotation = 0;     // quarter turns
  int64_t frameDuration = 0;
  SRect source;             // the source rectangle, all zero when none

  friend bool operator==(const SVelmoraBIH&, const SVelmoraBIH&) = default;
};
static_assert(sizeof(SVelmoraBIH) == 64 && offsetof(SVelmoraBIH, frameDuration) == 40 &&
              offsetof(SVelmoraBIH, source) == 48);

// Properties of a destination's buffers, negotiated by CheckBufferCaps: flag bytes, of
// which the video converters read bit 0x08 of byte 2. No module fills it yet.
struct SVelmoraBufferCaps {
  uint8_t flags[8] = {};
};

// ---- Media-type objects ----

class IVelmoraDShowType;
class IVelmoraMediaType;
class IVelmoraVideoType;
class IVelmoraAudioType;
typedef Var<IVelmoraMediaType, CVIDTemplate<GID_IVelmoraMediaType>> VVelmoraMediaType;
typedef Var<IVelmoraDShowType, CVIDTemplate<GID_IVelmoraDShowType>> VVelmoraDShowType;
typedef Var<IVelmoraVideoType, CVIDTemplate<GID_IVelmoraVideoType>> VVelmoraVideoType;
typedef Var<IVelmoraAudioType, CVIDTemplate<GID_IVelmoraAudioType>> VVelmoraAudioType;

// Any media type. CreateDShowType gives its record form (itself for a record type, a
// new record object for the raw forms), or null when it has none.
class IVelmoraMediaType : public CInherits0 {
 public:
  virtual VVelmoraDShowType CreateDShowType() = 0;
};

// A raw planar 4:2:0 picture type; the description lives as long as the object.
class IVelmoraVideoType : public CInherits1<IVelmoraMediaType, CVIDTemplate<GID_IVelmoraMediaType>> {
 public:
  virtual const SVelmoraYUVVideo* GetVideoType() = 0;
};

// A raw PCM type (prepared description).
class IVelmoraAudioType : public CInherits1<IVelmoraMediaType, CVIDTemplate<GID_IVelmoraMediaType>> {
 public:
  virtual const SVelmoraPCMAudio* GetAudioType() = 0;
};

// A type as a record. The record belongs to the object.
class IVelmoraDShowType : public CInherits1<IVelmoraMediaType, CVIDTemplate<GID_IVelmoraMediaType>> {
 public:
  virtual const SAMMediaType* GetDShowType() = 0;
  virtual SGUID GetMajorType() = 0;
  virtual SGUID GetSubType() = 0;
  virtual SGUID GetFormatType() = 0;
  virtual bool IsAudioType() = 0;
  virtual bool IsVideoType() = 0;
};

// ---- Buffers ----

// A lent sample buffer (CDestMediaBuffer, Engine/Common/DestMediaBuffer.h). GetPtr: the
// start of its 32-byte aligned data area; GetRealPtr and GetLength: where the sample in
// it starts and how long it is.
class IVelmoraDestMediaBuffer : public CInherits0 {
 public:
  virtual void* GetPtr() = 0;
  virtual void* GetRealPtr() = 0;
  virtual int GetLength() = 0;
};
typedef Var<IVelmoraDestMediaBuffer, CVIDTemplate<GID_IVelmoraDestMediaBuffer>> VVelmoraDestMediaBuffer;

// ---- The push protocol ----

// The destination's type side. SetMediaType: the producer declares what it will send;
// 0 or more accepts, -8 refuses the kind, -1 refuses otherwise (then no samples follow).
class IVelmoraDestMediaKernel : public CInherits0 {
 public:
  virtual int SetMediaType(IVelmoraMediaType* type) = 0;
};

// A destination. SendSample: one sample; -11 when not connected (the sample is
// dropped), -20 when full (send the same sample again later). NewSegment: what follows
// starts a new segment; drop what you hold and pass it on. EndOfStream: no more samples
// on this connection; push out what you hold and pass it on.
class IVelmoraDestMedia : public CInherits1<IVelmoraDestMediaKernel, CVIDTemplate<GID_IVelmoraDestMediaKernel>> {
 public:
  virtual int SendSample(void* data, int size, int64_t time, uint32_t flags) = 0;
  virtual int NewSegment() = 0;
  virtual int EndOfStream() = 0;
};
typedef Var<IVelmoraDestMedia, CVIDTemplate<GID_IVelmoraDestMedia>> VVelmoraDestMedia;

// A destination that lends buffers. GetBuffer: a buffer of at least size bytes for the
// producer to write the next sample into (then it sends buffer->GetRealPtr() or a
// pointer into the data area); time and flags travel with the request and may be
// adjusted. Negative: no buffer; the producer uses memory of its own. GetBufferInfo: how
// many more samples and bytes it can take now (kMediaNoLimit without limits); either
// output may be null.
class IVelmoraDestMediaDirect : public CInherits1<IVelmoraDestMedia, CVIDTemplate<GID_IVelmoraDestMedia>> {
 public:
  virtual int GetBuffer(VVelmoraDestMediaBuffer* buffer, int size, int64_t* time, uint32_t* flags) = 0;
  virtual int GetBufferInfo(int* freeSamples, int* freeBytes) = 0;
};
typedef Var<IVelmoraDestMediaDirect, CVIDTemplate<GID_IVelmoraDestMediaDirect>> VVelmoraDestMediaDirect;

// The producer side of a connection. SetDestMedia connects the output to dest; null
// disconnects. A producer never pushes into a destination it has not been given.
class IVelmoraDestMediaUser : public CInherits0 {
 public:
  virtual int SetDestMedia(IVelmoraDestMedia* dest) = 0;
};
typedef Var<IVelmoraDestMediaUser, CVIDTemplate<GID_IVelmoraDestMediaUser>> VVelmoraDestMediaUser;

// The output type side of a stream: the type it produces now; a request to produce
// another (0 or more: it will; -2: it does not care, which counts as agreement; other
// negative: it cannot); and every type it could produce, in the order negotiation tries.
class IVelmoraSimpleMediaStream : public CInherits0 {
 public:
  virtual VVelmoraMediaType GetDestMediaType() = 0;
  virtual int SetDestMediaType(IVelmoraMediaType* type) = 0;
  virtual VSmartTArray<VVelmoraMediaType> GetDestSupportedMediaTypes() = 0;
};

// An output stream: both sides on two facets.
class IVelmoraMediaStream
    : public CInherits2<IVelmoraDestMediaUser, CVIDTemplate<GID_IVelmoraDestMediaUser>, IVelmoraSimpleMediaStream,
                        CVIDTemplate<GID_IVelmoraSimpleMediaStream>> {};
typedef Var<IVelmoraMediaStream, CVIDTemplate<GID_IVelmoraMediaStream>> VVelmoraMediaStream;

// An element with an input side and an output side.
class IVelmoraMediaPipe : public CInherits2<IVelmoraDestMedia, CVIDTemplate<GID_IVelmoraDestMedia>,
                                            IVelmoraMediaStream, CVIDTemplate<GID_IVelmoraMediaStream>> {};
typedef Var<IVelmoraMediaPipe, CVIDTemplate<GID_IVelmoraMediaPipe>> VVelmoraMediaPipe;

// A codec (codec base: Engine/Common/VelmoraCodec.h).
class IVelmoraMediaCodec : public CInherits1<IVelmoraMediaPipe, CVIDTemplate<GID_IVelmoraMediaPipe>> {};
typedef Var<IVelmoraMediaCodec, CVIDTemplate<GID_IVelmoraMediaCodec>> VVelmoraMediaCodec;

// A transform filter of the filter stage.
class IVelmoraTransformFilter : public CInherits1<IVelmoraMediaPipe, CVIDTemplate<GID_IVelmoraMediaPipe>> {
 public:
  virtual int SetMuteMode(bool mute) = 0;
  virtual bool GetMuteMode() = 0;
};
typedef Var<IVelmoraTransformFilter, CVIDTemplate<GID_IVelmoraTransformFilter>> VVelmoraTransformFilter;

// ---- Chaining stages ----

class IVelmoraMediaGrabber;
typedef Var<IVelmoraMediaGrabber, CVIDTemplate<GID_IVelmoraMediaGrabber>> VVelmoraMediaGrabber;

// A producing stage or per-stream manager is told its next stage; null cuts the chain.
class IVelmoraMediaGrabberUser : public CInherits0 {
 public:
  virtual int SetMediaGrabber(IVelmoraMediaGrabber* next) = 0;
};

// A stage that receives streams. AddStream: a new stream from the previous stage; the
// stage builds a per-stream manager for it and keeps it on 0 or more (-30: declined).
// RemoveStream: the previous stage withdraws the stream it had connected to dest (the
// manager's destination facet); -1 when dest is not one of its managers. NewSegment: a
// new segment for all its streams, passed to the next stage and to each manager.
class IVelmoraMediaGrabber : public CInherits0 {
 public:
  virtual int AddStream(IVelmoraMediaStream* stream) = 0;
  virtual int RemoveStream(IVelmoraDestMedia* dest) = 0;
  virtual int NewSegment() = 0;
};

// A per-stream manager: RenderStream connects the stream through the manager's
// processing element to the next stage (negotiate, AddStream itself, SetDestMedia).
class IVelmoraMediaManager : public CInherits2<IVelmoraMediaPipe, CVIDTemplate<GID_IVelmoraMediaPipe>,
                                               IVelmoraMediaGrabberUser, CVIDTemplate<GID_IVelmoraMediaGrabberUser>> {
 public:
  virtual int RenderStream(IVelmoraMediaStream* stream) = 0;
};
typedef Var<IVelmoraMediaManager, CVIDTemplate<GID_IVelmoraMediaManager>> VVelmoraMediaManager;

// A stage that produces streams.
class IVelmoraMediaGenerator
    : public CInherits1<IVelmoraMediaGrabberUser, CVIDTemplate<GID_IVelmoraMediaGrabberUser>> {};

// A middle stage (buffer, decoder, converter, playback, filter).
class IVelmoraMediaTransformator : public CInherits2<IVelmoraMediaGrabber, CVIDTemplate<GID_IVelmoraMediaGrabber>,
                                                     IVelmoraMediaGenerator, CVIDTemplate<GID_IVelmoraMediaGenerator>> {
};

// A stage takes a play state, passes it to its managers and elements and reports the
// last state set.
class IVelmoraPlayStateControl : public CInherits0 {
 public:
  virtual int SetPlayState(EPlayState state) = 0;
  virtual EPlayState GetPlayState() = 0;
};

// The first stage: GetStreams gives its output streams; SetCallback where its events go.
class IVelmoraMediaTransSource
    : public CInherits2<IVelmoraMediaGenerator, CVIDTemplate<GID_IVelmoraMediaGenerator>, IVelmoraPlayStateControl,
                        CVIDTemplate<GID_IVelmoraPlayStateControl>> {
 public:
  virtual VSmartTArray<VVelmoraMediaStream> GetStreams() = 0;
  virtual int SetCallback(IVelmoraEventReceiver* receiver) = 0;
};

// ---- Type negotiation ----

// An element that wants another type than the one offered: the type to use instead, or
// null to take the offered one.
class IVelmoraMediaTypeCorrector : public CInherits0 {
 public:
  virtual VVelmoraMediaType CorrectMediaType(IVelmoraMediaType* offered) = 0;
};

// Asked by negotiation after the corrector, in the same form. No element offers it.
class IVelmoraMediaTypeAdvisor : public CInherits0 {
 public:
  virtual VVelmoraMediaType AdviseMediaType(IVelmoraMediaType* offered) = 0;
};

// Buffer capabilities of a destination and the requirements of a stream.
class IVelmoraBufferCaps : public CInherits0 {
 public:
  virtual int GetBufferCaps(SVelmoraBufferCaps* caps) = 0;
};
class IVelmoraBufferCapsRequirements : public CInherits0 {
 public:
  virtual int AcceptBufferCaps(const SVelmoraBufferCaps* caps) = 0;  // -2 when it does not care
};

// ---- Optional facets of destinations ----

// 0 when the object (a filter, a chain, the on-screen display host) wants the current
// picture delivered again; nonzero otherwise (-2: cannot tell).
class IVelmoraMediaDestUpdateInfo : public CInherits0 {
 public:
  virtual int IsUpdateNeeded() = 0;
};

// Free room of a destination in bytes (64-bit); negative when unknown.
class IVelmoraStreamFreeBufSpaceInfo : public CInherits0 {
 public:
  virtual int64_t GetBufferFreeSpace() = 0;
};

// The on-screen display filter a producer upstream supplies (null when none); *front
// (in and out) says whether it goes in front.
class IVelmoraMediaOSDVideoFilterProvider : public CInherits0 {
 public:
  virtual VVelmoraTransformFilter GetVideoFilter(bool* front) = 0;
};
