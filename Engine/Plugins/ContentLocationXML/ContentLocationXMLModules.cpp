// The service's playlist and video-on-demand locations and the fixed-address catalogs in
// the application's module table (content locations 0, 1, 4, 5, 6 and 8).
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Plugins/ContentLocationXML/ContentLocationCatalogs.h"
#include "Engine/Plugins/ContentLocationXML/ContentLocationTV2.h"

void RegisterContentLocationXMLModules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraContentLocation, CContentLocationTV2);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraContentLocation, CContentLocationTV3);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraContentLocation, CContentLocationTV);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraContentLocation, CContentLocationCatalog);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraContentLocation, CContentLocationTavoTV);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraContentLocation, CContentLocationTVQel);
}
