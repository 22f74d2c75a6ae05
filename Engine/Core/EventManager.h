// The event manager (CEventManager, IVelmoraEventManager, id 260): an immediate and a
// delayed queue delivered to one receiver.
//
// Thread mode (the default): the first post makes a simple thread named "EventManager"
// that runs processing passes, sleeping until something is posted and waking at least
// every 500 ms while delayed events are pending. Manual mode (Init with manual true):
// no thread; the owner pumps with ManualProcess on its own thread.
//
// A pass delivers every immediate event, then every delayed event that is due, in the
// order they were posted (a checker, when set, drops stale ones), with the processing lock
// held: Init never overlaps a delivery. Lock order: processing lock, then the manager's
// object lock, then a queue's lock; a receiver may post and call Init from inside a
// delivery. The receiver is a raw pointer: its owner calls Init with null (or drops the
// manager) before it goes away.
#pragma once

#include <atomic>

#include "Engine/API/IVelmoraEvents.h"
#include "Engine/API/IVelmoraThread.h"
#include "Engine/Common/VelmoraImplements.h"

class CEventManager : public CImplements2<IVelmoraEventManager, CVIDTemplate<GID_IVelmoraEventManager>,
                                          IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject>,
                      public IVelmoraSimpleThreadCallback {
 public:
  CEventManager();
  ~CEventManager() override;

  int SendEvent(IVelmoraEvent* e) override;
  int Init(IVelmoraEventReceiver* receiver, bool manual, IVelmoraEventChecker* checker) override;
  int Clear() override;
  // Waits (polling every 10 ms) until both queues are empty; a line is written to the
  // engine log every 5 s while it waits, so a hang can be diagnosed.
  int Flush() override;
  // The interval of those lines in ms (tests shorten it).
  void SetStillWaitingInterval(int ms) { m_stillWaitingMs = ms; }
  int SendDelayedEvent(IVelmoraEvent* e, int ms) override;
  int ManualProcess(bool wait) override;
  int Wake() override;
  VVelmoraObject NewSign() override;

  int CallSimpleThread(IVelmoraSimpleThread* thread, ESimpleThreadMsg msg) override;

  const char* GetModuleName() override { return "EventManager"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraEventManager; }

  // The wait in ms of a pending delayed event with this much time (100-ns units) left:
  // slightly less than remaining / 10,000, computed by a multiply and a 32-bit shift;
  // 214,747 beyond 2,147,483,647 units.
  static int DelayedWaitMs(int64_t remaining);

 private:
  typedef Var<IVelmoraSleep, CVIDTemplate<GID_IVelmoraSleep>> VSleep;

  // One pass; true when an event was delivered. *waitAfter: how long to wait afterwards
  // (-1 until woken, 0 not at all, else ms).
  bool Process(int* waitAfter);
  VSleep SleepObject();
  static void WaitAfterPass(const VSleep& sleep, int waitMs);
  void MakeWorkerLocked();
  void WakeLocked();
  bool Deliver(IVelmoraEventReceiver* receiver, IVelmoraEventChecker* checker, IVelmoraEvent* e);

  Var<IVelmoraSimpleThread, CVIDTemplate<GID_IVelmoraSimpleThread>> m_thread;
  Var<IVelmoraEventQueue, CVIDTemplate<GID_IVelmoraEventQueue>> m_immediate;
  Var<IVelmoraEventQueue, CVIDTemplate<GID_IVelmoraEventQueue>> m_delayed;
  VSleep m_sleep;
  Var<IVelmoraEventChecker, CVIDTemplate<GID_IVelmoraEventChecker>> m_checker;
  Var<IVelmoraCriticalSection, CVIDTemplate<GID_IVelmoraCriticalSection>> m_processing;
  IVelmoraEventReceiver* m_receiver = nullptr;
  bool m_manual = false;
  std::atomic<int> m_stillWaitingMs{5000};
};
