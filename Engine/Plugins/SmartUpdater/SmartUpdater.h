// The smart updater (CSmartUpdater, IVelmoraSmartUpdater, id 774): each creation is a new,
// independent scheduler.
//
// Jobs wait in three lists: periodic (registered with Add), once (AddUpdateOnce) and due
// (periodic jobs whose period has come). Workers (CSmartUpdateThread, one simple thread
// each) take once jobs first, then due ones; the first worker is the head worker, which
// checks the period at every request for work and at least every 250 ms while idle. A
// periodic job goes back to the periodic list when its run ends, so it never runs twice
// at once. Jobs run without the updater lock held and may call the updater.
//
// Every operation holds the updater lock; any thread may call. Workers are released with
// the lock released; releasing a worker stops its thread after its current job.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraSmartUpdater.h"
#include "Engine/API/IVelmoraThread.h"
#include "Engine/Common/VelmoraImplements.h"

class CSmartUpdater;

// One worker of the smart updater: a simple thread whose callback takes jobs.
class CSmartUpdateThread : public CImplements1<IEmptyInterface, CVIDTemplate<GID_IEmptyInterface>, CSimpleVelmoraObject>,
                           public IVelmoraSimpleThreadCallback {
 public:
  CSmartUpdateThread(CSmartUpdater* updater, const char* name);
  ~CSmartUpdateThread() override;

  int CallSimpleThread(IVelmoraSimpleThread* thread, ESimpleThreadMsg msg) override;
  // Stops the thread: joins it after its current job, unless called on the thread itself.
  void Shutdown();

 private:
  friend class CSmartUpdater;
  typedef Var<IVelmoraSmartUpdaterCallback, CVIDTemplate<GID_IVelmoraSmartUpdaterCallback>> VJob;

  CSmartUpdater* m_updater;
  // Held only by a retired worker (removed by UpdateParams and parked in the collector), so
  // that the updater outlives the worker's last job.
  Var<IVelmoraSmartUpdater, CVIDTemplate<GID_IVelmoraSmartUpdater>> m_retiredFrom;
  Var<IVelmoraSimpleThread, CVIDTemplate<GID_IVelmoraSimpleThread>> m_thread;
  // Guarded by the updater lock.
  VJob m_job;
  bool m_periodic = false;
  bool m_head = false;
  bool m_idle = false;
  bool m_retired = false;  // takes no more jobs; its loop ends
};

class CSmartUpdater : public CImplements2<IVelmoraSmartUpdater, CVIDTemplate<GID_IVelmoraSmartUpdater>,
                                          IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  CSmartUpdater() = default;
  ~CSmartUpdater() override;

  int SetThreadsName(const char* name) override;
  int Add(IVelmoraSmartUpdaterCallback* job) override;
  int Del(IVelmoraSmartUpdaterCallback* job) override;
  int AddUpdateOnce(IVelmoraSmartUpdaterCallback* job) override;
  int Start(int64_t period, int threads, int limit) override;
  int Stop() override;
  int UpdateParams(int64_t period, int threads, int limit) override;
  int Clean() override;

  const char* GetModuleName() override { return "SmartUpdater"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraSmartUpdater; }

  // In progress + periodic + due + once (for tests and the queue limit).
  int GetQueueLength();
  int GetWorkerCount();

 private:
  friend class CSmartUpdateThread;
  typedef CSmartUpdateThread::VJob VJob;
  typedef Var<CSmartUpdateThread, CVIDTemplate<GID_IEmptyInterface>> VWorker;

  CSmartUpdateThread::VJob GetItemForUpdate(CSmartUpdateThread* worker);
  void ThreadFinish(CSmartUpdateThread* worker);
  void CheckUpdate();
  void Wake(int n);
  void FreeOnePlace();
  bool PeriodPassed();

  std::deque<VJob> m_periodic;
  std::deque<VJob> m_once;
  std::deque<VJob> m_due;
  std::vector<VWorker> m_workers;
  bool m_timerSet = false;  // the period timer: unset until the first check
  int64_t m_timerStart = 0;
  int64_t m_period = -1;
  int m_limit = -1;
  int m_inProgress = 0;
  std::string m_name = "Smart Updater";
};
