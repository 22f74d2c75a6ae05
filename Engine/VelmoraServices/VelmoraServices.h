// CVelmoraServices: the one services object of the process.
//
// The host constructs it (on its stack or with the platform new; never in services
// memory), publishes it with SetGlobalPointer, starts it with StartModuleManager and
// stops it with StopModuleManager before destroying it. It allocates memory (a pool of
// 25,600 blocks of 64 bytes, then the heap), offers the block operations, creates
// objects by interface id, runs the module-manager chain, owns the kernel thread
// "V2Kernel" and its 4-second tick (pingables, thread registry, shared-module cache,
// garbage collector), and keeps the global time.
//
// It is counted like any object, but its Suicide does nothing: its owner destroys it.
// Every interface operation may be called from any thread. Start and stop are made by
// the owner's thread while no other thread is being started.
//
// Locks: the pool's shards lock themselves, the heap is the thread-safe C heap with
// per-thread statistics counters, and the allocation lock guards the system-memory
// counters;
// the kernel lock guards pingables, tick times, the pointers to the kernel parts and the
// statistics. Pingables, managers and the collector are called with both released.
// CreateInstanceID takes no lock: it reads the chain head, the caches and the timer
// through published pointers that stop withdraws before releasing them.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "Engine/API/IVelmoraModuleManagers.h"
#include "Engine/API/IVelmoraServices.h"
#include "Engine/API/IVelmoraThread.h"
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Common/VelmoraObjectBase.h"
#include "Engine/Linux/BlockOps.h"
#include "Engine/VelmoraServices/MemoryManager2.h"
#include "Engine/VelmoraServices/MemoryPool.h"
#include "Engine/VelmoraServices/MemoryPoolSet.h"
#include "Engine/VelmoraServices/ServicesResults.h"
#include "Engine/VelmoraServices/StatCounter.h"

class CVelmoraServices final : public IVelmoraServices,
                               public IVelmoraThreadManager,
                               public IVelmoraGarbageCollector,
                               public IVelmoraModule,
                               public IVelmoraSimpleThreadCallback {
 public:
  static constexpr int kPoolBlockSize = 64;
  static constexpr int kPoolBlockCount = 25600;
  static constexpr int kPoolLength = (kPoolBlockSize + CMemoryPool::kHeaderSize) * kPoolBlockCount;
  // The kernel tick runs once more than 4 seconds (in 100-ns units) have passed.
  static constexpr int64_t kTickPeriod = 40000001;
  static constexpr int kCachedCount = 13;
  // The pool is split into this many separately locked shards.
  static constexpr int kPoolShards = 8;

  explicit CVelmoraServices(SVelmoraContext* context = nullptr);
  ~CVelmoraServices();
  CVelmoraServices(const CVelmoraServices&) = delete;
  CVelmoraServices& operator=(const CVelmoraServices&) = delete;

  // Builds the module-manager chain, the caches, the timer and the sleep object. Ignored
  // while started. pluginFolder may be null (no plug-in library is loaded on this
  // platform).
  void StartModuleManager(const char16_t* pluginFolder);
  // As StartModuleManager, with baseManager in place of the static registry at the end of
  // the chain (for tests).
  void StartModuleManagerWith(const char16_t* pluginFolder, IVelmoraModuleManager* baseManager);
  // Releases everything StartModuleManager made and waits for the registered threads.
  // Ignored while stopped.
  void StopModuleManager(CVelmoraDebug* debug);
  bool IsStarted() const { return m_currentRaw.load() != nullptr; }
  // The global timer (null outside start..stop) and whether the kernel thread exists.
  Var<IVelmoraTimer, CVIDTemplate<GID_IVelmoraTimer>> GetTimer() const;
  bool HasKernelThread();

  // The engine log writer used by the reports; null restores the registry's (for tests).
  void SetKernelLog(PFNVelmoraKernelLog log) { m_logOverride.store(log); }
  // Pool figures read under the allocation lock (for tests and reports).
  int GetPoolFree();
  int GetPoolMinFree();
  bool IsPoolBlock(const void* p);
  // Free heap blocks the threads' small-block lists hold (see CMemoryManager2).
  int GetHeapListedBlocks() const { return m_heap.GetListedBlocks(); }

  // IVelmoraObject
  void Suicide() override {}
  IVelmoraObject* QueryInterfaceID(unsigned int id) override;

  // Zero-filled services memory (null after the out-of-memory report): the heap's own
  // zeroed allocation, whose large blocks cost no page until it is written.
  void* AllocZeroedMemN(int size);

  // IVelmoraMemoryManager
  int GetFreePhysical() override;
  int GetFreeVirtual() override;
  int GetMemUsage() override;
  void SystemAlloc(int bytes) override;
  void SystemFree(int bytes) override;
  void* AllocMemN(int size) override;
  int FreeMemN(void* p) override;
  void* ReallocMemN(void* p, int size, bool keepContents) override;
  void NotifyShutDown(bool) override {}
  void GetMemoryManagerInfo(SMemoryManagerInfo* info, bool pool) override;
  int SetMemoryManagerCallback(IVelmoraMemoryManagerCallback* callback) override;

  // IVelmoraBlockOps
  unsigned int GetCPUInfo() override { return m_blockOps.GetCPUInfoG(); }
  int CopyData(void* dst, const void* src, int len) override;
  int FillData(void* dst, int len, unsigned int pattern) override { return m_blockOps.FillDataG(dst, len, pattern); }
  int CompareData(const void* a, const void* b, int len) override { return m_blockOps.CompareDataG(a, b, len); }
  int CheckWriteAbilities(void* p, int len) override { return m_blockOps.CheckWriteAbilitiesG(p, len); }
  int CheckReadAbilities(const void* p, int len) override { return m_blockOps.CheckReadAbilitiesG(p, len); }

  // IVelmoraModuleManager: forwarded to the head of the chain.
  int GetNIDs() override;
  unsigned int GetID(int index) override;
  int GetNModules(unsigned int id) override;
  VarBaseShort GetModuleID(unsigned int id, int index) override;
  int Update() override { return velmora::services::kNotSupported; }
  // Has the module-manager chain read its managers' id tables again (after a manager
  // below it changed its rows, as a test registry does): the head's Update result, -2
  // while stopped.
  int UpdateModuleManagers();

  // IVelmoraServices
  SVelmoraContext* GetContext() override { return m_context; }
  VarBaseShort GetModuleByNameID(unsigned int id, const char* name) override;
  VarBaseShort GetStatistics() override;
  void ShowReleaseStatistics(IUString* extra) override;
  void OutOfMemory(bool realloc, int size) override;
  int64_t GetGlobalTime() override;
  int Sleep(int ms) override;
  void AddPingable(IVelmoraPingable* p) override;
  void RemovePingable(IVelmoraPingable* p) override;
  IVelmoraObject* CreateInstanceID(unsigned int id) override;
  void AsyncPingGarbageCollector() override;

  // IVelmoraThreadManager (forwarded) and the kernel tick.
  int RegisterThread(IVelmoraThread* thread) override;
  int SetThreadName(IVelmoraThread* thread, const char* name) override;
  int UnregisterThread(IVelmoraThread* thread) override;
  int WaitForThreads(CVelmoraDebug* debug) override;
  int UpdateKernel() override;

  // IVelmoraGarbageCollector (forwarded)
  int SetGarbageCollectorState(bool) override { return velmora::services::kNotSupported; }
  int RegisterObject(IVelmoraObject* p) override;
  int UnregisterObject(IVelmoraObject* p) override;

  // IVelmoraModule
  const char* GetModuleName() override { return "VelmoraServices"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraServices; }

  // IVelmoraSimpleThreadCallback: the kernel thread's body.
  int CallSimpleThread(IVelmoraSimpleThread* thread, ESimpleThreadMsg msg) override;

 private:
  typedef Var<IVelmoraModuleManager, CVIDTemplate<GID_IVelmoraModuleManager>> VModuleManager;
  typedef Var<IVelmoraThreadManager, CVIDTemplate<GID_IVelmoraThreadManager>> VThreadManager;
  typedef Var<IVelmoraGarbageCollector, CVIDTemplate<GID_IVelmoraGarbageCollector>> VCollector;

  // A reference to what a field holds, taken under the kernel lock.
  template <class V>
  V Locked(const V& field) {
    CAutoLock lock(m_kernelLock);
    return field;
  }

  // The 13 singletons resolved at start; each object holds one reference.
  struct SCaches {
    uint32_t ids[kCachedCount];
    IVelmoraObject* objects[kCachedCount];
  };

  // Readers of the published pointers (chain head, caches, timer, sleep) count
  // themselves here, each thread in its own slot; stop withdraws a pointer and waits for
  // every slot to fall to 0 before releasing what it pointed at.
  class CReadGuard {
   public:
    explicit CReadGuard(const CVelmoraServices& s) : m_slot(s.m_readers[CStatCounter::ThreadSlot().index].v) {
      m_slot.fetch_add(1);
    }
    ~CReadGuard() { m_slot.fetch_sub(1); }

   private:
    std::atomic<int>& m_slot;
  };
  struct alignas(64) SReaderSlot {
    std::atomic<int> v{0};
  };
  void WaitForReaders() const;

  VModuleManager CurrentManager() const;
  void PublishCurrent(IVelmoraModuleManager* m);
  IVelmoraObject* TryCaches(unsigned int id) const;
  void CreateCaches();
  void DropCaches();
  IVelmoraObject* CreateKernelObject(unsigned int id);
  IVelmoraObject* CreateBuiltIn(unsigned int id);
  void StartKernelThread();
  PFNVelmoraKernelLog KernelLog() const;
  bool WriteLog(const char16_t* const* lines, int count) const;
  void ReleasePublished(std::atomic<IVelmoraObject*>& p);
  void* AllocMemSlow(int size);  // AllocMemN beyond its fast paths

  TRefCounter m_rc;
  SVelmoraContext* m_context;

  std::mutex m_allocLock;  // the system-memory counters
  CCriticalSection m_kernelLock;
  std::mutex m_startLock;
  mutable SReaderSlot m_readers[CStatCounter::kSlots];

  CBlockOps m_blockOps;
  CMemoryManager2 m_heap;
  CMemoryPoolSet m_pool;
  void* m_poolArea = nullptr;

  Var<IVelmoraMemoryManagerCallback, CVIDTemplate<GID_IVelmoraMemoryManagerCallback>> m_memoryCallback;
  std::atomic<SCaches*> m_caches{nullptr};
  Var<IVelmoraThreadPriority, CVIDTemplate<GID_IVelmoraThreadPriority>> m_threadPriority;
  std::atomic<bool> m_kernelThreadStarted{false};  // a request for it was made
  std::atomic<bool> m_kernelThreadExists{false};   // and it exists
  Var<IVelmoraSimpleThread, CVIDTemplate<GID_IVelmoraSimpleThread>> m_kernelThread;
  std::atomic<IVelmoraObject*> m_sleep{nullptr};  // IVelmoraSleep root, holds a reference
  std::atomic<IVelmoraModuleManager*> m_currentRaw{nullptr};
  VModuleManager m_current;  // holds the reference behind m_currentRaw
  VModuleManager m_base;
  Var<IVelmoraModuleManagerHeap, CVIDTemplate<GID_IVelmoraModuleManagerHeap>> m_heapManager;
  std::atomic<IVelmoraObject*> m_timer{nullptr};  // IVelmoraTimer root, holds a reference
  // Written under the kernel lock; read without it by the tick's quick check.
  std::atomic<int64_t> m_lastTick{0};
  std::atomic<int64_t> m_lastCollection{0};
  std::atomic<bool> m_collectRequested{false};  // set by AsyncPingGarbageCollector
  bool m_pingablesOn = false;
  std::vector<Var<IVelmoraPingable, CVIDTemplate<GID_IVelmoraPingable>>> m_pingables;
  Var<IVelmoraThreadManager, CVIDTemplate<GID_IVelmoraThreadManager>> m_threadManager;
  Var<IVelmoraGarbageCollector, CVIDTemplate<GID_IVelmoraGarbageCollector>> m_collector;
  VarBaseShort m_filePluginManager;
  VarBaseShort m_pluginLibraryManager;
  std::atomic<PFNVelmoraKernelLog> m_logOverride{nullptr};

  // Statistics counters, in the report's order.
  CStatCounter m_nCreateRequests;
  CStatCounter m_nBytesCopied;
  CStatCounter m_nHeapAllocations;
  CStatCounter m_nAllocRequests;
  CStatCounter m_nUncachedRequests;
  CStatCounter m_nNestedCreations;
  int m_freeVirtualAtStart = 0;
  int m_freePhysicalAtStart = 0;
  int m_systemBytes = 0;
  int m_systemCount = 0;
};
