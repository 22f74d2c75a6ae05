// The service's playlist and video-on-demand locations in the application's module table
// (content locations 0 and 1).
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Plugins/ContentLocationXML/ContentLocationTV2.h"

void RegisterContentLocationXMLModules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraContentLocation, CContentLocationTV2);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraContentLocation, CContentLocationTV3);
}
