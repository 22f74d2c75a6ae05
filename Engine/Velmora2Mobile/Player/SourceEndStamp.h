// CSourceEndStamp: the receiver the playback controller gives its source stage. It passes
// every event on to the controller's event manager; a PlaybackFinished first gets the
// controller's seek count at the moment the source sent it, as its sign.
//
// The event manager delivers on its own thread, and the controller takes events under
// its object lock, which a seek holds: an end the source met before a seek can arrive
// after it. The controller compares the stamp with its current count and drops an end
// that belongs to a position left since (see CVelmoraMobilePlay::SendEvent).
//
// The count is shared (the source may hold this receiver a moment longer than the
// controller lives). Any thread.
#pragma once

#include <atomic>
#include <memory>

#include "Engine/API/IVelmoraEvents.h"
#include "Engine/Common/VelmoraImplements.h"

class CSourceEndStamp
    : public CImplements1<IVelmoraEventReceiver, CVIDTemplate<GID_IVelmoraEventReceiver>, CVelmoraObject> {
 public:
  CSourceEndStamp(IVelmoraEventReceiver* next, std::shared_ptr<const std::atomic<int>> seeks);
  int SendEvent(IVelmoraEvent* e) override;

  // Whether e carries a stamp other than seeks (sent before the last seek); an event
  // without a stamp was not sent through a stamp receiver and is taken as current.
  static bool SentBefore(IVelmoraEvent* e, int seeks);

 private:
  const Var<IVelmoraEventReceiver, CVIDTemplate<GID_IVelmoraEventReceiver>> m_next;
  const std::shared_ptr<const std::atomic<int>> m_seeks;
};
