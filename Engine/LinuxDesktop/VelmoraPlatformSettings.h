// Small platform services reached by interface id: the player's tuning block
// (CVelmoraPlayerSettings) and the user's language and localized resources
// (CVelmoraLocale). The monitors service is in MultipleMonitors.h.
//
// None keeps changing state; any thread may call them.
#pragma once

#include "Engine/API/IVelmoraSystemInfo.h"
#include "Engine/Common/VelmoraImplements.h"

class CVelmoraPlayerSettings
    : public CImplements2<IVelmoraPlayerSettings, CVIDTemplate<GID_IVelmoraPlayerSettings>, IVelmoraModuleHeaping,
                          CVIDTemplate<GID_IVelmoraModuleHeaping>, CVelmoraObject> {
 public:
  const SPlayerTuning* GetSettings() override { return &m_tuning; }
  const char* GetModuleName() override { return "VelmoraPlayerSettings"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraPlayerSettings; }
  int GetModuleHeaping() override { return 1; }

 private:
  const SPlayerTuning m_tuning{};
};

