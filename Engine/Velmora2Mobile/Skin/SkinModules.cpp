// The skin engine's classes in the application's module table.
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Velmora2Mobile/Skin/AcceleratorsManager.h"
#include "Engine/Velmora2Mobile/Skin/ControlAnimator.h"
#include "Engine/Velmora2Mobile/Skin/ControlBitmap.h"
#include "Engine/Velmora2Mobile/Skin/ControlBody.h"
#include "Engine/Velmora2Mobile/Skin/ControlButton.h"
#include "Engine/Velmora2Mobile/Skin/ControlCubeAnimation.h"
#include "Engine/Velmora2Mobile/Skin/ControlFocus.h"
#include "Engine/Velmora2Mobile/Skin/ControlGradient.h"
#include "Engine/Velmora2Mobile/Skin/ControlSealButton.h"
#include "Engine/Velmora2Mobile/Skin/ControlServices.h"
#include "Engine/Velmora2Mobile/Skin/ControlSlideShow.h"
#include "Engine/Velmora2Mobile/Skin/ControlSwitcher.h"
#include "Engine/Velmora2Mobile/Skin/ControlText.h"
#include "Engine/Velmora2Mobile/Skin/ControlTexture.h"
#include "Engine/Velmora2Mobile/Skin/MobileSkinBitmapBank.h"
#include "Engine/Velmora2Mobile/Skin/MobileSkinColorBank.h"

void RegisterMobileSkinModules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMobileSkinColorBank, CMobileSkinColorBank);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMobileSkinBitmapBank, CMobileSkinBitmapBank);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMobileGlyphServices, CControlServices);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMobileStyle, CControlBody);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMobileStyle, CControlFocus);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMobileStyle, CControlBitmap);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMobileStyle, CControlGradient);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMobileStyle, CControlTexture);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMobileStyle, CControlText);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMobileStyle, CControlState);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMobileStyle, CControlSwitcher);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMobileStyle, CControlSlideShow);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMobileStyle, CControlAnimator);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMobileStyle, CControlCubeAnimation);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMobileStyle, CControlButton);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMobileStyle, CControlSealButton);
  VELMORA_REGISTER_MODULE(r, GID_IAcceleratorsManager, CAcceleratorsManager);
}
