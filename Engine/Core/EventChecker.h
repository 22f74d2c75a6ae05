// The event checker (CEventChecker, IVelmoraEventChecker, id 261): a filter that passes to
// its receiver only events carrying the latest sign. NewSign increments a counter and
// returns it boxed (IVelmoraInt); an event passes when its sign answers IVelmoraInt with
// the counter's value. An event without a sign is stale. Every operation holds the
// checker's lock except the call to the receiver.
#pragma once

#include "Engine/API/IVelmoraEvents.h"
#include "Engine/Common/VelmoraImplements.h"

class CEventChecker : public CImplements2<IVelmoraEventChecker, CVIDTemplate<GID_IVelmoraEventChecker>,
                                          IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  // Forwards e to the receiver when it passes (the receiver's result), else returns 1.
  int SendEvent(IVelmoraEvent* e) override;
  int Init(IVelmoraEventReceiver* receiver) override;
  VVelmoraObject NewSign() override;
  bool CheckSign(IVelmoraEvent* e) override;

  const char* GetModuleName() override { return "EventChecker"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraEventChecker; }

 private:
  Var<IVelmoraEventReceiver, CVIDTemplate<GID_IVelmoraEventReceiver>> m_receiver;
  int32_t m_sign = 0;
};
