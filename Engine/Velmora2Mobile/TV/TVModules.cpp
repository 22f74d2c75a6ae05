// The TV application's classes in the application's module table.
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Velmora2Mobile/TV/VelmoraTVClass.h"

void RegisterMobileTVModules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMobileTVDeviceClass, CVelmoraTVClass);
}
