// CMediaTransPlaybackSync (module "MediaTransPlaybackSync", id 482): the media clock of one
// playback chain. The playback stage makes one and shares it with its managers and the
// picture-in-picture sink (Engine/API/IVelmoraMediaPlayback.h has the contract).
//
// The media time is kept as (media time, reference time): an update adds the global time
// passed since the reference time, but only while playing (2, 9, 10) and only after the
// segment's first media time was set; in every other state an update just moves the
// reference time, so paused or buffering intervals never count. While stopped the clock
// answers 0 and keeps its value.
//
// Transitions (s requested; groups: paused-like 1/3/4, running 2/9/10, stopped 0, final 5):
//   0                 always; also a new segment
//   5                 always; the media time freezes at its last value
//   1/3/4, 2/9/10     refused from 5; from 0 the media time starts at 0; running to
//                     paused-like updates first; paused-like to running restarts the
//                     reference time
//   6, 7, 8, others   refused (-1)
//
// Locking: one recursive mutex over every operation; it calls nothing but the global time,
// so any thread may call it under its own locks.
#pragma once

#include "Engine/API/IVelmoraMediaPlayback.h"
#include "Engine/Common/VelmoraImplements.h"

class CMediaTransPlaybackSync
    : public CImplements2<IVelmoraMediaTransPlaybackSync, CVIDTemplate<GID_IVelmoraMediaTransPlaybackSync>,
                          IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  int SetPlayState(EPlayState state) override;
  EPlayState GetPlayState() override;
  int NewSegment() override;
  int SetFirstMediaTime(int64_t time) override;
  int64_t GetRealTime() override;
  int64_t GetMediaTime() override;
  int SetMediaTime(int64_t time) override;
  int SetMainStream(IVelmoraDestMedia* stream) override;
  IVelmoraDestMedia* GetMainStream() override;
  int SetMainBuffer(IVelmoraMediaBufferPull* buffer) override;
  IVelmoraMediaBufferPull* GetMainBuffer() override;
  int64_t GetFadeTime() override;
  int StartFading() override;
  int64_t GetFadePeriod() override;

  const char* GetModuleName() override { return "MediaTransPlaybackSync"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMediaTransPlaybackSync; }

 private:
  // Brings the media time up to now (mutex held); its value, 0 while stopped.
  int64_t Update();
  void NewSegmentLocked();

  int64_t m_reference = 0;  // global time of the last update
  EPlayState m_state = ePlayStateStopped;
  bool m_started = false;   // a media time was set since the last new segment
  int64_t m_mediaTime = 0;
  int64_t m_fadeStart = 0;
  IVelmoraDestMedia* m_mainStream = nullptr;        // borrowed: never counted
  IVelmoraMediaBufferPull* m_mainBuffer = nullptr;  // borrowed: never counted
};
