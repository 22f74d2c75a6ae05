// The smart updater in the application's module table.
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Plugins/SmartUpdater/SmartUpdater.h"

void RegisterSmartUpdaterModules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraSmartUpdater, CSmartUpdater);
}
