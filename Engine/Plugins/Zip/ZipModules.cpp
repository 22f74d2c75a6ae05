// The zip file system and the archive extractor in the application's module table.
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Plugins/Zip/ZipArchiveExtractor.h"
#include "Engine/Plugins/Zip/ZipFS.h"

void RegisterZipModules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_MODULE(r, GID_IVirtualFS, CZipFS);
  VELMORA_REGISTER_MODULE(r, GID_IArchiveExtractor, CZipArchiveExtractor);
}
