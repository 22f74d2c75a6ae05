/*
 * Runs one pthread at a time for a runnable and tracks it with two flags. The running flag is
 * shared with the body, while m_unjoined says that a pthread still has to be joined. RunThread,
 * WaitForTermination and the destructor each claim the join by clearing m_unjoined under m_mutex,
 * then join with the lock released. So no thread is joined twice, and a body that calls IsFinished
 * meanwhile is not blocked.
 */
#include "Engine/Linux/VelmoraThread.h"

#include <sched.h>

#include "Engine/API/IVelmoraServices.h"

// Heap-allocated hand-over from RunThread to the new thread: ThreadBody deletes it, or RunThread
// does when pthread_create fails.
struct CVelmoraThread::SStart {
  std::shared_ptr<SControl> control;
  IVelmoraThreadRunnable* runnable;
  void* context;
  CVelmoraThread* thread;
};

CVelmoraThread::CVelmoraThread() {
  if (IVelmoraObject* m = m_p->QueryInterfaceID(GID_IVelmoraThreadManager))
    VelmoraFromObject<IVelmoraThreadManager>(m)->RegisterThread(this);
}

CVelmoraThread::~CVelmoraThread() {
  pthread_t thread{};
  bool join = false;
  {
    CAutoLock lock(m_mutex);
    m_control->running.store(false);
    if (m_unjoined) {
      thread = m_thread;
      join = true;
      m_unjoined = false;
    }
  }
  if (join) {
    if (pthread_equal(thread, pthread_self()))
      pthread_detach(thread);  // never join oneself
    else
      pthread_join(thread, nullptr);
  }
  if (IVelmoraObject* m = m_p->QueryInterfaceID(GID_IVelmoraThreadManager))
    VelmoraFromObject<IVelmoraThreadManager>(m)->UnregisterThread(this);
}

void CVelmoraThread::PriorityToSchedule(unsigned int priority, int* policy, int* schedPriority) {
  switch (priority) {
    case 4:
      *policy = SCHED_RR;
      *schedPriority = 80;
      break;
    case 5:
      *policy = SCHED_RR;
      *schedPriority = 99;
      break;
    default:
      *policy = SCHED_OTHER;
      *schedPriority = 0;
      break;
  }
}

void CVelmoraThread::ApplyPriority() {
  int policy, prio;
  PriorityToSchedule(m_priority, &policy, &prio);
  sched_param param{};
  param.sched_priority = prio;
  (void)pthread_setschedparam(m_thread, policy, &param);  // EPERM for an ordinary user: ignored
}

int CVelmoraThread::SetPriority(unsigned int priority) {
  CAutoLock lock(m_mutex);
  m_priority = priority;
  // m_thread is a usable handle while m_unjoined is set. On an idle object the value is just
  // stored, and the next RunThread replaces it with its own argument.
  if (m_control->running.load() && m_unjoined) ApplyPriority();
  return 0;
}

int CVelmoraThread::GetPriority() {
  CAutoLock lock(m_mutex);
  return int(m_priority);
}

void* CVelmoraThread::ThreadBody(void* p) {
  SStart* start = static_cast<SStart*>(p);
  std::shared_ptr<SControl> control = start->control;
  const int result = start->runnable->RunThread(start->context, start->thread);
  delete start;
  control->running.store(false);  // the object itself may be gone by now
  return reinterpret_cast<void*>(intptr_t(result));
}

int CVelmoraThread::RunThread(IVelmoraThreadRunnable* runnable, void* context, unsigned int priority, const char*) {
  // After FinishThread the first pass claims the old thread and joins it unlocked, and the second
  // pass starts the new one. Another caller may have started a thread in between; the recheck of
  // the running flag then returns -1.
  for (;;) {
    pthread_t previous{};
    {
      CAutoLock lock(m_mutex);
      if (m_control->running.load()) return -1;
      if (!m_unjoined) {
        m_runnable = runnable;
        m_context = context;
        m_priority = priority;
        // A fresh flag: a previous body that still ends must not clear this one.
        m_control = std::make_shared<SControl>();
        // Set before pthread_create: a body that returns at once clears the flag, and setting it
        // afterwards would leave it true for good.
        m_control->running.store(true);
        SStart* start = new SStart{m_control, runnable, context, this};
        if (pthread_create(&m_thread, nullptr, &ThreadBody, start) != 0) {
          delete start;
          m_control->running.store(false);
          return -1;
        }
        m_unjoined = true;
        if (priority == 4 || priority == 5) ApplyPriority();
        return 0;
      }
      // The previous body has returned (or been asked to end): join it first.
      previous = m_thread;
      m_unjoined = false;
    }
    if (!pthread_equal(previous, pthread_self())) pthread_join(previous, nullptr);
    else pthread_detach(previous);
  }
}

int CVelmoraThread::IsFinished() {
  CAutoLock lock(m_mutex);
  return m_control->running.load() ? 1 : 0;
}

int CVelmoraThread::WaitForTermination(int) {
  pthread_t thread{};
  {
    CAutoLock lock(m_mutex);
    if (!m_unjoined) return -1;
    thread = m_thread;
    m_unjoined = false;
  }
  if (pthread_equal(thread, pthread_self())) {
    CAutoLock lock(m_mutex);
    // Gives the claim back: a thread cannot join itself, so the join stays due for another caller.
    m_unjoined = true;
    return -1;
  }
  return pthread_join(thread, nullptr) == 0 ? 0 : -1;
}

int CVelmoraThread::FinishThread() {
  CAutoLock lock(m_mutex);
  m_control->running.store(false);
  return 0;
}
