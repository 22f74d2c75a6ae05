// The content-browsing classes in the application's module table: the browser item and
// the programme guide with its days, the thumbnail encoder and generator, and the
// browser's thumbnail loader.
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Velmora2Mobile/Locations/VelmoraMobileBrowserItem.h"
#include "Engine/Velmora2Mobile/Locations/VelmoraMobileBrowserThumbLoader.h"
#include "Engine/Velmora2Mobile/Locations/VelmoraTVProgram.h"
#include "Engine/Velmora2Mobile/Locations/VelmoraThumbEncoder.h"
#include "Engine/Velmora2Mobile/Locations/VelmoraThumbGenerator.h"

void RegisterMobileLocationsModules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMobileBrowserItem, CVelmoraMobileBrowserItem);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMobileBrowserThumbLoader, CVelmoraMobileBrowserThumbLoader);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMobileTVProgram, CVelmoraTVProgram);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMobileTVProgramDay, CVelmoraTVProgramDay);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraThumbEncoder, CVelmoraThumbEncoder);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraThumbGenerator, CVelmoraThumbGenerator);
}
