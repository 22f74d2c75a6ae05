// The decoding side of a media chain: the settings a decoding stage hands its per-stream
// decoder managers, the decoder manager itself, the capture clock they share, the
// callback told when no codec takes a stream, and the capture muxer fed with the
// compressed samples.
//
//   SVelmoraDecoderSettings                 mode (0 all, 1 no B pictures, 2 key frames
//                                           only), codec modules never to choose, flags
//   IVelmoraMediaDecoderManager (337)       one compressed stream: picks a codec from the
//                                           codec rows (330) in index order, or passes
//                                           the stream through when the next stage takes
//                                           it as it is (Engine/Media/Decoding/README.md)
//   IVelmoraMediaDecoderManagerSync (656)   the capture clock of one decoding stage
//   IVelmoraMediaDecoderManagerSettings     the settings facet (1137) of a manager and
//                                           of a codec that wants them
//   IVelmoraCantRenderStreamCallback (593)  told the types of a stream no codec takes
//   IVelmoraMediaSimpleMuxer (224)          writes the compressed streams of a capture
//   IVelmoraMediaTransDecoder (336)         the decoding stage: one decoder manager per
//                                           stream, the settings, the statistics text
//   IVelmoraMediaCapture (655)              capture of a stage's compressed streams
//
// Ownership: a Var result is the caller's reference; pointer arguments are borrowed and
// a holder takes its own reference. Results: 0 or more success; kMedia... codes of
// Engine/API/IVelmoraMedia.h and the codes below.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraMedia.h"
#include "Engine/API/IVelmoraMediaCodec.h"
#include "Engine/API/IVelmoraStreams.h"
#include "Engine/Common/VelmoraFixpoint.h"

namespace velmora {
// Decoding modes (SVelmoraDecoderSettings::m_nMode); any other value acts as 0.
inline constexpr uint32_t kDecoderModeAll = 0;
inline constexpr uint32_t kDecoderModeNoB = 1;       // B pictures (kSampleBPicture) are not decoded
inline constexpr uint32_t kDecoderModeKeyOnly = 2;   // only key frames (kSampleKeyFrame) are decoded

// A codec's answer to SendSample: this sample failed, but the module may be chosen
// again for this stream (the manager takes its name off the tried list).
inline constexpr int kMediaCodecFailedRetryable = -57;
// The decoding stage's answer when the can't-render callback says the stream cannot be
// rendered.
inline constexpr int kMediaCannotRender = -31;

// Answers of the can't-render callback.
inline constexpr int kCantRenderRetry = 15;       // render the stream again
inline constexpr int kCantRenderIgnore = 16;      // carry on without the stream
inline constexpr int kCantRenderImpossible = 18;  // the stream cannot be rendered
}  // namespace velmora

// The decoder settings record a decoding stage keeps and copies to each of its managers;
// a manager hands it to every codec answering IVelmoraMediaDecoderManagerSettings.
// Copy as a whole (the excluded list is shared by the copies; nobody changes it).
struct SVelmoraDecoderSettings {
  uint32_t m_nMode = velmora::kDecoderModeAll;
  // Module names (16-bit strings) of codec modules never to choose, compared code unit
  // by code unit; null means none.
  VSmartArray m_pExcludedCodecs;
  bool m_bSecondVideoLight = false;  // a second video stream is decoded in mode 1
  bool m_bExtra = false;             // carried along; nothing reads it
  bool m_bNoVideo = false;           // video streams are refused with -30
};

class IVelmoraMediaDecoderManagerSettings : public CInherits0 {
 public:
  virtual int SetSettings(const SVelmoraDecoderSettings& settings) = 0;
};

// The capture clock one decoding stage shares with its managers. GetCaptureTime: the
// capture time of a sample time (the first time asked after construction, a reset or
// SetCaptureStart lands on the capture start; the others keep their distance to it).
// ResetCaptureDelta: the next sample continues from the last capture time given out.
// SetCaptureStart: where the next first sample lands. Times in 100-ns units.
class IVelmoraMediaDecoderManagerSync : public CInherits0 {
 public:
  virtual int64_t GetCaptureTime(int64_t time) = 0;
  virtual int ResetCaptureDelta() = 0;
  virtual int SetCaptureStart(int64_t time) = 0;
};
typedef Var<IVelmoraMediaDecoderManagerSync, CVIDTemplate<GID_IVelmoraMediaDecoderManagerSync>>
    VVelmoraMediaDecoderManagerSync;

// Told the types a stream offers when no codec takes them; answers kCantRender... (a
// decoding stage renders again on 15, drops the stream on 16, refuses it on 18).
class IVelmoraCantRenderStreamCallback : public CInherits0 {
 public:
  virtual int CantRenderStream(VSmartTArray<VVelmoraMediaType> types) = 0;
};
typedef Var<IVelmoraCantRenderStreamCallback, CVIDTemplate<GID_IVelmoraCantRenderStreamCallback>>
    VVelmoraCantRenderStreamCallback;

// The capture muxer, called in this order: SetCaptureOutput, StartCaptureFile,
// AddCaptureStream per stream (numbers from 0; the three ints are 0), ApplyCaptureFlag
// (only when asked for), BeginCaptureData, WriteCaptureSample for every sample (time in
// 100-ns units, the sample's flags), EndCaptureFile, SetCaptureOutput(null). Negative
// answers are failures.
class IVelmoraMediaSimpleMuxer : public CInherits0 {
 public:
  virtual int SetCaptureOutput(IVelmoraDestStream* output) = 0;
  virtual int StartCaptureFile() = 0;
  virtual int AddCaptureStream(int stream, IVelmoraMediaType* type, int a, int b, int c) = 0;
  virtual int ApplyCaptureFlag(int flag) = 0;
  virtual int BeginCaptureData() = 0;
  virtual int WriteCaptureSample(int stream, void* data, int size, int64_t time, uint32_t flags) = 0;
  virtual int EndCaptureFile() = 0;
};
typedef Var<IVelmoraMediaSimpleMuxer, CVIDTemplate<GID_IVelmoraMediaSimpleMuxer>> VVelmoraMediaSimpleMuxer;

// The per-stream manager of a decoding stage. Beside the manager protocol (RenderStream,
// the destination side for the compressed samples, the stream side for what it sends
// on) it offers:
//   SetSync          the stage's capture clock
//   GetRTStatistics  frame rate (x 256) and bit rate of the input over the last 4 s;
//                    either pointer may be null
//   GetCurrentDecoder  the codec in use; null while the stream passes undecoded
//   GetMediaType     the compressed input type
//   SetCantRenderCallback  where a failed codec search is reported
//   StartCapturing   writes every sample (flushes excepted) to the muxer as stream n;
//                    the muxer's AddCaptureStream result (negative: not capturing)
//   StopCapturing    forgets the muxer
//   CheckDecoder     0 or more when the type is raw or some codec module decodes it
// Facets: IVelmoraSkipToUser, IVelmoraMediaDecoderManagerSettings,
// IVelmoraMediaTypeCorrector, IVelmoraMediaOSDVideoFilterProvider, IVelmoraComments,
// IVelmoraModule.
class IVelmoraMediaDecoderManager : public CInherits1<IVelmoraMediaManager, CVIDTemplate<GID_IVelmoraMediaManager>> {
 public:
  virtual int SetSync(IVelmoraMediaDecoderManagerSync* sync) = 0;
  virtual void GetRTStatistics(fixpoint<8>* fps, int* bitrate) = 0;
  virtual VVelmoraMediaCodec GetCurrentDecoder() = 0;
  virtual VVelmoraMediaType GetMediaType() = 0;
  virtual int SetCantRenderCallback(IVelmoraCantRenderStreamCallback* callback) = 0;
  virtual int StartCapturing(IVelmoraMediaSimpleMuxer* muxer, int stream) = 0;
  virtual int StopCapturing() = 0;
  virtual int CheckDecoder(IVelmoraMediaType* type) = 0;
};
typedef Var<IVelmoraMediaDecoderManager, CVIDTemplate<GID_IVelmoraMediaDecoderManager>> VVelmoraMediaDecoderManager;

// Capture of the compressed streams of a decoding stage. StartCapturing: writes every
// stream into the muxer (null: one made by id 221, which may not exist) bound to out;
// -1 for a null out; while the chain is stopped the capture waits for the next play
// state that starts it (0), otherwise the muxer's first failure, or 1 when there is no
// muxer. StopCapturing: ends a running capture and forgets out, muxer and flag; 0.
class IVelmoraMediaCapture : public CInherits0 {
 public:
  virtual int StartCapturing(IVelmoraDestStream* out, IVelmoraMediaSimpleMuxer* muxer, bool flag) = 0;
  virtual int StopCapturing() = 0;
};
typedef Var<IVelmoraMediaCapture, CVIDTemplate<GID_IVelmoraMediaCapture>> VVelmoraMediaCapture;

// The decoding stage (Engine/Media/Decoding/MediaTransDecoder.h). Beside the stage
// protocol (AddStream, RemoveStream, NewSegment, SetMediaGrabber):
//   GetDecoders            a new array holding the decoder managers in stream order
//   SetCantRenderCallback  asked when no codec takes a stream (managers made later only)
//   SetSettings            copied to the stage and to every existing manager
// Facets: IVelmoraSkipToUser (the skip manager, for every manager), IVelmoraMediaCapture,
// IVelmoraComments (the statistics text), IVelmoraPlayStateControl (drives capture only),
// IVelmoraModule.
class IVelmoraMediaTransDecoder
    : public CInherits1<IVelmoraMediaTransformator, CVIDTemplate<GID_IVelmoraMediaTransformator>> {
 public:
  virtual VSmartTArray<VVelmoraMediaDecoderManager> GetDecoders() = 0;
  virtual int SetCantRenderCallback(IVelmoraCantRenderStreamCallback* callback) = 0;
  virtual int SetSettings(const SVelmoraDecoderSettings& settings) = 0;
};
typedef Var<IVelmoraMediaTransDecoder, CVIDTemplate<GID_IVelmoraMediaTransDecoder>> VVelmoraMediaTransDecoder;
