// CDirectScreenAccessState (module "DirectScreenAccessState",
// IVelmoraDirectScreenAccessState, id 647): the process-wide note board of the parts
// that draw video (Engine/API/IVelmoraDirectScreenAccessState.h). Shareable (heaping 1):
// every request for id 647 gets the one cached instance. Nothing in this system raises
// the slow-initialisation count, so the mode reads off unless a caller sets it.
#pragma once

#include "Engine/API/IVelmoraDirectScreenAccessState.h"
#include "Engine/Common/VelmoraImplements.h"

class CDirectScreenAccessState
    : public CImplements2<IVelmoraDirectScreenAccessState, CVIDTemplate<GID_IVelmoraDirectScreenAccessState>,
                          IVelmoraModuleHeaping, CVIDTemplate<GID_IVelmoraModuleHeaping>, CVelmoraObject> {
 public:
  EPlayState GetGlobalPlayState() override;
  int SetGlobalPlayState(EPlayState state) override;
  int SetGlobalSlowInitMode(int delta) override;
  int GetGlobalSlowInitMode() override;

  const char* GetModuleName() override { return "DirectScreenAccessState"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraDirectScreenAccessState; }
  int GetModuleHeaping() override { return 1; }

 private:
  EPlayState m_playState = ePlayStateStopped;
  int32_t m_slowInitCount = 0;
};
