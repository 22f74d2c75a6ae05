// The AAC codec module in the application's module table.
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Plugins/FAADDecoder/FAADDecoder.h"

void RegisterFAADDecoderModules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMediaCodec, CFAADDecoder);
}
