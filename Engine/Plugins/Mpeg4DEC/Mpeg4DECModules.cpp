// The MPEG-4 part 2 / H.263 / FLV1 / MS-MPEG4 decoder in the application's module table.
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Plugins/Mpeg4DEC/Mpeg4DEC.h"

void RegisterMpeg4DECModules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMediaCodec, CMpeg4DEC);
}
