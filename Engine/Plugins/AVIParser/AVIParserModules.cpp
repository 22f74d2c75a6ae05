// The AVI plug-in's class in the application's module table: the AVI pull parser.
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Plugins/AVIParser/AVIParser.h"

void RegisterAVIParserModules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraSimpleParser, CAVIParser);
}
