// The source side's classes in the application's module table: the source stage and the
// demultiplexer managers.
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Media/Sources/MediaSimpleSplitterManager.h"
#include "Engine/Media/Sources/MediaSplitterManager.h"
#include "Engine/Media/Sources/MediaTransSourceURLManager.h"

void RegisterMediaSourcesModules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMediaTransSourceURLManager, CMediaTransSourceURLManager);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMediaTransSourceURL, CMediaSplitterManager);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraSplitter, CMediaSimpleSplitterManager);
}
