// The event queue (CEventQueue, IVelmoraEventQueue, id 259): a FIFO of events, each with a
// signed 64-bit time (-1 when posted with SendEvent). The queue holds one reference per
// queued event. Every operation holds the queue's lock for its whole run; any thread may
// call.
#pragma once

#include <deque>
#include <utility>

#include "Engine/API/IVelmoraEvents.h"
#include "Engine/Common/VelmoraImplements.h"

class CEventQueue : public CImplements2<IVelmoraEventQueue, CVIDTemplate<GID_IVelmoraEventQueue>, IVelmoraModule,
                                        CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  int SendEvent(IVelmoraEvent* e) override;
  int GetNumEvents() override;
  int Clear() override;
  VVelmoraEvent GetEvent(int64_t* time) override;
  VVelmoraEvent CheckEvent(int64_t* time) override;
  int SendEventEx(IVelmoraEvent* e, int64_t time) override;

  const char* GetModuleName() override { return "EventQueue"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraEventQueue; }

 private:
  std::deque<std::pair<int64_t, VVelmoraEvent>> m_events;
};
