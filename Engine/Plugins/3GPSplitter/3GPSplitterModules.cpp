// The MP4/3GP plug-in's class in the application's module table: the push splitter.
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Plugins/3GPSplitter/3GPSplitter.h"

void Register3GPSplitterModules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraSimpleSplitter, C3GPSplitter);
}
