// The services library's classes in the application's module table.
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/VelmoraServices/VelmoraCOMEmul.h"

void RegisterServicesModules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraCOM, CVelmoraCOMEmul);
}
