// The transport classes in the application's module table: the buffered socket stream.
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Networking/SocketStream.h"

void RegisterNetworkingModules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_MODULE(r, GID_ISocketStream, CSocketStream);
}
