// The JPEG codec in the application's module table.
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Plugins/JPEG/JPEGPicture.h"

void RegisterJPEGModules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraPictureDecoder, CJPEGPictureDecoder);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraPictureEncoder, CJPEGPictureEncoder);
}
