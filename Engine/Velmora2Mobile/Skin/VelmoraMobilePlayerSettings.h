// CVelmoraMobilePlayerSettings (IVelmoraMobilePlayerSettings 388, module
// "VelmoraMobilePlayerSettings"): what a skin load asks of the player, until the player's
// own settings object takes this place: version 2200, platform "V2M" and the base colour
// (the system's accent colour when the system information service answers one with alpha,
// else alpha 0xFF, red 0x86, green 0xE0, blue 0xF0). Constant answers; any thread.
#pragma once

#include "Engine/API/IVelmoraMobileSkin.h"
#include "Engine/Common/VelmoraImplements.h"

class CVelmoraMobilePlayerSettings
    : public CImplements2<IVelmoraMobilePlayerSettings, CVIDTemplate<GID_IVelmoraMobilePlayerSettings>,
                          IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>, CSimpleVelmoraObject> {
 public:
  static constexpr int kPlayerVersion = 2200;

  SRGBColor GetBaseColor() override;
  VUString GetPlayerPlatform() override { return UStr(u"V2M"); }
  int GetPlayerVersion() override { return kPlayerVersion; }

  const char* GetModuleName() override { return "VelmoraMobilePlayerSettings"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMobilePlayerSettings; }
};
