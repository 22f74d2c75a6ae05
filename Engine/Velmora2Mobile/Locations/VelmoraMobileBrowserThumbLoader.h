// CVelmoraMobileBrowserThumbLoader (module "VelmoraMobileBrowserThumbLoader", 381): see
// Engine/API/IVelmoraMobileBrowserThumbLoader.h for the contract.
//
// Each kind of job has one slot for the job its worker holds and one for the job queued
// behind it. A start stops the held job (state 0 and the location's cancel call) when
// the worker is inside it, and then queues the new job, or replaces the held job when
// the worker has not begun it. The worker finishes a stopped job without an event and
// takes the queued one next. Nothing ever waits for a worker under the loader lock.
//
// Lock: the object's recursive mutex guards every field. The workers let go of it around
// the calls into a location and around sending an event, so a location or a receiver may
// call back into the loader.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraFileSettings.h"
#include "Engine/API/IVelmoraMediaEvents.h"
#include "Engine/API/IVelmoraMobileBrowserThumbLoader.h"
#include "Engine/API/IVelmoraThread.h"
#include "Engine/API/IVelmoraURL.h"
#include "Engine/Common/VelmoraImplements.h"

class CVelmoraMobileBrowserThumbLoader
    : public CImplements2<IVelmoraMobileBrowserThumbLoader, CVIDTemplate<GID_IVelmoraMobileBrowserThumbLoader>,
                          IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  // Preload job states, and the sub-location job's running state.
  static constexpr int kStateIdle = 0;
  static constexpr int kStatePreload = 1;
  static constexpr int kStatePreloadPages = 2;
  static constexpr int kStateSubLocations = 3;
  // Worker priorities.
  static constexpr unsigned int kPriorityNormal = 2;
  static constexpr unsigned int kPriorityHigh = 4;

  CVelmoraMobileBrowserThumbLoader();
  ~CVelmoraMobileBrowserThumbLoader() override;

  int SetCallback(IVelmoraEventReceiver* receiver) override;
  int SetEventSign(IVelmoraObject* sign, int index) override;
  int SetBrowser(IVelmoraMobileBrowser* browser) override;
  int SetList(ISmartArray* locations) override;
  int SetPages(IVelmoraMobilePages* pages) override;
  int SetThumbSize(SSize size) override;
  SSize GetThumbSize() override;
  int StartGetSublocations(IVelmoraContentLocation* location, ISmartHash* filter, bool useCache) override;
  int StartPreloading(IVelmoraContentLocation* location, int kind, bool forPages) override;
  int StartAutoPreloadingItem(IVelmoraContentLocation* location, int maxLevel, int skippedLevel) override;
  int StartAutoPreloading(int maxLevel, int skippedLevel) override;
  bool IsPreloading(bool preloads, bool subLocations) override;
  int WaitForFinishPreloading(int ms, bool preloads, bool subLocations) override;
  int StopPreloading() override;
  VSmartArray GetCurrentSubLocations() override;
  VVelmoraThumbGenerator GetGenerator() override;
  int SetHighPriority(bool high) override;
  int SetContentLocationHelper(IVelmoraContentLocationHelper* helper) override;
  int Die() override;
  VVelmoraThumbEncoder GetEncoder() override;

  const char* GetModuleName() override { return "VelmoraMobileBrowserThumbLoader"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMobileBrowserThumbLoader; }

  // One turn of worker `index` (0: ThumbLoader1, 1: ThumbLoader2).
  int Work(int index, ESimpleThreadMsg msg);

  // For tests: the priority the workers were last given (0 before any), whether the
  // loader is parked with the garbage collector, and how many workers exist.
  unsigned int GetWorkerPriority();
  bool IsDying();
  int WorkerCount();

 private:
  using VSimpleThread = Var<IVelmoraSimpleThread, CVIDTemplate<GID_IVelmoraSimpleThread>>;

  // What each thread calls: it knows which worker it is, whatever thread object runs it.
  class CWorker : public IVelmoraSimpleThreadCallback {
   public:
    CWorker(CVelmoraMobileBrowserThumbLoader* owner, int index) : m_owner(owner), m_index(index) {}
    int CallSimpleThread(IVelmoraSimpleThread*, ESimpleThreadMsg msg) override { return m_owner->Work(m_index, msg); }

   private:
    CVelmoraMobileBrowserThumbLoader* m_owner;
    int m_index;
  };

  struct SPreloadJob {
    VVelmoraContentLocation location;
    int kind = 0;
    int state = kStateIdle;
  };
  struct SSubJob {
    VVelmoraContentLocation location;
    VSmartHash filter{nullptr};
    bool useCache = false;
    int state = kStateIdle;
  };

  // Under the lock.
  void StopPreloadJob();
  void StopSubJob();
  void WakeThreads();
  void ApplyPriority();
  bool HasJobs();
  void LeaveGarbageCollectorWhenIdle();
  bool IsListed(IUString* url, int type, int caps);

  // The workers' turns; the event to send (null: none) comes back through `event`.
  int RunPreload(VVelmoraEvent* event);
  int RunSubLocations(VVelmoraEvent* event);
  void BuildItems(IVelmoraEnumerator* locations);
  void Send(VVelmoraEvent event, int index);

  // The pages check of auto preloading.
  int StartPagesPreloading();

  Var<IVelmoraSleep, CVIDTemplate<GID_IVelmoraSleep>> m_sleep;
  SPreloadJob m_preload;         // held by ThumbLoader1
  SPreloadJob m_preloadQueued;   // taken once m_preload is cleared
  bool m_preloadBusy = false;    // ThumbLoader1 is inside the location's Preload
  SSubJob m_sub;                 // held by ThumbLoader2
  SSubJob m_subQueued;
  bool m_subBusy = false;        // ThumbLoader2 is inside GetSubLocations or the listing
  bool m_enabled = true;
  bool m_highPriority = false;
  unsigned int m_workerPriority = 0;
  VVelmoraContentLocationHelper m_helper;
  VSimpleThread m_thread1;
  VSimpleThread m_thread2;
  CWorker m_workers[2] = {CWorker(this, 0), CWorker(this, 1)};
  int m_working = 0;  // workers inside Work
  VVelmoraObject m_signs[2];
  VVelmoraEventReceiver m_receiver;
  VVelmoraMobileBrowser m_browser;
  VVelmoraMobilePages m_pages;
  VSmartArray m_list{nullptr};
  VSmartArray m_current{nullptr};
  bool m_dying = false;
  SSize m_thumbSize{64, 48};
  VVelmoraThumbGenerator m_generator;
  VVelmoraFileSettingsManager m_files;
  VVelmoraMediaEventFactory m_events;
  VExtensionParser m_extensions;
};
