// The per-file data classes in the application's module table: the file bookmark and
// the user's stream choice.
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/FileSettings/FileBookmark.h"
#include "Engine/FileSettings/UserStreamInfo.h"

void RegisterFileSettingsModules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraFileBookmark, CFileBookmark);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraUserStreamInfo, CUserStreamInfo);
}
