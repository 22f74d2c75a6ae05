// The playback stage's inside: the media clock every manager of one chain presents
// against, and the per-stream playback managers (audio and video) the stage makes for
// its streams.
//
//   IVelmoraMediaTransPlaybackSync (482, "MediaTransPlaybackSync"): the clock. Media time
//     runs with the engine clock while the chain plays (2, 9, 10) once a first media time
//     of the segment was set; it also holds the chain's play state and main stream.
//   IVelmoraMediaPlaybackManager (478): what the stage asks of any per-stream manager.
//   IVelmoraMediaAudioManager (480, "MediaAudioManager"): the audio side.
//   IVelmoraMediaVideoManager (479, "MediaVideoManager"): the video side, which is also
//     the chain's skip manager (IVelmoraSkipManager, Engine/API/IVelmoraMediaCodec.h) and
//     thumbnail provider.
//   IVelmoraMobilePIP (539): a picture-in-picture sink of the skin that takes a second
//     video stream in place of the next stage.
//   IVelmoraComplexOSDFilter (1155): the on-screen display host as the video manager sees
//     it (a second picture sink, silence while pictures are to be withheld).
//
// Pointer arguments are borrowed; a Var result is the caller's reference. The clock never
// calls out and may be called from any thread; the managers' headers say who locks what.
// Results: kMedia... of Engine/API/IVelmoraMedia.h unless an operation says otherwise.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraDIB.h"
#include "Engine/API/IVelmoraMedia.h"
#include "Engine/API/IVelmoraMediaBuffers.h"
#include "Engine/API/IVelmoraMediaCodec.h"
#include "Engine/API/IVelmoraMediaFilters.h"
#include "Engine/API/IVelmoraMediaSource.h"
#include "Engine/API/IVelmoraRenderers.h"
#include "Engine/Common/VelmoraGeometry.h"

// How the playback controller asks the managers to cope with a machine or a stream that
// cannot keep time. Video: 1 and 2 time pictures against the clock and drop late ones; 3
// shows them as they come; 4 shows them at once when video drives the clock and forgives
// 62.5 ms of earliness otherwise, never dropping. Audio: 3 refuses audio streams; 4 marks
// chunks and drops audio while paused or held. In 3 and 4 a video manager is never main.
enum ESpeedTroubleshootingMode : int32_t {
  eSpeedTroubleshootingTimed = 1,
  eSpeedTroubleshootingTimed2 = 2,
  eSpeedTroubleshootingAsTheyCome = 3,
  eSpeedTroubleshootingAtOnce = 4,
};

// ---- The media clock (482) ----

// SetPlayState: 0, or -1 when the clock refuses the transition (6, 7, 8, above 10; from
// 5 only 0 and 5). NewSegment: the media time stands still until a media time is set.
// SetFirstMediaTime: sets the media time only when none was set in this segment; 1.
// GetRealTime: the engine clock, 0 while stopped. SetMediaTime: -1 while stopped.
// Main stream and main buffer are stored, not counted. Fades: GetFadeTime is the time
// since StartFading, limited to 0..GetFadePeriod().
class IVelmoraMediaTransPlaybackSync
    : public CInherits1<IVelmoraPlayStateControl, CVIDTemplate<GID_IVelmoraPlayStateControl>> {
 public:
  virtual int NewSegment() = 0;
  virtual int SetFirstMediaTime(int64_t time) = 0;
  virtual int64_t GetRealTime() = 0;
  virtual int64_t GetMediaTime() = 0;
  virtual int SetMediaTime(int64_t time) = 0;
  virtual int SetMainStream(IVelmoraDestMedia* dest) = 0;
  virtual IVelmoraDestMedia* GetMainStream() = 0;
  virtual int SetMainBuffer(IVelmoraMediaBufferPull* buffer) = 0;
  virtual IVelmoraMediaBufferPull* GetMainBuffer() = 0;
  virtual int64_t GetFadeTime() = 0;
  virtual int StartFading() = 0;
  virtual int64_t GetFadePeriod() = 0;
};
typedef Var<IVelmoraMediaTransPlaybackSync, CVIDTemplate<GID_IVelmoraMediaTransPlaybackSync>>
    VVelmoraMediaTransPlaybackSync;

// ---- Per-stream playback managers (478) ----

// SetSync: the chain's clock. GetDestMedia: the downstream destination (null while not
// connected). IsNewSegmentWaiting: false while a segment start is pending. CanBeMain: the
// stage may pick this stream to drive the clock. CheckUnderflow: nothing is queued.
// SetMainManager: the chain's main manager (null when none). SetBufferUnderflowCallback:
// the controller's underflow account, given to the main manager only. GetBuffer: the
// manager's sample buffer, when it has one.
class IVelmoraMediaPlaybackManager
    : public CInherits2<IVelmoraMediaManager, CVIDTemplate<GID_IVelmoraMediaManager>, IVelmoraPlayStateControl,
                        CVIDTemplate<GID_IVelmoraPlayStateControl>> {
 public:
  virtual int SetSync(IVelmoraMediaTransPlaybackSync* sync) = 0;
  virtual VVelmoraDestMedia GetDestMedia() = 0;
  virtual bool IsNewSegmentWaiting() = 0;
  virtual bool CanBeMain() = 0;
  virtual bool CheckUnderflow() = 0;
  virtual int SetMainManager(IVelmoraMediaPlaybackManager* main) = 0;
  virtual int SetBufferUnderflowCallback(IVelmoraBufferUnderflowCallback* callback) = 0;
  virtual int SetSpeedTroubleshootingMode(ESpeedTroubleshootingMode mode) = 0;
  virtual Var<IVelmoraMediaBufferPull, CVIDTemplate<GID_IVelmoraMediaBufferPull>> GetBuffer() = 0;
};
typedef Var<IVelmoraMediaPlaybackManager, CVIDTemplate<GID_IVelmoraMediaPlaybackManager>>
    VVelmoraMediaPlaybackManager;

// ---- The audio manager (480) ----

// NextVideoFrame: audio before this media time is not delivered until the next segment.
// IsSpeedDangerous: false only when the audio output is about to run dry (a video sample
// then waits for the audio side). DenySpeedDangerous: suppresses the underflow report.
// SetDataLackParameters: the longest gap between samples, milliseconds.
// IsPlaybackContentLack: 1 content flows, 0 it lacks, -1 cannot tell yet.
class IVelmoraMediaAudioManager
    : public CInherits2<IVelmoraMediaPlaybackManager, CVIDTemplate<GID_IVelmoraMediaPlaybackManager>,
                        IVelmoraMediaAudioExt, CVIDTemplate<GID_IVelmoraMediaAudioExt>> {
 public:
  virtual int NextVideoFrame(int64_t time) = 0;
  virtual bool IsSpeedDangerous() = 0;
  virtual int DenySpeedDangerous(bool deny) = 0;
  virtual int SetDataLackParameters(int totalMs) = 0;
  virtual int IsPlaybackContentLack() = 0;
};
typedef Var<IVelmoraMediaAudioManager, CVIDTemplate<GID_IVelmoraMediaAudioManager>> VVelmoraMediaAudioManager;

// ---- Sinks beside the next stage ----

// A picture-in-picture sink: a destination that also takes the chain's clock (null takes
// it away).
class IVelmoraMobilePIP : public CInherits1<IVelmoraDestMedia, CVIDTemplate<GID_IVelmoraDestMedia>> {
 public:
  virtual int SetSync(IVelmoraMediaTransPlaybackSync* sync) = 0;
};
typedef Var<IVelmoraMobilePIP, CVIDTemplate<GID_IVelmoraMobilePIP>> VVelmoraMobilePIP;

// The on-screen display host. IsHWMode: the display is composed by the platform
// accelerator rather than into the pictures. NotifyCaps: the renderer's capabilities.
// GetActivitySilenceState: true while pictures are to be withheld. Its destination facet
// (IVelmoraDestMedia) is a second picture sink.
class IVelmoraComplexOSDFilter : public CInherits0 {
 public:
  virtual bool IsHWMode() = 0;
  virtual int NotifyCaps(const SVideoRendererCAPS& caps) = 0;
  virtual bool GetActivitySilenceState() = 0;
};
typedef Var<IVelmoraComplexOSDFilter, CVIDTemplate<GID_IVelmoraComplexOSDFilter>> VVelmoraComplexOSDFilter;

// ---- The video manager (479) ----

// The picture's native size and aspect ((0, 0) before a type is known), and a thumbnail
// of the current picture as a 32-bit bitmap (null when there is none).
class IVelmoraThumbProvider : public CInherits0 {
 public:
  virtual SSize GetNativeResolution() = 0;
  virtual SSize GetNativeAspect() = 0;
  virtual VVelmoraDIB GetThumb() = 0;
};
typedef Var<IVelmoraThumbProvider, CVIDTemplate<GID_IVelmoraThumbProvider>> VVelmoraThumbProvider;

// SetPIP / SetPOPMode: the stream is a second picture, shown by a PIP sink in place of the
// next stage, or outside the main picture. SetOSD: the display host (null: none). Init:
// the window changed; the current picture is painted again. NextFrame: while paused, step
// one picture. TempBlockRendering: withhold pictures; clearing repaints. ClearFrame: a
// fill picture of that colour replaces the current one (1). SetDataLackParameters: data
// lack limits for one stream and for all, milliseconds. IsPlaybackContentLack: as the
// audio manager's (total picks the longer limit). DisableBlackScreen: no worker thread and
// no black picture; pictures are shown only as they arrive.
class IVelmoraMediaVideoManager
    : public CInherits4<IVelmoraMediaPlaybackManager, CVIDTemplate<GID_IVelmoraMediaPlaybackManager>,
                        IVelmoraThumbProvider, CVIDTemplate<GID_IVelmoraThumbProvider>, IVelmoraVideoRendererCAPS,
                        CVIDTemplate<GID_IVelmoraVideoRendererCAPS>, IVelmoraSkipManager,
                        CVIDTemplate<GID_IVelmoraSkipManager>> {
 public:
  virtual int SetPIP(IVelmoraMobilePIP* pip) = 0;
  virtual int SetPOPMode(bool on) = 0;
  virtual int SetOSD(IVelmoraComplexOSDFilter* osd) = 0;
  virtual int Init(SVideoRendererHWNDInit* init) = 0;
  virtual int NextFrame() = 0;
  virtual int TempBlockRendering(bool block) = 0;
  virtual int SetQualityResourceManager(IVelmoraQualityResourceManager* manager) = 0;
  virtual int IsPlaybackContentLack(bool total) = 0;
  virtual int ClearFrame(SRGBColor colour) = 0;
  virtual int SetDataLackParameters(int singleMs, int totalMs) = 0;
  virtual int DisableBlackScreen(bool disable) = 0;
};
typedef Var<IVelmoraMediaVideoManager, CVIDTemplate<GID_IVelmoraMediaVideoManager>> VVelmoraMediaVideoManager;
