// The playback controller: one object that owns a whole media chain (source, buffer,
// decoder, converter, playback, filter, rendering), plays a list of stream URLs through it
// and reports what happens to one event receiver. The TV playback page and the stand-alone
// player make it by id (476, "VelmoraMobilePlay") and then only give commands and read
// status; opening, buffering and data-lack supervision run on the controller's own worker
// ("VelmoraMobilePlay"), so a caller never waits for the network.
//
//   IVelmoraSimpleMobilePlay (678): the play-state control (297) with the time seek (208,
//     209), pointer actions (372), renderer window record (591) and volume (294) as
//     further bases.
//   IVelmoraMobilePlay (476): adds the second window record (1083), streaming quality
//     (230), audio streams (620, 621), buffer settings (67) and capture (655), and the
//     operations below, in this slot order.
//
// Every event the controller posts carries the caller's sign of the current list (the
// sign given to OpenURLs or TryOpenNext), so a receiver can drop events of an older list.
// Events are posted while the controller holds its locks: a receiver only enqueues.
// What the source stage found (the duration, the seek capability, the audio streams, the
// sources with their streams and types) is answered from the moment FileOpened is
// posted, so whoever hears it may ask at once; while a list opens the answers are none
// (-1, 0, empty lists).
//
// Results: 0 or more success, negative failure, unless an operation says otherwise.
// Pointer arguments are borrowed; a Var result is the caller's reference. The class,
// its locks and threads: Engine/Velmora2Mobile/Player/VelmoraMobilePlay.h.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraDIB.h"
#include "Engine/API/IVelmoraEvents.h"
#include "Engine/API/IVelmoraFileSettings.h"
#include "Engine/API/IVelmoraMediaDecoding.h"
#include "Engine/API/IVelmoraMediaFilters.h"
#include "Engine/API/IVelmoraMediaInteractivity.h"
#include "Engine/API/IVelmoraMediaPlayback.h"
#include "Engine/API/IVelmoraMediaSource.h"
#include "Engine/API/IVelmoraMediaXSplitter.h"
#include "Engine/API/IVelmoraPictures.h"
#include "Engine/API/IVelmoraRenderers.h"
#include "Engine/API/IVelmoraSeeking.h"
#include "Engine/API/IVelmoraThumbnails.h"
#include "Engine/API/IVelmoraVideoConverters.h"
#include "Engine/API/VelmoraCollections.h"
#include "Engine/Common/VelmoraFixpoint.h"
#include "Engine/Common/VelmoraGeometry.h"

// A deferred call (760): Execute runs it and answers its result.
class IVelmoraAction : public CInherits0 {
 public:
  virtual int Execute() = 0;
};
typedef Var<IVelmoraAction, CVIDTemplate<GID_IVelmoraAction>> VVelmoraAction;

// Choosing the audio stream by name and index (621).
class IVelmoraAudioStreamControl : public CInherits0 {
 public:
  virtual int SetActiveAudioStream(IUString* name, int index) = 0;
};

// A processor-load meter (66). No module of this system implements it.
class IVelmoraCPUMeter : public CInherits0 {
 public:
  virtual int GetCPULoad() = 0;
};

// A seek bar the controller keeps informed (no module of this system implements it; a
// caller hands one in with SetProgressBar). Reset(-1, -1) clears it; the requested seek
// position and volume are negative while the user asks for none.
class IMediaProgressBarFilter : public CInherits0 {
 public:
  virtual int Reset(int a, int b) = 0;
  virtual int SetPosition(int64_t position, int64_t duration) = 0;
  virtual int SetVolume(int volume) = 0;
  virtual int64_t GetRequestedPosition() = 0;
  virtual int GetRequestedVolume() = 0;
};

class IVelmoraSimpleMobilePlay
    : public CInherits6<IVelmoraPlayStateControl, CVIDTemplate<GID_IVelmoraPlayStateControl>, IVelmoraStreamTimeSeek,
                        CVIDTemplate<GID_IVelmoraStreamTimeSeek>, IVelmoraStreamTimeSeekInfo,
                        CVIDTemplate<GID_IVelmoraStreamTimeSeekInfo>, IVelmoraMediaInteractivity,
                        CVIDTemplate<GID_IVelmoraMediaInteractivity>, IVelmoraVideoRendererHWNDInit,
                        CVIDTemplate<GID_IVelmoraVideoRendererHWNDInit>, IVelmoraVolume,
                        CVIDTemplate<GID_IVelmoraVolume>> {};

class IVelmoraMobilePlay
    : public CInherits7<IVelmoraSimpleMobilePlay, CVIDTemplate<GID_IVelmoraSimpleMobilePlay>,
                        IVelmoraVideoRendererHWNDInitPOP, CVIDTemplate<GID_IVelmoraVideoRendererHWNDInitPOP>,
                        IVelmoraMediaStreamingQuality, CVIDTemplate<GID_IVelmoraMediaStreamingQuality>,
                        IVelmoraAudioStreamInfo, CVIDTemplate<GID_IVelmoraAudioStreamInfo>,
                        IVelmoraStreamingBufferSettings, CVIDTemplate<GID_IVelmoraStreamingBufferSettings>,
                        IVelmoraMediaCapture, CVIDTemplate<GID_IVelmoraMediaCapture>, IVelmoraAudioStreamControl,
                        CVIDTemplate<GID_IVelmoraAudioStreamControl>> {
 public:
  // Opening and closing. OpenURLs stores the list (bookmark, sign and stream choice may
  // be null) and wakes the worker; 0, or negative when the controller could not be built.
  // CloseNow waits for an open in progress; the internal StartClose does not.
  virtual int CloseNow() = 0;
  virtual int OpenURLs(ISmartArray* urls, IVelmoraFileBookmark* bookmark, IVelmoraObject* sign,
                       IVelmoraUserStreamInfo* stream) = 0;
  // The receiver of every event (null: none); 0.
  virtual int SetCallback(IVelmoraEventReceiver* receiver) = 0;
  virtual int SetOSD(IVelmoraComplexOSDFilter* osd) = 0;
  virtual int TempBlockRendering(bool block) = 0;
  // now and need of the buffering check (either may be null); 0 while preloading, else 1.
  virtual int GetStreamingStatus(int* now, int* need) = 0;
  virtual VUString DebugStatistics() = 0;
  virtual VUString MainStatistics(unsigned int flags) = 0;
  virtual int ReDraw(SRect rect) = 0;
  virtual int UpdateRenderer() = 0;
  // The next alternative of the current item (sameItem) or the next item; -1 when the
  // list is exhausted or there is none.
  virtual int TryOpenNext(IVelmoraObject* sign, bool sameItem) = 0;
  virtual int Sync() = 0;
  virtual int SeekAction(IVelmoraAction* action) = 0;
  virtual int NextFrame() = 0;
  virtual int SetProgressBar(IMediaProgressBarFilter* bar) = 0;
  virtual int SetSmartResizer(IVelmoraMediaSmartResizer* resizer) = 0;
  virtual int SetQualityResourceManager(IVelmoraQualityResourceManager* manager) = 0;
  virtual int SetSpeedTroubleshootingMode(ESpeedTroubleshootingMode mode) = 0;
  virtual bool IsSpeedTroubles() = 0;
  // The streaming manager's reconnect; -1 without one.
  virtual int Reconnect() = 0;
  virtual VSmartArray ObtainAvailableVideoFilterSamples() = 0;
  virtual VSmartArray ObtainAvailableAudioFilterSamples() = 0;
  virtual VSmartArray ObtainFilterSamples() = 0;
  virtual int SetFilterSamples(ISmartArray* filters) = 0;
  virtual int SetPreProcessing(ISmartArray* filters) = 0;
  virtual int SetPostProcessing(ISmartArray* filters) = 0;
  virtual int ForceRenderer(IVelmoraRenderer* renderer) = 0;
  virtual VSmartArray ObtainFiles() = 0;
  virtual VSmartArray ObtainSources() = 0;
  virtual VSmartArray ObtainDecoders() = 0;
  virtual VSmartArray ObtainRenderers() = 0;
  virtual VSmartArray ObtainFilters() = 0;
  virtual int SetThumbEncoder(IVelmoraThumbEncoder* encoder) = 0;
  virtual VVelmoraPicture GetScreenshot(SSize size, int quality) = 0;
  virtual VVelmoraFileBookmark CreateBookmark(IVelmoraFileThumbInfo* info, bool force) = 0;
  virtual int LoadBookmark(IVelmoraFileBookmark* bookmark) = 0;
  virtual bool IsVideo() = 0;
  virtual int SetPIP(IVelmoraMobilePIP* pip) = 0;
  virtual int SetCantRenderCallback(IVelmoraCantRenderStreamCallback* callback) = 0;
  virtual int SetCantSplitCallback(IVelmoraCantRenderFileCallback* callback) = 0;
  virtual int ClearFrame(SRGBColor color, bool main) = 0;
  // Passed to the playback stage's data-lack limits.
  virtual int SetDataLackParams(int ms, int totalMs) = 0;
  virtual int SetTransGuest(IVelmoraMediaTransformator* guest) = 0;
  virtual fixpoint<8> GetFPS() = 0;
};
typedef Var<IVelmoraMobilePlay, CVIDTemplate<GID_IVelmoraMobilePlay>> VVelmoraMobilePlay;
