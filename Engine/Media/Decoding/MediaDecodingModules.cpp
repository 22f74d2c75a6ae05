// The decoding side's classes in the application's module table: the decoding stage, its
// per-stream decoder manager and the capture clock the stage shares.
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Media/Decoding/MediaDecoderManager.h"
#include "Engine/Media/Decoding/MediaDecoderManagerSync.h"
#include "Engine/Media/Decoding/MediaTransDecoder.h"

void RegisterMediaDecodingModules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMediaTransDecoder, CMediaTransDecoder);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMediaDecoderManager, CMediaDecoderManager);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMediaDecoderManagerSync, CMediaDecoderManagerSync);
}
