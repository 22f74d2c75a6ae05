// Small platform services reached by interface id: the player's tuning block
// (CVelmoraPlayerSettings), the user's language and localized resources
// (CVelmoraLocale) and the monitors service (CMultipleMonitors), which reports no
// screens here, so the system report has no screen line.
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

class CMultipleMonitors
    : public CImplements2<IVelmoraMultipleMonitors, CVIDTemplate<GID_IVelmoraMultipleMonitors>, IVelmoraModule,
                          CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  SRect GetVScreenRect() override { return SRect{}; }
  // Leaves the monitor reference untouched; 0.
  int GetMonitorFromRect(SRect*, Var<IVelmoraSingleMonitor, CVIDTemplate<GID_IVelmoraSingleMonitor>>*, bool) override {
    return 0;
  }
  const char* GetModuleName() override { return "MultipleMonitors"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMultipleMonitors; }
};
