// The playback stage's classes in the application's module table.
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Media/Playback/VideoPlaybackManager.h"

void RegisterMediaPlaybackModules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMediaVideoManager, CMediaVideoManager);
}
