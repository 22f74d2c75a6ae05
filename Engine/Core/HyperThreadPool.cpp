#include "Engine/Core/HyperThreadPool.h"

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>

namespace {

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
              "the futex calls below use the atomic's own word");

// How long a thread polls before it sleeps. A wake-up from sleep costs tens of
// microseconds on a busy or virtual machine, far more than a call over small bands, so
// a thread whose last wait was short (calls coming back to back, jobs that end soon)
// polls for up to kBusySpin; one whose last wait was longer (a pool used once per frame,
// or idle) polls only kIdleSpin before it sleeps. Either way an idle pool sleeps.
using Clock = std::chrono::steady_clock;
constexpr Clock::duration kBusySpin = std::chrono::microseconds(100);
constexpr Clock::duration kIdleSpin = std::chrono::microseconds(4);

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Polls ready() until start + spin; true as soon as it holds. Past the first kIdleSpin
// it yields the processor between looks, so that a long poll on a crowded machine lets
// other threads (the pool's own included) run.
template <class Ready>
bool SpinUntil(Ready ready, Clock::time_point start, Clock::duration spin) {
  const auto yieldFrom = start + kIdleSpin;
  const auto deadline = start + spin;
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (ready()) return true;
      CpuRelax();
    }
    const auto now = Clock::now();
    if (now >= deadline) return ready();
    if (now >= yieldFrom) sched_yield();
  }
}

// Sleeps while *word still holds expected (returns at once otherwise, or spuriously).
void FutexWait(std::atomic<uint32_t>* word, uint32_t expected) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void FutexWake(std::atomic<uint32_t>* word, int count) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

}  // namespace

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

void* CHyperThreadPool::WorkerMain(void* arg) {
  CWorker* w = static_cast<CWorker*>(arg);
  CHyperThreadPool* pool = w->pool;
  uint32_t seen = w->startGeneration;
  bool busy = true;  // the last wait for a call was short
  for (;;) {
    uint32_t gen = seen;
    const auto waitStart = Clock::now();
    if (!SpinUntil([&] { return (gen = pool->m_generation.load(std::memory_order_acquire)) != seen; }, waitStart,
                   busy ? kBusySpin : kIdleSpin)) {
      // Announce the sleep before the last look, so that a bump either is seen here or
      // sees this sleeper (both sides are sequentially consistent).
      pool->m_sleepingWorkers.fetch_add(1, std::memory_order_seq_cst);
      while ((gen = pool->m_generation.load(std::memory_order_seq_cst)) == seen) FutexWait(&pool->m_generation, seen);
      pool->m_sleepingWorkers.fetch_sub(1, std::memory_order_relaxed);
    }
    busy = Clock::now() - waitStart <= kBusySpin;
    seen = gen;
    if (!pool->m_running.load(std::memory_order_acquire)) break;
    // The callback and data were stored before the generation was bumped.
    IVelmoraHyperThreadingCallback* cb = pool->m_callback;
    void* data = pool->m_data;
    for (int job : w->jobs) cb->HyperThread(job, data);
    // The pool outlives this access: its destructor joins this thread first.
    if (pool->m_pending.fetch_sub(1, std::memory_order_seq_cst) == 1 &&
        pool->m_callerSleeping.load(std::memory_order_seq_cst) != 0)
      FutexWake(&pool->m_pending, 1);
  }
  return nullptr;
}

bool CHyperThreadPool::StartGeneration() {
  m_generation.fetch_add(1, std::memory_order_seq_cst);
  if (m_sleepingWorkers.load(std::memory_order_seq_cst) == 0) return false;
  FutexWake(&m_generation, INT_MAX);
  return true;
}

void CHyperThreadPool::WaitForWorkers(bool wokeSleepers) {
  // Workers that had to be woken from sleep take a scheduler wake-up to start, so the
  // caller would mostly poll in vain: it polls only briefly then.
  const auto waitStart = Clock::now();
  if (!SpinUntil([&] { return m_pending.load(std::memory_order_acquire) == 0; }, waitStart,
                 m_callerBusy && !wokeSleepers ? kBusySpin : kIdleSpin)) {
    m_callerSleeping.store(1, std::memory_order_seq_cst);
    for (uint32_t left; (left = m_pending.load(std::memory_order_seq_cst)) != 0;) FutexWait(&m_pending, left);
    m_callerSleeping.store(0, std::memory_order_relaxed);
  }
  m_callerBusy = Clock::now() - waitStart <= kBusySpin;
}

// Asks every worker to end, wakes it and joins it; then drops the records.
void CHyperThreadPool::EndWorkers() {
  m_running.store(false, std::memory_order_release);
  StartGeneration();
  for (auto& w : m_workers)
    if (w->started) pthread_join(w->thread, nullptr);
  m_workers.clear();
  m_ownJobs.clear();
  m_startedWorkers = 0;
}

void CHyperThreadPool::Plan(int jobs, int threadLimit) {
  m_plannedJobs = jobs;
  m_plannedLimit = threadLimit;
  EndWorkers();
  m_running.store(true, std::memory_order_release);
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
    w->startGeneration = m_generation.load(std::memory_order_relaxed);
    w->started = pthread_create(&w->thread, nullptr, &CHyperThreadPool::WorkerMain, w.get()) == 0;
    if (w->started) ++m_startedWorkers;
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

  // Keep new workers at the caller's priority (once per worker); an ordinary user may be
  // refused, which leaves the inherited scheduling in place.
  bool askedScheduling = false, haveScheduling = false;
  int policy = 0;
  sched_param param{};
  for (auto& w : m_workers) {
    if (!w->started || !w->schedulingPending) continue;
    if (!askedScheduling) {
      askedScheduling = true;
      haveScheduling = pthread_getschedparam(pthread_self(), &policy, &param) == 0;
    }
    if (haveScheduling) pthread_setschedparam(w->thread, policy, &param);
    w->schedulingPending = false;
  }
  bool wokeSleepers = false;
  if (m_startedWorkers != 0) {
    m_pending.store(m_startedWorkers, std::memory_order_relaxed);
    wokeSleepers = StartGeneration();
  }
  for (int job : m_ownJobs) callback->HyperThread(job, data);
  // A worker whose thread could not be created has its share run here.
  for (auto& w : m_workers)
    if (!w->started)
      for (int job : w->jobs) callback->HyperThread(job, data);
  if (m_startedWorkers != 0) WaitForWorkers(wokeSleepers);
  return 0;
}
