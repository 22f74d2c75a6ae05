#include "Engine/Core/SimpleThreadOnThread.h"

#include <algorithm>
#include <new>

CSimpleThreadOnThread::CSimpleThreadOnThread() : m_thread(VelmoraCreate), m_sleep(VelmoraCreate) {}

CSimpleThreadOnThread::~CSimpleThreadOnThread() {
  WakeAll();
  VSleep sleep;
  {
    CAutoLock lock(m_mutex);
    sleep = std::move(m_sleep);  // the loop leaves at its next check
  }
  if (sleep) sleep->Wake();
  // Joins the body (it delivers message 3 first) and unregisters the platform thread.
  m_thread.Release();
  SetCallback(nullptr, nullptr);
  CAutoLock lock(m_mutex);
  m_waiters.clear();
}

void CSimpleThreadOnThread::Destroy() { delete this; }

void* CSimpleThreadOnThread::DeferredDestroy(void* self) {
  static_cast<CSimpleThreadOnThread*>(self)->Destroy();
  return nullptr;
}

void CSimpleThreadOnThread::Suicide() {
  bool onOwnThread;
  {
    CAutoLock lock(m_mutex);
    onOwnThread = m_bodyActive && pthread_equal(m_bodyThread, pthread_self());
  }
  if (onOwnThread) {
    // Released from inside the callback: end the loop now and let another thread join.
    VSleep sleep;
    {
      CAutoLock lock(m_mutex);
      sleep = std::move(m_sleep);
    }
    // A loop about to wait on it returns at once (a Wake before Wait is remembered).
    if (sleep) sleep->Wake();
    sleep.Release();
    pthread_t helper;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    const bool started = pthread_create(&helper, &attr, &CSimpleThreadOnThread::DeferredDestroy, this) == 0;
    pthread_attr_destroy(&attr);
    // Without a helper thread the object is left alive rather than freed under its body.
    (void)started;
    return;
  }
  Destroy();
}

int CSimpleThreadOnThread::SetCallback(IVelmoraSimpleThreadCallback* callback, const char* name) {
  CAutoLock lock(m_mutex);
  m_callback = callback;
  m_hasName = name != nullptr;
  m_name = name ? name : "";
  if (!callback || !m_thread) return 0;
  const char* text = m_hasName ? m_name.c_str() : nullptr;
  if (m_thread->RunThread(this, nullptr, m_priority, text) == 0 && text) {
    // The registry keeps the name pointer; m_name outlives the platform thread object.
    Var<IVelmoraThreadManager, CVIDTemplate<GID_IVelmoraThreadManager>> manager;
    if (g_pGlobal) manager.QueryFrom(VelmoraToObject(g_pGlobal));
    if (manager) manager->SetThreadName(m_thread, text);
  }
  return 0;
}

int CSimpleThreadOnThread::SetPriority(unsigned int priority) {
  CAutoLock lock(m_mutex);
  int r = m_thread ? m_thread->SetPriority(priority) : 0;
  m_priority = priority;
  return r;
}

int CSimpleThreadOnThread::GetPriority() {
  CAutoLock lock(m_mutex);
  return m_thread ? m_thread->GetPriority() : -1;
}

int CSimpleThreadOnThread::IsFinished() {
  CAutoLock lock(m_mutex);
  return (m_thread && m_thread->IsFinished() == 0) ? 1 : 0;
}

int CSimpleThreadOnThread::Wake() {
  VSleep sleep;
  {
    CAutoLock lock(m_mutex);
    sleep = m_sleep;
  }
  if (sleep) sleep->Wake();
  return 0;
}

CSimpleThreadOnThread::VSleep CSimpleThreadOnThread::GetSleep() {
  CAutoLock lock(m_mutex);
  return m_sleep;
}

void CSimpleThreadOnThread::WakeAll() {
  std::vector<VSleep> waiters;
  {
    CAutoLock lock(m_mutex);
    waiters = m_waiters;
  }
  for (VSleep& w : waiters) w->Wake();
}

int CSimpleThreadOnThread::WaitForTick() {
  VSleep mine(VelmoraCreate);
  if (!mine) return 0;
  {
    CAutoLock lock(m_mutex);
    m_waiters.push_back(mine);
  }
  mine->Wait(-1);
  CAutoLock lock(m_mutex);
  auto it = std::find_if(m_waiters.begin(), m_waiters.end(), [&](const VSleep& w) { return w.get() == mine.get(); });
  if (it != m_waiters.end()) m_waiters.erase(it);
  return 0;
}

int CSimpleThreadOnThread::RunThread(void*, IVelmoraThread* thread) {
  {
    CAutoLock lock(m_mutex);  // starts only once SetCallback has returned
    m_bodyThread = pthread_self();
    m_bodyActive = true;
    if (m_hasName) pthread_setname_np(pthread_self(), m_name.substr(0, 15).c_str());
  }
  ESimpleThreadMsg message = eSimpleThreadStart;
  int result = eSimpleThreadSleep10;
  while (thread->IsFinished() == 1 && result != eSimpleThreadExit) {
    VSleep sleep;
    IVelmoraSimpleThreadCallback* callback;
    {
      CAutoLock lock(m_mutex);
      sleep = m_sleep;
      callback = m_callback;
    }
    if (!sleep) break;
    if (callback) {
      result = callback->CallSimpleThread(this, message);
      message = eSimpleThreadTick;
    }
    WakeAll();
    if (result == eSimpleThreadSleep10)
      sleep->Sleep(10);
    else if (result == eSimpleThreadWaitWake)
      sleep->Wait(-1);
  }
  IVelmoraSimpleThreadCallback* callback;
  {
    CAutoLock lock(m_mutex);
    callback = m_callback;
  }
  if (callback) callback->CallSimpleThread(this, eSimpleThreadStop);
  WakeAll();
  CAutoLock lock(m_mutex);
  m_bodyActive = false;
  return 0;
}
