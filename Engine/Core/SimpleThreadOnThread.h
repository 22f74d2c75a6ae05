// A worker thread written as a callback (CSimpleThreadOnThread, IVelmoraSimpleThread,
// id 31; created through the services object).
//
// After SetCallback with a callback, the thread calls it with message 1 (start), then 2
// (tick) after every result: 1 sleeps 10 ms first, 4 waits until Wake, 3 leaves the loop,
// anything else calls again at once. The last call, after the loop, carries message 3.
// The callback is a raw pointer: its owner keeps this thread and clears the callback (or
// drops the thread) before the callback object goes away. Clearing it from another thread
// returns only once a call under way has returned, so the owner may then go.
//
// Dropping the last reference stops the thread and blocks until the body has delivered
// message 3 and returned. If that last reference is dropped on the thread itself (from
// inside its callback) the release cannot join its own thread: the callback is cleared
// (no stop message follows), the loop ends after the current call, and the destruction is
// handed to a short-lived helper thread that joins the body. The helper stays in the
// thread registry until it is done, so a services stop waits for it.
//
// Every operation may be called from any thread, WaitForTick except from the thread's own
// callback. The object lock is never held while the callback, Sleep or Wait runs.
#pragma once

#include <pthread.h>

#include <string>
#include <vector>

#include "Engine/API/IVelmoraThread.h"
#include "Engine/Common/VelmoraImplements.h"

class CSimpleThreadOnThread : public CImplements2<IVelmoraSimpleThread, CVIDTemplate<GID_IVelmoraSimpleThread>,
                                                  IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject>,
                              public IVelmoraThreadRunnable {
 public:
  typedef Var<IVelmoraSleep, CVIDTemplate<GID_IVelmoraSleep>> VSleep;

  CSimpleThreadOnThread();
  ~CSimpleThreadOnThread() override;

  void Suicide() override;

  int SetPriority(unsigned int priority) override;
  int GetPriority() override;
  int SetCallback(IVelmoraSimpleThreadCallback* callback, const char* name) override;
  int WaitForTick() override;
  int Wake() override;
  VSleep GetSleep() override;
  int IsFinished() override;

  int RunThread(void* context, IVelmoraThread* thread) override;

  const char* GetModuleName() override { return "SimpleThreadOnThread"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraSimpleThread; }

 private:
  void WakeAll();
  void Destroy();
  static void* DeferredDestroy(void* self);

  Var<IVelmoraThread, CVIDTemplate<GID_IVelmoraThread>> m_thread;
  IVelmoraSimpleThreadCallback* m_callback = nullptr;
  VSleep m_sleep;
  std::vector<VSleep> m_waiters;
  std::string m_name;
  bool m_hasName = false;
  unsigned int m_priority = 3;
  // Identity of the running body, to recognise a release on the thread itself.
  pthread_t m_bodyThread{};
  bool m_bodyActive = false;
  bool m_calling = false;  // the body is inside the callback
};
