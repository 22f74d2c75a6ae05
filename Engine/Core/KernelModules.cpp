// The kernel's worker-thread, event, collector and job-pool classes in the application's
// module table, and the kernel parts the services object builds itself.
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Core/EventChecker.h"
#include "Engine/Core/EventManager.h"
#include "Engine/Core/EventQueue.h"
#include "Engine/Core/GarbageCollector.h"
#include "Engine/Core/HyperThreading.h"
#include "Engine/Core/SimpleThreadOnThread.h"
#include "Engine/Core/VelmoraMobileNotificator.h"
#include "Engine/Core/VelmoraThreadManager.h"

void RegisterKernelModules(CVelmoraModuleRegistrar& r) {
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraSimpleThread, CSimpleThreadOnThread);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraHyperThreading, CHyperThreading);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraEventQueue, CEventQueue);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraEventManager, CEventManager);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraEventChecker, CEventChecker);
  VELMORA_REGISTER_MODULE(r, GID_IVelmoraMobileNotificator, CVelmoraMobileNotificator);
  VELMORA_REGISTER_KERNEL_CLASS(r, GID_IVelmoraGarbageCollector, CGarbageCollector);
  VELMORA_REGISTER_KERNEL_CLASS(r, GID_IVelmoraThreadManager, CVelmoraThreadManager);
}
