// The filter stage and its per-stream filter managers, the software on-screen display
// filter and the video transform filters, in the application's module table.
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Media/Filters/MediaCResizer.h"
#include "Engine/Media/Filters/MediaDeblocking.h"
#include "Engine/Media/Filters/MediaOSDFilterAccelerator.h"
#include "Engine/Media/Filters/MediaSmartResizer.h"
#include "Engine/Media/Filters/MediaTransFilter.h"
#include "Engine/Media/Filters/MobileOSDFilter.h"
#include "Engine/Media/Filters/VelmoraMediaFilterManager.h"
#include "Engine/Media/Filters/VelmoraBCSHFilter.h"
#include "Engine/Media/Filters/VelmoraOSDFilter.h"
#include "Engine/Media/Filters/VelmoraVideoFilterMSampling.h"
#include "Engine/Media/Filters/VelmoraVideoFilterSSampling.h"
#include "Engine/Media/Filters/VelmoraVideoFilterSharpness.h"

// Enters each filter class of this stage in the caller's registrar under the interface id it is to
// be found by. Nothing is kept here, so a class without a line in this list is not entered by this
// function. Apart from the transform filter id, each id appears once.
void RegisterMediaFiltersModules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMediaTransFilter, CMediaTransFilter);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMediaFilterManager, CVelmoraMediaFilterManager);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraOSDFilter, CVelmoraOSDFilter);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraOSDFilterHW, CMediaOSDFilterAccelerator);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMobileOSDFilter, CMobileOSDFilter);
  // Four classes share this id, so their order matters: the deblocking and resizer headers give
  // their places among the transform filters as index 0 and index 3, which match the first and
  // fourth of these lines. Inserting or reordering an entry here would put those documented
  // indexes out of step.
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraTransformVideoFilter, CMediaDeblocking);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraTransformVideoFilter, CVelmoraVideoFilterMSampling);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraTransformVideoFilter, CVelmoraVideoFilterSSampling);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraTransformVideoFilter, CMediaCResizer);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMediaSmartResizer, CMediaSmartResizer);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMediaBCSFilter, CVelmoraBCSHFilter);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMediaSharpnessFilter, CVelmoraVideoFilterSharpness);
}
