// CVelmoraMediaTransPlayback (module "VelmoraMediaTransPlayback", id 481): the playback
// stage, between the conversion stage and the filter and rendering stages. It owns the
// chain's media clock (id 482) and gives every stream a playback manager: audio streams an
// audio manager (480), the first video stream a video manager (479), a second video one
// only when a PIP sink is set or picture-out-picture is on (-30 otherwise, and always for
// a third). On-screen display streams go straight to the next stage. The stage carries no
// samples: they flow from the conversion stage into the managers.
//
// Main stream: after every AddStream (and RemoveStream unless stopped) the first listed
// manager that can be main and has a destination is chosen, an audio manager before any
// video manager; it gets the underflow callback, its destination becomes the clock's main
// stream and every manager is told who is main.
//
// Play states: 0..6 from callers (above 6: -1, nobody sees it); every manager and then the
// clock receive it, the clock's answer is the stage's. When the audio output can fade
// (GetAudioExt bit 0) a pause while playing becomes 9 and a resume while paused 10: the
// clock starts the fade and a delayed event (the fade period, 249 ms) on the stage's own
// event manager ("EventManager" thread) finishes it with 1 or 2, unless the state changed
// meanwhile (the stale event is dropped). GetPlayState reports 9 as 1 and 10 as 2. A stop
// forgets the audio and video manager fields (the managers stay listed).
//
// Locking: one recursive mutex held over every operation (calls into managers, clock, next
// stage and event manager included: order stage, manager, clock) except GetTimeDuration,
// GetTimePosition and SetTimePosition, which only touch the clock. The fade-end event
// arrives on the event manager's thread and takes the stage's mutex. The destructor first
// detaches the event manager, so no pending fade event can reach a stage being destroyed.
#pragma once

#include "Engine/API/IVelmoraEvents.h"
#include "Engine/API/IVelmoraMediaPlayback.h"
#include "Engine/Common/VelmoraImplements.h"

class CVelmoraMediaTransPlayback
    : public CImplements9<IVelmoraMediaTransPlayback, CVIDTemplate<GID_IVelmoraMediaTransPlayback>,
                          IVelmoraPlayStateControl, CVIDTemplate<GID_IVelmoraPlayStateControl>, IVelmoraSkipManager,
                          CVIDTemplate<GID_IVelmoraSkipManager>, IVelmoraVideoRendererHWNDInitPOP,
                          CVIDTemplate<GID_IVelmoraVideoRendererHWNDInitPOP>, IVelmoraMediaAudioExt,
                          CVIDTemplate<GID_IVelmoraMediaAudioExt>, IVelmoraVolume, CVIDTemplate<GID_IVelmoraVolume>,
                          IVelmoraThumbProvider, CVIDTemplate<GID_IVelmoraThumbProvider>, IVelmoraEventReceiver,
                          CVIDTemplate<GID_IVelmoraEventReceiver>, IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>,
                          CVelmoraObject> {
 public:
  CVelmoraMediaTransPlayback();
  ~CVelmoraMediaTransPlayback() override;

  // ---- Streams ----
  int AddStream(IVelmoraMediaStream* stream) override;
  int RemoveStream(IVelmoraDestMedia* dest) override;
  int NewSegment() override;
  int SetMediaGrabber(IVelmoraMediaGrabber* next) override;
  VSmartTArray<VVelmoraMediaPlaybackManager> GetPlaybacks() override;

  // ---- Commands fanned out ----
  int SetPlayState(EPlayState state) override;
  EPlayState GetPlayState() override;
  int SendEvent(IVelmoraEvent* e) override;
  int SetSpeedTroubleshootingMode(ESpeedTroubleshootingMode mode) override;
  int DenySpeedDangerous(bool deny) override;
  int SetBufferUnderflowCallback(IVelmoraBufferUnderflowCallback* callback) override;
  int SetDataLackParams(int ms, int totalMs) override;
  int IsPlaybackContentLack(bool total) override;
  bool CheckUnderflow() override;
  int GetAudioExt() override;
  int SetVolume(int percent) override;
  int GetVolume() override;

  // ---- The video managers ----
  int NextFrame() override;
  bool IsNewSegmentWaiting() override;
  VVelmoraMediaVideoManager FindVideoManager() override;
  VVelmoraMediaTransPlaybackSync GetSync() override;
  int TempBlockRendering(bool block) override;
  int SetQualityResourceManager(IVelmoraQualityResourceManager* manager) override;
  int SetPIP(IVelmoraMobilePIP* pip) override;
  int SetOSD(IVelmoraComplexOSDFilter* osd) override;
  int ClearFrame(SRGBColor color, bool main) override;
  int DisableBlackScreen(bool disable) override;
  int InitPOP(SVideoRendererHWNDInit* init) override;
  SSize GetNativeResolution() override;
  SSize GetNativeAspect() override;
  VVelmoraDIB GetThumb() override;

  // ---- Time and skipping ----
  int64_t GetTimeDuration() override;
  int SetTimePosition(int64_t time, int mode) override;
  int64_t GetTimePosition() override;
  int FrameSkipped() override;
  bool IsSpeedTroubles() override;
  int64_t GetSkipPosition() override;
  bool GetSkipSilenceState() override;

  const char* GetModuleName() override { return "VelmoraMediaTransPlayback"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMediaTransPlayback; }

 private:
  int AddStreamLocked(IVelmoraMediaStream* stream);
  void ManageMainStream();

  int m_dataLackMs = -1;
  int m_totalDataLackMs = -1;
  VVelmoraQualityResourceManager m_quality;
  const VVelmoraMediaTransPlaybackSync m_clock;  // made once, never replaced
  VSmartTArray<VVelmoraMediaPlaybackManager> m_managers;
  VVelmoraMediaGrabber m_next;
  Var<IVelmoraEventManager, CVIDTemplate<GID_IVelmoraEventManager>> m_events;
  VVelmoraMediaPlaybackManager m_main;
  bool m_pop = false;
  bool m_blackScreenDisabled = false;
  VVelmoraMediaVideoManager m_secondVideo;
  VVelmoraMediaVideoManager m_video;
  VVelmoraMediaAudioManager m_audio;
  ESpeedTroubleshootingMode m_speedMode = eSpeedTroubleshootingSkipAll;
  VVelmoraBufferUnderflowCallback m_underflowCallback;
  VVelmoraMobilePIP m_pip;
  VVelmoraComplexOSDFilter m_osd;
  int m_volume = 100;
  int m_denySpeedDangerous = 0;
};
