// The X splitter in the application's module table.
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Plugins/VelmoraXSplitter/VelmoraXSplitter.h"

void RegisterVelmoraXSplitterModules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraSimpleSplitter, CVelmoraXSplitter);
}
