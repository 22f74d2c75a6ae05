// The filter stage and its per-stream filter managers, the transform filters they chain,
// and the quality control that lets costly stages save work when playback runs late.
//
//   IVelmoraMediaTransFilter (462, "MediaTransFilter"): the stage between playback and
//     rendering; one filter manager per stream (one audio, a main video and, in
//     second-video mode, a second video stream; others are declined with -30); it hands
//     the filter lists to the managers and on-screen display filters to the main video.
//   IVelmoraMediaFilterManager (463, "VelmoraMediaFilterManager"): one stream's chain of
//     transform filters in front of the renderer, built lazily at the next sample after
//     the list or the input type changed.
//   IVelmoraQualityResourceManager (623, "MediaQualityResourceManager"): how many of the
//     chain's quality resources (IVelmoraQualityResource, 622) may run at full quality.
//
// Pointer arguments are borrowed; a Var result is the caller's reference. Results:
// kMedia... of Engine/API/IVelmoraMedia.h. The classes' headers (Engine/Media/Filters,
// Engine/Media/Core) say who locks what.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraMedia.h"
#include "Engine/API/IVelmoraMediaCodec.h"
#include "Engine/API/IVelmoraMediaInteractivity.h"
#include "Engine/API/IVelmoraRenderers.h"

// ---- Quality control ----

// A stage that can save work: true asks it to (the deblocking filter then passes pictures
// through), false restores full quality.
class IVelmoraQualityResource : public CInherits0 {
 public:
  virtual int SetQualityStatus(bool save) = 0;
};
typedef Var<IVelmoraQualityResource, CVIDTemplate<GID_IVelmoraQualityResource>> VVelmoraQualityResource;

// AddResources: appends to array every enumerated object that is a quality resource (no
// lock, no state). SetResouces: the resources, most important first. SetSkipManager: the
// measure of lateness (null detaches; the average restarts). CheckResources: one decision
// step. SetQualityLevel: negative for automatic, else a fixed degradation in 1/256 (0 all
// at full quality, 256 none). Each returns 0.
class IVelmoraQualityResourceManager : public CInherits0 {
 public:
  virtual int AddResources(ISmartArray* array, IVelmoraEnumerator* objects) = 0;
  virtual int SetResouces(ISmartArray* resources) = 0;
  virtual int SetSkipManager(IVelmoraSkipManager* manager) = 0;
  virtual int CheckResources() = 0;
  virtual int SetQualityLevel(int level) = 0;
};
typedef Var<IVelmoraQualityResourceManager, CVIDTemplate<GID_IVelmoraQualityResourceManager>>
    VVelmoraQualityResourceManager;

// ---- Transform filters ----

// The kinds of transform filter (Engine/API/IVelmoraMedia.h has IVelmoraTransformFilter):
// a filter answering the audio id goes into audio chains, one answering the video id into
// video chains.
class IVelmoraTransformVideoFilter
    : public CInherits1<IVelmoraTransformFilter, CVIDTemplate<GID_IVelmoraTransformFilter>> {};
class IVelmoraTransformAudioFilter
    : public CInherits1<IVelmoraTransformFilter, CVIDTemplate<GID_IVelmoraTransformFilter>> {};

// The smart resizer (537): three video stages that scale a picture early (first stage,
// when it is shown smaller than it is), late (last stage, when shown larger) or not at
// all, and rotate it (rotator stage), from the renderer's initialisation record, which
// enters at the first stage (Init) and leaves through the rotator stage to the renderer's
// own initialisation interface (SetSyncInit). SetScenario: the scaling policy (0 to 5;
// 3 and 5 also ask for quality); SetOSD: the display host whose visibility the policy
// reads. ManageCompressed lets it initialise its renderer again for a compressed stream
// (the renderer's result, -1 when it cannot).
class IVelmoraComplexOSDFilter;
class IVelmoraMediaSmartResizer
    : public CInherits1<IVelmoraVideoRendererHWNDInit, CVIDTemplate<GID_IVelmoraVideoRendererHWNDInit>> {
 public:
  virtual int SetScenario(int scenario) = 0;
  virtual Var<IVelmoraTransformVideoFilter, CVIDTemplate<GID_IVelmoraTransformVideoFilter>> GetFirstFilter() = 0;
  virtual Var<IVelmoraTransformVideoFilter, CVIDTemplate<GID_IVelmoraTransformVideoFilter>> GetLastFilter() = 0;
  virtual Var<IVelmoraTransformVideoFilter, CVIDTemplate<GID_IVelmoraTransformVideoFilter>> GetRotator() = 0;
  virtual int SetOSD(IVelmoraComplexOSDFilter* osd) = 0;
  virtual int SetSyncInit(IVelmoraVideoRendererHWNDInit* init) = 0;
  virtual int ManageCompressed() = 0;
};
// A stage of the smart resizer (541, no operations).
class IVelmoraMediaSmartResizerFilter : public CInherits0 {};
typedef Var<IVelmoraMediaSmartResizer, CVIDTemplate<GID_IVelmoraMediaSmartResizer>> VVelmoraMediaSmartResizer;

// ---- The filter stage and its managers ----

class IVelmoraMediaFilterManager
    : public CInherits1<IVelmoraMediaManager, CVIDTemplate<GID_IVelmoraMediaManager>> {
 public:
  // The filters to chain, in order (the array itself is kept); the chain is rebuilt at
  // the next sample.
  virtual int SetFilterSamples(ISmartArray* filters) = 0;
  // A new array of the chained filters, head first (empty while no chain is built).
  virtual VSmartTArray<VVelmoraTransformFilter> GetFilterChain() = 0;
  virtual int SetSmartResizer(IVelmoraMediaSmartResizer* resizer) = 0;
  virtual int SetQualityResourceManager(IVelmoraQualityResourceManager* manager) = 0;
  // Asks the smart resizer to manage a compressed input; 0.
  virtual int ManageInit() = 0;
};
typedef Var<IVelmoraMediaFilterManager, CVIDTemplate<GID_IVelmoraMediaFilterManager>> VVelmoraMediaFilterManager;

class IVelmoraMediaTransFilter
    : public CInherits1<IVelmoraMediaTransformator, CVIDTemplate<GID_IVelmoraMediaTransformator>> {
 public:
  // A new array holding the managers.
  virtual VSmartTArray<VVelmoraMediaFilterManager> GetFilters() = 0;
  // Filters every video chain starts with (the array itself; applied at the next change).
  virtual int SetPreProcessing(ISmartArray* filters) = 0;
  // Filters for samples: audio filters to the audio stream, video filters to the main
  // video stream; applied at once.
  virtual int SetFilterSamples(ISmartArray* filters) = 0;
  // For managers made afterwards.
  virtual int SetQualityResourceManager(IVelmoraQualityResourceManager* manager) = 0;
  virtual int SetSmartResizer(IVelmoraMediaSmartResizer* resizer) = 0;
  virtual int ManageInit() = 0;
  // Second-video mode: a second video stream is taken.
  virtual int SetPOP(bool on) = 0;
};
typedef Var<IVelmoraMediaTransFilter, CVIDTemplate<GID_IVelmoraMediaTransFilter>> VVelmoraMediaTransFilter;
