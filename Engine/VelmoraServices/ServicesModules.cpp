// The services library's classes in the application's module table.
#include "Engine/Common/VelmoraModuleRegistrar.h"

void RegisterServicesModules(CVelmoraModuleRegistrar& r) { (void)r; }
