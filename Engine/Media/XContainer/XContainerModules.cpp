// The X-container classes in the application's module table: the seeking object and
// the muxer.
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Media/XContainer/VelmoraMediaXSeeking.h"
#include "Engine/Media/XContainer/XMuxer.h"

void RegisterXContainerModules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMediaXSeeking, CVelmoraMediaXSeeking);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMediaXMuxer, CMediaXMuxer);
}
