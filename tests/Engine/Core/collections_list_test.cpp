// List, sorted list and banks: edge cases, snapshots, the AVL balance after every
// operation, re-sorting that keeps bodies, marks, and random models against std::list,
// std::multimap and std::map.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <list>
#include <map>
#include <random>
#include <vector>

#include "Engine/API/VelmoraSmartT.h"
#include "Engine/API/VelmoraString.h"
#include "Engine/Core/VelmoraCollectionBody.h"
#include "Engine/Core/VelmoraSmartSortedList.h"
#include "tests/Engine/Core/CollectionsModels.h"
#include "tests/Engine/Core/CollectionsTestSupport.h"
#include "tests/support/ServicesFixture.h"

using namespace velmora::test;

namespace {

// Checks the linked list, the sorted list and the key-to-body banks, mostly by walking
// enumerators. ListValues opens a fresh enumerator for that, and Height goes past the interface to
// the tree's own check. Two counters are shared state: g_liveElements has to be zero in TearDown,
// and g_bodyCopies serves as a difference between two readings. Changes return 0 or a negative
// code, -13 for a null key and -15 for one not found, though the simple bank accepts null keys and
// answers -1 where it refuses.
class CollTest : public ServicesTest {
 protected:
  void TearDown() override {
    ServicesTest::TearDown();
    EXPECT_EQ(g_liveElements.load(), 0) << "an element leaked or was freed twice";
  }
};

std::vector<int> ListValues(ISmartList* l) {
  // Walk returns bare pointers, so e has to live until Ints has read them: if the list changes
  // meanwhile, the enumerator may be the last to hold an element.
  VVelmoraEnumerator e = l->Enumerate(false);
  return Ints(Walk(e));
}

int Height(ISmartSortedList* s) {
  // The cast is valid only for an object of this very class. Callers read the result as the tree
  // height, and a negative one as a broken tree.
  return static_cast<velmora::coll::CVelmoraSmartSortedList*>(s)->CheckInvariants();
}

// ---- list ----

TEST_F(CollTest, ListIdentity) {
  VSmartList l(VelmoraCreate);
  ASSERT_TRUE(l);
  EXPECT_EQ(l.Object()->QueryInterfaceID(GID_IVelmoraClonable), l.Object());
  EXPECT_EQ(l.Object()->QueryInterfaceID(GID_ISmartArray), nullptr);
  IVelmoraObject* m = l.Object()->QueryInterfaceID(GID_IVelmoraModule);
  EXPECT_STREQ(VelmoraFromObject<IVelmoraModule>(m)->GetModuleName(), "VelmoraSmartList");
}

TEST_F(CollTest, ListInsertDeleteHeadTail) {
  VSmartList l(VelmoraCreate);
  VVelmoraObject x = NewInt(1), y = NewInt(2), z = NewInt(3), e = NewInt(9);
  EXPECT_FALSE(l->RemoveHead());
  EXPECT_EQ(l->Count(), 0);
  EXPECT_EQ(l->Insert(e, nullptr), -15);
  l->Add(x);
  l->Add(y);
  l->Add(z);
  EXPECT_EQ(l->Insert(e, z), 0);  // after the last: the new tail
  EXPECT_EQ(l->GetTail().get(), e.get());
  // The same object now sits in the list twice, after 3 and after 1, giving 1 9 2 3 9. One Delete
  // removes both, and the second call finds none.
  EXPECT_EQ(l->Insert(e, x), 0);  // after the head
  EXPECT_EQ(ListValues(l), (std::vector<int>{1, 9, 2, 3, 9}));
  l->Add(x);
  EXPECT_EQ(l->Delete(e, nullptr), 0);
  EXPECT_EQ(l->Delete(e, nullptr), -15);
  EXPECT_EQ(ListValues(l), (std::vector<int>{1, 2, 3, 1}));
  EXPECT_EQ(l->Delete(NewInt(2), IntComparator()), 0);  // by value
  EXPECT_EQ(IntOf(l->RemoveHead().get()), 1);
  EXPECT_EQ(IntOf(l->RemoveTail().get()), 1);
  EXPECT_EQ(ListValues(l), (std::vector<int>{3}));
  // Prev after Next ran off the end yields the last element.
  VVelmoraEnumerator en = l->Enumerate(false);
  EXPECT_EQ(en->Next(), 1);
  EXPECT_EQ(en->Next(), 0);
  // Prev returns 0 for a step, whereas 0 from Next means the end. Going back from the only element
  // gives -1, not the array's -5.
  EXPECT_EQ(en->Prev(), 0);
  EXPECT_EQ(IntOf(en->GetCurrent()), 3);
  EXPECT_EQ(en->Prev(), -1);
}

TEST_F(CollTest, ListSnapshotsOutliveChangesAndTheList) {
  VSmartList l(VelmoraCreate);
  for (int i = 0; i < 4; ++i) l->Add(NewInt(i));
  VSmartList deep = VSmartList::Query(l->Clone(true).get());
  VVelmoraEnumerator e = deep->Enumerate(false);
  deep->Add(NewInt(7));
  deep->RemoveHead();
  EXPECT_EQ(Ints(Walk(e)), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(ListValues(deep), (std::vector<int>{1, 2, 3, 7}));
  VVelmoraEnumerator f = l->Enumerate(false);
  l = nullptr;
  EXPECT_EQ(Ints(Walk(f)), (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(CollTest, ListModelAgainstStdList) {
  ListModel(99);
}

// ---- sorted list ----

TEST_F(CollTest, SortedListRunsAndErrors) {
  VSmartSortedList s(VelmoraCreate);
  s->SetOrder(IntComparator());
  EXPECT_EQ(s->Add(nullptr), -13);
  EXPECT_EQ(s->AddRecord(nullptr, nullptr), -13);
  EXPECT_EQ(s->Delete(nullptr, nullptr), -13);
  EXPECT_EQ(s->DeletePointer(nullptr), -13);
  EXPECT_FALSE(s->FindEqual(nullptr));
  EXPECT_EQ(s->Count(), 0);
  VVelmoraObject two1 = NewInt(2), two2 = NewInt(2);
  s->Add(NewInt(1));
  s->Add(two1);
  s->Add(two2);
  s->AddRecord(NewInt(3), NewInt(30));
  EXPECT_EQ(Ints(Walk(s->Enumerate(false))), (std::vector<int>{1, 2, 2, 3}));
  // Equal keys keep the order they were added in, so two1 comes before two2, and Reset goes back
  // to the start of the run, not of the whole list. The probe is a temporary that the test drops
  // at once, so the walk cannot count on the test to keep it.
  VVelmoraEnumerator eq = s->EnumerateEquals(NewInt(2));
  EXPECT_EQ(eq->Next(), 1);
  EXPECT_EQ(eq->GetCurrent(), two1.get());
  EXPECT_EQ(eq->Reset(), 0);
  EXPECT_EQ(eq->Next(), 1);
  EXPECT_EQ(eq->GetCurrent(), two1.get());
  EXPECT_EQ(eq->Next(), 1);
  EXPECT_EQ(eq->GetCurrent(), two2.get());
  EXPECT_EQ(eq->Next(), 0);
  EXPECT_EQ(Walk(s->EnumerateEquals(NewInt(5))).size(), 0u);
  VVelmoraEnumerator bodies = s->EnumerateBodies(false);
  // Ints gives -999999 for a null pointer: the keys 1, 2 and 2 came through Add and have no body,
  // while 3 was given one.
  EXPECT_EQ(Ints(Walk(bodies)), (std::vector<int>{-999999, -999999, -999999, 30}));
  EXPECT_EQ(IntOf(s->FindBody(NewInt(3)).get()), 30);
  EXPECT_EQ(s->DeletePointer(NewInt(2)), -15);  // an equal value, another object
  EXPECT_EQ(s->DeletePointer(two2), 0);
  EXPECT_EQ(s->Delete(NewInt(2), nullptr), 0);
  EXPECT_EQ(s->Delete(NewInt(2), nullptr), -15);
  EXPECT_EQ(Ints(Walk(s->Enumerate(false))), (std::vector<int>{1, 3}));
}

TEST_F(CollTest, SortedListHeightTenForThousandInOrder) {
  for (bool ascending : {true, false}) {
    VSmartSortedList s(VelmoraCreate);
    s->SetOrder(IntComparator());
    for (int i = 1; i <= 1000; ++i) s->Add(NewInt(ascending ? i : 1001 - i));
    // A binary tree of height 9 holds at most 2^9 - 1 = 511 keys and one of height 10 holds 1023,
    // so 10 is the least height for 1000. Without rebalancing, keys added in order would form a
    // chain of 1000.
    EXPECT_EQ(Height(s), 10);
    std::vector<int> got = Ints(Walk(s->Enumerate(false)));
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
    EXPECT_EQ(got.size(), 1000u);
  }
}

TEST_F(CollTest, SortedListSetOrderKeepsBodies) {
  VSmartSortedList s(VelmoraCreate);  // by address
  std::vector<VVelmoraObject> keys;
  for (int v : {5, 3, 9, 1}) {
    keys.push_back(NewInt(v));
    s->AddRecord(keys.back(), NewInt(v * 100));
  }
  // Until here the keys were ordered by address. The new order sorts the records again, and each
  // body is its key times 100, so a body that stayed behind would show: 9 must still lead to 900.
  EXPECT_EQ(s->SetOrder(IntComparator()), 0);
  EXPECT_EQ(Ints(Walk(s->Enumerate(false))), (std::vector<int>{1, 3, 5, 9}));
  EXPECT_EQ(Ints(Walk(s->EnumerateBodies(false))), (std::vector<int>{100, 300, 500, 900}));
  EXPECT_EQ(IntOf(s->FindBody(NewInt(9)).get()), 900);
  EXPECT_GT(Height(s), 0);
}

TEST_F(CollTest, SortedListSnapshotKeepsDeletedKeys) {
  VSmartSortedList s(VelmoraCreate);
  s->SetOrder(IntComparator());
  for (int i = 0; i < 5; ++i) s->Add(NewInt(i));
  VVelmoraEnumerator e = s->Enumerate(false);
  s->Delete(NewInt(2), nullptr);
  s->Delete(NewInt(4), nullptr);
  // e keeps the tree it was opened on, so 2 and 4, deleted since, still exist to be read here; a
  // fresh enumerator shows 0, 1, 3.
  EXPECT_EQ(Ints(Walk(e)), (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(Ints(Walk(s->Enumerate(false))), (std::vector<int>{0, 1, 3}));
}

// Random records against std::multimap (equal keys keep insertion order in both); the
// AVL balance is checked after every operation.
TEST_F(CollTest, SortedListModelAgainstMultimap) {
  SortedListModel(5);
}

// The cache's "find, else add" in one descent: a slot found on a miss adds exactly where
// Add would; a slot made stale by a change in between, or by a copy of a shared body,
// falls back to a plain Add.
TEST_F(CollTest, SortedListSlotAddsWhereAddWould) {
  using velmora::coll::CVelmoraSmartSortedList;
  using velmora::coll::SSSLSlot;
  VSmartSortedList s(VelmoraCreate), plain(VelmoraCreate);
  s->SetOrder(IntComparator());
  plain->SetOrder(IntComparator());
  auto* impl = static_cast<CVelmoraSmartSortedList*>(s.get());
  std::mt19937 rng(11);
  for (int i = 0; i < 600; ++i) {
    VVelmoraObject k = NewInt(int(rng() % 400));
    SSSLSlot slot;
    VVelmoraObject found = impl->FindEqualOrSlot(k, &slot);
    ASSERT_EQ(found.get(), s->FindEqual(k).get());
    if (!found) {
      if (i % 5 == 0) {  // the slot goes stale
        // other goes into both lists, so they still differ only in how k is added. It changes the
        // tree after the slot was taken, and AddAtSlot must notice that. It may even equal k, and
        // then k has to follow it.
        VVelmoraObject other = NewInt(int(rng() % 400));
        s->Add(other);
        plain->Add(other);
      }
      ASSERT_EQ(impl->AddAtSlot(k, slot), 0);
    } else {
      s->Add(k);
    }
    plain->Add(k);
    ASSERT_GE(Height(s.get()), 0) << i;
  }
  // The very records, equal keys included, in the order plain adds give.
  EXPECT_EQ(Walk(s->Enumerate(false)), Walk(plain->Enumerate(false)));
  // A shared body: the slot's body is copied away, the snapshot keeps its contents.
  VVelmoraObject k = NewInt(1000);
  SSSLSlot slot;
  ASSERT_FALSE(impl->FindEqualOrSlot(k, &slot));
  // 1000 lies outside the drawn 0 to 399, so the lookup above is sure to miss. snap now shares the
  // body, which forces AddAtSlot to copy it; the slot was taken on the old body, and adding there
  // would change what snap sees.
  VVelmoraEnumerator snap = s->Enumerate(false);
  ASSERT_EQ(impl->AddAtSlot(k, slot), 0);
  EXPECT_EQ(int(Walk(snap).size()), s->Count() - 1);
  EXPECT_EQ(IntOf(s->FindEqual(k).get()), 1000);
  EXPECT_GE(Height(s.get()), 0);
  EXPECT_EQ(impl->AddAtSlot(nullptr, slot), -13);
}

// ---- copy-on-write accounting ----

// Reads never copy a shared body; the first change copies it once; later changes and
// changes of an unshared collection copy nothing.
TEST_F(CollTest, NothingIsCopiedWhenNothingChanges) {
  using velmora::coll::g_bodyCopies;
  VVelmoraComparator ints = IntComparator();
  VVelmoraObject probe = NewInt(2);
  struct Case {
    const char* name;
    std::function<VVelmoraObject()> make;                 // a filled collection
    std::function<void(IVelmoraObject*)> reads;           // must not copy
    std::function<void(IVelmoraObject*)> change;          // copies once when shared
  };
  const Case cases[] = {
      {"array",
       [&] {
         VSmartArray a(VelmoraCreate);
         for (int i = 0; i < 5; ++i) a->Add(NewInt(i));
         return VVelmoraObject(a.Object());
       },
       [&](IVelmoraObject* o) {
         VSmartArray a = VSmartArray::Query(o);
         a->Count();
         a->GetIndexed(1);
         a->GetHead();
         a->GetTail();
         a->FindIndex(probe, ints, 0, -1);
         Walk(a->Enumerate(false));
       },
       [&](IVelmoraObject* o) { VSmartArray::Query(o)->Add(NewInt(9)); }},
      {"list",
       [&] {
         VSmartList l(VelmoraCreate);
         for (int i = 0; i < 5; ++i) l->Add(NewInt(i));
         return VVelmoraObject(l.Object());
       },
       [&](IVelmoraObject* o) {
         VSmartList l = VSmartList::Query(o);
         l->Count();
         l->GetHead();
         l->GetTail();
         Walk(l->Enumerate(false));
       },
       [&](IVelmoraObject* o) { VSmartList::Query(o)->Add(NewInt(9)); }},
      {"sorted list",
       [&] {
         VSmartSortedList s(VelmoraCreate);
         s->SetOrder(ints);
         for (int i = 0; i < 5; ++i) s->AddRecord(NewInt(i), NewInt(i));
         return VVelmoraObject(s.Object());
       },
       [&](IVelmoraObject* o) {
         VSmartSortedList s = VSmartSortedList::Query(o);
         s->Count();
         s->FindEqual(probe);
         s->FindBody(probe);
         s->Delete(NewInt(77), nullptr);  // absent: searched before anything is copied
         Walk(s->Enumerate(false));
         Walk(s->EnumerateEquals(probe));
       },
       [&](IVelmoraObject* o) { VSmartSortedList::Query(o)->Add(NewInt(9)); }},
      {"cache",
       [&] {
         VSmartCache c(VelmoraCreate);
         c->SetKeyComparator(ints);
         for (int i = 0; i < 5; ++i) c->AddRecord(NewInt(i), NewInt(i));
         return VVelmoraObject(c.Object());
       },
       [&](IVelmoraObject* o) {
         VSmartCache c = VSmartCache::Query(o);
         c->Count();
         c->FindBody(probe);
         c->DeleteRecord(NewInt(77));
         Walk(c->EnumerateKeys(false));
       },
       [&](IVelmoraObject* o) { VSmartCache::Query(o)->AddRecord(NewInt(9), nullptr); }},
  };
  for (const Case& c : cases) {
    VVelmoraObject coll = c.make();
    // The counter is global, so nothing else may copy bodies while this runs. The enumerators
    // opened by reads are temporaries, gone before change is called, so they must not leave the
    // body shared; that includes the one the array keeps cached.
    int64_t before = g_bodyCopies.load();
    c.reads(coll);
    c.change(coll);
    EXPECT_EQ(g_bodyCopies.load(), before) << c.name << ": unshared";
    Var<IVelmoraClonable, CVIDTemplate<GID_IVelmoraClonable>> cl =
        Var<IVelmoraClonable, CVIDTemplate<GID_IVelmoraClonable>>::Query(coll);
    VVelmoraObject shallow = cl->Clone(false);
    before = g_bodyCopies.load();
    c.reads(coll);
    c.reads(shallow);
    EXPECT_EQ(g_bodyCopies.load(), before) << c.name << ": reads of a shared body";
    // Key 9 was already added in the unshared pass, so the cache gets the same key and null body
    // again; that still counts as a change and costs a copy.
    c.change(coll);
    EXPECT_EQ(g_bodyCopies.load(), before + 1) << c.name << ": first change";
    // The copy left coll and shallow with a body each, so neither shares any more, and the change
    // to shallow, its first, is free as well.
    c.change(coll);
    c.change(shallow);
    EXPECT_EQ(g_bodyCopies.load(), before + 1) << c.name << ": later changes";
  }
}

// ---- banks ----

TEST_F(CollTest, OrderedBankReplacesAndMatchesByComparator) {
  VSmartBank b(VelmoraCreate);
  ASSERT_TRUE(b);
  VVelmoraObject k1 = NewInt(4), k2 = NewInt(4), x = NewInt(1), y = NewInt(2);
  b->AddRecord(k1, x);
  b->AddRecord(k2, y);
  EXPECT_EQ(b->Count(), 2);  // identity: two keys
  b->Clean();
  b->SetKeyComparator(IntComparator());
  b->AddRecord(k1, x);
  b->AddRecord(k2, y);
  EXPECT_EQ(b->Count(), 1);
  // Under the comparator 4 equals 4, so the second record replaced the first and both keys lead to
  // y.
  EXPECT_EQ(b->FindBody(k1).get(), y.get());
  EXPECT_EQ(b->FindBody(k2).get(), y.get());
  EXPECT_EQ(b->DeleteRecord(NewInt(5)), -15);
  EXPECT_EQ(b->AddRecord(nullptr, x), -13);
  EXPECT_EQ(b->DeleteRecord(nullptr), -13);
  // Changing the comparator of a filled bank keeps the bodies.
  VVelmoraObject k3 = NewInt(1);
  b->AddRecord(k3, x);
  EXPECT_EQ(b->SetKeyComparator(nullptr), 0);
  EXPECT_EQ(b->FindBody(k3).get(), x.get());
  // Without a comparator keys match by identity again. That k2 still finds y shows that the
  // replacement above took over the new key object too, not just its body.
  EXPECT_EQ(b->FindBody(k2).get(), y.get());
  VSmartBank c = VSmartBank::Query(b->Clone(false).get());
  c->DeleteRecord(k3);
  EXPECT_EQ(b->Count(), 2);
  EXPECT_EQ(c->Count(), 1);
}

TEST_F(CollTest, SimpleBankMarksAndOrder) {
  VSmartSimpleBank b(VelmoraCreate);
  ASSERT_TRUE(b);
  EXPECT_EQ(b.Object()->QueryInterfaceID(GID_ISmartBank), b.Object());
  std::vector<VVelmoraObject> k;
  for (int i = 0; i < 6; ++i) k.push_back(NewInt(i));
  for (int i = 0; i < 3; ++i) b->AddRecord(k[size_t(i)], k[size_t(i)]);
  // A mark is the record count at that moment, 3 here. Two more records make 5, so 6 is out of
  // reach, while 3 cuts the bank back to its first three; after that 4 is too high as well.
  EXPECT_EQ(b->CreateMark(), 3);
  b->AddRecord(k[3], nullptr);
  b->AddRecord(nullptr, k[4]);  // null keys are keys like any other
  EXPECT_EQ(b->FindBody(nullptr).get(), k[4].get());
  EXPECT_EQ(b->BackToMark(6), -1);
  EXPECT_EQ(b->BackToMark(3), 0);
  EXPECT_EQ(Ints(Walk(b->EnumerateKeys(false))), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(b->BackToMark(4), -1);
  EXPECT_EQ(b->DeleteRecord(k[5]), -1);
  // Re-adding a key moves it to the end and makes marks unusable until Clean.
  b->AddRecord(k[0], k[5]);
  // Key 0 goes from first to last with its new body 5. The move breaks the rule that the first n
  // records are the ones present at mark n, and both mark calls refuse from then on.
  EXPECT_EQ(Ints(Walk(b->EnumerateKeys(false))), (std::vector<int>{1, 2, 0}));
  EXPECT_EQ(Ints(Walk(b->EnumerateBodies(false))), (std::vector<int>{1, 2, 5}));
  EXPECT_EQ(b->CreateMark(), -1);
  EXPECT_EQ(b->BackToMark(0), -1);
  b->Clean();
  EXPECT_EQ(b->CreateMark(), 0);
}

// Both banks against std::map, keys by integer value.
TEST_F(CollTest, BanksModelAgainstMap) {
  BanksModel(0);
}

TEST_F(CollTest, StringKeyedBanks) {
  VUString a1 = UStr(u"alpha"), a2 = UStr(u"alpha"), b = UStr(u"beta");
  ASSERT_NE(a1.get(), a2.get());
  VVelmoraObject x = NewInt(1), y = NewInt(2);
  // Without a comparator the two alpha objects are two keys, which makes three records with beta;
  // with one they are a single key, two records in all, and y replaces x. The bank is built anew
  // in each pass.
  for (bool withComparator : {false, true}) {
    VSmartTBank<VUString, VVelmoraObject> bank;
    if (withComparator) bank->SetKeyComparator(ComparatorByID(GID_IUStringComparator));
    bank->AddRecord(a1, x);
    bank->AddRecord(b, x);
    bank->AddRecord(a2, y);
    if (withComparator) {
      EXPECT_EQ(bank->Count(), 2);
      EXPECT_EQ(bank->TFindBody(a1).get(), y.get());
      EXPECT_EQ(bank->TFindBody(a2).get(), y.get());
      // Keys in text order.
      VVelmoraTypedEnumerator<VUString> keys = bank->TEnumerateKeys(false);
      ASSERT_EQ(keys->Next(), 1);
      EXPECT_EQ(std::u16string(keys->GetCurrent()->GetText()), u"alpha");
      ASSERT_EQ(keys->Next(), 1);
      EXPECT_EQ(std::u16string(keys->TGetCurrent()->GetText()), u"beta");
    } else {
      EXPECT_EQ(bank->Count(), 3);
      EXPECT_EQ(bank->TFindBody(a1).get(), x.get());
      EXPECT_EQ(bank->TFindBody(a2).get(), y.get());
    }
  }
  // A hash map keys strings by their text through IVelmoraHashable.
  VSmartTHash<VUString, VVelmoraObject> hash;
  hash->AddRecord(a1, x);
  hash->AddRecord(a2, y);
  EXPECT_EQ(hash->Count(), 1);
  // No comparator was set on the hash, yet a third alpha object, made just for this lookup, finds
  // y.
  EXPECT_EQ(hash->TFindBody(UStr(u"alpha")).get(), y.get());
}

TEST_F(CollTest, TypedBankOfArrays) {
  VSmartTBank<VVelmoraObject, VSmartTArray<VVelmoraObject>> bank;
  bank->SetKeyComparator(IntComparator());
  VSmartTArray<VVelmoraObject> a;
  a->Add(NewInt(1));
  VVelmoraObject key = NewInt(7);
  bank->AddRecord(key, a);
  // The bank stores the array itself, not a copy, so the handle found through another 7 is the
  // same pointer as a.
  VSmartTArray<VVelmoraObject> back = bank->TFindBody(NewInt(7).get());
  ASSERT_TRUE(back);
  EXPECT_EQ(back.get(), a.get());
  EXPECT_EQ(IntOf(back->TGetHead().get()), 1);
  VVelmoraTypedEnumerator<VVelmoraObject> keys = bank->TEnumerateKeys(false);
  ASSERT_EQ(keys->Next(), 1);
  EXPECT_EQ(keys->GetCurrent(), key.get());
}

}  // namespace
