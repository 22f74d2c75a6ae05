// CVelmoraMediaTransBuffer (module "VelmoraMediaTransBuffer", id 459): the buffering stage,
// second in the playback chain. The source stage adds its elementary streams to it; for
// each it makes a per-stream buffer manager (VelmoraMediaBufferManager.h) that announces
// itself to the next stage (the decoder stage) and queues the stream's samples. The stage
// owns nothing but the list of managers, in the order the streams were added.
//
// AddStream declines (-30) an audio stream that is not the selected one (SetAudioStream:
// same file name, same stream number), and any audio stream that cannot say which it is,
// while a selection is set; video, text and other streams are always taken. A manager
// whose RenderStream fails is dropped and its result returned.
//
// NewSegment, so that no sample of the old segment reaches the next stage afterwards: play
// state 6 (every manager's worker empties its queue on its next pass), NewSegment on the
// next stage, play state 1 (each manager returns only after one more worker pass: nothing
// is in flight), NewSegment on every manager (their destinations drop what they hold),
// then the state before. The result: the first failure of those NewSegment calls, else 0.
//
// SetPlayState, SetMediaGrabber, Flush and CheckUnderflow go to every manager;
// SetTransPlayback, SetBufferUnderflowCallback and SetAudioStream only to managers made
// afterwards. GetPlayState is 0 (stopped) until the first SetPlayState.
//
// Locking: one recursive mutex held through every operation, also while calling the
// managers and the next stage (order: stage, manager, next stage); NewSegment therefore
// holds it for up to one worker pass per manager. Managers hold no reference to the stage.
#pragma once

#include "Engine/API/IVelmoraMediaStages.h"
#include "Engine/Common/VelmoraImplements.h"

class CVelmoraMediaTransBuffer
    : public CImplements4<IVelmoraMediaTransBuffer, CVIDTemplate<GID_IVelmoraMediaTransBuffer>, IVelmoraComments,
                          CVIDTemplate<GID_IVelmoraComments>, IVelmoraPlayStateControl,
                          CVIDTemplate<GID_IVelmoraPlayStateControl>, IVelmoraModule,
                          CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  CVelmoraMediaTransBuffer();
  ~CVelmoraMediaTransBuffer() override;

  int AddStream(IVelmoraMediaStream* stream) override;
  int RemoveStream(IVelmoraDestMedia* dest) override;
  int NewSegment() override;
  int SetMediaGrabber(IVelmoraMediaGrabber* next) override;
  int SetTransPlayback(IVelmoraMediaTransPlayback* playback) override;
  int SetAudioStream(IVelmoraUserStreamInfo* selected) override;
  int SetBufferUnderflowCallback(IVelmoraBufferUnderflowCallback* callback) override;
  VSmartTArray<VVelmoraMediaBufferManager> GetBuffers() override;
  bool CheckUnderflow() override;
  int Flush() override;
  int SetPlayState(EPlayState state) override;
  EPlayState GetPlayState() override;
  VUString GetComments() override;

  const char* GetModuleName() override { return "VelmoraMediaTransBuffer"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMediaTransBuffer; }

 private:
  // Whether the stream may be added: not an audio stream other than the selected one.
  bool IsWanted(IVelmoraMediaStream* stream);

  VVelmoraMediaGrabber m_grabber;
  VSmartTArray<VVelmoraMediaBufferManager> m_managers;
  VVelmoraUserStreamInfo m_audio;
  Var<IVelmoraMediaTransPlayback, CVIDTemplate<GID_IVelmoraMediaTransPlayback>> m_playback;
  Var<IVelmoraBufferUnderflowCallback, CVIDTemplate<GID_IVelmoraBufferUnderflowCallback>> m_callback;
  EPlayState m_state = ePlayStateStopped;
};
