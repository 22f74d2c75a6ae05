// The transport classes in the application's module table: the buffered socket stream
// and the network connector.
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Networking/InetConnector.h"
#include "Engine/Networking/SocketStream.h"

void RegisterNetworkingModules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_MODULE(r, GID_ISocketStream, CSocketStream);
  VELMORA_REGISTER_MODULE(r, GID_IInetConnector, CMainInetConnector);
}
