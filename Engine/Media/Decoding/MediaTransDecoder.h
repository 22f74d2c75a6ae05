// CMediaTransDecoder (module "MediaTransDecoder", IVelmoraMediaTransDecoder, id 336): the
// decoding stage, between the buffering stage and the conversion stage. It decodes
// nothing itself: for every stream the stage before it adds it makes a decoder manager
// (337, MediaDecoderManager.h), gives it the stage's capture clock (656), the
// can't-render callback, the next stage, the skip manager and a copy of the settings,
// lets it render the stream and keeps it. Samples go from the previous stage's manager
// straight into the decoder manager and on; they never touch the stage.
//
// Settings copies: with m_bSecondVideoLight, a video stream is decoded in mode 0 when no
// kept manager has video input, in mode 1 when exactly one has, and in the stage's mode
// after that; other streams always get the stage's mode.
//
// A stream no codec takes: the can't-render callback (when set) is told the stream's
// types and answers 15 (render again: at most kRenderRetries times, then the stream is
// refused with -31), 16 (carry on without the stream: 16, no manager kept) or 18 (-31);
// any other answer is the result. -30 (video refused by the settings) asks nobody, nor
// does a sound stream that fails while the platform found no sound device
// (Engine/Common/SoundDeviceStatus.h): it is no decoder's fault.
//
// Capture: StartCapturing binds an output and a muxer; the capture runs while the chain
// is out of the stop state (a stopped chain starts it at the next play state other than
// 0 and 5) and every SetPlayState(0) ends it for good (a new StartCapturing is needed).
// The managers number their streams from 0 in list order; one that refuses is skipped.
//
// Statistics (IVelmoraComments): "Decoders:" (or "Decoders (capturing):" while a capture
// muxer is set) and CR LF, then per manager "  <i>.<codec module [comments]>" or
// "  <i>.Hollow" when the stream passes undecoded, followed by "[<manager comments>]"
// when it has some, and CR LF.
//
// Locking: every operation holds the stage's recursive mutex for its whole body, calls
// into managers, the next stage, the callback and the muxer included (lock order: stage,
// then manager). Any thread.
//
// Results: kMedia... codes; -1 for a null stream, an unknown destination in RemoveStream
// or a null capture output; -31 (kMediaCannotRender) for a stream the callback refuses.
#pragma once

#include "Engine/API/IVelmoraMediaDecoding.h"
#include "Engine/Common/VelmoraImplements.h"

class CMediaTransDecoder
    : public CImplements6<IVelmoraMediaTransDecoder, CVIDTemplate<GID_IVelmoraMediaTransDecoder>, IVelmoraSkipToUser,
                          CVIDTemplate<GID_IVelmoraSkipToUser>, IVelmoraMediaCapture,
                          CVIDTemplate<GID_IVelmoraMediaCapture>, IVelmoraComments, CVIDTemplate<GID_IVelmoraComments>,
                          IVelmoraPlayStateControl, CVIDTemplate<GID_IVelmoraPlayStateControl>, IVelmoraModule,
                          CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  // How often one AddStream renders a stream again on the callback's request.
  static constexpr int kRenderRetries = 3;

  CMediaTransDecoder();
  ~CMediaTransDecoder() override;

  int AddStream(IVelmoraMediaStream* stream) override;
  int RemoveStream(IVelmoraDestMedia* dest) override;
  int NewSegment() override;
  int SetMediaGrabber(IVelmoraMediaGrabber* next) override;
  VSmartTArray<VVelmoraMediaDecoderManager> GetDecoders() override;
  int SetCantRenderCallback(IVelmoraCantRenderStreamCallback* callback) override;
  int SetSettings(const SVelmoraDecoderSettings& settings) override;

  int SetTimeSeek(IVelmoraSkipManager* manager) override;
  int StartCapturing(IVelmoraDestStream* out, IVelmoraMediaSimpleMuxer* muxer, bool flag) override;
  int StopCapturing() override;
  VUString GetComments() override;
  int SetPlayState(EPlayState state) override;
  EPlayState GetPlayState() override;
  const char* GetModuleName() override { return "MediaTransDecoder"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMediaTransDecoder; }

 private:
  // The settings for a manager of this stream (second-video-light rule applied).
  SVelmoraDecoderSettings SettingsFor(IVelmoraMediaStream* stream);
  // Starts the bound capture on every manager; 0 when it runs, else the failure (or 1
  // without output or muxer), the capture then stopped.
  int ManageCapturing();
  // Ends a running capture (managers, then the muxer); keeps output, muxer and flag.
  void StopCaptureInternal();

  VSmartTArray<VVelmoraMediaDecoderManager> m_managers;
  VVelmoraMediaGrabber m_next;
  VVelmoraCantRenderStreamCallback m_callback;
  VVelmoraSkipManager m_skipManager;
  Var<IVelmoraDestStream, CVIDTemplate<GID_IVelmoraDestStream>> m_captureOutput;
  VVelmoraMediaSimpleMuxer m_activeMuxer;
  VVelmoraMediaSimpleMuxer m_captureMuxer;
  bool m_captureFlag = false;
  VVelmoraMediaDecoderManagerSync m_sync;
  SVelmoraDecoderSettings m_settings;
  EPlayState m_playState = ePlayStateStopped;
};
