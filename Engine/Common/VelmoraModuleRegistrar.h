// How a subsystem library offers its classes to the application's static module
// registry (the one table of every creatable id, Apps/VelmoraTV/Linux/ModuleManager).
//
// Each subsystem library exports ONE function
//     void Register<Subsystem>Modules(CVelmoraModuleRegistrar& r);
// that fills the registry rows of the classes it builds:
//     VELMORA_REGISTER_MODULE(r, GID_ISmartArray, CVelmoraSmartArray);
// and the registry calls every such function once (the list is in
// Apps/VelmoraTV/Linux/ModuleRegistrations.cpp; add one line there). A row whose class
// is not registered yields an empty reference, exactly like a failed creation; the order
// of the implementations of one id is the table's, never the order of registration.
//
// Kernel classes that the services object constructs itself (the built-ins 14, 15, 23,
// 29, 733 and the kernel parts 40, 41, 48, 50, 51) are offered with
//     VELMORA_REGISTER_KERNEL_CLASS(r, GID_IVelmoraTimer, CVelmoraTimer);
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Engine/API/VelmoraObject.h"
#include "Engine/Common/VelmoraObjectBase.h"

// Makes a new object in services memory and returns the sub-object the registry hands
// out (count 0, the caller takes the first reference), or null.
typedef IVelmoraObject* (*PFNCreateVelmoraModule)();

// Writes lines to the engine log (each on a new line); false when no log can be had or it
// is disabled. Offered by the logging subsystem, used by the services object's
// out-of-memory and statistics reports.
typedef bool (*PFNVelmoraKernelLog)(const char16_t* const* lines, int count);

// A new T with its module facet (IVelmoraModuleHeaping when T has it, else
// IVelmoraModule).
template <class T>
IVelmoraObject* VelmoraCreateModule() {
  T* p = VelmoraNew<T>();
  if (!p) return nullptr;
  IVelmoraObject* m = p->QueryInterfaceID(GID_IVelmoraModuleHeaping);
  if (!m) m = p->QueryInterfaceID(GID_IVelmoraModule);
  if (!m) p->Suicide();  // not a module: never handed out
  return m;
}

// A new T as its root sub-object (for kernel classes).
template <class T>
IVelmoraObject* VelmoraCreateObject() {
  T* p = VelmoraNew<T>();
  return p ? p->QueryInterfaceID(GID_IVelmoraObject) : nullptr;
}

class CVelmoraModuleRegistrar {
 public:
  // Fills the row of `id` whose class is className (the class name with its leading C).
  // A pair that is not in the table is recorded as an unknown registration.
  virtual void AddModule(uint32_t id, const char* className, PFNCreateVelmoraModule create) = 0;
  // A class the services object constructs itself for id.
  virtual void AddKernelClass(uint32_t id, PFNCreateVelmoraModule create) = 0;
  // The engine log writer.
  virtual void SetKernelLog(PFNVelmoraKernelLog log) = 0;

 protected:
  ~CVelmoraModuleRegistrar() = default;
};

typedef void (*PFNRegisterVelmoraModules)(CVelmoraModuleRegistrar& r);

#define VELMORA_REGISTER_MODULE(r, gid, cls) (r).AddModule((gid), #cls, &VelmoraCreateModule<cls>)
#define VELMORA_REGISTER_KERNEL_CLASS(r, gid, cls) (r).AddKernelClass((gid), &VelmoraCreateObject<cls>)

// Provided by the application's registry.

// The static registry, a new CModuleManager (null when memory is refused).
Var<IVelmoraModuleManager, CVIDTemplate<GID_IVelmoraModuleManager>> VelmoraCreateStaticModuleManager();
// The kernel class offered for id, or null.
PFNCreateVelmoraModule VelmoraKernelClass(uint32_t id);
// The engine log writer, or null.
PFNVelmoraKernelLog VelmoraKernelLog();
// "GID_name index CClassName" for every table row implementation that has no factory yet.
std::vector<std::string> VelmoraListMissingFactories();
// "id CClassName" for every AddModule call that matched no table row.
std::vector<std::string> VelmoraListUnknownRegistrations();
