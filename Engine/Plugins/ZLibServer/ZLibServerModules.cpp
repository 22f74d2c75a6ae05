// The zlib service in the application's module table.
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Plugins/ZLibServer/ZLibServer.h"

void RegisterZLibServerModules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_MODULE(r, GID_IZLibServer, CZLibServer);
}
