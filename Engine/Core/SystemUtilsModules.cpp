// The system utilities in the application's module table: version record, random
// generator and system reports; and base 64, which the services object builds itself.
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Core/VelmoraBase64.h"
#include "Engine/Core/VelmoraSystemInfoUtils.h"
#include "Engine/Core/VelmoraVersion.h"

void RegisterSystemUtilsModules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraVersion, CVelmoraVersion);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraRandom, CVelmoraRandom);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraSystemInfoUtils, CVelmoraSystemInfoUtils);
  VELMORA_REGISTER_KERNEL_CLASS(r, GID_IVelmoraBase64, CVelmoraBase64);
}
