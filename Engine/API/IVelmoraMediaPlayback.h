// The playback stage, its media clock and its per-stream playback managers: the part of
// the media chain that releases pictures and sound in time and keeps audio and video
// together.
//
//   IVelmoraMediaTransPlayback (481, "VelmoraMediaTransPlayback"): the stage between the
//     conversion stage and the filter/rendering stages. One playback manager per stream
//     (audio 480, first video 479, a second video 479 only with a PIP sink or
//     picture-out-picture), one media clock shared by all of them; fans play states,
//     volume, segments and data-lack limits out; chooses the main stream (audio first).
//   IVelmoraMediaTransPlaybackSync (482, "MediaTransPlaybackSync"): the media clock. The
//     chain's play state lives here; the media time runs with the global time only in
//     2, 9 and 10 and only after the segment's first media time was set.
//   IVelmoraMediaPlaybackManager (478): what the stage asks of every manager.
//   IVelmoraMediaAudioManager (480, "MediaAudioManager"): one audio stream; the main one
//     sets and corrects the clock from what the output has really played.
//   IVelmoraMediaVideoManager (479, "MediaVideoManager"): one video stream; presents
//     pictures against the clock.
//   IVelmoraMobilePIP (539): the skin's picture-in-picture sink a second video manager
//     sends its pictures to.
//   The on-screen display host a video manager composes with, IVelmoraComplexOSDFilter
//   (1155), is declared with the video converters (IVelmoraVideoConverters.h).
//
// A/V sync in one paragraph: the main manager (audio when there is audio) stamps the
// clock with its first chunk's time (SetMediaTime) and then, after every chunk, compares
// the output's heard position (IVelmoraSegmentTime) with the clock: within half the
// tolerance the clock runs on, within the tolerance it is pulled half-way, beyond it
// jumps. Every other manager only offers its first time (SetFirstMediaTime), which
// counts when nothing set the clock yet. Video managers present each picture when the
// clock's GetMediaTime reaches its time.
//
// Play states (EPlayState): 0 stop, 1 paused, 2 playing, 3 held, 4 buffering, 5 final (the
// clock freezes; only 0 leaves it), 6 closing (sent before a stop; managers drop samples,
// the clock refuses it), 9 and 10 playing while the sound fades out before a pause or in
// after one (made by the stage only, reported as 1 and 2); 7 and 8 are refused.
//
// Pointer arguments are borrowed; a Var result is the caller's reference. The clock's
// main stream and main buffer are borrowed pointers it never counts. Results:
// kMedia... of Engine/API/IVelmoraMedia.h. Locks: stage, then manager, then clock; the
// clock never calls out. Classes: Engine/Media/Playback (its README).
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraDIB.h"
#include "Engine/API/IVelmoraMedia.h"
#include "Engine/API/IVelmoraMediaBuffers.h"
#include "Engine/API/IVelmoraMediaCodec.h"
#include "Engine/API/IVelmoraMediaFilters.h"
#include "Engine/API/IVelmoraMediaSource.h"
#include "Engine/API/IVelmoraRenderers.h"
#include "Engine/API/IVelmoraVideoConverters.h"  // IVelmoraComplexOSDFilter, the display host
#include "Engine/Common/VelmoraGeometry.h"

// The play states of this part of the chain, by their meaning here.
inline constexpr EPlayState ePlayStateFinal = ePlayStateRender;      // 5: the clock freezes
inline constexpr EPlayState ePlayStateClosing = ePlayStateNewSegment;  // 6: before a stop

// How playback copes with a machine that is too slow. Video: 1 and 2 time pictures
// against the clock and drop late ones; 3 shows them as they come; 4 shows them at once
// when video is the clock master, else forgives 62.5 ms of earliness, never drops.
// Audio: 3 refuses audio streams (-30); 4 marks chunks with kSampleWhileBuffering and
// drops audio while paused or held. In 3 and 4 a video manager cannot be the main stream.
enum ESpeedTroubleshootingMode : int32_t {
  eSpeedTroubleshootingSkipAll = 1,      // the stage's initial mode; source and decoder skip
  eSpeedTroubleshootingSkipDecoder = 2,  // only the decoder skips
  eSpeedTroubleshootingAsTheyCome = 3,
  eSpeedTroubleshootingTurbo = 4,
};

namespace velmora {
// The fade of a pause or a resume (100-ns units): 0.25 s.
inline constexpr int64_t kPlaybackFadePeriod = 2500000;
}  // namespace velmora

// ---- The media clock ----

// SetPlayState: 0, or -1 when the transition is refused (from 5 only 0 and 5; 6, 7, 8 and
// above 10 never). NewSegment: the media time stands until a time is set again; 0.
// SetFirstMediaTime: sets the time only when none was set since the last new segment;
// always 1. SetMediaTime: -1 while stopped, else 0. GetRealTime: the global time, 0
// while stopped. GetFadeTime: global time since StartFading, within 0..GetFadePeriod().
class IVelmoraMediaTransPlaybackSync
    : public CInherits1<IVelmoraPlayStateControl, CVIDTemplate<GID_IVelmoraPlayStateControl>> {
 public:
  virtual int NewSegment() = 0;
  virtual int SetFirstMediaTime(int64_t time) = 0;
  virtual int64_t GetRealTime() = 0;
  virtual int64_t GetMediaTime() = 0;
  virtual int SetMediaTime(int64_t time) = 0;
  virtual int SetMainStream(IVelmoraDestMedia* stream) = 0;
  virtual IVelmoraDestMedia* GetMainStream() = 0;
  virtual int SetMainBuffer(IVelmoraMediaBufferPull* buffer) = 0;
  virtual IVelmoraMediaBufferPull* GetMainBuffer() = 0;
  virtual int64_t GetFadeTime() = 0;
  virtual int StartFading() = 0;
  virtual int64_t GetFadePeriod() = 0;
};
typedef Var<IVelmoraMediaTransPlaybackSync, CVIDTemplate<GID_IVelmoraMediaTransPlaybackSync>>
    VVelmoraMediaTransPlaybackSync;

// ---- What other subsystems give the playback side ----

// The picture-in-picture sink of the skin's video control: a destination for a second
// video stream's pictures, presenting them against the chain's clock (SetSync; null
// takes it away).
class IVelmoraMobilePIP : public CInherits1<IVelmoraDestMedia, CVIDTemplate<GID_IVelmoraDestMedia>> {
 public:
  virtual int SetSync(IVelmoraMediaTransPlaybackSync* sync) = 0;
};
typedef Var<IVelmoraMobilePIP, CVIDTemplate<GID_IVelmoraMobilePIP>> VVelmoraMobilePIP;

// The picture as a thumbnail: its native size and aspect (zero when unknown), and a new
// bitmap of the current picture (null when there is none).
class IVelmoraThumbProvider : public CInherits0 {
 public:
  virtual SSize GetNativeResolution() = 0;
  virtual SSize GetNativeAspect() = 0;
  virtual VVelmoraDIB GetThumb() = 0;
};

// ---- The playback managers ----

class IVelmoraMediaPlaybackManager;
typedef Var<IVelmoraMediaPlaybackManager, CVIDTemplate<GID_IVelmoraMediaPlaybackManager>>
    VVelmoraMediaPlaybackManager;

// One stream of the playback stage. The stage wires it (SetMediaGrabber, SetSync,
// SetSpeedTroubleshootingMode), then RenderStream connects it; play states come through
// the IVelmoraPlayStateControl facet.
//   GetDestMedia: the next stage's destination it delivers to (null when unconnected).
//   IsNewSegmentWaiting: true once the segment's first sample was processed.
//   CanBeMain: whether its output may drive the clock.
//   CheckUnderflow: true when the clock has run past what it delivered.
//   SetMainManager: the stage's current main manager (null when none).
//   SetBufferUnderflowCallback: the main manager reports playback underflow there.
//   GetBuffer: its frame buffer, null when it keeps none.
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
  virtual VVelmoraMediaBufferPull GetBuffer() = 0;
};

// An audio stream's manager.
//   NextVideoFrame(t): audio stamped before t is not delivered until the next segment
//     (after a single-picture step).
//   IsSpeedDangerous: false only when the output is about to run dry (and may tell).
//   DenySpeedDangerous: true keeps it from ever saying so.
//   SetDataLackParameters(ms): the longest gap between samples while playing.
//   IsPlaybackContentLack: 1 content flows, 0 it lacks (playing and no sample for longer
//     than the limit).
class IVelmoraMediaAudioManager
    : public CInherits2<IVelmoraMediaPlaybackManager, CVIDTemplate<GID_IVelmoraMediaPlaybackManager>,
                        IVelmoraMediaAudioExt, CVIDTemplate<GID_IVelmoraMediaAudioExt>> {
 public:
  virtual int NextVideoFrame(int64_t time) = 0;
  virtual bool IsSpeedDangerous() = 0;
  virtual int DenySpeedDangerous(bool deny) = 0;
  virtual int SetDataLackParameters(int ms) = 0;
  virtual int IsPlaybackContentLack() = 0;
};
typedef Var<IVelmoraMediaAudioManager, CVIDTemplate<GID_IVelmoraMediaAudioManager>> VVelmoraMediaAudioManager;

// A video stream's manager (its presentation rules are its own class's header).
//   SetPIP / SetPOPMode: a second video goes to the PIP sink, or is shown outside.
//   SetOSD: the display host it composes with. Init: the geometry changed (repaint).
//   NextFrame: step one picture while paused. TempBlockRendering: hold presentation.
//   IsPlaybackContentLack(total): 1 flowing, 0 lacking, -1 cannot tell.
//   ClearFrame: fill the picture with one colour. SetDataLackParameters(ms, total ms).
//   DisableBlackScreen: no black picture when there is nothing to show.
//   CheckPicturesRanOut: true when the clock has run more than a frame period past the
//     newest picture given since the segment began (it showed all it had); false before
//     the first timed picture of the segment or without a clock.
//   CheckEndPlayedOut: true once the end of the data (the flush sample) reached the stage
//     and every picture queued before it was given out, the last one however late; false
//     again at a new segment or a new picture.
class IVelmoraMediaVideoManager
    : public CInherits4<IVelmoraMediaPlaybackManager, CVIDTemplate<GID_IVelmoraMediaPlaybackManager>,
                        IVelmoraThumbProvider, CVIDTemplate<GID_IVelmoraThumbProvider>, IVelmoraVideoRendererCAPS,
                        CVIDTemplate<GID_IVelmoraVideoRendererCAPS>, IVelmoraSkipManager,
                        CVIDTemplate<GID_IVelmoraSkipManager>> {
 public:
  virtual int SetPIP(IVelmoraMobilePIP* pip) = 0;
  virtual int SetPOPMode(bool pop) = 0;
  virtual int SetOSD(IVelmoraComplexOSDFilter* osd) = 0;
  virtual int Init(SVideoRendererHWNDInit* init) = 0;
  virtual int NextFrame() = 0;
  virtual int TempBlockRendering(bool block) = 0;
  virtual int SetQualityResourceManager(IVelmoraQualityResourceManager* manager) = 0;
  virtual int IsPlaybackContentLack(bool total) = 0;
  virtual int ClearFrame(SRGBColor color) = 0;
  virtual int SetDataLackParameters(int ms, int totalMs) = 0;
  virtual int DisableBlackScreen(bool disable) = 0;
  virtual bool CheckPicturesRanOut() = 0;
  virtual bool CheckEndPlayedOut() = 0;
};
typedef Var<IVelmoraMediaVideoManager, CVIDTemplate<GID_IVelmoraMediaVideoManager>> VVelmoraMediaVideoManager;

// ---- The playback stage ----

// The stage's own operations (the stream protocol is IVelmoraMediaTransformator's; its
// other facets: IVelmoraPlayStateControl, IVelmoraSkipManager, IVelmoraVolume,
// IVelmoraMediaAudioExt, IVelmoraThumbProvider, IVelmoraVideoRendererHWNDInitPOP).
//   GetPlaybacks: a new array of the managers, in creation order.
//   NextFrame: the video manager steps one picture (1 without one); the audio managers
//     gate audio older than the picture.
//   IsNewSegmentWaiting: the video manager's answer, true without one.
//   FindVideoManager: the first video stream's manager (null after a stop).
//   CheckUnderflow: true when one manager's is.
//   DenySpeedDangerous: counted (+1 true, -1 false); the audio managers are told when
//     the count crosses zero.
//   SetBufferUnderflowCallback: reaches the main manager at the next change of streams.
//   SetPIP, SetOSD, SetQualityResourceManager, TempBlockRendering, ClearFrame
//     (true: the video manager, false: the second one), DisableBlackScreen (managers made
//     afterwards): passed to the video managers.
//   IsPlaybackContentLack(false): the video manager's; (true): the audio manager's, the
//     video manager's when the audio one cannot tell; -1 when nobody can.
//   SetDataLackParams(ms, totalMs): to the managers now and, when above 0, later.
class IVelmoraMediaTransPlayback
    : public CInherits1<IVelmoraMediaTransformator, CVIDTemplate<GID_IVelmoraMediaTransformator>> {
 public:
  virtual VSmartTArray<VVelmoraMediaPlaybackManager> GetPlaybacks() = 0;
  virtual int NextFrame() = 0;
  virtual bool IsNewSegmentWaiting() = 0;
  virtual VVelmoraMediaVideoManager FindVideoManager() = 0;
  virtual int SetSpeedTroubleshootingMode(ESpeedTroubleshootingMode mode) = 0;
  virtual VVelmoraMediaTransPlaybackSync GetSync() = 0;
  virtual int TempBlockRendering(bool block) = 0;
  virtual bool CheckUnderflow() = 0;
  virtual int DenySpeedDangerous(bool deny) = 0;
  virtual int SetQualityResourceManager(IVelmoraQualityResourceManager* manager) = 0;
  virtual int SetBufferUnderflowCallback(IVelmoraBufferUnderflowCallback* callback) = 0;
  virtual int SetPIP(IVelmoraMobilePIP* pip) = 0;
  virtual int SetOSD(IVelmoraComplexOSDFilter* osd) = 0;
  virtual int IsPlaybackContentLack(bool total) = 0;
  virtual int ClearFrame(SRGBColor color, bool main) = 0;
  virtual int SetDataLackParams(int ms, int totalMs) = 0;
  virtual int DisableBlackScreen(bool disable) = 0;
};
typedef Var<IVelmoraMediaTransPlayback, CVIDTemplate<GID_IVelmoraMediaTransPlayback>> VVelmoraMediaTransPlayback;
