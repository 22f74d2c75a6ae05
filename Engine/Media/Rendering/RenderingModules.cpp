// The rendering stage, its per-stream renderer managers and the engine's audio and video
// renderers, and the direct screen access state, in the application's module table.
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Media/Rendering/DirectScreenAccessState.h"
#include "Engine/Media/Rendering/HWNDRendererManager.h"
#include "Engine/Media/Rendering/MediaAudioRendererManager.h"
#include "Engine/Media/Rendering/RendererManager.h"
#include "Engine/Media/Rendering/RenderingManager.h"

void RegisterRenderingModules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraRenderingManager, CRenderingManager);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraRendererManager, CRendererManager);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraAudioRenderer, CMediaAudioRendererManager);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraVideoRenderer, CHWNDRendererManager);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraDirectScreenAccessState, CDirectScreenAccessState);
}
