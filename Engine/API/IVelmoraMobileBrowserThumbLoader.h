// IVelmoraMobileBrowserThumbLoader (381, module "VelmoraMobileBrowserThumbLoader"): does
// a content browser's slow work off the user-interface thread. Worker "ThumbLoader1"
// runs one preload job at a time (a location's Preload), "ThumbLoader2" one sub-location
// job at a time (a location's GetSubLocations turned into browser items, 398). Each
// finished job becomes a media event sent to the one receiver with the sign of its kind
// (index 0 preloads, 1 sub-locations):
//   preload         LocationLoadedNC (the location reported done) or LocationLoaded;
//                   LocationLoadedPages for a job started for the pages control
//   sub-locations   GetSublocationsLoaded with the items (an empty array when none)
// A stopped job ends without an event; a stopped sub-location job drops its items.
//
// Starts never wait for the previous job: a start tells a running job of its kind to
// stop, replaces any queued job and returns; the worker takes the new job once the old
// one has stopped. Without a receiver the workers do no work and jobs stay queued.
//
// Threads: every operation may be called from any thread. Results in a Var carry one
// reference for the caller; pointer arguments are borrowed, and the setters keep a
// counted reference.
#pragma once

#include "Engine/API/IVelmoraContentLocation.h"
#include "Engine/API/IVelmoraEvents.h"
#include "Engine/API/IVelmoraMobileBrowser.h"
#include "Engine/API/IVelmoraMobilePages.h"
#include "Engine/API/IVelmoraThumbnails.h"
#include "Engine/API/VelmoraCollections.h"

// Returned by WaitForFinishPreloading when jobs are still present at the limit.
inline constexpr int kThumbLoaderWaitTimeout = -23;
// StartAutoPreloading and StartAutoPreloadingItem: nothing was left to start.
inline constexpr int kThumbLoaderNothingToDo = 1;

class IVelmoraMobileBrowserThumbLoader : public CInherits0 {
 public:
  virtual int SetCallback(IVelmoraEventReceiver* receiver) = 0;
  // index 0: the sign of preload events, 1: of sub-location events; -1 for another index.
  virtual int SetEventSign(IVelmoraObject* sign, int index) = 0;
  virtual int SetBrowser(IVelmoraMobileBrowser* browser) = 0;
  // An array of IVelmoraContentLocation that auto preloading walks when no browser is set.
  virtual int SetList(ISmartArray* locations) = 0;
  virtual int SetPages(IVelmoraMobilePages* pages) = 0;
  // Also the generator's box.
  virtual int SetThumbSize(SSize size) = 0;
  virtual SSize GetThumbSize() = 0;
  // filter: lower-case extensions (VUString keys) of the files to list; folders, entries
  // without a URL and service entries (capability 0x08) are always listed, and without a
  // filter no file is. -1 without a location, generator or settings manager.
  virtual int StartGetSublocations(IVelmoraContentLocation* location, ISmartHash* filter, bool useCache) = 0;
  // kind goes to the location's Preload. -1 without a location, without capability 0x02,
  // or without generator or settings manager.
  virtual int StartPreloading(IVelmoraContentLocation* location, int kind, bool forPages) = 0;
  // Starts a preload of the location when its level (skipped level moved on) is at most
  // maxLevel: the start's result, or 1 when nothing was started.
  virtual int StartAutoPreloadingItem(IVelmoraContentLocation* location, int maxLevel, int skippedLevel) = 0;
  // Starts the next preload of the browser's list (or the list, or the pages' tabs) at
  // the lowest generation, scanning from the browser's current position: the start's
  // result, or 1 when nothing was started.
  virtual int StartAutoPreloading(int maxLevel, int skippedLevel) = 0;
  // Whether a job of a kind asked for is present (running or queued).
  virtual bool IsPreloading(bool preloads, bool subLocations) = 0;
  // 0 once no job of the kinds asked for is present; -23 when the limit (ms) passed
  // first. A negative limit waits without end.
  virtual int WaitForFinishPreloading(int ms, bool preloads, bool subLocations) = 0;
  // Stops the running jobs of both kinds (they end without an event) and drops queued ones.
  virtual int StopPreloading() = 0;
  // The items the last sub-location job built, taken out of the loader (null when none).
  virtual VSmartArray GetCurrentSubLocations() = 0;
  virtual VVelmoraThumbGenerator GetGenerator() = 0;
  // Worker priority 4 when set, else 2.
  virtual int SetHighPriority(bool high) = 0;
  virtual int SetContentLocationHelper(IVelmoraContentLocationHelper* helper) = 0;
  // The owner lets go: the loader keeps itself alive through the garbage collector until
  // its running jobs have ended.
  virtual int Die() = 0;
  virtual VVelmoraThumbEncoder GetEncoder() = 0;
};
typedef Var<IVelmoraMobileBrowserThumbLoader, CVIDTemplate<GID_IVelmoraMobileBrowserThumbLoader>>
    VVelmoraMobileBrowserThumbLoader;
