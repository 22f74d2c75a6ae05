// The services object's interfaces: memory, block operations, module managers,
// creation by id, thread registry, garbage collector, pingables.
//
// One services object exists per process (CVelmoraServices); it is published as
// g_pGlobal (Engine/API/VelmoraGlobal.h) before any other object is created, and every
// engine object holds a reference to it. All of its operations may be called from any
// thread.
#pragma once

#include <cstdint>

#include "Engine/API/VelmoraGlobal.h"
#include "Engine/API/VelmoraObject.h"
#include "Engine/API/VelmoraVar.h"

class IUString;
class IVelmoraThread;
class IVelmoraSimpleThread;
class CVelmoraDebug;   // defined by the application shell; only passed on
struct SVelmoraContext;  // defined by the application shell; only stored

// Allocator statistics (see CVelmoraServices::GetMemoryManagerInfo).
struct SMemoryManagerInfo {
  int objects = 0;
  int fragmentation = 0;
  int64_t totalSize = 0;
  int64_t peakSize = 0;
  int64_t flowBytes = 0;
  int64_t flowCount = 0;
  int64_t fragmentationLeak = 0;
  int64_t idleBytes = 0;
  int banks = 0;
};

// Told of allocation failures (size in bytes, re-allocation flag). Nothing in the engine
// implements it; a host may.
class IVelmoraMemoryManagerCallback : public CInherits0 {
 public:
  virtual int OnOutOfMemory(int size, bool realloc) = 0;
};

// Memory of the services object: a pool of 25,600 blocks of 64 bytes for small requests,
// the C heap for the rest. AllocMemN/ReallocMemN return null after the out-of-memory
// report; FreeMemN accepts null.
class IVelmoraMemoryManager : public CInherits0 {
 public:
  virtual int GetFreePhysical() = 0;
  virtual int GetFreeVirtual() = 0;
  virtual int GetMemUsage() = 0;
  virtual void SystemAlloc(int bytes) = 0;
  virtual void SystemFree(int bytes) = 0;
  virtual void* AllocMemN(int size) = 0;
  virtual int FreeMemN(void* p) = 0;
  virtual void* ReallocMemN(void* p, int size, bool keepContents) = 0;
  virtual void NotifyShutDown(bool shutdown) = 0;
  virtual void GetMemoryManagerInfo(SMemoryManagerInfo* info, bool pool) = 0;
  virtual int SetMemoryManagerCallback(IVelmoraMemoryManagerCallback* callback) = 0;
};

// Processor features and block copy, fill and compare. CopyData allows overlapping
// ranges; FillData writes a 32-bit pattern in phase with the 4-byte grid of memory.
class IVelmoraBlockOps : public CInherits0 {
 public:
  virtual unsigned int GetCPUInfo() = 0;
  virtual int CopyData(void* dst, const void* src, int len) = 0;
  virtual int FillData(void* dst, int len, unsigned int pattern) = 0;
  virtual int CompareData(const void* a, const void* b, int len) = 0;
  virtual int CheckWriteAbilities(void* p, int len) = 0;
  virtual int CheckReadAbilities(const void* p, int len) = 0;
};

// A module manager: the ids it serves and the implementations of an id by index.
// GetModuleID returns a new module (its IVelmoraModule or IVelmoraModuleHeaping facet)
// held by the returned Var, or null.
class IVelmoraModuleManager : public CInherits0 {
 public:
  virtual int GetNIDs() = 0;
  virtual unsigned int GetID(int index) = 0;
  virtual int GetNModules(unsigned int id) = 0;
  virtual VarBaseShort GetModuleID(unsigned int id, int index) = 0;
  virtual int Update() = 0;

  // The index-th implementation of V's id, as V (null when there is none).
  template <class V>
  V GetModule(int index) {
    VarBaseShort m = GetModuleID(V::kID, index);
    return V::Query(m.get());
  }
};

// Objects that want a call at every kernel tick (about every 4 seconds).
class IVelmoraPingable : public CInherits0 {
 public:
  virtual int Ping() = 0;
};

// The services object. Its first sub-object also serves IVelmoraMemoryManager, the second
// IVelmoraBlockOps, the third IVelmoraModuleManager (forwarded to the head of the
// module-manager chain).
class IVelmoraServices
    : public CInherits3<IVelmoraMemoryManager, CVIDTemplate<GID_IVelmoraMemoryManager>, IVelmoraBlockOps,
                        CVIDTemplate<GID_IVelmoraBlockOps>, IVelmoraModuleManager,
                        CVIDTemplate<GID_IVelmoraModuleManager>> {
 public:
  using IVelmoraModuleManager::GetModule;

  virtual SVelmoraContext* GetContext() = 0;
  // The first implementation of the id whose GetModuleName equals name byte for byte
  // (each one inspected is created), or null.
  virtual VarBaseShort GetModuleByNameID(unsigned int id, const char* name) = 0;
  // The heap's statistics text (the root of an IUString; empty text with this heap).
  virtual VarBaseShort GetStatistics() = 0;
  virtual void ShowReleaseStatistics(IUString* extra) = 0;
  virtual void OutOfMemory(bool realloc, int size) = 0;
  // Global timer time in 100-ns units; 0 while there is no timer.
  virtual int64_t GetGlobalTime() = 0;
  virtual int Sleep(int ms) = 0;
  virtual void AddPingable(IVelmoraPingable* p) = 0;
  virtual void RemovePingable(IVelmoraPingable* p) = 0;
  // A new (or shared) object for the id, carrying one reference for the caller, or null.
  virtual IVelmoraObject* CreateInstanceID(unsigned int id) = 0;
  virtual void AsyncPingGarbageCollector() = 0;

  // GetModuleByNameID typed as V (null when no module of that name answers V's id).
  template <class V>
  V GetModuleByName(const char* name) {
    VarBaseShort m = GetModuleByNameID(V::kID, name);
    return V::Query(m.get());
  }
};

// Registry of platform thread objects; used at shutdown to wait for every thread.
class IVelmoraThreadManager : public CInherits0 {
 public:
  virtual int RegisterThread(IVelmoraThread* thread) = 0;
  virtual int SetThreadName(IVelmoraThread* thread, const char* name) = 0;
  virtual int UnregisterThread(IVelmoraThread* thread) = 0;
  virtual int WaitForThreads(CVelmoraDebug* debug) = 0;
  virtual int UpdateKernel() = 0;
};

// Parks objects and releases them on the kernel thread at the next collection.
class IVelmoraGarbageCollector : public CInherits0 {
 public:
  virtual int SetGarbageCollectorState(bool on) = 0;
  virtual int RegisterObject(IVelmoraObject* p) = 0;
  virtual int UnregisterObject(IVelmoraObject* p) = 0;
  virtual int UpdateKernel() = 0;
};
