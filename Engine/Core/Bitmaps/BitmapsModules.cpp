// The bitmap and drawing classes in the application's module table.
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Core/Bitmaps/PictureDecoderManager.h"
#include "Engine/Core/Bitmaps/VelmoraCanvas.h"
#include "Engine/Core/Bitmaps/VelmoraDDBServer.h"
#include "Engine/Core/Bitmaps/VelmoraDIB.h"
#include "Engine/Core/Bitmaps/VelmoraLineUtils.h"

// Puts five classes into the given table, each under the interface id by which it is requested.
// The canvas creates its helpers when it is constructed, so the helper classes belong in the table
// together with it.
void RegisterBitmapsModules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraDIB, CVelmoraDIB);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraLineUtils, CVelmoraLineUtils);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraDDBServer, CVelmoraDDBServer);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraPictureDecoderManager, CPictureDecoderManager);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraCanvas, CVelmoraCanvas);
}
