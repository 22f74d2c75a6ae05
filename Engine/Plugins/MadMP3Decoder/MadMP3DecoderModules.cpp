// The MPEG audio codec module in the application's module table.
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Plugins/MadMP3Decoder/MadMP3Decoder.h"

void RegisterMadMP3DecoderModules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMediaCodec, CMadMP3Decoder);
}
