// The rendering stage, its per-stream renderer managers, the engine's audio and video
// renderers, the accelerator renderer with its host, and the direct screen access state,
// in the application's module table.
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Media/Rendering/DirectScreenAccessState.h"
#include "Engine/Media/Rendering/HWNDRendererManager.h"
#include "Engine/Media/Rendering/MediaAudioRendererManager.h"
#include "Engine/Media/Rendering/RendererManager.h"
#include "Engine/Media/Rendering/RenderingManager.h"
#include "Engine/Media/Rendering/VideoAcceleratorRenderer.h"
#include "Engine/Media/Rendering/VideoAcceleratorRendererHost.h"

void RegisterRenderingModules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraRenderingManager, CRenderingManager);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraRendererManager, CRendererManager);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraAudioRenderer, CMediaAudioRendererManager);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraVideoRenderer, CHWNDRendererManager);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraDirectScreenAccessState, CDirectScreenAccessState);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraVideoRendererHWND, CVideoAcceleratorRenderer);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraVideoAcceleratorRendererHost, CVideoAcceleratorRendererHost);
}
