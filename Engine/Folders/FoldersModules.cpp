// The URL and file-name classes in the application's module table: the network URL, the
// generic URL, the URL manager, the extension parser and the HTTP file system. (The
// local-path URL and the file-system front end are registered with the stream classes.)
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Core/InetURL.h"
#include "Engine/Folders/ExtensionParser.h"
#include "Engine/Folders/GenericURL.h"
#include "Engine/Folders/HttpFS.h"
#include "Engine/Folders/URLManager.h"

void RegisterFoldersModules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraURL, CInetURL);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraURL, CGenericURL);
  VELMORA_REGISTER_MODULE(r, GID_IURLManager, CURLManager);
  VELMORA_REGISTER_MODULE(r, GID_IExtensionParser, CExtensionParser);
  VELMORA_REGISTER_MODULE(r, GID_IVirtualFS, CHttpFS);
}
