// The rendering stage and its per-stream renderer managers in the application's module
// table.
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Media/Rendering/RendererManager.h"
#include "Engine/Media/Rendering/RenderingManager.h"

void RegisterRenderingModules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraRenderingManager, CRenderingManager);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraRendererManager, CRendererManager);
}
