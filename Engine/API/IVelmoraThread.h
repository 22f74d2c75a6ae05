// Kernel interfaces of execution and time: platform thread, sleep-and-wake event, simple
// (callback-driven) worker thread, timer and shareable lock. The services object creates
// the platform ones by id (14 lock, 15 thread, 23 timer, 29 sleep, 31 simple thread).
#pragma once

#include <cstdint>

#include "Engine/API/VelmoraObject.h"
#include "Engine/API/VelmoraVar.h"

// Engine priority numbers: workers start at 3; 4 and 5 ask for real-time scheduling where
// the platform allows it.
class IVelmoraThreadPriority : public CInherits0 {
 public:
  virtual int SetPriority(unsigned int priority) = 0;
  virtual int GetPriority() = 0;
};

class IVelmoraThread;

// The body of a platform thread (plain interface, no counting).
class IVelmoraThreadRunnable {
 public:
  virtual int RunThread(void* context, IVelmoraThread* thread) = 0;

 protected:
  ~IVelmoraThreadRunnable() = default;
};

// One operating-system thread. IsFinished returns 1 while the body runs (it reads the
// running flag), 0 once the body returned or FinishThread asked it to end.
class IVelmoraThread : public CInherits1<IVelmoraThreadPriority, CVIDTemplate<GID_IVelmoraThreadPriority>> {
 public:
  virtual int RunThread(IVelmoraThreadRunnable* runnable, void* context, unsigned int priority,
                        const char* name) = 0;
  virtual int IsFinished() = 0;
  virtual int WaitForTermination(int ms) = 0;
  virtual int FinishThread() = 0;
  virtual int ForceKill() = 0;
};

// A sleep-and-wake event. Wait(ms) returns when woken or after ms (negative: no limit)
// and leaves the event clear; a Wake before Wait is remembered.
class IVelmoraSleep : public CInherits0 {
 public:
  virtual int Sleep(int ms) = 0;
  virtual int Wait(int ms) = 0;
  virtual int Wake() = 0;
};

// Messages a simple thread passes to its callback.
enum ESimpleThreadMsg { eSimpleThreadStart = 1, eSimpleThreadTick = 2, eSimpleThreadStop = 3 };

// Callback results for start and tick.
enum ESimpleThreadResult {
  eSimpleThreadSleep10 = 1,  // sleep 10 ms, then call again
  eSimpleThreadAgain = 2,    // any value but 1, 3 and 4: call again at once
  eSimpleThreadExit = 3,     // leave the loop
  eSimpleThreadWaitWake = 4  // wait until woken, then call again
};

class IVelmoraSimpleThread;

// What a simple thread calls (plain interface; the thread keeps a raw pointer).
class IVelmoraSimpleThreadCallback {
 public:
  virtual int CallSimpleThread(IVelmoraSimpleThread* thread, ESimpleThreadMsg msg) = 0;

 protected:
  ~IVelmoraSimpleThreadCallback() = default;
};

// A worker thread that calls its callback with start, tick and stop messages.
class IVelmoraSimpleThread
    : public CInherits1<IVelmoraThreadPriority, CVIDTemplate<GID_IVelmoraThreadPriority>> {
 public:
  virtual int SetCallback(IVelmoraSimpleThreadCallback* callback, const char* name) = 0;
  virtual int WaitForTick() = 0;
  virtual int Wake() = 0;
  virtual Var<IVelmoraSleep, CVIDTemplate<GID_IVelmoraSleep>> GetSleep() = 0;
  virtual int IsFinished() = 0;
};

// A clock in 100-ns units whose time can be set and whose speed (24.8 fixed point,
// 256 = real time) can be changed.
class IVelmoraTimer : public CInherits0 {
 public:
  virtual void SetTime(int64_t time) = 0;
  virtual int SetSpeed(int32_t speed) = 0;
  virtual int64_t GetTime() = 0;
};

// A recursive lock shared through an interface pointer.
class IVelmoraCriticalSection : public CInherits0 {
 public:
  virtual int Enter() = 0;
  virtual int Leave() = 0;
};
