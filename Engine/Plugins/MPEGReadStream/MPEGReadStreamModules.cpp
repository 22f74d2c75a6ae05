// The program-stream packet reader in the application's module table.
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Plugins/MPEGReadStream/MPEGReadStream.h"

void RegisterMPEGReadStreamModules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_MODULE(r, GID_IMPEGReadStream, CMPEGReadStream);
}
