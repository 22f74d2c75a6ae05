// The RTSP protocol module in the application's module table.
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Plugins/RTSPStreaming/RTSPStreaming.h"

void RegisterRTSPStreamingModules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraSimpleStreaming, CRTSPStreaming);
}
