// The decoding side's classes in the application's module table: the decoding stage, its
// per-stream decoder manager, the capture clock the stage shares, the hardware-decoder
// registry, and the codec list and resolver that name what could not be played.
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Media/Decoding/MediaDecoderManager.h"
#include "Engine/Media/Decoding/MediaDecoderManagerSync.h"
#include "Engine/Media/Decoding/MediaHWDecodingInfo.h"
#include "Engine/Media/Decoding/MediaTransDecoder.h"
#include "Engine/Media/Decoding/VelmoraMediaCodecListXML.h"
#include "Engine/Media/Decoding/VelmoraRenderingResolver.h"

void RegisterMediaDecodingModules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMediaTransDecoder, CMediaTransDecoder);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMediaDecoderManager, CMediaDecoderManager);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMediaDecoderManagerSync, CMediaDecoderManagerSync);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMediaHWDecodingInfo, CMediaHWDecodingInfo);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMediaCodecListXML, CVelmoraMediaCodecListXML);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraRenderingResolver, CVelmoraRenderingResolver);
}
