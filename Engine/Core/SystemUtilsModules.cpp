// The system utilities in the application's module table: version record, random
// generator and system reports.
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Core/VelmoraSystemInfoUtils.h"
#include "Engine/Core/VelmoraVersion.h"

void RegisterSystemUtilsModules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraVersion, CVelmoraVersion);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraRandom, CVelmoraRandom);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraSystemInfoUtils, CVelmoraSystemInfoUtils);
}
