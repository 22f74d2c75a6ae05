// The module-manager chain: join numbering, heap sharing, cache key order, the plug-in
// library manager, and the lock object and sharing seen through the services object.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "Engine/API/IVelmoraModuleManagers.h"
#include "Engine/API/IVelmoraNotificator.h"
#include "Engine/API/IVelmoraEvents.h"
#include "Engine/VelmoraServices/VelmoraCriticalSection.h"
#include "Engine/API/VelmoraString.h"
#include "Engine/VelmoraServices/VelmoraDLLManager.h"
#include "Engine/VelmoraServices/VelmoraModuleManagerHeap.h"
#include "Engine/VelmoraServices/VelmoraModuleManagerJoin.h"
#include "Engine/VelmoraServices/VelmoraModuleManagerSort.h"
#include "tests/support/ServicesFixture.h"

namespace {

// These tests build short chains of module managers out of fakes and check what the join, heap and
// sort managers make of them. The fakes serve ids from 5000 up and stamp each module with its
// maker and index or with a heaping value, so a test can read from the returned module, or from
// its address, which path a look-up took. Fakes are created with a count of zero and put into a
// Var before use, since the tests keep working with the raw pointers. The remaining tests cover
// plug-in file names, and sharing and locking through the running services.
constexpr uint32_t kId = 5000;  // an id no real manager serves

// A module that remembers which manager and index made it.
class CTagModule : public CImplements1<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  CTagModule(int manager, int index) : m_manager(manager), m_index(index) {}
  const char* GetModuleName() override { return "TagModule"; }
  unsigned int GetMainInterfaceID() override { return kId; }
  int m_manager, m_index;
};

// Answering IVelmoraModuleHeaping is what makes the heap manager keep a module; CTagModule lacks
// that interface and is created anew on each look-up. The value is chosen by the maker: 2 for
// ordinary shared modules, 1 for those the full cache has to keep.
class CSharedTagModule
    : public CImplements1<IVelmoraModuleHeaping, CVIDTemplate<GID_IVelmoraModuleHeaping>, CVelmoraObject> {
 public:
  explicit CSharedTagModule(int heaping) : m_heaping(heaping) {}
  const char* GetModuleName() override { return "SharedTagModule"; }
  unsigned int GetMainInterfaceID() override { return kId; }
  int GetModuleHeaping() override { return m_heaping; }
  int m_heaping;
};

// Serves `count` implementations of kId; shared ones answer IVelmoraModuleHeaping.
class CFakeManager
    : public CImplements1<IVelmoraModuleManager, CVIDTemplate<GID_IVelmoraModuleManager>, CVelmoraObject> {
 public:
  CFakeManager(int number, int count, bool shared = false) : m_number(number), m_count(count), m_shared(shared) {}
  int GetNIDs() override { return 1; }
  unsigned int GetID(int i) override { return i == 0 ? kId : 0; }
  int GetNModules(unsigned int id) override { return id == kId ? m_count : 0; }
  VarBaseShort GetModuleID(unsigned int id, int index) override {
    // Counted before the range check, so refused requests count too. An unchanged number therefore
    // proves that a look-up was answered above this manager and did not reach it.
    ++creations;
    if (id != kId || index < 0 || index >= m_count) return VarBaseShort();
    // The new module has a count of zero and the query adds no reference, so the returned
    // VarBaseShort is its first owner. A caller that drops the result destroys the module unless
    // something else, such as a cache, has taken a reference.
    if (m_shared) return VarBaseShort(VelmoraNew<CSharedTagModule>(2)->QueryInterfaceID(GID_IVelmoraModuleHeaping));
    return VarBaseShort(VelmoraNew<CTagModule>(m_number, index)->QueryInterfaceID(GID_IVelmoraModule));
  }
  int Update() override { return updateResult; }
  int m_number, m_count;
  bool m_shared;
  int creations = 0;
  int updateResult = 0;
};

// Owning handle for the fakes. It keeps one reference for the whole test, so a fake outlives any
// manager that lets go of it and its counters can still be read.
typedef Var<IVelmoraModuleManager, CVIDTemplate<GID_IVelmoraModuleManager>> VManager;

class ModuleManagerChainTest : public velmora::test::ServicesTest {};

TEST_F(ModuleManagerChainTest, JoinNumbersImplementationsAcrossItsManagers) {
  Var<CVelmoraModuleManagerJoin> join(VelmoraNew<CVelmoraModuleManagerJoin>());
  CFakeManager* a = VelmoraNew<CFakeManager>(1, 2);
  CFakeManager* b = VelmoraNew<CFakeManager>(2, 3);
  VManager ha(a), hb(b);
  // Managers are numbered in the order they are added: a takes the first two indexes of kId, b the
  // next three.
  EXPECT_EQ(join->AddManager(a), 0);
  EXPECT_EQ(join->AddManager(b), 0);
  EXPECT_EQ(join->AddManager(nullptr), 0);
  // Both managers serve kId, yet it is listed once, and the null added above contributes nothing.
  // Only the module counts add up: 2 + 3 = 5.
  EXPECT_EQ(join->GetNIDs(), 1);
  EXPECT_EQ(join->GetID(0), kId);
  EXPECT_EQ(join->GetID(1), 0u);
  EXPECT_EQ(join->GetNModules(kId), 5);
  struct {
    // Outer index, expected manager number, expected index inside that manager. Index 3 passes
    // over the two modules of a and becomes 3 - 2 = 1 in b.
    int index, manager, inner;
  } cases[] = {{0, 1, 0}, {1, 1, 1}, {2, 2, 0}, {3, 2, 1}, {4, 2, 2}};
  for (auto c : cases) {
    VarBaseShort m = join->GetModuleID(kId, c.index);
    ASSERT_TRUE(m) << c.index;
    // The fake returned its IVelmoraModule sub-object, so the cast goes through that interface
    // first. Casting straight from the object pointer to the class would not say which of its
    // bases is meant.
    auto* tag = static_cast<CTagModule*>(static_cast<IVelmoraModule*>(m.get()));
    EXPECT_EQ(tag->m_manager, c.manager) << c.index;
    EXPECT_EQ(tag->m_index, c.inner) << c.index;
  }
  // Five modules have indexes 0 to 4, so 5 is the first one past the end.
  EXPECT_FALSE(join->GetModuleID(kId, 5));
  EXPECT_FALSE(join->GetModuleID(kId + 1, 0));
}

TEST_F(ModuleManagerChainTest, JoinUpdateReportsTheFirstNegativeResult) {
  Var<CVelmoraModuleManagerJoin> join(VelmoraNew<CVelmoraModuleManagerJoin>());
  // A join without managers reports success.
  EXPECT_EQ(join->Update(), 0);
  CFakeManager* a = VelmoraNew<CFakeManager>(1, 1);
  CFakeManager* b = VelmoraNew<CFakeManager>(2, 1);
  VManager ha(a), hb(b);
  join->AddManager(a);
  join->AddManager(b);
  a->updateResult = 7;
  b->updateResult = 9;
  // Positive results do not stop the walk: a returns 7, and the answer is the 9 of b.
  EXPECT_EQ(join->Update(), 9);
  a->updateResult = -4;
  b->updateResult = -6;
  // With two negative results the earlier manager decides: -4 is returned although -6 is lower.
  EXPECT_EQ(join->Update(), -4);
}

TEST_F(ModuleManagerChainTest, HeapSharesHeapingModulesAndCreatesOthersAnew) {
  CFakeManager* shared = VelmoraNew<CFakeManager>(1, 2, true);
  VManager hs(shared);
  Var<CVelmoraModuleManagerHeap> heap(VelmoraNew<CVelmoraModuleManagerHeap>());
  heap->SetHeapManager(shared);
  VarBaseShort a = heap->GetModuleID(kId, 0);
  VarBaseShort b = heap->GetModuleID(kId, 0);
  VarBaseShort c = heap->GetModuleID(kId, 1);
  EXPECT_EQ(a.get(), b.get());
  EXPECT_NE(a.get(), c.get());
  // Three look-ups but two creations: the second request for (kId, 0) came from the cache, while
  // index 1 is a separate key with its own module.
  EXPECT_EQ(shared->creations, 2);
  EXPECT_EQ(heap->GetCachedCount(), 2);
  heap->UpdateKernel();
  // UpdateKernel leaves a module that is still in use in the cache, so the same instance comes
  // back.
  EXPECT_EQ(heap->GetModuleID(kId, 0).get(), a.get());

  CFakeManager* plain = VelmoraNew<CFakeManager>(2, 1);
  VManager hp(plain);
  Var<CVelmoraModuleManagerHeap> heap2(VelmoraNew<CVelmoraModuleManagerHeap>());
  heap2->SetHeapManager(plain);
  VarBaseShort x = heap2->GetModuleID(kId, 0);
  VarBaseShort y = heap2->GetModuleID(kId, 0);
  // x is still held while y is created, so the allocator cannot reuse its address and different
  // pointers do mean two objects.
  EXPECT_NE(x.get(), y.get());
  EXPECT_EQ(heap2->GetCachedCount(), 0);
  // No manager below: nothing.
  Var<CVelmoraModuleManagerHeap> empty(VelmoraNew<CVelmoraModuleManagerHeap>());
  EXPECT_FALSE(empty->GetModuleID(kId, 0));
  EXPECT_EQ(empty->GetNIDs(), 0);
}

TEST_F(ModuleManagerChainTest, CacheKeyOrderIsByIdThenIndex) {
  EXPECT_LT(CVelmoraModuleManagerHeap::CompareKeys(7, 2, 7, 5), 0);
  // The id decides first: 8 comes after 7 even though index 0 is below 9.
  EXPECT_GT(CVelmoraModuleManagerHeap::CompareKeys(8, 0, 7, 9), 0);
  EXPECT_EQ(CVelmoraModuleManagerHeap::CompareKeys(3, 3, 3, 3), 0);
}

TEST_F(ModuleManagerChainTest, PluginExtensionsAreExactAndNothingIsLoaded) {
  struct {
    const char16_t* ext;
    bool plugin;
  } cases[] = {{u"dll", true}, {u"dylib", true}, {u"DLL", false}, {u"so", false}, {u"dl", false}, {u"", false}};
  // The comparison is case-sensitive and takes the whole extension, so neither "DLL" nor the
  // prefix "dl" matches.
  for (auto c : cases) EXPECT_EQ(CVelmoraDLLManager::IsPluginExtension(c.ext, -1), c.plugin);
  struct {
    const char16_t* name;
    bool plugin;
  } files[] = {{u"/p/Codecs.dylib", true}, {u"a.b/x.dll", true}, {u"x.DLL", false},
               {u"dll", false},            {u"x.dll.txt", false}, {u"x.so", false}};
  // Only what follows the last dot of the name counts. The dot in the folder "a.b" does no harm,
  // "x.dll.txt" is a text file, and a bare "dll" has no extension at all.
  for (auto f : files) EXPECT_EQ(CVelmoraDLLManager::IsPluginFile(CStringOperator::UFromBuffer(f.name, -1)), f.plugin);
  EXPECT_FALSE(CVelmoraDLLManager::IsPluginFile(nullptr));
  Var<CVelmoraDLLManager> dll(VelmoraNew<CVelmoraDLLManager>());
  Var<CVelmoraModuleManagerJoin> join(VelmoraNew<CVelmoraModuleManagerJoin>());
  // Without a folder or the other arguments the call still returns 0, and the join stays empty.
  EXPECT_EQ(dll->LoadManagers(nullptr, join, nullptr, nullptr), 0);
  EXPECT_EQ(dll->GetLibraryCount(), 0);
  EXPECT_EQ(join->GetNIDs(), 0);
}

TEST_F(ModuleManagerChainTest, ThroughTheServicesASharedModuleIsOneInstanceAndAPlainOneIsNew) {
  Var<IVelmoraMobileNotificator, CVIDTemplate<GID_IVelmoraMobileNotificator>> n1(VelmoraCreate), n2(VelmoraCreate);
  ASSERT_TRUE(n1);
  EXPECT_EQ(n1.get(), n2.get());
  Var<IVelmoraEventQueue, CVIDTemplate<GID_IVelmoraEventQueue>> q1(VelmoraCreate), q2(VelmoraCreate);
  ASSERT_TRUE(q1);
  // Both queues are alive at this point, so unequal pointers prove two instances.
  EXPECT_NE(q1.get(), q2.get());
}

TEST_F(ModuleManagerChainTest, CriticalSectionsAnswerOnlyTheirIdsAndTheLiteOneIsNeverDestroyed) {
  Var<IVelmoraCriticalSection, CVIDTemplate<GID_IVelmoraCriticalSection>> cs(VelmoraCreate);
  ASSERT_TRUE(cs);
  EXPECT_EQ(cs->QueryInterfaceID(GID_IVelmoraObject), cs->QueryInterfaceID(GID_IVelmoraCriticalSection));
  EXPECT_EQ(cs->QueryInterfaceID(GID_IVelmoraTimer), nullptr);
  EXPECT_EQ(cs->Enter(), 0);
  EXPECT_EQ(cs->Enter(), 0);  // recursive
  // Each Enter needs its own Leave; the section is free for other threads only after the second
  // one.
  EXPECT_EQ(cs->Leave(), 0);
  EXPECT_EQ(cs->Leave(), 0);

  // This section lives on the stack, so destroying it when its count reaches zero would free
  // memory that was not allocated. The two handles below go out of scope first, and the section
  // must still lock and unlock afterwards.
  CVelmoraCriticalSectionLite lite;
  {
    Var<IVelmoraCriticalSection, CVIDTemplate<GID_IVelmoraCriticalSection>> a(&lite), b(&lite);
  }  // counting down to 0 does nothing
  EXPECT_EQ(lite.Enter(), 0);
  EXPECT_EQ(lite.Leave(), 0);
}

}  // namespace

namespace {

// Serves `count` ids (kId + i) with one shared implementation each; ids below `pinned`
// report heaping value 1 (not deletable), the others 2.
class CManyIdsManager
    : public CImplements1<IVelmoraModuleManager, CVIDTemplate<GID_IVelmoraModuleManager>, CVelmoraObject> {
 public:
  CManyIdsManager(int count, int pinned) : m_count(count), m_pinned(pinned) {}
  int GetNIDs() override { return m_count; }
  unsigned int GetID(int i) override { return kId + unsigned(i); }
  // Accepts ids from kId up to, but not including, kId + m_count. GetModuleID relies on this check
  // before it subtracts kId, because a smaller id would wrap around as an unsigned value.
  int GetNModules(unsigned int id) override { return id >= kId && id < kId + unsigned(m_count) ? 1 : 0; }
  VarBaseShort GetModuleID(unsigned int id, int index) override {
    if (index != 0 || GetNModules(id) == 0) return VarBaseShort();
    // With 10 pinned ids, 5009 gives 9 < 10 and heaping value 1, while 5010 gives 10 and value 2.
    const int heaping = int(id - kId) < m_pinned ? 1 : 2;
    return VarBaseShort(VelmoraNew<CSharedTagModule>(heaping)->QueryInterfaceID(GID_IVelmoraModuleHeaping));
  }
  int Update() override { return 0; }
  int m_count, m_pinned;
};

TEST_F(ModuleManagerChainTest, HeapCacheHoldsAt128RecordsAndKeepsNonDeletableOnes) {
  CManyIdsManager* many = VelmoraNew<CManyIdsManager>(300, 10);
  VManager hold(many);
  Var<CVelmoraModuleManagerHeap> heap(VelmoraNew<CVelmoraModuleManagerHeap>());
  heap->SetHeapManager(many);
  std::vector<VarBaseShort> pinned;
  // Holding these modules keeps their addresses taken, so a pinned module that was evicted and
  // made again would show up as a different pointer below.
  for (int i = 0; i < 10; ++i) pinned.push_back(heap->GetModuleID(kId + unsigned(i), 0));
  // The results are dropped at once, which leaves the cache as the only possible owner of these
  // 290 modules and lets it evict them.
  for (int i = 10; i < 300; ++i) heap->GetModuleID(kId + unsigned(i), 0);
  EXPECT_EQ(heap->GetCachedCount(), CVelmoraModuleManagerHeap::kCacheLimit);
  // The value-1 modules are still the cached ones; an evicted module is made anew.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(heap->GetModuleID(kId + unsigned(i), 0).get(), pinned[size_t(i)].get());
  VarBaseShort again = heap->GetModuleID(kId + 299, 0);
  EXPECT_EQ(heap->GetModuleID(kId + 299, 0).get(), again.get());
}

}  // namespace

namespace {

// Serves the given ids with the given counts in the order listed and records every
// GetModuleID that reaches it as (id, index).
class CRecordingManager
    : public CImplements1<IVelmoraModuleManager, CVIDTemplate<GID_IVelmoraModuleManager>, CVelmoraObject> {
 public:
  CRecordingManager(int number, std::vector<std::pair<uint32_t, int>> ids) : m_number(number), m_ids(std::move(ids)) {}
  int GetNIDs() override { return int(m_ids.size()); }
  unsigned int GetID(int i) override { return i >= 0 && size_t(i) < m_ids.size() ? m_ids[size_t(i)].first : 0; }
  int GetNModules(unsigned int id) override {
    // The first entry for an id wins; a repeated id in the same list would not add to the count.
    for (auto& [served, count] : m_ids)
      if (served == id) return count;
    return 0;
  }
  VarBaseShort GetModuleID(unsigned int id, int index) override {
    // Recorded before the range check, so a test also sees the requests this manager refuses.
    asked.emplace_back(id, index);
    if (index < 0 || index >= GetNModules(id)) return VarBaseShort();
    return VarBaseShort(VelmoraNew<CTagModule>(m_number, index)->QueryInterfaceID(GID_IVelmoraModule));
  }
  int Update() override { return 3; }
  int m_number;
  std::vector<std::pair<uint32_t, int>> m_ids;
  std::vector<std::pair<uint32_t, int>> asked;
};

typedef std::vector<std::pair<uint32_t, int>> Asked;

TEST_F(ModuleManagerChainTest, SortManagerMapsEveryPairInOrderAndForwardsLookupsThroughTheChain) {
  // sort -> join -> [a, b]: the map holds every pair of the join in (id, index) order,
  // ids compared as unsigned values; a look-up reaches the join with the mapped index.
  constexpr uint32_t kHigh = 0x80000001u;
  // The ids are listed out of order on purpose, so the sorted map cannot come from copying the
  // list. kHigh has its top bit set: as a signed value it would be negative and sort first instead
  // of last.
  CRecordingManager* a = VelmoraNew<CRecordingManager>(1, Asked{{kHigh, 1}, {kId, 2}});
  // kId is served by both managers, so the four listed entries make three distinct ids and the
  // join offers 2 + 3 = 5 modules for kId.
  CRecordingManager* b = VelmoraNew<CRecordingManager>(2, Asked{{kId, 3}, {kId - 1, 1}});
  VManager ha(a), hb(b);
  Var<CVelmoraModuleManagerJoin> join(VelmoraNew<CVelmoraModuleManagerJoin>());
  join->AddManager(a);
  join->AddManager(b);
  Var<CVelmoraModuleManagerSort> sort(VelmoraNew<CVelmoraModuleManagerSort>());
  EXPECT_FALSE(sort->GetModuleID(kId, 0));  // nothing wrapped yet
  EXPECT_EQ(sort->SetSortManager(join), 0);
  typedef std::tuple<uint32_t, int, int> R;
  // Each record is id, index and the index to pass down. Both index values agree here because the
  // join already numbers its modules from 0 without gaps.
  EXPECT_EQ(sort->GetMap(), (std::vector<R>{R{kId - 1, 0, 0}, R{kId, 0, 0}, R{kId, 1, 1}, R{kId, 2, 2}, R{kId, 3, 3},
                                             R{kId, 4, 4}, R{kHigh, 0, 0}}));
  EXPECT_TRUE(a->asked.empty());  // building the map creates nothing

  VarBaseShort m = sort->GetModuleID(kId, 3);
  ASSERT_TRUE(m);
  auto* tag = static_cast<CTagModule*>(static_cast<IVelmoraModule*>(m.get()));
  EXPECT_EQ(tag->m_manager, 2);
  EXPECT_EQ(tag->m_index, 1);
  // The join asks its managers in turn: a is asked for index 3 and refuses, having two modules,
  // then b is asked for 3 - 2 = 1 and serves it.
  EXPECT_EQ(a->asked, (Asked{{kId, 3}}));
  EXPECT_EQ(b->asked, (Asked{{kId, 1}}));
  // A pair the map does not hold goes down unchanged and finds nothing.
  EXPECT_FALSE(sort->GetModuleID(kId, 9));
  EXPECT_EQ(a->asked.back(), (std::pair<uint32_t, int>{kId, 9}));
  // The same subtraction applies to a miss: 9 - 2 = 7 reaches b, which has only three modules.
  EXPECT_EQ(b->asked.back(), (std::pair<uint32_t, int>{kId, 7}));
  // The other operations answer what the join answers.
  EXPECT_EQ(sort->GetNIDs(), 3);
  EXPECT_EQ(sort->GetID(1), kId);
  EXPECT_EQ(sort->GetNModules(kId), 5);
  EXPECT_EQ(sort->Update(), 3);

  // Null drops the wrapped manager and the map: nothing reaches the managers below.
  a->asked.clear();
  EXPECT_EQ(sort->SetSortManager(nullptr), 0);
  EXPECT_TRUE(sort->GetMap().empty());
  EXPECT_FALSE(sort->GetModuleID(kId, 0));
  EXPECT_EQ(sort->GetNIDs(), 0);
  EXPECT_EQ(sort->GetNModules(kId), 0);
  EXPECT_EQ(sort->Update(), 0);
  EXPECT_TRUE(a->asked.empty());
}

TEST_F(ModuleManagerChainTest, SortRecordsOrderByIdThenIndexAtFullWidth) {
  Var<CVelmoraModuleManagerSortCmp> cmp(VelmoraNew<CVelmoraModuleManagerSortCmp>());
  auto compare = [&](uint32_t ia, int xa, uint32_t ib, int xb) {
    // The keys belong to these handles and go away after the comparison, so the comparer is given
    // borrowed pointers. The third argument plays no part in the order.
    Var<CMMSKey> a(VelmoraNew<CMMSKey>(ia, xa, 0)), b(VelmoraNew<CMMSKey>(ib, xb, 0));
    return cmp->Compare(a.Object(), b.Object());
  };
  EXPECT_LT(compare(7, 2, 7, 5), 0);
  EXPECT_GT(compare(8, 0, 7, 9), 0);
  EXPECT_EQ(compare(7, 5, 7, 5), 0);
  // Differences that do not fit 32 signed bits still order correctly.
  EXPECT_GT(compare(0x80000000u, 0, 1, 0), 0);
  // Subtracting the indexes would overflow here: the lowest int minus 1 wraps to 2147483647, which
  // would wrongly put the first key last.
  EXPECT_LT(compare(7, -2147483647 - 1, 7, 1), 0);

  Var<CVelmoraModuleManagerSort> sort(VelmoraNew<CVelmoraModuleManagerSort>());
  EXPECT_EQ(std::string(sort->GetModuleName()), "VelmoraModuleManagerSort");
  EXPECT_EQ(sort->GetModuleHeaping(), 2);
  EXPECT_TRUE(sort->QueryInterfaceID(GID_IVelmoraModuleManagerSort));
  // The sort manager answers the general manager id as well as its own, so it can stand wherever a
  // module manager is expected.
  EXPECT_TRUE(sort->QueryInterfaceID(GID_IVelmoraModuleManager));
}

}  // namespace
