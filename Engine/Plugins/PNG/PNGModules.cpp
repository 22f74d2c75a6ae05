// The PNG codec in the application's module table.
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Plugins/PNG/PNGPicture.h"

void RegisterPNGModules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraPictureDecoder, CPNGPictureDecoder);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraPictureEncoder, CPNGPictureEncoder);
}
