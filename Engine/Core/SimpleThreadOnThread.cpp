#include "Engine/Core/SimpleThreadOnThread.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <thread>

#include "Engine/API/IVelmoraServices.h"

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

namespace {

// What the helper thread of a deferred release needs. The release is registered with the
// thread registry under the object's address until it is complete, so that a services
// stop waits for it as for any thread.
struct SDeferredRelease {
  CSimpleThreadOnThread* self;
  IVelmoraThreadManager* registry;  // the services object's facet (or null)
};

}  // namespace

void* CSimpleThreadOnThread::DeferredDestroy(void* arg) {
  SDeferredRelease* d = static_cast<SDeferredRelease*>(arg);
  IVelmoraThread* key = reinterpret_cast<IVelmoraThread*>(d->self);
  d->self->Destroy();  // joins the body, which has been told to end
  if (d->registry) d->registry->UnregisterThread(key);
  delete d;
  return nullptr;
}

void CSimpleThreadOnThread::Suicide() {
  bool onOwnThread;
  {
    CAutoLock lock(m_mutex);
    onOwnThread = m_bodyActive && pthread_equal(m_bodyThread, pthread_self());
  }
  if (!onOwnThread) {
    Destroy();
    return;
  }
  // Released from inside the callback: end the loop now and let another thread join. The
  // owner let go of the thread from inside its callback and may be gone by the time the
  // loop ends, so the stop message is not sent.
  VSleep sleep;
  {
    CAutoLock lock(m_mutex);
    sleep = std::move(m_sleep);
    m_callback = nullptr;
  }
  // A loop about to wait on it returns at once (a Wake before Wait is remembered).
  if (sleep) sleep->Wake();
  sleep.Release();
  SDeferredRelease* d = new SDeferredRelease{this, nullptr};
  if (g_pGlobal)
    d->registry = static_cast<IVelmoraThreadManager*>(g_pGlobal->QueryInterfaceID(GID_IVelmoraThreadManager));
  IVelmoraThread* key = reinterpret_cast<IVelmoraThread*>(this);
  if (d->registry) {
    d->registry->RegisterThread(key);
    d->registry->SetThreadName(key, "SimpleThreadRelease");
  }
  pthread_t helper;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  const bool started = pthread_create(&helper, &attr, &CSimpleThreadOnThread::DeferredDestroy, d) == 0;
  pthread_attr_destroy(&attr);
  if (!started) {
    // Without a helper thread the object is left alive rather than freed under its body.
    if (d->registry) d->registry->UnregisterThread(key);
    delete d;
  }
}

int CSimpleThreadOnThread::SetCallback(IVelmoraSimpleThreadCallback* callback, const char* name) {
  if (!callback) {
    // The owner may be destroyed once this returns: a call under way on the body is
    // waited for (unless this is that call).
    for (;;) {
      {
        CAutoLock lock(m_mutex);
        m_callback = nullptr;
        m_hasName = name != nullptr;
        m_name = name ? name : "";
        const bool onBody = m_bodyActive && pthread_equal(m_bodyThread, pthread_self());
        if (!m_calling || onBody) return 0;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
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
      m_calling = callback != nullptr && sleep.get() != nullptr;
    }
    if (!sleep) break;
    if (callback) {
      result = callback->CallSimpleThread(this, message);
      message = eSimpleThreadTick;
      CAutoLock lock(m_mutex);
      m_calling = false;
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
    m_calling = callback != nullptr;
  }
  if (callback) callback->CallSimpleThread(this, eSimpleThreadStop);
  WakeAll();
  CAutoLock lock(m_mutex);
  m_calling = false;
  m_bodyActive = false;
  return 0;
}
