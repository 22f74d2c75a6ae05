// The services library's classes in the application's module table.
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/VelmoraServices/VelmoraCOMEmul.h"
#include "Engine/VelmoraServices/VelmoraCriticalSection.h"
#include "Engine/VelmoraServices/VelmoraDLLManager.h"
#include "Engine/VelmoraServices/VelmoraModuleManagerHeap.h"
#include "Engine/VelmoraServices/VelmoraModuleManagerJoin.h"
#include "Engine/VelmoraTimer/VelmoraTimer.h"

// Fills the caller's registrar, tying each interface ID to a class: one module, then five kernel
// classes.
void RegisterServicesModules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraCOM, CVelmoraCOMEmul);
  // Kernel classes the services object builds itself.
  r.AddKernelClass(GID_IVelmoraCriticalSection, &CVelmoraCriticalSection::CreateObject);
  // These four hand the macro a class name, where the critical section passes its CreateObject
  // function directly.
  VELMORA_REGISTER_KERNEL_CLASS(r, GID_IVelmoraTimer, CVelmoraTimer);
  VELMORA_REGISTER_KERNEL_CLASS(r, GID_IVelmoraModuleManagerHeap, CVelmoraModuleManagerHeap);
  // The class name does not follow the ID here, so a search needs both.
  VELMORA_REGISTER_KERNEL_CLASS(r, GID_IVelmoraModuleManagerDLL, CVelmoraDLLManager);
  VELMORA_REGISTER_KERNEL_CLASS(r, GID_IVelmoraModuleManagerJoin, CVelmoraModuleManagerJoin);
}
