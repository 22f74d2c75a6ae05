/*
 * Carries events from any sending thread to one target on the loop's thread. SendEvent stamps
 * every posted delivery with the current generation, and Deliver drops it when SetDelegate has
 * changed the target since.
 */
#include "Engine/LinuxDesktop/VelmoraEventDelegate.h"

#include <utility>

#include "Engine/LinuxDesktop/DesktopMainLoop.h"

CVelmoraEventDelegate::CVelmoraEventDelegate(IVelmoraEventReceiver* target, CDesktopMainLoop* loop)
    : m_loop(loop ? loop : CDesktopMainLoop::Current()), m_target(target) {}

int CVelmoraEventDelegate::SendEvent(IVelmoraEvent* e) {
  CAutoLock lock(m_mutex);
  if (!e || !m_target || !m_loop) return 0;
  // The call holds this delegate and the event until it has run (or is dropped).
  Var<IVelmoraEventReceiver, CVIDTemplate<GID_IVelmoraEventReceiver>> self(this);
  VVelmoraEvent event(e);
  uint64_t generation = m_generation;
  m_loop->Post([self = std::move(self), event = std::move(event), generation]() {
    static_cast<CVelmoraEventDelegate*>(self.get())->Deliver(event, generation);
  });
  return 0;
}

void CVelmoraEventDelegate::SetDelegate(IVelmoraEventReceiver* target) {
  CAutoLock lock(m_mutex);
  // Setting the same target again leaves the generation alone, so events already queued for it
  // still arrive.
  if (target == m_target) return;
  m_target = target;
  ++m_generation;
}

IVelmoraEventReceiver* CVelmoraEventDelegate::GetDelegate() {
  CAutoLock lock(m_mutex);
  return m_target;
}

void CVelmoraEventDelegate::Deliver(IVelmoraEvent* e, uint64_t generation) {
  IVelmoraEventReceiver* target;
  {
    CAutoLock lock(m_mutex);
    // An event sent at generation 3 ends here once a new target has made it 4.
    if (generation != m_generation) return;
    target = m_target;
  }
  if (target) target->SendEvent(e);
}
