// The stand-alone player in the application's module table.
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Velmora2Mobile/MobilePlayer/VelmoraMobilePlayer.h"

void RegisterMobileStandalonePlayerModules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMobilePlayer, CVelmoraMobilePlayer);
}
