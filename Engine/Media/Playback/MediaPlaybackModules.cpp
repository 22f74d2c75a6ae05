// The playback stage, its media clock, its playback managers and the preview manager in
// the application's module table.
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Media/Playback/MediaAudioManager.h"
#include "Engine/Media/Playback/MediaTransPlaybackSync.h"
#include "Engine/Media/Playback/MobilePreviewManager.h"
#include "Engine/Media/Playback/VelmoraMediaTransPlayback.h"
#include "Engine/Media/Playback/VideoPlaybackManager.h"

void RegisterMediaPlaybackModules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMediaTransPlaybackSync, CMediaTransPlaybackSync);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMediaTransPlayback, CVelmoraMediaTransPlayback);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMediaAudioManager, CMediaAudioManager);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMediaVideoManager, CMediaVideoManager);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMobilePreviewManager, CMobilePreviewManager);
}
