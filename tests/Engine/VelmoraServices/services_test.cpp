// The services object: its facets, the order in which CreateInstanceID looks for an
// object (shown by a recording fake manager), start and stop, the out-of-memory report and
// the plain entry points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Engine/API/VelmoraString.h"
#include "Engine/Common/VelmoraBaseFunctions.h"
#include "Engine/Common/VelmoraImplements.h"
#include "Engine/VelmoraServices/VelmoraCOMEmul.h"
#include "tests/support/ServicesFixture.h"

namespace {

using velmora::test::ScopedServices;

inline constexpr uint32_t GID_ITestService = 9101;

// Stands for any interface; the fake manager binds it to whatever id it serves.
class ITestService : public CInherits0 {
 public:
  virtual uint32_t ServedID() = 0;
};

// A module that answers exactly the id it was made for.
using CTestModuleBase = CImplements1<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject>;
// One object with two faces: the module itself, and a service reached under the id given at
// construction. Both share one reference count, so a holder of either face keeps the whole module
// alive.
class CTestModule : public CTestModuleBase {
 public:
  // Members are initialised in the order they are declared, so m_service is built before m_id. It
  // is therefore given the parameter id, not the member, which has no value yet at that point.
  CTestModule(uint32_t id, const char* name) : m_service(this, id), m_id(id), m_name(name) {}
  IVelmoraObject* QueryInterfaceID(unsigned int id) override {
    // The served id is tested before the base class is asked, so the facet wins even when the id
    // is one the base would answer. The pointer is returned with no reference added here.
    if (id == m_id) return &m_service;
    return CTestModuleBase::QueryInterfaceID(id);
  }
  const char* GetModuleName() override { return m_name; }
  unsigned int GetMainInterfaceID() override { return m_id; }

 private:
  // A facet on the module's own counter.
  class CService : public ITestService {
   public:
    // The owner's base class is already built when its members are, so its counter exists here and
    // can be bound.
    CService(CTestModule* owner, uint32_t id) : m_owner(owner), m_id(id) { VelmoraBindCounter(owner->VelmoraCounter()); }
    // The facet is a member of the module and cannot be destroyed alone, so the end of the shared
    // count is passed to the owner.
    void Suicide() override { m_owner->Suicide(); }
    // Queries go back to the owner, so both faces give the same answer for every id.
    IVelmoraObject* QueryInterfaceID(unsigned int id) override { return m_owner->QueryInterfaceID(id); }
    uint32_t ServedID() override { return m_id; }

   private:
    CTestModule* m_owner;
    uint32_t m_id;
  };
  CService m_service;
  uint32_t m_id;
  const char* m_name;
};

// Records every GetModuleID; serves the ids it was given, each with named implementations.
class CRecordingManager
    : public CImplements1<IVelmoraModuleManager, CVIDTemplate<GID_IVelmoraModuleManager>, CVelmoraObject> {
 public:
  // The names are kept as pointers and must outlive the manager; the tests pass literals. The lock
  // guards only m_calls, so rows must not be added while another thread is asking for modules.
  void Serve(uint32_t id, std::vector<const char*> names) { m_served.push_back({id, std::move(names)}); }
  // Hands out a copy made under the lock, so a test can go on comparing it while later requests
  // are recorded.
  std::vector<std::pair<uint32_t, int>> Calls() {
    CAutoLock lock(m_mutex);
    return m_calls;
  }
  void ClearCalls() {
    CAutoLock lock(m_mutex);
    m_calls.clear();
  }
  int GetNIDs() override { return int(m_served.size()); }
  unsigned int GetID(int i) override { return (i >= 0 && i < GetNIDs()) ? m_served[size_t(i)].id : 0; }
  // The count for an id is the number of its names, and 0 for an id that is not served. If an id
  // were added twice, the first row would decide.
  int GetNModules(unsigned int id) override {
    for (const auto& s : m_served)
      if (s.id == id) return int(s.names.size());
    return 0;
  }
  // The request is recorded before the lookup, so ids that are not served show up in Calls as
  // well. The lock is dropped before a module is built.
  VarBaseShort GetModuleID(unsigned int id, int index) override {
    {
      CAutoLock lock(m_mutex);
      m_calls.emplace_back(id, index);
    }
    // A match builds a new module every time, so two requests for one id never share an object. A
    // negative index, or one past the names, matches no row and ends in the empty handle.
    for (const auto& s : m_served)
      if (s.id == id && index >= 0 && size_t(index) < s.names.size())
        return VarBaseShort(VelmoraToObject<IVelmoraModule>(VelmoraNew<CTestModule>(id, s.names[size_t(index)])));
    return VarBaseShort();
  }
  int Update() override { return 0; }

 private:
  struct SServed {
    uint32_t id;
    std::vector<const char*> names;
  };
  std::vector<SServed> m_served;
  std::vector<std::pair<uint32_t, int>> m_calls;
};

using VManager = Var<CRecordingManager>;
using VService = Var<ITestService, CVIDTemplate<GID_ITestService>>;
using VModule = Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>>;
using VHeaping = Var<IVelmoraModuleHeaping, CVIDTemplate<GID_IVelmoraModuleHeaping>>;

// Turns the plain object pointer back into the test interface and lets null through. It does no
// query, so the caller must know that the object really is an ITestService.
ITestService* AsService(IVelmoraObject* o) { return o ? VelmoraFromObject<ITestService>(o) : nullptr; }

TEST(Services, FacetsAnswerTheirIdsAndNotTheRootOrModuleIds) {
  ScopedServices s(false);
  CVelmoraServices* svc = s.get();
  // The services class has several interface bases, each with its own object pointer. The services
  // id and the memory manager id must both give this first one, while the other facets are
  // compared with their own casts.
  IVelmoraObject* first = VelmoraToObject<IVelmoraServices>(svc);
  EXPECT_EQ(svc->QueryInterfaceID(GID_IVelmoraServices), first);
  EXPECT_EQ(svc->QueryInterfaceID(GID_IVelmoraMemoryManager), first);
  EXPECT_EQ(svc->QueryInterfaceID(GID_IVelmoraBlockOps), static_cast<IVelmoraBlockOps*>(svc));
  EXPECT_EQ(svc->QueryInterfaceID(GID_IVelmoraModuleManager), static_cast<IVelmoraModuleManager*>(svc));
  EXPECT_EQ(svc->QueryInterfaceID(GID_IVelmoraThreadManager), static_cast<IVelmoraThreadManager*>(svc));
  EXPECT_EQ(svc->QueryInterfaceID(GID_IVelmoraGarbageCollector), static_cast<IVelmoraGarbageCollector*>(svc));
  EXPECT_EQ(svc->QueryInterfaceID(GID_IVelmoraObject), nullptr);
  EXPECT_EQ(svc->QueryInterfaceID(GID_IVelmoraModule), nullptr);
  // Creation by 17 gives the object itself with a reference; its Suicide does nothing.
  const int before = first->VelmoraCounter()->m_iRC.load();
  {
    Var<IVelmoraServices, CVIDTemplate<GID_IVelmoraServices>> again(VelmoraCreate);
    EXPECT_EQ(again.get(), static_cast<IVelmoraServices*>(svc));
    EXPECT_EQ(first->VelmoraCounter()->m_iRC.load(), before + 1);
  }
  // The services object is not owned by its references, so Suicide must leave it usable: the count
  // is unchanged and the calls below still work.
  svc->Suicide();
  EXPECT_EQ(first->VelmoraCounter()->m_iRC.load(), before);
  EXPECT_STREQ(svc->GetModuleName(), "VelmoraServices");
  EXPECT_EQ(svc->GetMainInterfaceID(), GID_IVelmoraServices);
  EXPECT_EQ(svc->Update(), -2);
}

// The fake manager also serves ids that the services can answer by themselves. A call list that
// stays empty after a creation therefore proves that an earlier step supplied the object and the
// chain was not reached.
TEST(Services, CreateTriesOwnIdsThenCachesThenBuiltInsThenTheChain) {
  ScopedServices s(false);
  VManager manager(VelmoraNew<CRecordingManager>());
  manager->Serve(GID_IVelmoraBlockOps, {"FakeBlockOps"});      // own id: never asked
  manager->Serve(GID_IStringConstructor, {"FakeStrings"});     // cached at start
  manager->Serve(GID_IVelmoraSleep, {"FakeSleep"});            // built-in
  manager->Serve(GID_ITestService, {"First", "Second"});       // only the chain has it
  s->StartModuleManagerWith(nullptr, manager.get());
  auto calls = manager->Calls();
  // The file plug-in manager, then the caches, each with index 0.
  ASSERT_EQ(calls.size(), size_t(1 + CVelmoraServices::kCachedCount));
  EXPECT_EQ(calls[0], std::make_pair(uint32_t(GID_IVelmoraFileDLLManager), 0));
  EXPECT_EQ(calls[1], std::make_pair(uint32_t(GID_IStringConstructor), 0));
  EXPECT_EQ(calls.back(), std::make_pair(uint32_t(GID_IAXLogger), 0));
  // Forgets the requests made by the start, so the checks below see only what the creations cause.
  manager->ClearCalls();

  VarBaseShort own;
  own.Attach(s->CreateInstanceID(GID_IVelmoraBlockOps));
  EXPECT_EQ(own.get(), static_cast<IVelmoraBlockOps*>(s.get()));

  VarBaseShort cached1, cached2;
  cached1.Attach(s->CreateInstanceID(GID_IStringConstructor));
  cached2.Attach(s->CreateInstanceID(GID_IStringConstructor));
  ASSERT_NE(cached1.get(), nullptr);
  // The fake builds a new module for each request, so equal pointers can only mean that one object
  // was kept and handed out twice. ServedID then shows that this object came from the fake
  // manager.
  EXPECT_EQ(cached1.get(), cached2.get());
  EXPECT_EQ(AsService(cached1.get())->ServedID(), GID_IStringConstructor);

  VarBaseShort priority;
  priority.Attach(s->CreateInstanceID(GID_IVelmoraThreadPriority));
  ASSERT_NE(priority.get(), nullptr);
  EXPECT_EQ(VelmoraFromObject<IVelmoraThreadPriority>(priority.get())->GetPriority(), 3);

  Var<IVelmoraSleep, CVIDTemplate<GID_IVelmoraSleep>> sleep(VelmoraCreate);
  ASSERT_TRUE(sleep);  // the platform sleep object, not the manager's
  EXPECT_EQ(sleep->Wait(0), 0);
  // Covers all the creations so far: own id, cached id, thread priority and sleep. None of them
  // asked the manager, although it serves three of the four ids.
  EXPECT_TRUE(manager->Calls().empty());

  VService chained(VelmoraCreate);
  ASSERT_TRUE(chained);
  EXPECT_EQ(chained->ServedID(), GID_ITestService);
  // The chain asked the manager just once for this creation, and with index 0.
  ASSERT_EQ(manager->Calls().size(), 1u);
  EXPECT_EQ(manager->Calls()[0], std::make_pair(uint32_t(GID_ITestService), 0));

  // Other indices go to the managers directly; beyond the count nothing is made.
  VService second(VelmoraCreate, 1);
  EXPECT_TRUE(second);
  // Two names are served, so 0 and 1 are the valid indices and 5 must leave the handle empty.
  VService beyond(VelmoraCreate, 5);
  EXPECT_FALSE(beyond);
  EXPECT_EQ(s->GetNModules(GID_ITestService), 2);

  // By module name: the first whose name matches.
  VarBaseShort byName = s->GetModuleByNameID(GID_ITestService, "Second");
  ASSERT_TRUE(byName);
  EXPECT_STREQ(VModule::Query(byName.get())->GetModuleName(), "Second");
  EXPECT_FALSE(s->GetModuleByNameID(GID_ITestService, "Third"));
  // A null name is a legal argument: it gives an empty handle, as an unknown name does.
  EXPECT_FALSE(s->GetModuleByNameID(GID_ITestService, nullptr));

  // All handles are let go before the stop, and the manager after it. An object still held could
  // keep its block, and the last check wants the whole pool free.
  own.Release();
  cached1.Release();
  cached2.Release();
  priority.Release();
  sleep.Release();
  chained.Release();
  second.Release();
  byName.Release();
  s->StopModuleManager(nullptr);
  EXPECT_FALSE(s->IsStarted());
  manager.Release();
  EXPECT_EQ(s->GetPoolFree(), CVelmoraServices::kPoolBlockCount);
}

// The chain keeps its managers' id tables until asked to read them again.
TEST(Services, UpdateModuleManagersRereadsTheRowsOfTheManagersBelow) {
  ScopedServices s(false);
  s->StopModuleManager(nullptr);
  // Nothing has been started, so there is no chain whose tables could be read, and the call
  // reports kNotSupported. Once started, the same call below returns 0.
  EXPECT_EQ(s->UpdateModuleManagers(), velmora::services::kNotSupported);
  VManager manager(VelmoraNew<CRecordingManager>());
  manager->Serve(GID_ITestService, {"First"});
  s->StartModuleManagerWith(nullptr, manager.get());
  EXPECT_EQ(s->GetNModules(GID_ITestService), 1);
  // Added after the start, so the chain's stored table does not list it: the count is 0 until the
  // update and then 2, one for each name.
  manager->Serve(GID_ITestService + 1, {"Other", "Another"});
  EXPECT_EQ(s->GetNModules(GID_ITestService + 1), 0);
  EXPECT_EQ(s->UpdateModuleManagers(), 0);
  EXPECT_EQ(s->GetNModules(GID_ITestService + 1), 2);
  // Still 1 and not 2, so rereading replaces the old rows instead of adding to them.
  EXPECT_EQ(s->GetNModules(GID_ITestService), 1);
  s->StopModuleManager(nullptr);
  manager.Release();
}

TEST(Services, StartTwiceBuildsOneChainAndStopWithoutStartDoesNothing) {
  ScopedServices s(false);
  s->StopModuleManager(nullptr);
  EXPECT_FALSE(s->IsStarted());
  VManager first(VelmoraNew<CRecordingManager>());
  VManager second(VelmoraNew<CRecordingManager>());
  s->StartModuleManagerWith(nullptr, first.get());
  // The second start must be ignored as a whole. The second manager's call list stays empty, which
  // shows that it was not even asked for the cached objects.
  s->StartModuleManagerWith(nullptr, second.get());
  EXPECT_TRUE(s->IsStarted());
  EXPECT_FALSE(first->Calls().empty());
  EXPECT_TRUE(second->Calls().empty());
  s->StopModuleManager(nullptr);
  // Stopping again after a stop is as harmless as stopping before any start.
  s->StopModuleManager(nullptr);
  EXPECT_FALSE(s->IsStarted());
}

TEST(Services, TimeAndSleepAreZeroWithoutTimerOrSleepObject) {
  ScopedServices s(false);
  EXPECT_EQ(s->GetGlobalTime(), 0);
  EXPECT_EQ(s->Sleep(1), 0);
  EXPECT_EQ(s->GetNIDs(), 0);
  EXPECT_FALSE(s->GetModuleID(GID_ISmartArray, 0));
  VarBaseShort none;
  // The manager in the other test gives a priority object for this id only because the services
  // had been started; here the same request returns null.
  none.Attach(s->CreateInstanceID(GID_IVelmoraThreadPriority));  // no shared object before start
  EXPECT_EQ(none.get(), nullptr);
}

// Start and stop again and again: nothing stays behind in the pool or on the heap.
TEST(Services, RepeatedStartAndStopLeaveNothingBehind) {
  ScopedServices s(false);
  SMemoryManagerInfo heapBefore, heapAfter;
  // The baseline is taken before the first start, so anything a start allocates and a stop forgets
  // raises the object count compared at the end.
  s->GetMemoryManagerInfo(&heapBefore, false);
  for (int i = 0; i < 100; ++i) {
    s->StartModuleManager(nullptr);
    ASSERT_TRUE(s->IsStarted());
    {
      // These handles sit in an inner block so that they are released before the stop; the pool is
      // expected to be entirely free right after it.
      Var<IVelmoraSleep, CVIDTemplate<GID_IVelmoraSleep>> sleep(VelmoraCreate);
      Var<IVelmoraThread, CVIDTemplate<GID_IVelmoraThread>> thread(VelmoraCreate);
      EXPECT_TRUE(sleep);
      EXPECT_TRUE(thread);
      void* p = s->AllocMemN(40);
      s->FreeMemN(p);
    }
    s->StopModuleManager(nullptr);
    ASSERT_FALSE(s->IsStarted());
    // The pool is checked in every round, and a failure prints the round. The heap is compared
    // only once, after all 100 rounds.
    ASSERT_EQ(s->GetPoolFree(), CVelmoraServices::kPoolBlockCount) << i;
  }
  s->GetMemoryManagerInfo(&heapAfter, false);
  EXPECT_EQ(heapAfter.objects, heapBefore.objects);
}

class CCountingPingable
    : public CImplements1<IVelmoraPingable, CVIDTemplate<GID_IVelmoraPingable>, CVelmoraObject> {
 public:
  int Ping() override { return ++pings; }
  int pings = 0;
};

TEST(Services, PingablesAreKeptOnceAndOnlyWhileStarted) {
  ScopedServices s(false);
  Var<CCountingPingable> p(VelmoraNew<CCountingPingable>());
  s->AddPingable(p.get());  // before start: ignored
  EXPECT_EQ(p->VelmoraCounter()->m_iRC.load(), 1);
  s->StartModuleManager(nullptr);
  s->AddPingable(p.get());
  // The second add of the same object takes no further reference: the count is 2, one for p and
  // one for the list. A single RemovePingable is then enough to bring it back to 1.
  s->AddPingable(p.get());
  s->AddPingable(nullptr);
  EXPECT_EQ(p->VelmoraCounter()->m_iRC.load(), 2);
  s->RemovePingable(p.get());
  EXPECT_EQ(p->VelmoraCounter()->m_iRC.load(), 1);
  s->AddPingable(p.get());
  // The object is still in the list here, so the count of 1 afterwards shows that stopping drops
  // the list's reference.
  s->StopModuleManager(nullptr);
  EXPECT_EQ(p->VelmoraCounter()->m_iRC.load(), 1);
}

// The kernel tick runs once the timer has moved 40,000,001 units, not 40,000,000; until the
// kernel thread exists every creation drives it.
TEST(Services, TheTickRunsAfterMoreThanFourSeconds) {
  ScopedServices s;
  Var<IVelmoraTimer, CVIDTemplate<GID_IVelmoraTimer>> timer = s->GetTimer();
  ASSERT_TRUE(timer);
  // Speed 0 freezes the timer, so time moves only through SetTime and the limit can be hit to the
  // unit.
  timer->SetSpeed(0);
  timer->SetTime(0);
  Var<CCountingPingable> p(VelmoraNew<CCountingPingable>());
  s->AddPingable(p.get());
  s->AddPingable(p.get());
  // What is created does not matter and it is dropped at once; the creation is there to give the
  // kernel a chance to tick.
  auto create = [&] {
    VarBaseShort o;
    o.Attach(s->CreateInstanceID(GID_IVelmoraSleep));
  };
  timer->SetTime(40000000);
  create();
  EXPECT_EQ(p->pings, 0);
  timer->SetTime(40000001);
  create();
  EXPECT_EQ(p->pings, 1);  // added twice, pinged once
  // Time has not moved since the last tick, so another creation must not ping again.
  create();
  EXPECT_EQ(p->pings, 1);
  // The distance is measured from the last tick, not from zero: 40,000,001 + 40,000,001 =
  // 80,000,002, again one unit over the limit.
  timer->SetTime(40000001 + 40000001);
  create();
  EXPECT_EQ(p->pings, 2);
  EXPECT_EQ(s->GetGlobalTime(), 80000002);
  s->RemovePingable(p.get());
}

// A ping of the collector makes the next tick collect although the last collection was a
// moment ago.
TEST(Services, APingedCollectorCollectsAtTheNextTick) {
  ScopedServices s;
  Var<IVelmoraTimer, CVIDTemplate<GID_IVelmoraTimer>> timer = s->GetTimer();
  ASSERT_TRUE(timer);
  timer->SetSpeed(0);
  auto create = [&] {
    VarBaseShort o;
    o.Attach(s->CreateInstanceID(GID_IVelmoraSleep));
  };
  // This is 100,000,000 units, well over the 40,000,000 a tick needs, so the creation below both
  // ticks and collects. The small steps later are counted from here.
  timer->SetTime(100000000);
  create();  // tick and collection at this time
  Var<CCountingPingable> p(VelmoraNew<CCountingPingable>());
  auto count = [&] { return p->VelmoraCounter()->m_iRC.load(); };
  s->RegisterObject(p.Object());
  // One reference belongs to p and one to the collector. Without a collector the count would stay
  // 1 and the rest of the test would mean nothing, so it stops here.
  ASSERT_EQ(count(), 2) << "no garbage collector: the test program must link the kernel's modules";
  // Only 10 units after the last tick, so neither a tick nor a collection falls due by time alone.
  timer->SetTime(100000010);
  create();
  EXPECT_EQ(count(), 2);  // parked; no collection due
  s->UnregisterObject(p.Object());  // asks for a collection
  // Just 20 units after the collection, so elapsed time cannot explain a new one. The count
  // falling to 1 must come from the request made by UnregisterObject.
  timer->SetTime(100000020);
  create();
  EXPECT_EQ(count(), 1);
}

TEST(Services, SimpleThreadRequestsStartOneKernelThread) {
  ScopedServices s;
  EXPECT_FALSE(s->HasKernelThread());
  Var<IVelmoraSimpleThread, CVIDTemplate<GID_IVelmoraSimpleThread>> a(VelmoraCreate);
  Var<IVelmoraSimpleThread, CVIDTemplate<GID_IVelmoraSimpleThread>> b(VelmoraCreate);
  ASSERT_TRUE(a) << "no simple thread module: the test program must link the kernel's modules";
  ASSERT_TRUE(b);
  // Each request gets its own simple thread object, although both rely on the same kernel thread.
  EXPECT_NE(a.get(), b.get());
  EXPECT_TRUE(s->HasKernelThread());
  // Both objects are given up before the stop, which then has to end the kernel thread as well.
  a.Release();
  b.Release();
  s->StopModuleManager(nullptr);
  EXPECT_FALSE(s->HasKernelThread());
}

std::mutex g_logLock;
std::vector<std::u16string> g_log;
// The lines are copied into g_log, so they stay readable after the caller's array is gone. The
// lock is there because a kernel log may be called from more than one thread.
bool CaptureLog(const char16_t* const* lines, int count) {
  std::lock_guard<std::mutex> lock(g_logLock);
  for (int i = 0; i < count; ++i) g_log.emplace_back(lines[i]);
  return true;
}

class CRecordingCallback : public CImplements1<IVelmoraMemoryManagerCallback,
                                               CVIDTemplate<GID_IVelmoraMemoryManagerCallback>, CVelmoraObject> {
 public:
  // Keeps the arguments as they arrive, so the test can tell the raw byte size from the kilobytes
  // printed in the log.
  int OnOutOfMemory(int size, bool realloc) override {
    calls.emplace_back(size, realloc);
    return 0;
  }
  std::vector<std::pair<int, bool>> calls;
};

bool Logged(const std::u16string& line) { return std::find(g_log.begin(), g_log.end(), line) != g_log.end(); }

TEST(Services, OutOfMemoryReportGivesTheSizeInKilobytes) {
  ScopedServices s(false);
  s->SetKernelLog(&CaptureLog);
  Var<CRecordingCallback> callback(VelmoraNew<CRecordingCallback>());
  s->SetMemoryManagerCallback(callback.get());
  g_log.clear();
  // 1500 bytes lies between 1 and 2 KB and is printed as 2, where a truncating division would
  // print 1.
  s->OutOfMemory(false, 1500);
  EXPECT_TRUE(Logged(u"Out of memory (alloc)!"));
  EXPECT_TRUE(Logged(u"Out of memory: 2 KB"));
  EXPECT_TRUE(Logged(u"Release statistics: "));
  // Emptied so that the realloc checks cannot be met by lines left over from the first report.
  g_log.clear();
  s->OutOfMemory(true, 1500);
  EXPECT_TRUE(Logged(u"Out of memory (realloc)!"));
  EXPECT_TRUE(Logged(u"Out of memory: 2 KB Realloc"));
  // Each report calls the callback once, with the size still in bytes.
  ASSERT_EQ(callback->calls.size(), 2u);
  EXPECT_EQ(callback->calls[0], std::make_pair(1500, false));
  EXPECT_EQ(callback->calls[1], std::make_pair(1500, true));
  // Locals go in reverse order, so callback leaves scope before the services do. They are told to
  // forget it, and the log function, while both are still there.
  s->SetMemoryManagerCallback(nullptr);
  s->SetKernelLog(nullptr);
}

TEST(Services, StatisticsReport) {
  ScopedServices s(false);
  s->SetKernelLog(&CaptureLog);
  g_log.clear();
  void* p = s->AllocMemN(10);
  // Too large for the pool, so this one lands on the heap. Both allocations count as pool requests
  // but only this one as a memory manager request, hence the 2 and the 1 below.
  void* h = s->AllocMemN(3000);
  char buffer[4096];
  s->CopyData(buffer, buffer + 2048, 2048);
  s->ShowReleaseStatistics(nullptr);
  ASSERT_GE(g_log.size(), 14u);
  EXPECT_EQ(g_log[0], std::u16string(77, u'#'));
  EXPECT_EQ(g_log[1], u"Release statistics: ");
  // 1600 K over 25600 blocks makes 64 bytes a block, so the single block in use shows as 0 K and
  // 0%.
  EXPECT_EQ(g_log[2], u"Memory Pool status = 1/25600 (0%, max 0%), 0/1600 K");
  EXPECT_EQ(g_log[3], u"Memory Manager status = 1 objects, 0 KB, max: 0 KB, flow: 2 KB, fragmentation:0, leak:0 KB, unused:0 KB");
  EXPECT_EQ(g_log[9], u"Memory Manager requests = 1");
  EXPECT_EQ(g_log[10], u"Memory Pool requests = 2");
  EXPECT_EQ(g_log[11], u"Memory Copied = 2 KB");
  EXPECT_EQ(g_log[13], std::u16string(77, u'#'));
  // The counters start again from 0.
  g_log.clear();
  // Both blocks are still allocated, so the 0 shows that requests are counted per report and not
  // per live block.
  s->ShowReleaseStatistics(nullptr);
  EXPECT_EQ(g_log[10], u"Memory Pool requests = 0");
  s->FreeMemN(p);
  s->FreeMemN(h);
  s->SetKernelLog(nullptr);
}

TEST(Services, StatisticsTextIsEmpty) {
  ScopedServices s;
  VarBaseShort text = s->GetStatistics();
  ASSERT_TRUE(text) << "no string constructor: the test program must link the strings modules";
  // An empty text is a real string object of length 0, not an empty handle, so the handle is
  // asserted first.
  EXPECT_EQ(VelmoraFromObject<IUString>(text->QueryInterfaceID(GID_IUString))->GetLength(), 0);
}

TEST(Services, ComponentEmulationAllocatesThroughTheServices) {
  ScopedServices s;
  Var<IVelmoraCOM, CVIDTemplate<GID_IVelmoraCOM>> com(VelmoraCreate);
  ASSERT_TRUE(com);
  EXPECT_EQ(com->CreateInstance(SGUID()), nullptr);
  void* p = com->AllocCOMMem(24);
  // 24 bytes come from the services' own pool, which shows that the component allocator has no
  // heap of its own for them.
  EXPECT_TRUE(s->IsPoolBlock(p));
  EXPECT_EQ(com->FreeCOMMem(p), 0);
  EXPECT_EQ(VHeaping::Query(com.Object())->GetModuleHeaping(), 1);
}

TEST(Services, BaseFunctionsAndCHeapEntryPoints) {
  ScopedServices s(false);
  SVelmoraBaseFunctions table;
  int context = 0;
  BaseFunctionsContextInit(&context, &table);
  EXPECT_EQ(table.context, &context);
  EXPECT_EQ(table.getCPUInfo(nullptr), s->GetCPUInfo());
  // The table's functions are called with a null context throughout, so they must find the
  // services without it.
  void* p = table.allocateMemory(nullptr, 30);
  EXPECT_TRUE(s->IsPoolBlock(p));
  table.fillData(nullptr, p, 30, 0x01020304u);
  void* q = table.reallocateMemory(nullptr, p, 300);
  // The low byte of the pattern, 4, comes first on a little-endian machine and must survive the
  // reallocation. It is tested only when p is divisible by 4. By now p is no longer a block to
  // read, so it is used just as a number.
  EXPECT_EQ(static_cast<unsigned char*>(q)[0], (reinterpret_cast<uintptr_t>(p) & 3) == 0 ? 4 : static_cast<unsigned char*>(q)[0]);
  unsigned char copy[30];
  table.copyData(nullptr, copy, q, 30);
  EXPECT_EQ(table.compareData(nullptr, copy, q, 30), 0);
  EXPECT_EQ(table.freeMemory(nullptr, q), 0);

  unsigned char* z = static_cast<unsigned char*>(calloc_velmora2(4, 8));
  ASSERT_NE(z, nullptr);
  for (int i = 0; i < 32; ++i) EXPECT_EQ(z[i], 0);
  free_velmora2(z);
  // The product is 2 to the power 80, which wraps to 0 in a 64-bit size_t. The overflow has to be
  // noticed and answered with null, not with a tiny block.
  EXPECT_EQ(calloc_velmora2(size_t(1) << 40, size_t(1) << 40), nullptr);
  void* m = malloc_velmora2(10);
  m = realloc_velmora2(m, 20);
  EXPECT_NE(m, nullptr);
  free_velmora2(m);
}

}  // namespace
