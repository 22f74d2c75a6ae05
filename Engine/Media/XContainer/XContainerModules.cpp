// The X-container classes in the application's module table: the seeking object.
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Media/XContainer/VelmoraMediaXSeeking.h"

void RegisterXContainerModules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMediaXSeeking, CVelmoraMediaXSeeking);
}
