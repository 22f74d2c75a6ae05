// The glyph side of the skin engine offers its classes to the module registry.
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Velmora2Mobile/Skin/MobileSkin.h"
#include "Engine/Velmora2Mobile/Skin/VelmoraMobileMenu.h"
#include "Engine/Velmora2Mobile/Skin/VelmoraMobilePropertyManager.h"
#include "Engine/Velmora2Mobile/Skin/VelmoraMobileSkinSettings.h"

void RegisterSkinGlyphModules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMobilePropertyManager, CVelmoraMobilePropertyManager);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMobileMenuSeparator, CVelmoraMobileMenuSeparator);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMobileMenuItemBody, CVelmoraMobileMenuBody);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMobileMenuItemSubmenu, CVelmoraMobileMenuItemSubmenu);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMobileSkin, CMobileSkin);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMobileSkinSettings, CVelmoraMobileSkinSettings);
}
