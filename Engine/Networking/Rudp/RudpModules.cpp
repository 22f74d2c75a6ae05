// The reliable-UDP socket and the dead-hosts cache in the application's module table.
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Networking/Rudp/VelmoraDeadHostsCache.h"
#include "Engine/Networking/Rudp/VelmoraRUDPSocket.h"

void RegisterRudpModules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraRUDPSocket, CVelmoraRUDPSocket);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraDeadHostsCache, CVelmoraDeadHostsCache);
}
