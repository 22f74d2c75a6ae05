// The disk locations in the application's module table: the device root (378 index 2)
// and My Videos (378 index 3).
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Plugins/ContentLocationFS/ContentLocationFS.h"
#include "Engine/Plugins/ContentLocationFS/ContentLocationLocalSearch.h"

void RegisterContentLocationFSModules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraContentLocation, CContentLocationSlash);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraContentLocation, CContentLocationVideoFiles);
}
