// The POSIX platform services in the application's module table: sockets, date and
// time, command line.
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Linux/CommandLineLinux.h"
#include "Engine/Linux/InetSocket.h"
#include "Engine/Linux/SystemDateTime.h"

void RegisterPlatformModules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_MODULE(r, GID_IInetSocket, CInetSocket);
  VELMORA_REGISTER_MODULE(r, GID_ISystemDateTime, CSystemDateTime);
  VELMORA_REGISTER_MODULE(r, GID_ICommandLine, CCommandLineLinux);
}
