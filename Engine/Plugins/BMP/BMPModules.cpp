// The BMP codec in the application's module table.
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Plugins/BMP/BMPPicture.h"

void RegisterBMPModules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraPictureDecoder, CBMPPictureDecoder);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraPictureEncoder, CBMPPictureEncoder);
}
