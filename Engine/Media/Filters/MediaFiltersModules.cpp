// The filter stage and its per-stream filter managers in the application's module table.
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Media/Filters/MediaTransFilter.h"
#include "Engine/Media/Filters/VelmoraMediaFilterManager.h"

void RegisterMediaFiltersModules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMediaTransFilter, CMediaTransFilter);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMediaFilterManager, CVelmoraMediaFilterManager);
}
