// The Vorbis codec module in the application's module table (the abstract codec of
// Engine/Plugins/VorbisDecoder is not in it).
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Plugins/VorbisDecoderFP/VelmoraVorbisDecoderFP.h"

void RegisterVorbisDecoderFPModules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMediaCodec, CVelmoraVorbisDecoderFP);
}
