// A process-wide note board of the parts that draw video (IVelmoraDirectScreenAccessState,
// 647, one shared instance from the module manager): a nesting count of requests for slow
// initialisation and one remembered play state. Class: Engine/Media/Rendering.
//
//   SetGlobalSlowInitMode(delta)  count += delta (+1 to request, -1 to withdraw); 0
//   GetGlobalSlowInitMode()       1 while the count is above 0, else 0
//   SetGlobalPlayState(state)     remembers any value; 0
//   GetGlobalPlayState()          the remembered state (0, stopped, at first)
//
// Every operation holds the object's lock; any thread.
#pragma once

#include "Engine/API/IVelmoraMedia.h"

class IVelmoraDirectScreenAccessState : public CInherits0 {
 public:
  virtual EPlayState GetGlobalPlayState() = 0;
  virtual int SetGlobalPlayState(EPlayState state) = 0;
  virtual int SetGlobalSlowInitMode(int delta) = 0;
  virtual int GetGlobalSlowInitMode() = 0;
};
typedef Var<IVelmoraDirectScreenAccessState, CVIDTemplate<GID_IVelmoraDirectScreenAccessState>>
    VVelmoraDirectScreenAccessState;
