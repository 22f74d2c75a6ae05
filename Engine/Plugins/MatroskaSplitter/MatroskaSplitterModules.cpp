// The Matroska splitter in the application's module table.
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Plugins/MatroskaSplitter/MatroskaSplitter.h"

void RegisterMatroskaSplitterModules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraSimpleSplitter, CMatroskaSplitter);
}
