// The H.264 codec modules in the application's module table.
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Plugins/H264/VelmoraH264Decoder2/VelmoraH264Decoder.h"
#include "Engine/Plugins/H264/ffmpegH264Decoder/H264Decoder2.h"

void RegisterH264Modules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMediaCodec, CH264Decoder2);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMediaCodec, CVelmoraH264Decoder);
}
