// The root location (380) and the test stream list (378 index 7) in the application's
// module table.
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Plugins/ContentLocation/ContentLocationRoot.h"
#include "Engine/Plugins/ContentLocation/ContentLocationTVList.h"

void RegisterContentLocationModules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraContentLocationRoot, CContentLocationRoot);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraContentLocation, CContentLocationTVList);
}
