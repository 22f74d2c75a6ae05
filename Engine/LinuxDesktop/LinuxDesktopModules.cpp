// The desktop platform classes in the application's module table.
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/LinuxDesktop/AcceleratorsPlatformTable.h"
#include "Engine/LinuxDesktop/AudioRenderer.h"
#include "Engine/LinuxDesktop/LoginSheet.h"
#include "Engine/LinuxDesktop/MobileAccelerator.h"
#include "Engine/LinuxDesktop/OpenGLRenderer.h"
#include "Engine/LinuxDesktop/SysDialogFactory.h"
#include "Engine/LinuxDesktop/SystemInfo.h"
#include "Engine/LinuxDesktop/VelmoraDDB.h"
#include "Engine/LinuxDesktop/VelmoraMobileWindow.h"
#include "Engine/LinuxDesktop/MultipleMonitors.h"
#include "Engine/LinuxDesktop/VelmoraPlatformSettings.h"

// Ties interface ids to the classes that stand for them on this platform. A class is named here
// directly, so its header has to be among the includes; a new module needs both its include and
// its line here.
void RegisterLinuxDesktopModules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraSystemInfo, CSystemInfo);
  // CVelmoraLocale and CVelmoraPlayerSettings have no include of their own name above, so check
  // where they are declared before dropping a header that looks unneeded.
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraLocale, CVelmoraLocale);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraPlayerSettings, CVelmoraPlayerSettings);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMultipleMonitors, CMultipleMonitors);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMobileWindow, CVelmoraMobileWindow);
  // The id keeps its HWND name, yet what is registered under it here is the OpenGL renderer.
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraVideoRendererHWND, COpenGLRenderer);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraSimpleAudioRenderer, CAudioRenderer);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraDDB, CVelmoraDDB);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMobileAccelerator, CMobileAccelerator);
  VELMORA_REGISTER_MODULE(r, GID_IAcceleratorsPlatformTable, CAcceleratorsPlatformTable);
  VELMORA_REGISTER_MODULE(r, GID_ISysDialogFactory, CSysDialogFactory);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraTVDialogFactory, CVelmoraTVDialogFactory);
}
