// The skin engine's classes in the application's module table.
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Velmora2Mobile/Skin/MobileSkinBitmapBank.h"
#include "Engine/Velmora2Mobile/Skin/MobileSkinColorBank.h"

void RegisterMobileSkinModules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMobileSkinColorBank, CMobileSkinColorBank);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMobileSkinBitmapBank, CMobileSkinBitmapBank);
}
