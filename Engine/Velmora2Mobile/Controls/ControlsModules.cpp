// The skin controls in the application's module table (rows of GID_IVelmoraMobileStyle;
// the table gives their order).
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Velmora2Mobile/Controls/Control3D.h"
#include "Engine/Velmora2Mobile/Controls/ControlBrowser.h"
#include "Engine/Velmora2Mobile/Controls/ControlBrowserPages.h"
#include "Engine/Velmora2Mobile/Controls/ControlDialog.h"
#include "Engine/Velmora2Mobile/Controls/ControlFrame.h"
#include "Engine/Velmora2Mobile/Controls/ControlGlider.h"
#include "Engine/Velmora2Mobile/Controls/ControlMenu.h"
#include "Engine/Velmora2Mobile/Controls/ControlOSDPanel.h"
#include "Engine/Velmora2Mobile/Controls/ControlPages.h"
#include "Engine/Velmora2Mobile/Controls/ControlSlider.h"
#include "Engine/Velmora2Mobile/Controls/ControlTranslator.h"
#include "Engine/Velmora2Mobile/Controls/ControlVideo.h"
#include "Engine/Velmora2Mobile/Controls/VelmoraMobileWindowLayouter.h"

// Adds one row per class to the table behind r. A row names the interface id under which the class
// is listed and the class itself, so a new control needs both its header above and a row here;
// without the row the table does not learn of it from this function.
void RegisterMobileControlsModules(CVelmoraModuleRegistrar& r) {
  // The twelve rows from here to CControlDialog share one interface id, so the id alone does not
  // tell them apart.
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMobileStyle, CControlTranslator);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMobileStyle, CControlOSDPanel);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMobileStyle, CControlVideo);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMobileStyle, CControlSlider);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMobileStyle, CControlFrame);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMobileStyle, CControlGlider);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMobileStyle, CControl3D);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMobileStyle, CControlMenu);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMobileStyle, CControlBrowser);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMobileStyle, CControlBrowserPages);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMobileStyle, CControlPages);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMobileStyle, CControlDialog);
  // The layouter is listed under an interface id of its own, so it does not appear among the
  // styles.
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMobileWindowLayouter, CVelmoraMobileWindowLayouter);
}
