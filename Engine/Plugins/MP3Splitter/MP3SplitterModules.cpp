// The MPEG audio splitter in the application's module table.
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Plugins/MP3Splitter/MP3Splitter.h"

void RegisterMP3SplitterModules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraSimpleSplitter, CMP3Splitter);
}
