// The decoding side's classes in the application's module table: the per-stream decoder
// manager and the capture clock its stage shares.
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Media/Decoding/MediaDecoderManager.h"
#include "Engine/Media/Decoding/MediaDecoderManagerSync.h"

void RegisterMediaDecodingModules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMediaDecoderManager, CMediaDecoderManager);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMediaDecoderManagerSync, CMediaDecoderManagerSync);
}
