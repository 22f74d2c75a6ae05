// Events: small immutable objects that a sender posts and one receiver handles later on
// another thread. Event objects are made by the media event factory; every event and every
// receiver implements these interfaces. The queue, the manager and the checker are
// receivers themselves, so any of them can stand where a receiver is expected.
#pragma once

#include <cstdint>

#include "Engine/API/VelmoraObject.h"
#include "Engine/API/VelmoraVar.h"

class IVelmoraEvent;
typedef Var<IVelmoraEvent, CVIDTemplate<GID_IVelmoraEvent>> VVelmoraEvent;

// An event. GetEventID is its own interface id (which it also answers, with 256). GetSign
// is the sign it carries (an object answering IVelmoraInt) or null. ChangeSign returns a
// new event of the same kind and content carrying sign; this event is not changed.
class IVelmoraEvent : public CInherits0 {
 public:
  virtual unsigned int GetEventID() = 0;
  virtual VVelmoraObject GetSign() = 0;
  virtual VVelmoraEvent ChangeSign(IVelmoraObject* sign) = 0;
};

// Whoever handles events.
class IVelmoraEventReceiver : public CInherits0 {
 public:
  virtual int SendEvent(IVelmoraEvent* e) = 0;
};
typedef Var<IVelmoraEventReceiver, CVIDTemplate<GID_IVelmoraEventReceiver>> VVelmoraEventReceiver;

// A FIFO of events with a 64-bit time each (-1 for SendEvent). Every operation is atomic
// under the queue's lock.
class IVelmoraEventQueue : public CInherits1<IVelmoraEventReceiver, CVIDTemplate<GID_IVelmoraEventReceiver>> {
 public:
  virtual int GetNumEvents() = 0;
  virtual int Clear() = 0;
  // Removes and returns the oldest event and writes its time (null and -1 when empty).
  virtual VVelmoraEvent GetEvent(int64_t* time) = 0;
  // As GetEvent, leaving the event queued.
  virtual VVelmoraEvent CheckEvent(int64_t* time) = 0;
  virtual int SendEventEx(IVelmoraEvent* e, int64_t time) = 0;
};

class IVelmoraEventChecker;

// Two queues (immediate and delayed) delivered to one receiver, by a worker thread
// ("EventManager", made on the first post) or, in manual mode, by ManualProcess.
class IVelmoraEventManager : public CInherits1<IVelmoraEventReceiver, CVIDTemplate<GID_IVelmoraEventReceiver>> {
 public:
  // receiver is not referenced; checker (may be null) is. Manual mode stops the worker.
  virtual int Init(IVelmoraEventReceiver* receiver, bool manual, IVelmoraEventChecker* checker) = 0;
  virtual int Clear() = 0;
  // Returns once both queues are empty (the worker or a manual pump empties them).
  virtual int Flush() = 0;
  // Delivers e once ms milliseconds of global time have passed (at once for ms <= 0).
  virtual int SendDelayedEvent(IVelmoraEvent* e, int ms) = 0;
  // One processing pass on the calling thread: 0 when an event was delivered, else 1.
  virtual int ManualProcess(bool wait) = 0;
  virtual int Wake() = 0;
  virtual VVelmoraObject NewSign() = 0;
};

// Drops stale events: only events carrying the latest sign pass to its receiver.
class IVelmoraEventChecker : public CInherits1<IVelmoraEventReceiver, CVIDTemplate<GID_IVelmoraEventReceiver>> {
 public:
  virtual int Init(IVelmoraEventReceiver* receiver) = 0;
  // A new sign (a boxed integer holding the incremented counter).
  virtual VVelmoraObject NewSign() = 0;
  virtual bool CheckSign(IVelmoraEvent* e) = 0;
};
