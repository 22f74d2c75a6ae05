// The POSIX platform classes in the application's module table and the kernel classes
// the services object builds itself.
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Linux/Sleep.h"
#include "Engine/Linux/VelmoraThread.h"

void RegisterLinuxModules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_KERNEL_CLASS(r, GID_IVelmoraThread, CVelmoraThread);
  VELMORA_REGISTER_KERNEL_CLASS(r, GID_IVelmoraSleep, CSleep);
}
