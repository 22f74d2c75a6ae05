#include "Engine/Core/EventManager.h"

#include <algorithm>
#include <climits>
#include <string>

#include "Engine/API/IVelmoraServices.h"
#include "Engine/Core/VelmoraSelfReference.h"
#include "Engine/Core/VelmoraThreadManager.h"

namespace {

constexpr int kMaxTimedWaitMs = 500;

}  // namespace

CEventManager::CEventManager()
    : m_immediate(VelmoraCreate), m_delayed(VelmoraCreate), m_sleep(VelmoraCreate), m_processing(VelmoraCreate) {}

CEventManager::~CEventManager() {
  Var<IVelmoraSimpleThread, CVIDTemplate<GID_IVelmoraSimpleThread>> thread;
  {
    CAutoLock lock(m_mutex);
    WakeLocked();
    thread = std::move(m_thread);
  }
  // Should this be the worker's own thread, the stop message must not reach a manager
  // that no longer exists.
  if (thread) thread->SetCallback(nullptr, nullptr);
  thread.Release();
}

int CEventManager::DelayedWaitMs(int64_t remaining) {
  if (remaining > INT_MAX) return 214747;
  return int((remaining * 429496) >> 32);
}

void CEventManager::WakeLocked() {
  if (m_sleep) m_sleep->Wake();
}

void CEventManager::MakeWorkerLocked() {
  if (m_manual || m_thread) return;
  Var<IVelmoraSimpleThread, CVIDTemplate<GID_IVelmoraSimpleThread>> thread(VelmoraCreate);
  if (!thread) return;
  VSleep sleep = thread->GetSleep();
  m_sleep = sleep ? sleep : VSleep(VelmoraCreate);
  m_thread = thread;
  thread->SetCallback(this, "EventManager");
}

int CEventManager::SendEvent(IVelmoraEvent* e) {
  CAutoLock lock(m_mutex);
  MakeWorkerLocked();
  if (m_immediate) m_immediate->SendEvent(e);
  WakeLocked();
  return 0;
}

int CEventManager::SendDelayedEvent(IVelmoraEvent* e, int ms) {
  CAutoLock lock(m_mutex);
  MakeWorkerLocked();
  const int64_t due = int64_t(uint64_t(g_pGlobal ? g_pGlobal->GetGlobalTime() : 0) + uint64_t(int64_t(ms) * 10000));
  if (m_delayed) m_delayed->SendEventEx(e, due);
  WakeLocked();
  return 0;
}

int CEventManager::Init(IVelmoraEventReceiver* receiver, bool manual, IVelmoraEventChecker* checker) {
  Var<IVelmoraSimpleThread, CVIDTemplate<GID_IVelmoraSimpleThread>> detached;
  if (m_processing) m_processing->Enter();
  {
    CAutoLock lock(m_mutex);
    m_receiver = receiver;
    m_manual = manual;
    m_checker = checker;
    if (manual)
      detached = std::move(m_thread);
    else
      WakeLocked();
  }
  if (m_processing) m_processing->Leave();
  detached.Release();  // stops the worker (Init from inside a delivery is handled there)
  return 0;
}

int CEventManager::Clear() {
  // The queues are emptied outside the manager's lock: a dropped event may hold the last
  // reference to its sender, whose destructor takes the sender's own lock (which the
  // sender holds while it sends, the other way round).
  Var<IVelmoraEventQueue, CVIDTemplate<GID_IVelmoraEventQueue>> delayed, immediate;
  {
    CAutoLock lock(m_mutex);
    delayed = m_delayed;
    immediate = m_immediate;
  }
  if (delayed) delayed->Clear();
  if (immediate) immediate->Clear();
  CAutoLock lock(m_mutex);
  WakeLocked();
  return 0;
}

int CEventManager::Flush() {
  VSleep sleep;
  {
    CAutoLock lock(m_mutex);
    WakeLocked();
    sleep = m_sleep;
  }
  CVelmoraStillWaiting report(m_stillWaitingMs.load());
  for (;;) {
    const int immediate = m_immediate ? m_immediate->GetNumEvents() : 0;
    const int delayed = m_delayed ? m_delayed->GetNumEvents() : 0;
    if (immediate == 0 && delayed == 0) return 0;
    int64_t seconds = 0;
    if (report.Due(&seconds))
      VelmoraKernelDiagnostic("EventManager::Flush: " + std::to_string(immediate) + " immediate and " +
                              std::to_string(delayed) + " delayed events still queued after " +
                              std::to_string(seconds) + " s");
    if (sleep) sleep->Sleep(10);
  }
}

int CEventManager::ManualProcess(bool wait) {
  int waitMs = 0;
  const bool delivered = Process(&waitMs);
  if (wait) WaitAfterPass(SleepObject(), waitMs);
  return delivered ? 0 : 1;
}

CEventManager::VSleep CEventManager::SleepObject() {
  CAutoLock lock(m_mutex);
  return m_sleep;
}

void CEventManager::WaitAfterPass(const VSleep& sleep, int waitMs) {
  if (sleep && waitMs != 0) sleep->Wait(waitMs);
}

int CEventManager::Wake() {
  CAutoLock lock(m_mutex);
  WakeLocked();
  return 0;
}

VVelmoraObject CEventManager::NewSign() {
  CAutoLock lock(m_mutex);
  VVelmoraObject sign;
  if (m_checker) sign = m_checker->NewSign();
  WakeLocked();
  return sign;
}

int CEventManager::CallSimpleThread(IVelmoraSimpleThread*, ESimpleThreadMsg msg) {
  if (msg != eSimpleThreadTick) return eSimpleThreadAgain;
  // A receiver may drop the last reference to this manager during the pass: the manager
  // is kept alive for the pass only, never while the worker waits. A manager whose
  // destruction has begun is left alone.
  IVelmoraObject* self = VelmoraToObject(static_cast<IVelmoraEventManager*>(this));
  if (!VelmoraTryAddRef(self)) return eSimpleThreadAgain;
  int waitMs = 0;
  Process(&waitMs);
  VSleep sleep = SleepObject();
  VelmoraRelease(self);
  WaitAfterPass(sleep, waitMs);  // touches only the sleep object
  return eSimpleThreadAgain;
}

bool CEventManager::Deliver(IVelmoraEventReceiver* receiver, IVelmoraEventChecker* checker, IVelmoraEvent* e) {
  if (checker && !checker->CheckSign(e)) return false;
  receiver->SendEvent(e);
  return true;
}

bool CEventManager::Process(int* waitAfter) {
  enum { kIdle, kBusy, kTimed } result = kIdle;
  int waitMs = INT_MAX;
  bool delivered = false;
  if (m_processing) m_processing->Enter();
  // Init changes these only under the processing lock, which this pass holds.
  IVelmoraEventReceiver* receiver = m_receiver;
  Var<IVelmoraEventChecker, CVIDTemplate<GID_IVelmoraEventChecker>> checker = m_checker;
  if (receiver && m_immediate && m_delayed) {
    while (VVelmoraEvent e = m_immediate->GetEvent(nullptr)) {
      if (Deliver(receiver, checker, e)) delivered = true;
      result = kBusy;
    }
    const int n = m_delayed->GetNumEvents();
    if (n > 0) {
      const int64_t now = g_pGlobal ? g_pGlobal->GetGlobalTime() : 0;
      for (int i = 0; i < n; ++i) {
        int64_t due = 0;
        VVelmoraEvent e = m_delayed->GetEvent(&due);
        if (!e) break;
        if (due > now) {
          waitMs = std::min(waitMs, DelayedWaitMs(int64_t(uint64_t(due) - uint64_t(now))));
          m_delayed->SendEventEx(e, due);
        } else {
          if (Deliver(receiver, checker, e)) delivered = true;
          result = kBusy;
        }
      }
      if (result == kIdle) {
        if (waitMs > 0) {
          result = kTimed;
          waitMs = std::min(waitMs, kMaxTimedWaitMs);
        } else {
          result = kBusy;
        }
      }
    }
  }
  if (m_processing) m_processing->Leave();
  // Idle: until woken (-1); timed: the computed time; busy: no wait (0).
  *waitAfter = result == kIdle ? -1 : result == kTimed ? waitMs : 0;
  return delivered;
}
