// The settings bank in the application's module table.
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Velmora2Mobile/VelmoraMobilePlayerSettings/VelmoraMobilePlayerSettings.h"

void RegisterMobilePlayerSettingsModules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMobilePlayerSettings, CVelmoraMobilePlayerSettings);
}
