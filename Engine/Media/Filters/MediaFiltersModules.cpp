// The filter stage and its per-stream filter managers, and the software on-screen display
// filter, in the application's module table.
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Media/Filters/MediaTransFilter.h"
#include "Engine/Media/Filters/VelmoraMediaFilterManager.h"
#include "Engine/Media/Filters/VelmoraOSDFilter.h"

void RegisterMediaFiltersModules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMediaTransFilter, CMediaTransFilter);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMediaFilterManager, CVelmoraMediaFilterManager);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraOSDFilter, CVelmoraOSDFilter);
}
