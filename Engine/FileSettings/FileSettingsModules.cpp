// The per-file data classes in the application's module table: the file bookmark, the
// user's stream choice and the file settings manager.
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/FileSettings/FileBookmark.h"
#include "Engine/FileSettings/FileSettingsManager.h"
#include "Engine/FileSettings/UserStreamInfo.h"

void RegisterFileSettingsModules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraFileBookmark, CFileBookmark);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraUserStreamInfo, CUserStreamInfo);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraFileSettingsManager, CFileSettingsManager);
}
