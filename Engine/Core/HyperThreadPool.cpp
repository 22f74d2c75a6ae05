#include "Engine/Core/HyperThreadPool.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>


CHyperThreadPool::CEvent::CEvent() {
  pthread_mutex_init(&m_mutex, nullptr);
  pthread_cond_init(&m_cond, nullptr);
}

CHyperThreadPool::CEvent::~CEvent() {
  pthread_cond_destroy(&m_cond);
  pthread_mutex_destroy(&m_mutex);
}

void CHyperThreadPool::CEvent::Wake() {
  pthread_mutex_lock(&m_mutex);
  m_signalled = true;
  pthread_cond_broadcast(&m_cond);
  pthread_mutex_unlock(&m_mutex);
}

void CHyperThreadPool::CEvent::Wait() {
  pthread_mutex_lock(&m_mutex);
  while (!m_signalled) pthread_cond_wait(&m_cond, &m_mutex);
  m_signalled = false;
  pthread_mutex_unlock(&m_mutex);
}

CHyperThreadPool::CHyperThreadPool() = default;

CHyperThreadPool::~CHyperThreadPool() {
  std::lock_guard<std::mutex> lock(m_runMutex);
  EndWorkers();
}

int CHyperThreadPool::GetLogicalCPUs() const {
  if (m_cpuOverride > 0) return m_cpuOverride;
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? int(std::min<long>(n, 0x3FFFFFFF)) : 1;
}

void CHyperThreadPool::SetLogicalCPUsOverride(int n) {
  std::lock_guard<std::mutex> lock(m_runMutex);
  m_cpuOverride = n > 0 ? n : 0;
}

int CHyperThreadPool::GetWorkerCount() const {
  std::lock_guard<std::mutex> lock(m_runMutex);
  return int(m_workers.size());
}

bool CHyperThreadPool::IsRunning() {
  std::lock_guard<std::mutex> lock(m_runningLock);
  return m_running;
}

void* CHyperThreadPool::WorkerMain(void* arg) {
  CWorker* w = static_cast<CWorker*>(arg);
  for (;;) {
    w->start.Wait();
    if (!w->pool->IsRunning()) break;
    // The callback and data were stored before the start event was woken.
    IVelmoraHyperThreadingCallback* cb = w->pool->m_callback;
    void* data = w->pool->m_data;
    for (int job : w->jobs) cb->HyperThread(job, data);
    w->done.Wake();
  }
  return nullptr;
}

// Asks every worker to end, wakes it and joins it; then drops the records.
void CHyperThreadPool::EndWorkers() {
  {
    std::lock_guard<std::mutex> lock(m_runningLock);
    m_running = false;
  }
  for (auto& w : m_workers) {
    if (!w->started) continue;
    w->start.Wake();
    pthread_join(w->thread, nullptr);
  }
  m_workers.clear();
  m_ownJobs.clear();
}

void CHyperThreadPool::Plan(int jobs, int threadLimit) {
  m_plannedJobs = jobs;
  m_plannedLimit = threadLimit;
  EndWorkers();
  {
    std::lock_guard<std::mutex> lock(m_runningLock);
    m_running = true;
  }
  if (jobs <= 0) return;
  const int limit = threadLimit <= 0 ? 0x3FFFFFFF : threadLimit;
  const int slots = std::min({limit, std::max(GetLogicalCPUs(), 1), jobs});
  std::vector<std::vector<int>> dealt(static_cast<size_t>(slots));
  for (int j = 0; j < jobs; ++j) dealt[size_t(j % slots)].push_back(j);
  m_ownJobs = std::move(dealt[0]);
  for (int s = 1; s < slots; ++s) {
    auto w = std::make_unique<CWorker>();
    w->jobs = std::move(dealt[size_t(s)]);
    w->pool = this;
    w->started = pthread_create(&w->thread, nullptr, &CHyperThreadPool::WorkerMain, w.get()) == 0;
    m_workers.push_back(std::move(w));
  }
}

int CHyperThreadPool::Run(int jobs, IVelmoraHyperThreadingCallback* callback, void* data,
                          int threadLimit) {
  std::lock_guard<std::mutex> lock(m_runMutex);
  if (jobs != m_plannedJobs || threadLimit != m_plannedLimit) Plan(jobs, threadLimit);
  m_callback = callback;
  m_data = data;
  if (jobs <= 0 || callback == nullptr) return 0;

  int policy = 0;
  sched_param param{};
  const bool haveScheduling = pthread_getschedparam(pthread_self(), &policy, &param) == 0;
  for (auto& w : m_workers) {
    if (!w->started) continue;
    if (w->schedulingPending) {
      // Keep the workers at the caller's priority; an ordinary user may be refused,
      // which leaves the inherited scheduling in place.
      if (haveScheduling) pthread_setschedparam(w->thread, policy, &param);
      w->schedulingPending = false;
    }
    w->start.Wake();
  }
  for (int job : m_ownJobs) callback->HyperThread(job, data);
  // A worker whose thread could not be created has its share run here.
  for (auto& w : m_workers)
    if (!w->started)
      for (int job : w->jobs) callback->HyperThread(job, data);
  for (auto& w : m_workers)
    if (w->started) w->done.Wait();
  return 0;
}

