// CVelmoraEventDelegate: the event dispatcher the host hands to everything that reports
// from other threads. Engine threads never touch the user interface; they send their
// events here and go on at once.
//
// SendEvent (any thread) takes a counted reference to the event and posts its delivery
// to the main thread through the desktop main loop; it never waits and answers 0. On the
// main thread the delivery hands the event to the target (an IVelmoraEventReceiver, not
// counted: the host that made the delegate owns it) and then drops the reference. Events
// from one thread arrive in the order they were sent.
//
// SetDelegate (any thread) sets or clears the target. From the moment it returns, events
// sent are dropped silently (their reference is released before SendEvent answers), and
// so are events that were sent for the previous target but not yet delivered: a target
// being cleared is usually about to go away. Clear the target on the main thread when it
// is about to be destroyed, so that no delivery to it is running.
//
// The object mutex guards the target: SendEvent and SetDelegate take it, deliveries take
// it only to read the target and call the target without it.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraEvents.h"
#include "Engine/Common/VelmoraImplements.h"

class CDesktopMainLoop;

class CVelmoraEventDelegate
    : public CImplements1<IVelmoraEventReceiver, CVIDTemplate<GID_IVelmoraEventReceiver>, CVelmoraObject> {
 public:
  // loop carries the deliveries (the current loop when null); target receives them.
  explicit CVelmoraEventDelegate(IVelmoraEventReceiver* target, CDesktopMainLoop* loop = nullptr);

  int SendEvent(IVelmoraEvent* e) override;
  void SetDelegate(IVelmoraEventReceiver* target);
  IVelmoraEventReceiver* GetDelegate();

 private:
  void Deliver(IVelmoraEvent* e, uint64_t generation);

  CDesktopMainLoop* m_loop;
  IVelmoraEventReceiver* m_target;
  uint64_t m_generation = 0;  // counts target changes
};
