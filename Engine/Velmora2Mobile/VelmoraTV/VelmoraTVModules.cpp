// The TV application in the application's module table.
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV.h"

void RegisterVelmoraTVModules(CVelmoraModuleRegistrar& r) { VELMORA_REGISTER_MODULE(r, GID_IMainBrowser, CVelmoraTV); }
