/*
 * Joins the engine's memory, object creation, time and periodic upkeep in one object. Allocations
 * of small blocks try the pool before the heap. CreateInstanceID tries the object's own
 * interfaces, the start-time cache and the built-in kernel classes before the module-manager chain
 * that StartModuleManagerWith builds and StopModuleManager takes apart. The chain head, cache,
 * timer and sleep are published as raw pointers: readers use them inside a CReadGuard, and a
 * writer swaps the pointer, waits for readers and then releases. UpdateKernel does the periodic
 * work, called by the kernel thread or, while there is none, by creation requests.
 */
#include "Engine/VelmoraServices/VelmoraServices.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "Engine/API/IAXLogger.h"
#include "Engine/API/IVelmoraSystemInfo.h"
#include "Engine/API/VelmoraString.h"
#include "Engine/Common/VelmoraImplements.h"

namespace {

// The shared thread-priority object: priority 3, SetPriority does nothing.
class CVelmoraThreadPriority
    : public CImplements1<IVelmoraThreadPriority, CVIDTemplate<GID_IVelmoraThreadPriority>, CVelmoraObject> {
 public:
  int SetPriority(unsigned int) override { return 0; }
  int GetPriority() override { return 3; }
};

// The ids cached at start, in lookup order.
const uint32_t kCachedIDs[CVelmoraServices::kCachedCount] = {
    GID_IStringConstructor,       GID_IStringConverter,        GID_IStringNumber,
    GID_IVelmoraSystemInfo,       GID_IVelmoraDSTypeConstructor, GID_IVelmoraMediaTypeConstructor,
    GID_IVelmoraMediaOps,         GID_IVelmoraPictureDecoderManager, GID_IVelmoraDDBServer,
    GID_IFontServer,              GID_IVelmoraCOM,             GID_IVelmoraLineUtils,
    GID_IAXLogger};

inline int64_t AbsDiff(int64_t a, int64_t b) {
  // Engine times are far from the int64 limits; the difference is taken in unsigned
  // arithmetic so that even a jump of the clock cannot overflow.
  const uint64_t d = uint64_t(a) - uint64_t(b);
  // For a = 5 and b = 8 the difference wraps to 2^64 - 3, which reads as -3, and 0 - d gives 3. A
  // clock that jumps back thus counts as elapsed time too, so periodic work does not stall.
  return int64_t(d) < 0 ? int64_t(0 - d) : int64_t(d);
}

std::u16string Widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

}  // namespace

CVelmoraServices::CVelmoraServices(SVelmoraContext* context)
    : m_context(context), m_blockOps(context), m_heap(context) {
  // The four interface sub-objects share m_rc, so a reference taken through one of them keeps the
  // whole object alive.
  static_cast<IVelmoraServices*>(this)->VelmoraBindCounter(&m_rc);
  static_cast<IVelmoraThreadManager*>(this)->VelmoraBindCounter(&m_rc);
  static_cast<IVelmoraGarbageCollector*>(this)->VelmoraBindCounter(&m_rc);
  static_cast<IVelmoraModule*>(this)->VelmoraBindCounter(&m_rc);
  // Measured before the pool is allocated, so the statistics report counts the pool as memory
  // taken since start.
  m_freePhysicalAtStart = m_heap.GetFreePhysicalL();
  m_freeVirtualAtStart = m_heap.GetFreeVirtualL();
  m_poolArea = m_heap.AllocMemG(kPoolLength);
  // Without an area the pool gets 0 blocks, and small requests are left to the heap.
  m_pool.Init(m_poolArea, kPoolBlockSize, m_poolArea ? kPoolBlockCount : 0, kPoolShards);
}

CVelmoraServices::~CVelmoraServices() {
  // Objects released here still free their memory through this object, so everything
  // is dropped before the pool goes back to the heap.
  StopModuleManager(nullptr);
  m_memoryCallback.Release();
  m_kernelThread.Release();
  m_threadPriority.Release();
  m_pingables.clear();
  m_threadManager.Release();
  m_collector.Release();
  m_filePluginManager.Release();
  m_pluginLibraryManager.Release();
  m_heapManager.Release();
  m_base.Release();
  m_current.Release();
  m_heap.FreeMemG(m_poolArea);
  m_poolArea = nullptr;
}

// ---- published pointers ----

void CVelmoraServices::WaitForReaders() const {
  // Each slot has to be seen at 0 once, not all at the same moment. Readers that enter later load
  // the pointer the caller has already replaced, which is why callers swap first and wait second.
  for (const SReaderSlot& slot : m_readers)
    while (slot.v.load() != 0) std::this_thread::yield();
}

CVelmoraServices::VModuleManager CVelmoraServices::CurrentManager() const {
  // The guard covers both the raw load and the taking of the reference. Once the Var holds the
  // manager, the caller may go on using it after a new head is published.
  CReadGuard guard(*this);
  return VModuleManager(m_currentRaw.load());
}

void CVelmoraServices::PublishCurrent(IVelmoraModuleManager* m) {
  // keep owns the new head before readers can load it, and m_current holds the old one until they
  // have left. Start and stop call this with m_startLock held, which keeps two writers apart.
  VModuleManager keep(m);
  m_currentRaw.store(m);
  WaitForReaders();
  m_current = keep;  // the previous head is released after no reader can hold it raw
}

void CVelmoraServices::ReleasePublished(std::atomic<IVelmoraObject*>& p) {
  IVelmoraObject* old = p.exchange(nullptr);
  WaitForReaders();
  if (old) VelmoraRelease(old);
}

// ---- IVelmoraObject ----

IVelmoraObject* CVelmoraServices::QueryInterfaceID(unsigned int id) {
  // The pointers carry no added reference; CreateInstanceID adds one. The casts select different
  // bases of the same object, so use the result only as the interface asked for.
  switch (id) {
    case GID_IVelmoraServices:
    case GID_IVelmoraMemoryManager:
      return VelmoraToObject(static_cast<IVelmoraServices*>(this));
    case GID_IVelmoraBlockOps:
      return static_cast<IVelmoraBlockOps*>(this);
    case GID_IVelmoraModuleManager:
      return static_cast<IVelmoraModuleManager*>(this);
    case GID_IVelmoraThreadManager:
      return static_cast<IVelmoraThreadManager*>(this);
    case GID_IVelmoraGarbageCollector:
      return static_cast<IVelmoraGarbageCollector*>(this);
    default:
      return nullptr;
  }
}

// ---- memory ----

int CVelmoraServices::GetFreePhysical() {
  CAutoLock lock(m_kernelLock);
  return m_heap.GetFreePhysicalL();
}

int CVelmoraServices::GetFreeVirtual() {
  CAutoLock lock(m_kernelLock);
  return m_heap.GetFreeVirtualL();
}

int CVelmoraServices::GetMemUsage() {
  CAutoLock lock(m_kernelLock);
  return m_heap.GetMemUsageL();
}

void CVelmoraServices::SystemAlloc(int bytes) {
  std::lock_guard<std::mutex> lock(m_allocLock);
  m_systemBytes += bytes;
  ++m_systemCount;
}

void CVelmoraServices::SystemFree(int bytes) {
  std::lock_guard<std::mutex> lock(m_allocLock);
  m_systemBytes -= bytes;
  --m_systemCount;
}

// A negative size turns into a large unsigned value (-1 becomes 4294967295), fails the limit and
// reaches AllocMemSlow, which returns null. The fast paths count a request only when they succeed,
// so one that falls through is counted once, in AllocMemSlow.
void* CVelmoraServices::AllocMemN(int size) {
  // The fast paths, without a call: a block from this thread's pool cache or, with the
  // pool full, from its small-block list of the heap.
  if (const unsigned k = CStatCounter::OwnedSlotPlus1(); k && unsigned(size) <= unsigned(kPoolBlockSize)) {
    if (void* p = m_pool.AllocCached(k, size)) {
      m_nAllocRequests.AddOwned(k, 1);
      return p;
    }
    if (m_pool.Full(k)) {
      if (void* p = m_heap.AllocListed(k, size)) {
        m_nAllocRequests.AddOwned(k, 1);
        m_nHeapAllocations.AddOwned(k, 1);
        return p;
      }
    }
  }
  return AllocMemSlow(size);
}

void* CVelmoraServices::AllocMemSlow(int size) {
  if (size < 0) return nullptr;  // never a valid request; not an out-of-memory event
  m_nAllocRequests.Add(1);
  if (void* p = m_pool.Alloc(size)) return p;
  m_nHeapAllocations.Add(1);
  void* p = m_heap.AllocMemL(size);
  if (!p) [[unlikely]]
    OutOfMemory(false, size);
  return p;
}

// Returns 0 for null too, without touching pool or heap. The pool refuses an address outside its
// area, which sends the block to the heap.
int CVelmoraServices::FreeMemN(void* p) {
  // The pool area never moves, so a pool block is told from a heap block by its address.
  if (p && !m_pool.Free(p)) m_heap.FreeMemL(p);
  return 0;
}

void* CVelmoraServices::AllocZeroedMemN(int size) {
  if (size < 0) return nullptr;
  // Small blocks go through AllocMemN, which counts them, and are cleared here. Larger ones skip
  // the pool and use the heap's zeroed allocation, so that path does its own counting and
  // reporting.
  if (size <= kPoolBlockSize) {
    void* p = AllocMemN(size);
    if (p) std::memset(p, 0, size_t(size));
    return p;
  }
  m_nAllocRequests.Add(1);
  m_nHeapAllocations.Add(1);
  void* p = m_heap.AllocZeroedL(size);
  if (!p) [[unlikely]]
    OutOfMemory(false, size);
  return p;
}

// If the pool cannot settle the request, a pool block moves to the heap, null becomes a plain heap
// allocation, and a heap block moves into the pool when it fits or is resized by the heap. In both
// moves the old block is freed only after the new one exists, so a failed move leaves p intact. A
// negative size returns null and leaves p as it was.
void* CVelmoraServices::ReallocMemN(void* p, int size, bool keepContents) {
  if (size < 0) return nullptr;
  m_nAllocRequests.Add(1);
  void* n = m_pool.Realloc(p, size);  // a block in use keeps its payload up to 64 bytes
  if (n) return n;
  m_nHeapAllocations.Add(1);
  if (m_pool.IsInPool(p)) {
    // A pool block that must grow moves to the heap.
    n = m_heap.AllocMemL(size);
    if (n) {
      if (keepContents) {
        m_pool.ExposePayload(p);
        // A pool block has kPoolBlockSize bytes of payload, so growing to a larger size copies no
        // more than those.
        m_blockOps.CopyDataG(n, p, size < kPoolBlockSize ? size : kPoolBlockSize);
      }
      m_pool.Free(p);
    }
  } else if (!p) {
    n = m_heap.AllocMemL(size);
  } else {
    if (size <= kPoolBlockSize) {
      // A heap block that shrinks moves into the pool; never copy more than it holds.
      n = m_pool.Alloc(size);
      if (n) {
        if (keepContents) {
          size_t copy = size_t(size);
          const size_t held = CMemoryManager2::UsableSize(p);
          if (held < copy) copy = held;
          m_blockOps.CopyDataG(n, p, int(copy));
        }
        m_heap.FreeMemL(p);
      }
    }
    if (!n) n = m_heap.ReallocMemL(p, size, keepContents);
  }
  if (!n) OutOfMemory(p != nullptr, size);
  return n;
}

void CVelmoraServices::GetMemoryManagerInfo(SMemoryManagerInfo* info, bool pool) {
  if (!info) return;
  *info = SMemoryManagerInfo();
  if (pool) {
    // The stride is payload plus header. With 100 blocks, 30 free now and a minimum of 10 free,
    // objects is 70 and the peak is 90 payloads. totalSize includes the headers, while peakSize
    // and idleBytes do not.
    const int blocks = m_pool.GetLPool() / (kPoolBlockSize + CMemoryPool::kHeaderSize);
    const int free = m_pool.GetFree();
    info->objects = blocks - free;
    info->totalSize = m_pool.GetLPool();
    info->peakSize = int64_t(blocks - m_pool.GetMinFree()) * kPoolBlockSize;
    m_pool.GetFlow(info->flowBytes, info->flowCount);
    info->idleBytes = int64_t(free) * kPoolBlockSize;
    info->banks = 1;
  } else {
    info->objects = m_heap.GetTotalObjects();
    info->fragmentation = m_heap.GetFragmentation();
    info->totalSize = m_heap.GetTotalSize();
    info->peakSize = m_heap.GetMaxTotalSize();
    info->flowBytes = m_heap.GetTotalLeakSize();
    info->flowCount = m_heap.GetTotalLeakObjects();
    info->fragmentationLeak = m_heap.GetFragmentationLeak();
    info->idleBytes = m_heap.GetUnused();
    info->banks = m_heap.GetNumBanks();
  }
}

int CVelmoraServices::SetMemoryManagerCallback(IVelmoraMemoryManagerCallback* callback) {
  CAutoLock lock(m_kernelLock);
  m_memoryCallback = callback;
  return 0;
}

int CVelmoraServices::GetPoolFree() {
  return m_pool.GetFree();
}

int CVelmoraServices::GetPoolMinFree() {
  return m_pool.GetMinFree();
}

bool CVelmoraServices::IsPoolBlock(const void* p) {
  return m_pool.IsInPool(p);
}

int CVelmoraServices::CopyData(void* dst, const void* src, int len) {
  if (len > 0) m_nBytesCopied.Add(len);
  return m_blockOps.CopyDataG(dst, src, len);
}

// ---- module managers ----

int CVelmoraServices::GetNIDs() {
  VModuleManager m = CurrentManager();
  return m ? m->GetNIDs() : 0;
}

unsigned int CVelmoraServices::GetID(int index) {
  VModuleManager m = CurrentManager();
  return m ? m->GetID(index) : 0;
}

int CVelmoraServices::GetNModules(unsigned int id) {
  VModuleManager m = CurrentManager();
  return m ? m->GetNModules(id) : 0;
}

VarBaseShort CVelmoraServices::GetModuleID(unsigned int id, int index) {
  VModuleManager m = CurrentManager();
  return m ? m->GetModuleID(id, index) : VarBaseShort();
}

int CVelmoraServices::UpdateModuleManagers() {
  VModuleManager m = CurrentManager();
  return m ? m->Update() : velmora::services::kNotSupported;
}

VarBaseShort CVelmoraServices::GetModuleByNameID(unsigned int id, const char* name) {
  if (!name) return VarBaseShort();
  VModuleManager m = CurrentManager();
  if (!m) return VarBaseShort();
  const int n = m->GetNModules(id);
  // Each candidate is obtained from the chain just to read its name, and one that does not match
  // is let go at the end of its turn. Modules without IVelmoraModule or with a null name cannot
  // match; of equal names the lowest index wins.
  for (int i = 0; i < n; ++i) {
    VarBaseShort module = m->GetModuleID(id, i);
    Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>> identity;
    identity.QueryFrom(module.get());
    if (identity) {
      const char* moduleName = identity->GetModuleName();
      if (moduleName && std::strcmp(moduleName, name) == 0) return module;
    }
  }
  return VarBaseShort();
}

// ---- creation ----

IVelmoraObject* CVelmoraServices::TryCaches(unsigned int id) const {
  CReadGuard guard(*this);
  const SCaches* c = m_caches.load();
  if (!c) return nullptr;
  for (int i = 0; i < kCachedCount; ++i) {
    if (c->ids[i] == id && c->objects[i]) {
      // The reference is taken inside the guard: DropCaches waits for readers before it releases
      // the objects, so the pointer is still alive here. An entry left null at start does not
      // match, and the request goes on to the other sources.
      VelmoraAddRef(c->objects[i]);
      return c->objects[i];
    }
  }
  return nullptr;
}

void CVelmoraServices::CreateCaches() {
  SCaches* c = new SCaches;
  m_blockOps.FillDataG(c->objects, int(sizeof(c->objects)), 0);
  VModuleManager m = CurrentManager();
  for (int i = 0; i < kCachedCount; ++i) {
    c->ids[i] = kCachedIDs[i];
    c->objects[i] = nullptr;
    if (!m) continue;
    // m_caches is still null in this loop, so a module that requests a cached id while being
    // created goes through the managers instead of a half-filled table.
    VarBaseShort module = m->GetModuleID(kCachedIDs[i], 0);
    if (!module) continue;
    IVelmoraObject* o = module->QueryInterfaceID(kCachedIDs[i]);
    if (o) VelmoraAddRef(o);
    c->objects[i] = o;
  }
  SCaches* old = m_caches.exchange(c);
  (void)old;  // start runs only while stopped, when there is no cache
}

void CVelmoraServices::DropCaches() {
  SCaches* c = m_caches.exchange(nullptr);
  WaitForReaders();
  if (!c) return;
  for (int i = 0; i < kCachedCount; ++i)
    if (c->objects[i]) VelmoraRelease(c->objects[i]);
  delete c;
}

IVelmoraObject* CVelmoraServices::CreateKernelObject(unsigned int id) {
  PFNCreateVelmoraModule create = VelmoraKernelClass(id);
  if (!create) return nullptr;
  IVelmoraObject* o = create();
  if (!o) return nullptr;
  IVelmoraObject* r = o->QueryInterfaceID(id);
  if (!r) {
    o->Suicide();  // count 0: nobody else holds it
    return nullptr;
  }
  VelmoraAddRef(r);
  return r;
}

IVelmoraObject* CVelmoraServices::CreateBuiltIn(unsigned int id) {
  switch (id) {
    case GID_IVelmoraCriticalSection:
    case GID_IVelmoraThread:
    case GID_IVelmoraTimer:
    case GID_IVelmoraSleep:
    case GID_IVelmoraBase64:
      return CreateKernelObject(id);
    case GID_IVelmoraThreadPriority: {
      // One object shared by its requesters, present between start and stop. Outside that time the
      // result is null and CreateInstanceID goes on to the managers.
      CAutoLock lock(m_kernelLock);
      IVelmoraObject* o = m_threadPriority.Object();
      if (o) VelmoraAddRef(o);
      return o;
    }
    default:
      return nullptr;
  }
}

void CVelmoraServices::StartKernelThread() {
  // The request re-enters CreateInstanceID, now past this built-in, and so comes from the
  // module managers.
  Var<IVelmoraSimpleThread, CVIDTemplate<GID_IVelmoraSimpleThread>> thread(VelmoraCreate);
  {
    CAutoLock lock(m_kernelLock);
    m_kernelThread = thread;
  }
  // If no thread could be created the flag is false and creation requests keep driving
  // UpdateKernel. m_kernelThreadStarted stays true, so creation is not tried again until the next
  // start.
  m_kernelThreadExists.store(thread.get() != nullptr);
  if (thread) thread->SetCallback(this, "V2Kernel");
}

IVelmoraObject* CVelmoraServices::CreateInstanceID(unsigned int id) {
  m_nCreateRequests.Add(1);
  // With no kernel thread, creation requests give the periodic work its chance to run. The timer
  // check leaves ticks out until start has published the timer and after stop. The guard ends
  // before UpdateKernel, so a tick does not hold up a writer waiting for readers.
  if (!m_kernelThreadExists.load(std::memory_order_acquire)) {
    bool hasTimer;
    {
      CReadGuard guard(*this);
      hasTimer = m_timer.load() != nullptr;
    }
    if (hasTimer) UpdateKernel();
  }
  if (IVelmoraObject* own = QueryInterfaceID(id)) {
    VelmoraAddRef(own);
    return own;
  }
  if (IVelmoraObject* cached = TryCaches(id)) return cached;
  m_nUncachedRequests.Add(1);
  if (IVelmoraObject* builtIn = CreateBuiltIn(id)) return builtIn;
  // The first request for a simple thread brings up the kernel thread. The exchange lets one
  // caller through, so the request for the same id made inside StartKernelThread does not recurse.
  if (id == GID_IVelmoraSimpleThread && IsStarted() && !m_kernelThreadStarted.exchange(true))
    StartKernelThread();

  VModuleManager m = CurrentManager();
  if (!m) return nullptr;
  // Nesting of creations inside creations, per thread.
  thread_local int creationDepth = 0;
  // The destructor lowers the depth on every way out. If creating module A requests B on the same
  // thread, B finds depth 1 and is counted as nested; A, at depth 0, is not.
  struct SDepth {
    SDepth() { ++creationDepth; }
    ~SDepth() { --creationDepth; }
  };
  if (creationDepth > 0) m_nNestedCreations.Add(1);
  SDepth depth;
  VarBaseShort module = m->GetModuleID(id, 0);
  IVelmoraObject* r = module ? module->QueryInterfaceID(id) : nullptr;
  if (r) VelmoraAddRef(r);
  return r;
}

// ---- start and stop ----

void CVelmoraServices::StartModuleManager(const char16_t* pluginFolder) {
  StartModuleManagerWith(pluginFolder, nullptr);
}

void CVelmoraServices::StartModuleManagerWith(const char16_t*, IVelmoraModuleManager* baseManager) {
  std::lock_guard<std::mutex> startLock(m_startLock);
  if (IsStarted()) return;
  m_kernelThreadStarted.store(false);
  VelmoraPrintAllIDs();
  (void)VelmoraIDsCheckCollision();

  // The static registry (or the given manager) is the end of the chain.
  VModuleManager base = baseManager ? VModuleManager(baseManager) : VelmoraCreateStaticModuleManager();
  m_base = base;
  // Published first so that creation requests made during the rest of the start can already be
  // answered by the registry.
  PublishCurrent(base);
  {
    CAutoLock lock(m_kernelLock);
    m_pingablesOn = true;
  }

  // Kernel parts: the garbage collector and the thread registry.
  Var<IVelmoraGarbageCollector, CVIDTemplate<GID_IVelmoraGarbageCollector>> collector;
  collector.Attach(VelmoraFromObject<IVelmoraGarbageCollector>(CreateKernelObject(GID_IVelmoraGarbageCollector)));
  Var<IVelmoraThreadManager, CVIDTemplate<GID_IVelmoraThreadManager>> threads;
  threads.Attach(VelmoraFromObject<IVelmoraThreadManager>(CreateKernelObject(GID_IVelmoraThreadManager)));
  {
    CAutoLock lock(m_kernelLock);
    m_collector = collector;
    m_threadManager = threads;
  }

  // The file plug-in manager: nothing implements it, so no plug-in library is loaded.
  m_filePluginManager.Attach(CreateInstanceID(GID_IVelmoraFileDLLManager));

  // The join over [plug-in managers..., registry] and the plug-in library manager.
  Var<IVelmoraModuleManagerJoin, CVIDTemplate<GID_IVelmoraModuleManagerJoin>> join;
  join.Attach(VelmoraFromObject<IVelmoraModuleManagerJoin>(CreateKernelObject(GID_IVelmoraModuleManagerJoin)));
  m_pluginLibraryManager.Attach(CreateKernelObject(GID_IVelmoraModuleManagerDLL));
  if (join) {
    // Each layer wraps the one published before it: registry, then join, then heap manager. A
    // layer that cannot be created is left out, and the next one wraps the current head.
    join->AddManager(base);
    PublishCurrent(join);
  }

  // The heap manager shares the shareable modules; it becomes the head of the chain.
  Var<IVelmoraModuleManagerHeap, CVIDTemplate<GID_IVelmoraModuleManagerHeap>> heap;
  heap.Attach(VelmoraFromObject<IVelmoraModuleManagerHeap>(CreateKernelObject(GID_IVelmoraModuleManagerHeap)));
  if (heap) {
    heap->SetHeapManager(CurrentManager());
    {
      CAutoLock lock(m_kernelLock);
      m_heapManager = heap;
    }
    PublishCurrent(heap);
  }

  // Filled once the heap manager leads the chain, so the modules behind the cached objects pass
  // through its sharing.
  CreateCaches();

  {
    CAutoLock lock(m_kernelLock);
    m_threadPriority = VelmoraNew<CVelmoraThreadPriority>();
  }
  IVelmoraObject* timer = CreateBuiltIn(GID_IVelmoraTimer);
  IVelmoraObject* sleep = CreateBuiltIn(GID_IVelmoraSleep);
  {
    CAutoLock lock(m_kernelLock);
    // Reset before the timer is published, because a timer lets CreateInstanceID run ticks. With
    // both times at 0, the first tick comes once the clock is a full period away from 0.
    m_lastTick = 0;
    m_lastCollection = 0;
    m_collectRequested = false;
  }
  m_timer.store(timer);
  m_sleep.store(sleep);
}

void CVelmoraServices::StopModuleManager(CVelmoraDebug* debug) {
  NotifyShutDown(true);
  std::lock_guard<std::mutex> startLock(m_startLock);
  if (!IsStarted()) return;

  std::vector<Var<IVelmoraPingable, CVIDTemplate<GID_IVelmoraPingable>>> pingables;
  {
    CAutoLock lock(m_kernelLock);
    // Clearing the flag ends a running ping loop at its next step and makes AddPingable refuse.
    // The swapped-out list is released with the lock free.
    m_pingablesOn = false;
    pingables.swap(m_pingables);
  }
  pingables.clear();

  if (VCollector collector = Locked(m_collector)) collector->SetGarbageCollectorState(false);

  // The kernel thread's last reference ends it; then the heap manager, timer and sleep.
  Var<IVelmoraSimpleThread, CVIDTemplate<GID_IVelmoraSimpleThread>> kernelThread;
  Var<IVelmoraModuleManagerHeap, CVIDTemplate<GID_IVelmoraModuleManagerHeap>> heap;
  {
    CAutoLock lock(m_kernelLock);
    // Moved out under the lock and released outside it, since a tick still running on the kernel
    // thread needs m_kernelLock to finish. The thread goes first because its ticks use the heap
    // manager, timer and sleep.
    kernelThread = std::move(m_kernelThread);
    m_kernelThreadExists.store(false);
    heap = std::move(m_heapManager);
  }
  kernelThread.Release();
  heap.Release();
  ReleasePublished(m_timer);
  ReleasePublished(m_sleep);

  // Back to the registry alone.
  PublishCurrent(m_base);

  DropCaches();
  {
    Var<IVelmoraThreadPriority, CVIDTemplate<GID_IVelmoraThreadPriority>> priority;
    {
      CAutoLock lock(m_kernelLock);
      priority = std::move(m_threadPriority);
    }
  }
  m_filePluginManager.Release();

  // The registry stays in m_threadManager during the wait, so threads that end can still reach it
  // through UnregisterThread. Only then is it moved out and released.
  if (VThreadManager threads = Locked(m_threadManager)) threads->WaitForThreads(debug);
  VThreadManager threads;
  VCollector collector;
  {
    CAutoLock lock(m_kernelLock);
    threads = std::move(m_threadManager);
    collector = std::move(m_collector);
  }
  threads.Release();
  collector.Release();
  m_pluginLibraryManager.Release();
  // Unpublished after the kernel objects are released, so code that runs during their release can
  // still reach the static registry.
  PublishCurrent(nullptr);
  m_base.Release();
}

// ---- time, sleep, pingables ----

Var<IVelmoraTimer, CVIDTemplate<GID_IVelmoraTimer>> CVelmoraServices::GetTimer() const {
  CReadGuard guard(*this);
  return Var<IVelmoraTimer, CVIDTemplate<GID_IVelmoraTimer>>(VelmoraFromObject<IVelmoraTimer>(m_timer.load()));
}

bool CVelmoraServices::HasKernelThread() {
  CAutoLock lock(m_kernelLock);
  return m_kernelThread.get() != nullptr;
}

int64_t CVelmoraServices::GetGlobalTime() {
  // The guard alone keeps the timer alive for the call, so no reference is counted. The result is
  // 0 while no timer is published.
  CReadGuard guard(*this);
  IVelmoraObject* t = m_timer.load();
  return t ? VelmoraFromObject<IVelmoraTimer>(t)->GetTime() : 0;
}

int CVelmoraServices::Sleep(int ms) {
  Var<IVelmoraSleep, CVIDTemplate<GID_IVelmoraSleep>> sleep;
  {
    CReadGuard guard(*this);
    // Only the reference is taken under the guard. Sleeping inside it would make a writer, such as
    // stop, wait in WaitForReaders for the whole sleep.
    sleep = VelmoraFromObject<IVelmoraSleep>(m_sleep.load());
  }
  return sleep ? sleep->Sleep(ms) : 0;
}

void CVelmoraServices::AddPingable(IVelmoraPingable* p) {
  if (!p) return;
  CAutoLock lock(m_kernelLock);
  // Objects offered before start or after stop are ignored, as are duplicates, so one
  // RemovePingable is enough to take an object out.
  if (!m_pingablesOn) return;
  for (const auto& q : m_pingables)
    if (q.get() == p) return;
  m_pingables.emplace_back(p);
}

void CVelmoraServices::RemovePingable(IVelmoraPingable* p) {
  Var<IVelmoraPingable, CVIDTemplate<GID_IVelmoraPingable>> removed;  // released after the lock
  CAutoLock lock(m_kernelLock);
  for (auto it = m_pingables.begin(); it != m_pingables.end(); ++it) {
    if (it->get() == p) {
      removed = std::move(*it);
      m_pingables.erase(it);
      break;
    }
  }
}

void CVelmoraServices::AsyncPingGarbageCollector() {
  CAutoLock lock(m_kernelLock);
  m_lastCollection = 0;
  // Also within the first 4 s after start, when |now - 0| is still below the period.
  m_collectRequested = true;
}

// ---- kernel tick ----

int CVelmoraServices::UpdateKernel() {
  Var<IVelmoraTimer, CVIDTemplate<GID_IVelmoraTimer>> timer;
  {
    CReadGuard guard(*this);
    timer = VelmoraFromObject<IVelmoraTimer>(m_timer.load());
  }
  const int64_t now = timer ? timer->GetTime() : 0;
  // Most calls find nothing due; they take no lock.
  if (AbsDiff(now, m_lastTick.load()) < kTickPeriod && AbsDiff(now, m_lastCollection.load()) < kTickPeriod &&
      !m_collectRequested.load())
    return 0;

  bool tick = false;
  {
    CAutoLock lock(m_kernelLock);
    // Checked again under the lock: several threads may pass the test above, but the first one
    // stores now and the rest see a difference below the period. With a period of 4 s and a last
    // tick at 10 s, 13 s is too early and 14 s ticks.
    if (AbsDiff(now, m_lastTick) >= kTickPeriod) {
      // Stored before the pings, so a creation request inside Ping, which may call UpdateKernel
      // again, does not start a nested tick.
      m_lastTick = now;
      tick = true;
    }
  }
  if (tick) {
    // The list can change while Ping runs without the lock, so the flag and the size are tested at
    // each step, and p keeps the object alive during its call.
    for (size_t i = 0;; ++i) {
      Var<IVelmoraPingable, CVIDTemplate<GID_IVelmoraPingable>> p;
      {
        CAutoLock lock(m_kernelLock);
        if (!m_pingablesOn || i >= m_pingables.size()) break;
        p = m_pingables[i];
      }
      if (p) p->Ping();
    }
    Var<IVelmoraThreadManager, CVIDTemplate<GID_IVelmoraThreadManager>> threads;
    Var<IVelmoraModuleManagerHeap, CVIDTemplate<GID_IVelmoraModuleManagerHeap>> heap;
    {
      CAutoLock lock(m_kernelLock);
      m_heap.GarbageCollector();
      threads = m_threadManager;
      heap = m_heapManager;
    }
    if (threads) threads->UpdateKernel();
    if (heap) heap->UpdateKernel();
  }

  Var<IVelmoraGarbageCollector, CVIDTemplate<GID_IVelmoraGarbageCollector>> collector;
  {
    CAutoLock lock(m_kernelLock);
    // The exchange stands first so that a request is used up even when the period is due as well;
    // otherwise it would cause a second collection on the next call.
    if (m_collectRequested.exchange(false) || AbsDiff(now, m_lastCollection) >= kTickPeriod) {
      m_lastCollection = now;
      collector = m_collector;
    }
  }
  if (collector) collector->UpdateKernel();
  return 0;
}

int CVelmoraServices::CallSimpleThread(IVelmoraSimpleThread* thread, ESimpleThreadMsg msg) {
  if (msg != eSimpleThreadTick) return eSimpleThreadAgain;
  // The sleep is read through the calling (kernel) thread: a reference to the kernel thread
  // held here would make stop drop its last reference on the kernel thread itself.
  Var<IVelmoraSleep, CVIDTemplate<GID_IVelmoraSleep>> sleep;
  if (thread) sleep = thread->GetSleep();
  UpdateKernel();
  if (!sleep) return eSimpleThreadSleep10;
  // Paces the kernel thread between calls of UpdateKernel. Without a sleep object the return value
  // asks for a pause instead.
  sleep->Wait(100);
  return eSimpleThreadAgain;
}

// ---- thread registry and collector forwarding ----

int CVelmoraServices::RegisterThread(IVelmoraThread* thread) {
  // Without a registry this does nothing and still returns 0, as the forwarders below do, so the
  // result does not tell whether the call arrived.
  if (VThreadManager m = Locked(m_threadManager)) m->RegisterThread(thread);
  return 0;
}

int CVelmoraServices::SetThreadName(IVelmoraThread* thread, const char* name) {
  if (VThreadManager m = Locked(m_threadManager)) m->SetThreadName(thread, name);
  return 0;
}

int CVelmoraServices::UnregisterThread(IVelmoraThread* thread) {
  if (VThreadManager m = Locked(m_threadManager)) m->UnregisterThread(thread);
  return 0;
}

int CVelmoraServices::WaitForThreads(CVelmoraDebug* debug) {
  if (VThreadManager m = Locked(m_threadManager)) m->WaitForThreads(debug);
  return 0;
}

int CVelmoraServices::RegisterObject(IVelmoraObject* p) {
  if (VCollector gc = Locked(m_collector)) gc->RegisterObject(p);
  return 0;
}

int CVelmoraServices::UnregisterObject(IVelmoraObject* p) {
  if (VCollector gc = Locked(m_collector)) gc->UnregisterObject(p);
  return 0;
}

// ---- reports ----

namespace {

// The application log (id 935): each line on a new line, then flushed; false when there
// is no logger or it is disabled.
bool LogThroughLogger(const char16_t* const* lines, int count) {
  VAXLogger logger(VelmoraCreate);
  if (!logger || logger->IsDisabled()) return false;
  for (int i = 0; i < count; ++i) logger->AddLogBuffer(lines[i], -1, true);
  logger->Flush();
  return true;
}

}  // namespace

PFNVelmoraKernelLog CVelmoraServices::KernelLog() const {
  // An override on this object wins over VelmoraKernelLog(), and the application log is the last
  // resort, so the result is not null.
  PFNVelmoraKernelLog log = m_logOverride.load();
  if (!log) log = VelmoraKernelLog();
  return log ? log : &LogThroughLogger;
}

bool CVelmoraServices::WriteLog(const char16_t* const* lines, int count) const {
  PFNVelmoraKernelLog log = KernelLog();
  return log && log(lines, count);
}

VarBaseShort CVelmoraServices::GetStatistics() {
  // The heap keeps no statistics text: an empty string.
  VUString text;
  text.ConstructConst(u"");
  return VarBaseShort(text.Object());
}

void CVelmoraServices::OutOfMemory(bool realloc, int size) {
  // Writing the report allocates too; a failure inside it is not reported again.
  thread_local bool reporting = false;
  if (reporting) return;
  reporting = true;
  // Clears the flag on every way out, including an exception from the string building below.
  struct SDone {
    bool& flag;
    ~SDone() { flag = false; }
  } done{reporting};
  const char16_t* first = realloc ? u"Out of memory (realloc)!" : u"Out of memory (alloc)!";
  if (WriteLog(&first, 1)) {
    // Rounded up: 1 byte shows as 1 KB and 1025 bytes as 2 KB. The 64-bit sum keeps sizes near the
    // int limit from overflowing.
    std::string line = "Out of memory: " + std::to_string((int64_t(size) + 1023) / 1024) + " KB";
    if (realloc) line += " Realloc";
    const std::u16string text = Widen(line);
    const char16_t* p = text.c_str();
    WriteLog(&p, 1);
  }
  ShowReleaseStatistics(nullptr);
  Var<IVelmoraMemoryManagerCallback, CVIDTemplate<GID_IVelmoraMemoryManagerCallback>> callback;
  {
    CAutoLock lock(m_kernelLock);
    callback = m_memoryCallback;
  }
  // Called with the lock free and the flag still set, so a failed allocation inside the callback
  // on this thread produces no nested report.
  if (callback) callback->OnOutOfMemory(size, realloc);
}

void CVelmoraServices::ShowReleaseStatistics(IUString* extra) {
  PFNVelmoraKernelLog log = KernelLog();
  if (!log) return;
  const std::string hashes(77, '#');
  auto kb = [](int64_t bytes) { return std::to_string(bytes / 1024); };
  std::vector<std::string> lines;
  lines.push_back(hashes);
  lines.push_back("Release statistics: ");
  {
    CAutoLock lock(m_kernelLock);
    int blocks, used, peak;
    int64_t heapObjects, heapTotal, heapPeak, heapFlow, heapGlobalObjects, heapGlobal, heapGlobalPeak;
    int frag, fragLeak, idle, systemBytes, systemCount;
    {
      // Taken inside m_kernelLock; code that needs both locks must keep this order.
      std::lock_guard<std::mutex> alloc(m_allocLock);
      blocks = m_pool.GetLPool() / (kPoolBlockSize + CMemoryPool::kHeaderSize);
      used = blocks - m_pool.GetFree();
      peak = blocks - m_pool.GetMinFree();
      heapObjects = m_heap.GetTotalObjects();
      heapTotal = m_heap.GetTotalSize();
      heapPeak = m_heap.GetMaxTotalSize();
      heapFlow = m_heap.GetTotalLeakSize();
      frag = m_heap.GetFragmentation();
      fragLeak = m_heap.GetFragmentationLeak();
      idle = m_heap.GetUnused();
      heapGlobalObjects = m_heap.GetTotalGlobalObjects();
      heapGlobal = m_heap.GetTotalGlobalSize();
      heapGlobalPeak = m_heap.GetMaxTotalGlobalSize();
      systemBytes = m_systemBytes;
      systemCount = m_systemCount;
    }
    // 16.16 fixed-point percentages: x% = (x * ceil(6,553,600 / blocks)) >> 16.
    const int64_t factor = blocks > 0 ? (6553600 + blocks - 1) / blocks : 0;
    // Rounding the factor up makes a full pool show 100. With 3 blocks it is 2184534, and 3 *
    // 2184534 >> 16 is 100, where 2184533 would give 99. With no blocks the factor is 0.
    auto pct = [factor](int64_t x) { return std::to_string((x * factor) >> 16); };
    lines.push_back("Memory Pool status = " + std::to_string(used) + "/" + std::to_string(blocks) + " (" +
                    pct(used) + "%, max " + pct(peak) + "%), " + std::to_string(used / 16) + "/" +
                    std::to_string(blocks / 16) + " K");
    lines.push_back("Memory Manager status = " + std::to_string(heapObjects) + " objects, " + kb(heapTotal) +
                    " KB, max: " + kb(heapPeak) + " KB, flow: " + kb(heapFlow) +
                    " KB, fragmentation:" + std::to_string(frag) + ", leak:" + kb(fragLeak) +
                    " KB, unused:" + kb(idle) + " KB");
    lines.push_back("Virtual Memory status = " + std::to_string(heapGlobalObjects) + " objects, " +
                    kb(heapGlobal) + " KB, max: " + kb(heapGlobalPeak) + " KB");
    lines.push_back("System Objects: " + kb(systemBytes) + " KB, " + std::to_string(systemCount) + " objects");
    const int64_t freePhysical = m_heap.GetFreePhysicalL(), freeVirtual = m_heap.GetFreeVirtualL();
    lines.push_back("System Memory status = " + kb(int64_t(m_pool.GetLPool()) + heapTotal + heapGlobal + systemBytes) +
                    " KB clean-allocated, " + kb(m_freePhysicalAtStart - freePhysical) + " KB dirty-allocated, " +
                    kb(m_freeVirtualAtStart - freeVirtual) + " KB virtual-allocated, " + kb(freePhysical) +
                    " KB phys free, " + kb(freeVirtual) + " KB virtual free");
    // Take empties the counters, so each report covers the time since the previous one. This count
    // includes every CreateInstanceID call; the next one only those that neither the object itself
    // nor the cache answered.
    lines.push_back("CVelmoraServices::CreateInstance cached requests = " +
                    std::to_string(m_nCreateRequests.Take()));
    lines.push_back("CVelmoraServices::CreateInstance requests = " + std::to_string(m_nUncachedRequests.Take()));
    lines.push_back("Memory Manager requests = " + std::to_string(m_nHeapAllocations.Take()));
    lines.push_back("Memory Pool requests = " + std::to_string(m_nAllocRequests.Take()));
    lines.push_back("Memory Copied = " + kb(m_nBytesCopied.Take()) + " KB");
    lines.push_back("CVelmoraServices::CObjects Creation reentrances + locks = " +
                    std::to_string(m_nNestedCreations.Take()));
  }
  lines.push_back(hashes);
  std::vector<std::u16string> wide;
  std::vector<const char16_t*> ptrs;
  for (const auto& l : lines) wide.push_back(Widen(l));
  const std::u16string hashLine = Widen(hashes);
  if (extra) {
    wide.emplace_back(extra->GetText(), size_t(extra->GetLength()));
    wide.push_back(hashLine);
  }
  Var<IVelmoraSystemInfoUtils, CVIDTemplate<GID_IVelmoraSystemInfoUtils>> info(VelmoraCreate);
  if (info) {
    for (const VUString& text : {info->PrintSystemInfoDynamic(), info->PrintAppInfoDynamic()})
      if (text) wide.emplace_back(text->GetText(), size_t(text->GetLength()));
    wide.push_back(hashLine);
  }
  // Collected only after wide has its last element: growth moves the strings, and short ones may
  // keep their text inside the string object, so earlier pointers would dangle.
  for (const auto& w : wide) ptrs.push_back(w.c_str());
  log(ptrs.data(), int(ptrs.size()));
}
