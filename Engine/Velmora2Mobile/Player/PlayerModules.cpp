// The player application's classes in the application's module table.
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Velmora2Mobile/Player/VelmoraMobilePlay.h"

void RegisterMobilePlayerModules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMobilePlay, CVelmoraMobilePlay);
}
