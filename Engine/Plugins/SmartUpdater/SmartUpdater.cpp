#include "Engine/Plugins/SmartUpdater/SmartUpdater.h"

#include <algorithm>
#include <atomic>

#include "Engine/API/IVelmoraServices.h"
#include "Engine/Core/VelmoraSelfReference.h"

namespace {

constexpr int kHeadIdleWaitMs = 250;

template <class Q, class T>
void EraseAll(Q& q, T* p) {
  q.erase(std::remove_if(q.begin(), q.end(), [p](const auto& v) { return v.get() == p; }), q.end());
}

}  // namespace

// ---- worker ----

CSmartUpdateThread::CSmartUpdateThread(CSmartUpdater* updater, const char* name)
    : m_updater(updater), m_thread(VelmoraCreate) {
  if (m_thread) m_thread->SetCallback(this, name);
}

CSmartUpdateThread::~CSmartUpdateThread() { Shutdown(); }

void CSmartUpdateThread::Shutdown() {
  Var<IVelmoraSimpleThread, CVIDTemplate<GID_IVelmoraSimpleThread>> thread = std::move(m_thread);
  // Released on its own thread, the worker must not hear the stop message after this.
  if (thread) thread->SetCallback(nullptr, nullptr);
  thread.Release();  // stops the thread after its current job (joined unless on itself)
}

int CSmartUpdateThread::CallSimpleThread(IVelmoraSimpleThread* thread, ESimpleThreadMsg msg) {
  if (msg != eSimpleThreadTick || !thread) return eSimpleThreadAgain;
  Var<IVelmoraSleep, CVIDTemplate<GID_IVelmoraSleep>> sleep = thread->GetSleep();
  if (!sleep) return eSimpleThreadAgain;
  // A job may stop the updater and so drop this worker: keep it until the tick ends.
  IVelmoraObject* self = VelmoraToObject(static_cast<IEmptyInterface*>(this));
  if (!VelmoraTryAddRef(self)) return eSimpleThreadAgain;
  int result = eSimpleThreadAgain;
  bool retired;
  {
    CAutoLock lock(m_updater->m_mutex);
    retired = m_retired;
  }
  if (retired) {
    VelmoraRelease(self);
    return eSimpleThreadExit;
  }
  VJob job = m_updater->GetItemForUpdate(this);
  if (job) {
    job->OnSmartUpdate();
    m_updater->ThreadFinish(this);
    CAutoLock lock(m_updater->m_mutex);
    m_job.Release();
  } else {
    bool head, pending;
    {
      // Declaring itself idle and seeing an empty queue happen under one lock: a job
      // added in between would otherwise find no idle worker to wake and wait forever.
      CAutoLock lock(m_updater->m_mutex);
      head = m_head;
      pending = !m_updater->m_once.empty() || !m_updater->m_due.empty();
      if (!head && !pending) m_idle = true;
    }
    if (pending)
      result = eSimpleThreadAgain;
    else if (head)
      sleep->Wait(kHeadIdleWaitMs);
    else
      result = eSimpleThreadWaitWake;
  }
  job.Release();
  VelmoraRelease(self);
  return result;
}

// ---- updater ----

CSmartUpdater::~CSmartUpdater() {
  Clean();
  Stop();
}

int CSmartUpdater::SetThreadsName(const char* name) {
  CAutoLock lock(m_mutex);
  m_name = name ? name : "";
  return 0;
}

int CSmartUpdater::GetQueueLength() {
  CAutoLock lock(m_mutex);
  return m_inProgress + int(m_periodic.size() + m_due.size() + m_once.size());
}

int CSmartUpdater::GetWorkerCount() {
  CAutoLock lock(m_mutex);
  return int(m_workers.size());
}

void CSmartUpdater::FreeOnePlace() {
  if (m_limit < 1) return;
  std::vector<VJob> dropped;
  for (std::deque<VJob>* q : {&m_once, &m_due, &m_periodic})
    while (!q->empty() && GetQueueLength() > m_limit - 1) {
      dropped.push_back(std::move(q->front()));
      q->pop_front();
    }
}

int CSmartUpdater::Add(IVelmoraSmartUpdaterCallback* job) {
  CAutoLock lock(m_mutex);
  FreeOnePlace();
  m_periodic.emplace_back(job);
  return 0;
}

int CSmartUpdater::AddUpdateOnce(IVelmoraSmartUpdaterCallback* job) {
  CAutoLock lock(m_mutex);
  FreeOnePlace();
  m_once.emplace_back(job);
  Wake(1);
  return 0;
}

int CSmartUpdater::Del(IVelmoraSmartUpdaterCallback* job) {
  if (!job) return 0;
  CAutoLock lock(m_mutex);
  EraseAll(m_periodic, job);
  EraseAll(m_once, job);
  EraseAll(m_due, job);
  for (VWorker& w : m_workers)
    if (w->m_job.get() == job) w->m_periodic = false;
  return 0;
}

int CSmartUpdater::Clean() {
  CAutoLock lock(m_mutex);
  m_periodic.clear();
  m_once.clear();
  m_due.clear();
  for (VWorker& w : m_workers) w->m_periodic = false;
  return 0;
}

int CSmartUpdater::Start(int64_t period, int threads, int limit) {
  Stop();
  return UpdateParams(period, threads, limit);
}

int CSmartUpdater::Stop() {
  IVelmoraObject* self = VelmoraToObject(static_cast<IVelmoraSmartUpdater*>(this));
  const bool alive = VelmoraTryAddRef(self);
  std::vector<VWorker> workers;
  {
    CAutoLock lock(m_mutex);
    workers.swap(m_workers);
    for (VWorker& w : workers) {
      w->m_idle = false;
      // A worker whose own job calls Stop cannot be joined here and goes on to report its
      // job: each worker keeps the updater alive until it is released, as retired ones
      // do. Not while the updater is being destroyed: its destructor joins every worker.
      if (alive) w->m_retiredFrom = static_cast<IVelmoraSmartUpdater*>(this);
    }
  }
  if (alive) VelmoraRelease(self);
  // Joins every worker after its current job, so none touches the updater afterwards
  // (except the worker this may be called from, whose job is still running).
  for (VWorker& w : workers) w->Shutdown();
  workers.clear();
  return 0;
}

int CSmartUpdater::UpdateParams(int64_t period, int threads, int limit) {
  std::vector<VWorker> side;
  {
    CAutoLock lock(m_mutex);
    m_timerSet = false;
    const size_t n = size_t(threads >= 2 ? threads : 1);
    while (m_workers.size() < n) {
      VWorker w(VelmoraNew<CSmartUpdateThread>(this, m_name.c_str()));
      if (!w) break;
      m_workers.push_back(std::move(w));
    }
    while (m_workers.size() > n) {
      VWorker& w = m_workers.back();
      w->m_retired = true;
      w->m_retiredFrom = static_cast<IVelmoraSmartUpdater*>(this);
      if (w->m_idle && w->m_thread) w->m_thread->Wake();
      side.push_back(std::move(w));
      m_workers.pop_back();
    }
    m_limit = limit;
    m_period = period;
    for (size_t i = 0; i < m_workers.size(); ++i) m_workers[i]->m_head = i == 0 && period >= 0;
    Wake(-1);
  }
  if (!side.empty()) {
    // The workers go to the kernel's collector, so that a job that shrinks its own
    // updater is not joined on its own thread.
    Var<IVelmoraGarbageCollector, CVIDTemplate<GID_IVelmoraGarbageCollector>> gc;
    if (g_pGlobal) gc.QueryFrom(VelmoraToObject(g_pGlobal));
    for (VWorker& w : side) {
      IVelmoraObject* o = VelmoraToObject(static_cast<IEmptyInterface*>(w.get()));
      if (gc) gc->RegisterObject(o);
      w.Release();
      if (gc) gc->UnregisterObject(o);
    }
  }
  return 0;
}

bool CSmartUpdater::PeriodPassed() {
  const int64_t now = g_pGlobal ? g_pGlobal->GetGlobalTime() : 0;
  if (m_timerSet) {
    const uint64_t d = uint64_t(now) - uint64_t(m_timerStart);
    const uint64_t magnitude = int64_t(d) < 0 ? 0 - d : d;
    if (magnitude < uint64_t(m_period)) return false;
  }
  m_timerSet = true;
  m_timerStart = now;
  return true;
}

void CSmartUpdater::CheckUpdate() {
  if (m_period < 0 || !PeriodPassed()) return;
  const int moved = int(m_periodic.size());
  while (!m_periodic.empty()) {
    m_due.push_back(std::move(m_periodic.front()));
    m_periodic.pop_front();
  }
  if (moved > 0) Wake(moved);
}

CSmartUpdater::VJob CSmartUpdater::GetItemForUpdate(CSmartUpdateThread* worker) {
  CAutoLock lock(m_mutex);
  VJob job;
  if (!m_once.empty()) {
    job = std::move(m_once.front());
    m_once.pop_front();
    worker->m_periodic = false;
  } else if (!m_due.empty()) {
    job = std::move(m_due.front());
    m_due.pop_front();
    worker->m_periodic = true;
  }
  if (job) ++m_inProgress;
  worker->m_job = job;
  if (worker->m_head) CheckUpdate();
  return job;
}

void CSmartUpdater::ThreadFinish(CSmartUpdateThread* worker) {
  CAutoLock lock(m_mutex);
  if (m_inProgress > 0) --m_inProgress;
  if (worker->m_periodic && worker->m_job) Add(worker->m_job);
}

void CSmartUpdater::Wake(int n) {
  for (VWorker& w : m_workers) {
    if (n == 0) break;
    if (!w->m_idle) continue;
    w->m_idle = false;
    if (w->m_thread) w->m_thread->Wake();
    --n;
  }
}
