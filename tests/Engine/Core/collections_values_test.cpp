// Boxed values, value comparators, heap, cache and hash map: edge cases and random models
// against std::priority_queue, an LRU built from std::list and std::unordered_map, and
// std::unordered_map.
#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <map>
#include <queue>
#include <random>
#include <unordered_map>
#include <vector>

#include "Engine/API/VelmoraSmartT.h"
#include "Engine/API/VelmoraString.h"
#include "Engine/Common/VelmoraPixels.h"
#include "Engine/Core/SmartHash.h"
#include "Engine/Core/VelmoraBoxedValues.h"
#include "Engine/Core/VelmoraSmartCache.h"
#include "Engine/Core/VelmoraSmartHeap.h"
#include "tests/Engine/Core/CollectionsModels.h"
#include "tests/Engine/Core/CollectionsTestSupport.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/TestText.h"

using namespace velmora::test;

namespace {

class ValuesTest : public ServicesTest {
 protected:
  void TearDown() override {
    ServicesTest::TearDown();
    EXPECT_EQ(g_liveElements.load(), 0) << "an element leaked or was freed twice";
  }
};

VVelmoraInt BoxInt(int v) {
  VVelmoraInt i(VelmoraCreate);
  i->SetValue(v);
  return i;
}
VVelmoraInt64 BoxInt64(long long v) {
  VVelmoraInt64 i(VelmoraCreate);
  i->SetValue(v);
  return i;
}
VVelmoraGUID BoxGUID(const uint8_t b[16]) {
  VVelmoraGUID g(VelmoraCreate);
  SGUID v = velmora::coll::GUIDFromBytes(b);
  g->SetValue(&v);
  return g;
}
std::u16string Text(const VUString& s) { return s ? std::u16string(s->GetText(), size_t(s->GetLength())) : u""; }
VUString U(const std::u16string& s) { return UStr(s.data(), int(s.size())); }

// ---- boxed values ----

TEST_F(ValuesTest, BoxedIntegersAndPointers) {
  VVelmoraInt a(VelmoraCreate), b(VelmoraCreate);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->GetValue(), 0);
  EXPECT_NE(a.get(), b.get());  // plain modules: a new object every time
  a->SetValue(-7);
  b->SetValue(-7);
  EXPECT_EQ(a->GetHashCode(), b->GetHashCode());
  // The hash is BaseHash of the value's four little-endian bytes.
  for (int v : {0, 1, -1, -7, 255, 256, 0x12345678, INT32_MIN, INT32_MAX}) {
    const uint8_t bytes[4] = {uint8_t(v), uint8_t(uint32_t(v) >> 8), uint8_t(uint32_t(v) >> 16), uint8_t(uint32_t(v) >> 24)};
    b->SetValue(v);
    EXPECT_EQ(b->GetHashCode(), BaseHash(bytes, 4)) << v;
  }
  b->SetValue(-7);
  EXPECT_EQ(a->IsEqual(b.Object()), 1);
  EXPECT_EQ(a->IsEqual(nullptr), 0);
  VVelmoraInt64 l = BoxInt64(-7);
  EXPECT_EQ(a->IsEqual(l.Object()), 0);  // other value interface
  EXPECT_EQ(l->IsEqual(BoxInt64(-7).Object()), 1);
  // Clone: a distinct object with the same value, independent afterwards.
  Var<IVelmoraClonable, CVIDTemplate<GID_IVelmoraClonable>> c = decltype(c)::Query(a.Object());
  ASSERT_TRUE(c);
  VVelmoraInt copy = VVelmoraInt::Query(c->Clone(false).get());
  ASSERT_TRUE(copy);
  EXPECT_NE(copy.get(), a.get());
  copy->SetValue(5);
  EXPECT_EQ(a->GetValue(), -7);
  VVelmoraPointer p(VelmoraCreate), q(VelmoraCreate);
  int x;
  p->SetValue(&x);
  q->SetValue(&x);
  EXPECT_EQ(uint32_t(p->GetHashCode()), uint32_t(reinterpret_cast<uintptr_t>(&x)));
  EXPECT_EQ(p->IsEqual(q.Object()), 1);
  IVelmoraObject* m = p.Object()->QueryInterfaceID(GID_IVelmoraModule);
  EXPECT_STREQ(VelmoraFromObject<IVelmoraModule>(m)->GetModuleName(), "VelmoraPointer");
}

TEST_F(ValuesTest, GUIDTextFormsAgainstPythonUuid) {
  // Raw bytes (storage order) and '{' + str(uuid.UUID(bytes_le=raw)).upper() + '}'.
  struct Case {
    const char* raw;
    const char16_t* standard;
  };
  const Case cases[] = {
      {"0D0C0B0A02010403A0B1E2D3E4F50617", u"{0A0B0C0D-0102-0304-A0B1-E2D3E4F50617}"},
      {"A54DCA182530BB1D6D132CDED6237B2E", u"{18CA4DA5-3025-1DBB-6D13-2CDED6237B2E}"},
      {"D91E3F721FCB1971174494D6493C9D5C", u"{723F1ED9-CB1F-7119-1744-94D6493C9D5C}"},
      {"3460BE31201E69FEDAA0EEE8B9997F5C", u"{31BE6034-1E20-FE69-DAA0-EEE8B9997F5C}"},
      {"7C2999FDAFE593253CD654AF4DFAD714", u"{FD99297C-E5AF-2593-3CD6-54AF4DFAD714}"},
      {"00000000000000000000000000000000", u"{00000000-0000-0000-0000-000000000000}"},
  };
  for (const Case& c : cases) {
    VVelmoraGUID g(VelmoraCreate);
    const std::u16string raw = u16(c.raw);
    ASSERT_EQ(g->LoadFromUString(U(raw)), 0);
    EXPECT_EQ(Text(g->ToUString()), raw);
    EXPECT_EQ(Text(g->ToStandardView()), c.standard);
    // Lower case, and the digits without dashes, read back to the same value.
    std::u16string lower = c.standard;
    for (auto& ch : lower) ch = (ch >= u'A' && ch <= u'F') ? char16_t(ch + 32) : ch;
    VVelmoraGUID h(VelmoraCreate);
    ASSERT_EQ(h->FromStandardView(U(lower)), 0);
    EXPECT_EQ(h->IsEqual(g.Object()), 1);
    VVelmoraGUID k(VelmoraCreate);
    ASSERT_EQ(k->FromStandardView(U(u"{" + raw.substr(0, 0) + lower.substr(1, 36) + u"}")), 0);
    EXPECT_EQ(k->IsEqual(g.Object()), 1);
  }
  VVelmoraGUID g(VelmoraCreate);
  EXPECT_EQ(Text(g->ToStandardView()), u"{00000000-0000-0000-0000-000000000000}");
  const std::u16string d32 = u"0D0C0B0A02010403A0B1E2D3E4F50617";
  struct Bad {
    std::u16string text;
    int load, standard;
  };
  const Bad table[] = {
      {u"  0x" + d32 + u"\t", 0, -1},
      {d32.substr(0, 31), -1, -1},
      {d32 + u"0", -1, -1},
      {u"0X" + d32, -1, -1},
      {u"{0A0B0C0D-0102-0304-A0B1-E2D3E4F50617", -1, -1},
      {u"{0A0B0C0D-0102-0304-A0B1-E2D3E4F5061}", -1, -1},
      {u"{0A0B0C0D01020304A0B1E2D3E4F50617}", -1, 0},
      {u"", -1, -1},
  };
  for (const Bad& b : table) {
    VVelmoraGUID t(VelmoraCreate);
    EXPECT_EQ(t->LoadFromUString(U(b.text)), b.load) << velmora::test::u8(b.text);
    VVelmoraGUID s(VelmoraCreate);
    EXPECT_EQ(s->FromStandardView(U(b.text)), b.standard) << velmora::test::u8(b.text);
    if (b.standard < 0) {
      EXPECT_EQ(Text(s->ToUString()), u"00000000000000000000000000000000");
    }
  }
  EXPECT_EQ(g->SetValue(nullptr), -1);
  EXPECT_EQ(g->LoadFromUString(nullptr), -1);
}

TEST_F(ValuesTest, ComparatorSigns) {
  VVelmoraComparator ints = IntComparator(), longs = ComparatorByID(GID_IVelmoraInt64Comparator),
                     guids = ComparatorByID(GID_IVelmoraGUIDComparator),
                     ptrs = ComparatorByID(GID_IVelmoraPointerComparator);
  ASSERT_TRUE(ints && longs && guids && ptrs);
  // One shared instance per comparator id.
  EXPECT_EQ(ComparatorByID(GID_IVelmoraIntComparator).get(), ints.get());
  VVelmoraInt lo = BoxInt(INT32_MIN), hi = BoxInt(INT32_MAX), m1 = BoxInt(-1), m1b = BoxInt(-1);
  EXPECT_EQ(ints->Compare(lo.Object(), hi.Object()), -1);
  EXPECT_EQ(ints->Compare(hi.Object(), m1.Object()), 1);
  EXPECT_EQ(ints->Compare(m1.Object(), m1b.Object()), 0);
  EXPECT_NE(ptrs->Compare(m1.Object(), m1b.Object()), 0);
  EXPECT_EQ(ptrs->Compare(m1.Object(), m1.Object()), 0);
  EXPECT_EQ(ptrs->Compare(nullptr, m1.Object()), -1);
  VVelmoraInt64 llo = BoxInt64(INT64_MIN), lhi = BoxInt64(INT64_MAX);
  EXPECT_EQ(longs->Compare(llo.Object(), lhi.Object()), -1);
  EXPECT_EQ(longs->Compare(lhi.Object(), llo.Object()), 1);
  EXPECT_EQ(longs->Compare(lhi.Object(), lhi.Object()), 0);
  uint8_t a[16] = {}, b[16] = {};
  b[15] = 1;
  EXPECT_LT(guids->Compare(BoxGUID(a).Object(), BoxGUID(b).Object()), 0);
  uint8_t c[16], d[16];
  std::fill(c, c + 16, 0xFF);
  std::fill(d, d + 16, 0x00);
  c[0] = 0x01;
  d[0] = 0xFF;
  EXPECT_LT(guids->Compare(BoxGUID(c).Object(), BoxGUID(d).Object()), 0);
  VVelmoraGUID same = BoxGUID(c);
  EXPECT_EQ(guids->Compare(same.Object(), same.Object()), 0);
  // Pointers are ordered at full width: addresses that differ only above bit 31.
  auto* p1 = reinterpret_cast<IVelmoraObject*>(uintptr_t(0x100000010));
  auto* p2 = reinterpret_cast<IVelmoraObject*>(uintptr_t(0x200000010));
  EXPECT_EQ(ptrs->Compare(p1, p2), -1);
  EXPECT_EQ(ptrs->Compare(p2, p1), 1);
}

// ---- heap ----

TEST_F(ValuesTest, HeapEdges) {
  VSmartHeap h(VelmoraCreate);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->Count(), 0);
  EXPECT_EQ(h->Add(NewInt(1)), -11);
  EXPECT_FALSE(h->GetMin());
  EXPECT_FALSE(h->Enumerate(false));
  EXPECT_EQ(h->SetHeapComparator(IntComparator()), -1);
  for (int v : {5, 3, 8, 1}) h->Add(NewInt(v));
  EXPECT_EQ(IntOf(h->GetMin().get()), 1);
  std::vector<int> out;
  while (VVelmoraObject m = h->RemoveMin()) out.push_back(IntOf(m.get()));
  EXPECT_EQ(out, (std::vector<int>{1, 3, 5, 8}));
  // Delete in the middle, and an element present twice.
  VVelmoraObject twice = NewInt(4);
  for (int v : {10, 2, 9, 7, 6, 12, 11, 3}) h->Add(NewInt(v));
  h->Add(twice);
  h->Add(twice);
  EXPECT_EQ(h->Delete(NewInt(4), nullptr), -15);
  EXPECT_EQ(h->Delete(twice, nullptr), 0);
  EXPECT_EQ(h->Delete(NewInt(9), IntComparator()), 0);
  EXPECT_TRUE(static_cast<velmora::coll::CVelmoraSmartHeap*>(h.get())->CheckHeapOrder());
  EXPECT_EQ(h->Count(), 7);
  // The reverse order re-orders: the former largest comes first.
  class CReverse
      : public CImplements1<IVelmoraComparator, CVIDTemplate<GID_IVelmoraComparator>, CSimpleVelmoraObject> {
   public:
    int Compare(PVelmoraObject a, PVelmoraObject b) override { return IntOf(b) - IntOf(a); }
  };
  EXPECT_EQ(h->SetHeapComparator(VVelmoraComparator(VelmoraNew<CReverse>())), 0);
  EXPECT_EQ(IntOf(h->GetMin().get()), 12);
  EXPECT_EQ(Walk(h->Enumerate(false)).size(), 7u);
  // Replacing the comparator by null drops the elements.
  EXPECT_EQ(h->SetHeapComparator(nullptr), -11);
  EXPECT_EQ(h->Count(), 0);
}

// The element moved into the hole can be smaller than the hole's parent: it sifts up.
TEST_F(ValuesTest, HeapDeleteMovesTheLastElementUp) {
  VSmartHeap h(VelmoraCreate);
  h->SetHeapComparator(IntComparator());
  std::vector<VVelmoraObject> e;
  for (int v : {1, 10, 2, 11, 12, 3, 4}) {
    e.push_back(NewInt(v));
    h->Add(e.back());
  }
  // Storage order is heap order: 1, 10, 2, 11, 12, 3, 4.
  EXPECT_EQ(Ints(Walk(h->Enumerate(false))), (std::vector<int>{1, 10, 2, 11, 12, 3, 4}));
  EXPECT_EQ(h->Delete(e[3], nullptr), 0);  // 11 goes; 4 takes its place below 10
  EXPECT_EQ(Ints(Walk(h->Enumerate(false))), (std::vector<int>{1, 4, 2, 10, 12, 3}));
  std::vector<int> out;
  while (VVelmoraObject m = h->RemoveMin()) out.push_back(IntOf(m.get()));
  EXPECT_EQ(out, (std::vector<int>{1, 2, 3, 4, 10, 12}));
}

TEST_F(ValuesTest, HeapModelAgainstPriorityQueue) {
  HeapModel(3);
}

// ---- cache ----

// A body with a weight of its own that records DeleteFromCache.
class CWeighted : public CImplements1<IVelmoraSmartCacheRecordBody, CVIDTemplate<GID_IVelmoraSmartCacheRecordBody>,
                                      CSimpleVelmoraObject> {
 public:
  explicit CWeighted(int w) : m_weight(w) { ++g_liveElements; }
  ~CWeighted() override { --g_liveElements; }
  int IsDeletable() override { return 1; }
  int GetWeight() override { return m_weight; }
  int DeleteFromCache() override { return ++m_told; }
  int m_weight;
  int m_told = 0;
};

velmora::coll::CVelmoraSmartCache* Impl(ISmartCache* c) { return static_cast<velmora::coll::CVelmoraSmartCache*>(c); }

TEST_F(ValuesTest, CacheDefaultEvictsTheFirstStored) {
  VSmartCache c(VelmoraCreate);
  ASSERT_TRUE(c);
  EXPECT_EQ(c.Object()->QueryInterfaceID(GID_ISmartBank), c.Object());
  std::vector<VVelmoraObject> keys;
  for (int i = 0; i < 130; ++i) {
    keys.push_back(NewInt(i));
    ASSERT_EQ(c->AddRecord(keys.back(), NewInt(i)), 0);
    if (i == 128) {
      EXPECT_EQ(c->Count(), 129);
      EXPECT_EQ(Impl(c)->TotalWeight(), 129);
    }
  }
  EXPECT_EQ(c->Count(), 129);
  EXPECT_FALSE(c->FindBody(keys[0]));
  EXPECT_EQ(IntOf(c->FindBody(keys[1]).get()), 1);
  EXPECT_EQ(Impl(c)->TotalWeight(), Impl(c)->SumOfWeights());
}

TEST_F(ValuesTest, CacheLimitRecyclesLeastRecentFirst) {
  VSmartCache c(VelmoraCreate);
  VSmartArray recycle(VelmoraCreate);
  c->SetRecycle(recycle);
  std::vector<VVelmoraObject> keys;
  for (int i = 0; i < 5; ++i) {
    keys.push_back(NewInt(i));
    c->AddRecord(keys.back(), NewInt(i * 10));
  }
  c->FindBody(keys[0]);  // 0 becomes the most recent (the heap is rebuilt by SetPolicy below)
  EXPECT_EQ(c->SetPolicy(1), 0);
  EXPECT_EQ(c->SetLimit(-1), -13);
  EXPECT_EQ(c->SetLimit(2), 0);
  std::vector<int> got;
  for (int i = 0; i < recycle->Count(); ++i) got.push_back(IntOf(recycle->GetIndexed(i).get()));
  EXPECT_EQ(got, (std::vector<int>{10, 20, 30}));
  EXPECT_EQ(c->Count(), 2);
  EXPECT_EQ(c->SetPolicy(2), -13);
}

TEST_F(ValuesTest, CacheLeastOftenUsedPolicy) {
  VSmartCache c(VelmoraCreate);
  VVelmoraObject a = NewInt(1), b = NewInt(2), cc = NewInt(3);
  for (auto* k : {&a, &b, &cc}) c->AddRecord(*k, *k);
  for (int i = 0; i < 3; ++i) c->FindBody(a);
  c->FindBody(b);
  EXPECT_EQ(c->SetPolicy(0), 0);
  EXPECT_EQ(c->SetLimit(2), 0);
  EXPECT_FALSE(c->FindBody(cc));
  EXPECT_EQ(c->SetLimit(1), 0);
  EXPECT_FALSE(c->FindBody(b));
  EXPECT_TRUE(c->FindBody(a));
}

TEST_F(ValuesTest, CacheEvictsTheLeastRecentRecordAcrossAnyDistanceInTime) {
  // Access times 2^31 and 2^32 units apart: a comparison of the low 32 bits would take
  // the newer record for the older one (or call them equal).
  for (int64_t gap : {(int64_t(1) << 31) + 1000, int64_t(1) << 32, (int64_t(1) << 40) + 7}) {
    VSmartCache c(VelmoraCreate);
    IVelmoraTimer* clock = Impl(c)->Clock();
    ASSERT_TRUE(clock);
    VVelmoraObject a = NewInt(1), b = NewInt(2);
    clock->SetTime(5);
    c->AddRecord(a, a);
    clock->SetTime(5 + gap);
    c->AddRecord(b, b);
    EXPECT_EQ(c->SetPolicy(1), 0);  // the prey order is rebuilt from the access times
    EXPECT_EQ(c->SetLimit(1), 0);
    EXPECT_FALSE(c->FindBody(a)) << gap;
    EXPECT_TRUE(c->FindBody(b)) << gap;
  }
}

TEST_F(ValuesTest, CacheWeightsFollowBodies) {
  VSmartCache c(VelmoraCreate);
  c->SetLimit(100);
  std::vector<Var<IVelmoraSmartCacheRecordBody, CVIDTemplate<GID_IVelmoraSmartCacheRecordBody>>> bodies;
  std::vector<VVelmoraObject> keys;
  for (int i = 0; i < 4; ++i) {
    bodies.emplace_back(VelmoraNew<CWeighted>(40));
    keys.push_back(NewInt(i));
    c->AddRecord(keys.back(), bodies.back());
    if (i == 2) {
      EXPECT_EQ(Impl(c)->TotalWeight(), 120);
    }
  }
  EXPECT_EQ(c->Count(), 3);  // the fourth insertion evicted one first
  EXPECT_EQ(static_cast<CWeighted*>(bodies[0].get())->m_told, 1);
  // Replacing a body recomputes the weight and the total.
  Var<IVelmoraSmartCacheRecordBody, CVIDTemplate<GID_IVelmoraSmartCacheRecordBody>> light(VelmoraNew<CWeighted>(5));
  EXPECT_EQ(c->AddRecord(keys[3], light), 0);
  EXPECT_EQ(c->Count(), 3);
  EXPECT_EQ(Impl(c)->TotalWeight(), 40 + 40 + 5);
  EXPECT_EQ(Impl(c)->TotalWeight(), Impl(c)->SumOfWeights());
  EXPECT_EQ(c->DeleteRecord(keys[1]), 0);
  EXPECT_EQ(c->DeleteRecord(keys[1]), -15);
  EXPECT_EQ(Impl(c)->TotalWeight(), 45);
  c = nullptr;  // the last cache tells the remaining bodies
  EXPECT_EQ(static_cast<CWeighted*>(bodies[2].get())->m_told, 1);
  EXPECT_EQ(static_cast<CWeighted*>(bodies[1].get())->m_told, 0);  // deleted, not told
}

// Random operations against an LRU built from std::list + std::unordered_map; records are
// all of weight 1, the limit is small, and the access order is the LRU order because the
// prey heap is rebuilt (SetPolicy) before every eviction check.
TEST_F(ValuesTest, CacheModelAgainstStdLru) {
  CacheModel(17);
}

// The prey heap against the engine's heap collection driven the same way. Each record's
// access data live in a boxed cell that the model heap orders and that changes in place
// when the cache changes the record (lookups and re-stores do not re-sort either heap, so
// both go stale alike); records are deleted, evicted by insertions and by lower limits,
// the heap is rebuilt and the cache deep-copied mid-run (a copy re-adds its records in
// heap order). The evictions must come in the same order. Keys are plain boxed integers
// (kept in a hash), integers of another class (kept in a tree) or both (the hash turns
// into a tree); the key order is set again now and then, and enumerated.
TEST_F(ValuesTest, CachePreyOrderMatchesTheHeapCollection) {
  enum EKeys { kPlain, kOther, kBoth };
  struct Case {
    const char* name;
    int prey;  // 1 least recent, 0 least often, -1 bodies by value
    EKeys keys;
  };
  const Case cases[] = {{"least recent", 1, kPlain},
                        {"least recent, other keys", 1, kOther},
                        {"least recent, keys of both kinds", 1, kBoth},
                        {"least often", 0, kPlain},
                        {"bodies by value", -1, kOther}};
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    std::mt19937 rng(7);
    VSmartCache c(VelmoraCreate);
    c->SetKeyComparator(IntComparator());
    VSmartArray recycle(VelmoraCreate);
    c->SetRecycle(recycle);
    if (tc.prey >= 0)
      c->SetPolicy(unsigned(tc.prey));
    else
      c->SetPreyComparator(IntComparator());
    // A frozen clock: access times are then 1, 2, 3... in access order.
    Impl(c)->Clock()->SetSpeed(0);
    int limit = 6;
    ASSERT_EQ(c->SetLimit(limit), 0);

    auto newHeap = [] {
      VSmartHeap h(VelmoraCreate);
      h->SetHeapComparator(IntComparator());
      return h;
    };
    VSmartHeap heap = newHeap();
    struct Rec {
      VVelmoraObject cell, body;
    };
    std::map<int, Rec> model;
    std::map<IVelmoraObject*, int> keyOfCell;
    std::vector<IVelmoraObject*> evicted;  // bodies, in eviction order
    int clock = 0;
    auto key = [&](int k) {
      const bool plain = tc.keys == kPlain || (tc.keys == kBoth && rng() % 4 != 0);
      return plain ? VVelmoraObject(BoxInt(k).Object()) : NewInt(k);
    };
    auto touch = [&](Rec& r) {
      if (tc.prey == 1) VVelmoraInt::Query(r.cell.get())->SetValue(++clock);
      if (tc.prey == 0) VVelmoraInt::Query(r.cell.get())->SetValue(IntOf(r.cell.get()) + 1);
    };
    // Eviction as the cache does it: the pending record's weight does not count until
    // the record itself is taken.
    auto hunt = [&](IVelmoraObject* pendingCell) {
      int total = int(model.size());
      while (total - (pendingCell ? 1 : 0) > limit) {
        VVelmoraObject cell = heap->RemoveMin();
        ASSERT_TRUE(cell);
        const int k = keyOfCell[cell.get()];
        evicted.push_back(model[k].body.get());
        keyOfCell.erase(cell.get());
        model.erase(k);
        --total;
        if (cell.get() == pendingCell) pendingCell = nullptr;
      }
    };
    auto rebuilt = [&] {
      VSmartHeap h = newHeap();
      VVelmoraEnumerator inOrder = heap->Enumerate(false);
      h->AddList(inOrder);
      return h;
    };

    for (int step = 0; step < 1500; ++step) {
      const int k = int(rng() % 14);
      auto it = model.find(k);
      switch (rng() % 10) {
        case 0:
        case 1:
        case 2: {
          if (it != model.end() && tc.prey < 0) break;  // a new body would leave the model heap
          VVelmoraObject body = NewInt(int(rng() % 50));
          ASSERT_EQ(c->AddRecord(key(k), body), 0);
          if (it != model.end()) {
            it->second.body = body;
            touch(it->second);
            break;
          }
          Rec r;
          r.body = body;
          r.cell = tc.prey < 0 ? body : NewInt(tc.prey == 1 ? ++clock : 0);
          keyOfCell[r.cell.get()] = k;
          model[k] = r;
          heap->Add(r.cell);
          hunt(r.cell.get());
          break;
        }
        case 3:
        case 4: {
          VVelmoraObject found = c->FindBody(key(k));
          ASSERT_EQ(found.get(), it == model.end() ? nullptr : it->second.body.get()) << step;
          if (it != model.end()) touch(it->second);
          break;
        }
        case 5: {
          ASSERT_EQ(c->DeleteRecord(key(k)), it == model.end() ? -15 : 0);
          if (it == model.end()) break;
          ASSERT_EQ(heap->Delete(it->second.cell, nullptr), 0);
          keyOfCell.erase(it->second.cell.get());
          model.erase(it);
          break;
        }
        case 6: {
          // Bodies change their value in place: both heaps are left stale.
          if (tc.prey >= 0 || it == model.end()) break;
          VVelmoraInt::Query(it->second.body.get())->SetValue(int(rng() % 50));
          break;
        }
        case 7: {
          limit = 2 + int(rng() % 7);
          ASSERT_EQ(c->SetLimit(limit), 0);
          hunt(nullptr);
          break;
        }
        case 8: {
          if (rng() % 4) break;
          if (rng() % 2) {
            ASSERT_EQ(c->SetKeyComparator(IntComparator()), 0);  // re-sorts
          }
          std::vector<int> keys;
          for (auto& m : model) keys.push_back(m.first);
          ASSERT_EQ(Ints(Walk(c->EnumerateKeys(false))), keys) << step;
          if (tc.prey >= 0)
            ASSERT_EQ(c->SetPolicy(unsigned(tc.prey)), 0);
          else
            ASSERT_EQ(c->SetPreyComparator(IntComparator()), 0);
          heap = rebuilt();
          break;
        }
        default: {
          if (rng() % 4) break;
          VSmartCache copy = VSmartCache::Query(c->Clone(true).get());
          ASSERT_TRUE(copy);
          c = copy;  // the copy goes on; the copy's clock runs, but still in access order
          c->SetRecycle(recycle);
          heap = rebuilt();
          break;
        }
      }
      ASSERT_EQ(c->Count(), int(model.size())) << step;
      ASSERT_EQ(Impl(c)->TotalWeight(), int64_t(model.size())) << step;
      ASSERT_TRUE(Impl(c)->CheckStructure()) << step;
      ASSERT_EQ(recycle->Count(), int(evicted.size())) << step;
      for (int i = 0; i < recycle->Count(); ++i) ASSERT_EQ(recycle->GetIndexed(i).get(), evicted[size_t(i)]) << step;
    }
    EXPECT_GT(evicted.size(), 100u);
  }
}

// ---- hash map ----

// A map of many boxed-integer keys answers through its value index; a key of another
// kind (here a string, and null) sends lookups back to the chains until it is gone, and
// deletions, clones and iteration keep both ways giving the same records.
TEST_F(ValuesTest, HashLookupsAgreeWithAndWithoutTheValueIndex) {
  VSmartHash h(VelmoraCreate);
  std::vector<VVelmoraObject> bodies;
  for (int k = 0; k < 2000; ++k) {
    bodies.push_back(NewInt(k));
    h->AddRecord(BoxInt(k * 3).Object(), bodies.back());
  }
  auto check = [&](const char* when) {
    for (int k = -3; k < 6003; ++k) {
      IVelmoraObject* want = (k >= 0 && k % 3 == 0 && k / 3 < 2000 && bodies[size_t(k / 3)]) ? bodies[size_t(k / 3)].get() : nullptr;
      ASSERT_EQ(h->FindBody(BoxInt(k).Object()), want) << when << " " << k;
    }
  };
  check("integers only");
  VUString text = UStr(u"key");
  VVelmoraObject textBody = NewInt(-1);
  h->AddRecord(text.Object(), textBody);
  h->AddRecord(nullptr, textBody);
  for (int k = 0; k < 2000; k += 5) {
    ASSERT_EQ(h->DeleteRecord(BoxInt(k * 3).Object()), 1);
    bodies[size_t(k)] = nullptr;
  }
  check("with other keys");
  EXPECT_EQ(h->FindBody(text.Object()), textBody.get());
  EXPECT_EQ(h->DeleteRecord(text.Object()), 1);
  EXPECT_EQ(h->DeleteRecord(nullptr), 1);
  check("integers again");
  // An iterator deletes some records; a clone answers alike.
  VSmartHashIterator it = h->IterateKeys();
  while (it->Next()) {
    const int key = VelmoraFromObject<IVelmoraInt>(it->GetCurrent())->GetValue();
    if (key % 2 == 0) {
      ASSERT_EQ(it->DeleteCurrent(), 0);
      bodies[size_t(key / 3)] = nullptr;
    }
  }
  it = nullptr;
  check("after the iterator");
  VSmartHash copy = VSmartHash::Query(h->Clone(false).get());
  std::swap(h, copy);
  check("the clone");
}

TEST_F(ValuesTest, HashEdges) {
  VSmartHash h(VelmoraCreate);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->Count(), 0);
  EXPECT_EQ(h->SetInitialCapacity(0), -13);
  EXPECT_EQ(h->SetInitialCapacity(INT32_MAX), -13);
  EXPECT_EQ(h->SetLoadFactor(-5), -13);
  EXPECT_EQ(h->SetInitialCapacity(32), 0);
  VVelmoraInt k1 = BoxInt(5), k2 = BoxInt(5);
  VVelmoraObject x = NewInt(1), y = NewInt(2);
  EXPECT_EQ(h->AddRecord(k1.Object(), x), x.get());
  EXPECT_EQ(h->SetInitialCapacity(64), -13);
  h->AddRecord(k2.Object(), y);  // an equal key: the body is replaced, the first key stays
  EXPECT_EQ(h->Count(), 1);
  EXPECT_EQ(h->FindBody(k2.Object()), y.get());
  VSmartHashIterator it = h->IterateKeys();
  ASSERT_EQ(it->Next(), 1);
  EXPECT_EQ(it->GetCurrent(), k1.Object());
  it = nullptr;
  // Null is a key; keys without IVelmoraHashable go by address.
  h->AddRecord(nullptr, x);
  EXPECT_EQ(h->FindBody(nullptr), x.get());
  VVelmoraObject plain = NewInt(5);  // a counted int hashes by value but is another key object
  EXPECT_EQ(h->HasKey(plain), 1);   // CCountedInt answers IVelmoraHashable: equal by value
  VSmartArray notHashable(VelmoraCreate);
  EXPECT_EQ(h->HasKey(notHashable.Object()), 0);
  h->AddRecord(notHashable.Object(), y);
  EXPECT_EQ(h->FindBody(notHashable.Object()), y.get());
  EXPECT_EQ(h->HasValue(y), 1);
  EXPECT_EQ(h->DeleteRecord(BoxInt(6).Object()), 0);
  EXPECT_EQ(h->DeleteRecord(k2.Object()), 1);
  // Clone of a never-used map works; a filled clone is independent.
  VSmartHash fresh(VelmoraCreate);
  VSmartHash fc = VSmartHash::Query(fresh->Clone(false).get());
  fc->AddRecord(x, y);
  EXPECT_EQ(fc->Count(), 1);
  VSmartHash cl = VSmartHash::Query(h->Clone(false).get());
  EXPECT_EQ(cl->Count(), h->Count());
  cl->DeleteRecord(nullptr);
  EXPECT_EQ(h->FindBody(nullptr), x.get());
  EXPECT_EQ(cl->FindBody(notHashable.Object()), y.get());
  h->Clean();
  EXPECT_EQ(h->Count(), 0);
}

// The integer fast paths (exact boxed integers compared without interface calls) answer
// what the plain paths answer at their borders: other facets, other integer classes, a
// key comparator, a key changed after it was stored.
TEST_F(ValuesTest, IntegerFastPathsKeepThePlainAnswers) {
  VVelmoraComparator ints = IntComparator();
  VVelmoraInt three = BoxInt(3), five = BoxInt(5);
  // A boxed integer passed as another facet is not accepted as an integer: address order.
  Var<IVelmoraClonable, CVIDTemplate<GID_IVelmoraClonable>> facet = decltype(facet)::Query(three.Object());
  IVelmoraObject* other = VelmoraToObject(facet.get());
  ASSERT_NE(other, three.Object());
  const int byAddress = reinterpret_cast<uintptr_t>(other) < reinterpret_cast<uintptr_t>(five.Object()) ? -1 : 1;
  EXPECT_EQ(ints->Compare(other, five.Object()), byAddress);
  EXPECT_EQ(ints->Compare(five.Object(), other), -byAddress);
  // Another class answering IVelmoraInt with its main facet compares by value.
  VVelmoraObject counted = NewInt(4);
  EXPECT_EQ(ints->Compare(three.Object(), counted), -1);
  EXPECT_EQ(ints->Compare(counted, three.Object()), 1);
  EXPECT_EQ(ints->Compare(counted, nullptr), 1);

  // Hash map: a stored key of another class decides equality by its own IsEqual.
  VSmartHash h(VelmoraCreate);
  VVelmoraObject body = NewInt(0);
  VVelmoraObject storedCounted = NewInt(7);  // hashes as 7, as a boxed 7 does
  h->AddRecord(storedCounted, body);
  EXPECT_EQ(h->HasKey(BoxInt(7).Object()), 1);
  VVelmoraInt key = BoxInt(9);
  h->AddRecord(key.Object(), body);
  EXPECT_EQ(h->HasKey(BoxInt(9).Object()), 1);
  EXPECT_EQ(h->HasKey(NewInt(9)), 1);
  // A key changed after it was stored is compared by its current value.
  key->SetValue(10);
  EXPECT_EQ(h->HasKey(BoxInt(9).Object()), 0);
  key->SetValue(9);
  EXPECT_EQ(h->FindBody(BoxInt(9).Object()), body.get());
  // The key comparator wins over the value fast path (address order: another 9 differs).
  h->SetKeyComparator(ComparatorByID(GID_IVelmoraPointerComparator));
  EXPECT_EQ(h->HasKey(BoxInt(9).Object()), 0);
  EXPECT_EQ(h->HasKey(key.Object()), 1);
  h->SetKeyComparator(nullptr);
  EXPECT_EQ(h->DeleteRecord(BoxInt(9).Object()), 1);
  // A clone keeps the fast data of its records.
  VSmartHash cl = VSmartHash::Query(h->Clone(false).get());
  EXPECT_EQ(cl->HasKey(BoxInt(7).Object()), 1);
  h->AddRecord(BoxInt(9).Object(), body);
  VSmartHash cl2 = VSmartHash::Query(h->Clone(false).get());
  EXPECT_EQ(cl2->FindBody(BoxInt(9).Object()), body.get());
}

// Deleting equal keys from a sorted list whose body is shared deletes them all in the
// copy only.
TEST_F(ValuesTest, SortedListDeleteOfASharedBodyDeletesEveryEqualKey) {
  VSmartSortedList s(VelmoraCreate);
  s->SetOrder(IntComparator());
  for (int v : {2, 1, 2, 3, 2}) s->Add(BoxInt(v).Object());
  VSmartSortedList snap = VSmartSortedList::Query(s->Clone(false).get());
  EXPECT_EQ(s->Delete(BoxInt(2).Object(), nullptr), 0);
  EXPECT_EQ(s->Count(), 2);
  EXPECT_EQ(s->Delete(BoxInt(2).Object(), nullptr), -15);
  EXPECT_EQ(snap->Count(), 5);
  EXPECT_EQ(snap->Delete(BoxInt(2).Object(), nullptr), 0);
  EXPECT_EQ(snap->Count(), 2);
}

TEST_F(ValuesTest, HashGrowsAndIteratorDeletesEverything) {
  VSmartHash h(VelmoraCreate);
  auto* impl = static_cast<velmora::coll::CSmartHash*>(h.get());
  std::vector<VVelmoraInt> keys;
  // 8 buckets hold 6 records at 75 %; the 7th doubles the table, the 13th and 25th again.
  const std::pair<int, int> growth[] = {{6, 8}, {7, 16}, {12, 16}, {13, 32}, {25, 64}};
  size_t g = 0;
  for (int i = 0; i < 200; ++i) {
    keys.push_back(BoxInt(i * 7919));
    h->AddRecord(keys.back().Object(), keys.back().Object());
    if (g < std::size(growth) && growth[g].first == i + 1) {
      EXPECT_EQ(impl->BucketSize(), growth[g].second) << "after " << i + 1;
      ++g;
    }
  }
  std::vector<int> seen;
  VSmartHashIterator it = h->IterateBodies();
  EXPECT_EQ(it->DeleteCurrent(), -11);
  while (it->Next()) {
    seen.push_back(VelmoraFromObject<IVelmoraInt>(it->GetCurrent())->GetValue());
    EXPECT_EQ(it->GetCurrentKey(), it->GetCurrentBody());
    EXPECT_EQ(it->DeleteCurrent(), 0);
    EXPECT_EQ(it->GetCurrent(), nullptr);
  }
  EXPECT_EQ(it->Next(), 0);
  EXPECT_EQ(seen.size(), 200u);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
  EXPECT_EQ(h->Count(), 0);
}

TEST_F(ValuesTest, HashModelAgainstUnorderedMap) {
  HashModel(8);
}

}  // namespace
