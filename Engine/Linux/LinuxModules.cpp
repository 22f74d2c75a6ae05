// The POSIX platform classes in the application's module table and the kernel classes
// the services object builds itself.
#include "Engine/Common/VelmoraModuleRegistrar.h"

void RegisterLinuxModules(CVelmoraModuleRegistrar& r) { (void)r; }
