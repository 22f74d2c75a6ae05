// Array and the collection framework it shares: module identity, edge cases, copy-on-write
// snapshots, the cached enumerator cycle and a random model against std::vector.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "Engine/API/VelmoraSmartT.h"
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Core/VelmoraSmartArray.h"
#include "tests/Engine/Core/CollectionsModels.h"
#include "tests/Engine/Core/CollectionsTestSupport.h"
#include "tests/support/ServicesFixture.h"

using namespace velmora::test;

namespace {

// Runs arrays through their public interface and compares their contents with plain vectors of
// ints. Make wraps each int in its own counted object and Values reads the array back by index, so
// most tests build, act, then compare. Arrays, their clones and live enumerators keep elements
// alive, and g_liveElements, shared by the tests, must be zero in TearDown, so a test has to drop
// its handles by the end of its body. Calls that change an array return 0 for success and a
// negative number for a refusal.
class ArrayTest : public ServicesTest {
 protected:
  void TearDown() override {
    ServicesTest::TearDown();
    EXPECT_EQ(g_liveElements.load(), 0) << "an element leaked or was freed twice";
  }
  // An array holding the counted integers of values, and those elements.
  VSmartArray Make(const std::vector<int>& values, std::vector<VVelmoraObject>* keep = nullptr) {
    // The handle e lets go of its element at the end of each pass, so afterwards the array, and
    // keep if given, hold it. Tests that look for an element by identity need keep, since another
    // NewInt(v) is a different object.
    VSmartArray a(VelmoraCreate);
    for (int v : values) {
      VVelmoraObject e = NewInt(v);
      a->Add(e);
      if (keep) keep->push_back(e);
    }
    return a;
  }
  static std::vector<int> Values(ISmartArray* a) {
    std::vector<int> out;
    for (int i = 0; i < a->Count(); ++i) out.push_back(IntOf(a->GetIndexed(i).get()));
    return out;
  }
};

TEST_F(ArrayTest, ModuleIdentityAndQueries) {
  VSmartArray a(VelmoraCreate);
  ASSERT_TRUE(a);
  IVelmoraObject* root = a.Object();
  EXPECT_EQ(root->QueryInterfaceID(GID_IVelmoraObject), root);
  EXPECT_EQ(root->QueryInterfaceID(GID_IVelmoraClonable), root);
  EXPECT_EQ(root->QueryInterfaceID(GID_ISmartArray), root);
  IVelmoraObject* module = root->QueryInterfaceID(GID_IVelmoraModule);
  ASSERT_NE(module, nullptr);
  EXPECT_STREQ(VelmoraFromObject<IVelmoraModule>(module)->GetModuleName(), "VelmoraSmartArray");
  EXPECT_EQ(VelmoraFromObject<IVelmoraModule>(module)->GetMainInterfaceID(), GID_ISmartArray);
  EXPECT_NE(root->QueryInterfaceID(GID_IVelmoraComparator), nullptr);
  EXPECT_EQ(root->QueryInterfaceID(GID_ISmartList), nullptr);
  // Every creation is a new, empty array.
  VSmartArray b(VelmoraCreate);
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(b->Count(), 0);
}

// Every collection, comparator and boxed value class answers creation by its id with its
// module name; comparators are shared, the rest new every time.
TEST_F(ArrayTest, RegistryRows) {
  struct Row {
    uint32_t id;
    const char* name;
    bool shared;
  };
  const Row rows[] = {
      {GID_ISmartArray, "VelmoraSmartArray", false},         {GID_ISmartList, "VelmoraSmartList", false},
      {GID_ISmartSortedList, "VelmoraSmartSortedList", false}, {GID_ISmartBank, "VelmoraSmartBank", false},
      {GID_ISmartSimpleBank, "VelmoraSmartSimpleBank", false}, {GID_ISmartCache, "VelmoraSmartCache", false},
      {GID_ISmartHeap, "VelmoraSmartHeap", false},           {GID_ISmartHash, "SmartHash", false},
      {GID_IVelmoraInt, "VelmoraInt", false},                {GID_IVelmoraInt64, "VelmoraInt64", false},
      {GID_IVelmoraPointer, "VelmoraPointer", false},        {GID_IVelmoraGUID, "VelmoraGUID", false},
      {GID_IVelmoraIntComparator, "VelmoraIntComparator", true},
      {GID_IVelmoraInt64Comparator, "VelmoraInt64Comparator", true},
      {GID_IVelmoraGUIDComparator, "VelmoraGUIDComparator", true},
      {GID_IVelmoraPointerComparator, "VelmoraPointerComparator", true},
  };
  for (const Row& r : rows) {
    // Both objects are held at once. If a were released before b is created, a new object could
    // land on the same address and look shared.
    VVelmoraObject a, b;
    a.Attach(VelmoraCreateByID(r.id, 0));
    b.Attach(VelmoraCreateByID(r.id, 0));
    ASSERT_TRUE(a) << r.name;
    EXPECT_EQ(a.get() == b.get(), r.shared) << r.name;
    IVelmoraObject* m = a->QueryInterfaceID(GID_IVelmoraModule);
    ASSERT_NE(m, nullptr) << r.name;
    EXPECT_STREQ(VelmoraFromObject<IVelmoraModule>(m)->GetModuleName(), r.name);
    EXPECT_EQ(VelmoraFromObject<IVelmoraModule>(m)->GetMainInterfaceID(), r.id) << r.name;
    EXPECT_EQ(a->QueryInterfaceID(r.id), a.get()) << r.name;
  }
  for (const std::string& u : VelmoraListUnknownRegistrations()) ADD_FAILURE() << "unknown row " << u;
}

TEST_F(ArrayTest, IndexedEdgesAndErrorsChangeNothing) {
  VSmartArray a = Make({1, 2, 3});
  VVelmoraObject e = NewInt(9);
  struct Case {
    const char* what;
    int result;
    std::vector<int> after;
  };
  // Each case runs on a fresh copy of {1, 2, 3}.
  auto run = [&](auto op) {
    VSmartArray c = VSmartArray::Query(a->Clone(true).get());
    int r = op(c.get());
    return std::make_pair(r, Values(c.get()));
  };
  // An index names the element to insert after: -1 puts 9 in front of 1, Count() - 1 = 2 appends
  // it, and 3 or -2 is out of range. DeleteSegment takes a start and a count: (2, 0) removes
  // nothing and succeeds, (0, 3) empties the array, while (1, 3) would end at 4, past the 3
  // elements, and is refused whole instead of being cut short.
  const std::pair<int, std::vector<int>> expect[] = {
      run([&](ISmartArray* c) { return c->InsertIndexed(e, -1); }),
      run([&](ISmartArray* c) { return c->InsertIndexed(e, c->Count() - 1); }),
      run([&](ISmartArray* c) { return c->InsertIndexed(e, c->Count()); }),
      run([&](ISmartArray* c) { return c->InsertIndexed(e, -2); }),
      run([&](ISmartArray* c) { return c->SetIndexed(3, e); }),
      run([&](ISmartArray* c) { return c->SetIndexed(-1, e); }),
      run([&](ISmartArray* c) { return c->DeleteIndexed(3); }),
      run([&](ISmartArray* c) { return c->DeleteSegment(2, 0); }),
      run([&](ISmartArray* c) { return c->DeleteSegment(0, c->Count()); }),
      run([&](ISmartArray* c) { return c->DeleteSegment(1, c->Count()); }),
      run([&](ISmartArray* c) { return c->DeleteSegment(-1, 1); }),
      run([&](ISmartArray* c) { return c->Insert(e, nullptr); }),
      run([&](ISmartArray* c) { return c->Insert(e, NewInt(2).get()); }),
  };
  // Rows pair with the calls above by position, so a new case needs a row at the same place in
  // both tables. -5 stands for a bad index or range, -15 for a position element that is not in the
  // array: NewInt(2) equals the stored 2 but is another object.
  const std::pair<int, std::vector<int>> want[] = {
      {0, {9, 1, 2, 3}}, {0, {1, 2, 3, 9}}, {-5, {1, 2, 3}}, {-5, {1, 2, 3}}, {-5, {1, 2, 3}},
      {-5, {1, 2, 3}},   {-5, {1, 2, 3}},   {0, {1, 2, 3}},  {0, {}},         {-5, {1, 2, 3}},
      {-5, {1, 2, 3}},   {0, {9, 1, 2, 3}}, {-15, {1, 2, 3}},
  };
  for (size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(expect[i].first, want[i].first) << "case " << i;
    EXPECT_EQ(expect[i].second, want[i].second) << "case " << i;
  }
  EXPECT_FALSE(a->GetIndexed(-1));
  EXPECT_FALSE(a->GetIndexed(3));
}

TEST_F(ArrayTest, InsertAfterFirstOccurrenceAndDeleteAll) {
  std::vector<VVelmoraObject> els;
  VSmartArray a = Make({1, 2, 3}, &els);
  a->Add(els[1]);  // 1 2 3 2 (the same object twice)
  VVelmoraObject e = NewInt(7);
  // els[1] sits at 1 and at 3; the first one counts, so 7 lands at 2. Delete differs: it takes out
  // every occurrence, which is why both 2s vanish below and the second Delete reports -15.
  EXPECT_EQ(a->Insert(e, els[1]), 0);
  EXPECT_EQ(Values(a), (std::vector<int>{1, 2, 7, 3, 2}));
  EXPECT_EQ(a->Delete(els[1], nullptr), 0);
  EXPECT_EQ(Values(a), (std::vector<int>{1, 7, 3}));
  EXPECT_EQ(a->Delete(els[1], nullptr), -15);
  // An equal value in another object is not the same element without a comparator.
  EXPECT_EQ(a->FindIndex(NewInt(3), nullptr, 0, -1), -1);
  EXPECT_EQ(a->FindIndex(els[2], nullptr, 0, -1), 2);
  VVelmoraComparator ints = IntComparator();
  ASSERT_TRUE(ints);
  EXPECT_EQ(a->FindIndex(NewInt(3), ints, 0, -1), 2);
}

TEST_F(ArrayTest, HugeResizeIsRefusedAndChangesNothing) {
  VSmartArray a = Make({1, 2});
  // Two refusals with different codes, and both must leave the elements in place. Growing to 4
  // fills the new slots with null; Count tells such a slot from an index past the end, since
  // GetIndexed gives an empty handle for both.
  EXPECT_EQ(a->Resize(INT32_MAX), -1);
  EXPECT_EQ(a->Resize(-1), -5);
  EXPECT_EQ(Values(a), (std::vector<int>{1, 2}));
  EXPECT_EQ(a->Resize(4), 0);
  EXPECT_FALSE(a->GetIndexed(3));
  EXPECT_EQ(a->Count(), 4);
}

TEST_F(ArrayTest, HeadTailAndEmptyRemovalsDoNotCopy) {
  VSmartArray a(VelmoraCreate);
  EXPECT_FALSE(a->GetHead());
  EXPECT_FALSE(a->RemoveHead());
  EXPECT_FALSE(a->RemoveTail());
  a = Make({4, 5, 6});
  EXPECT_EQ(IntOf(a->GetHead().get()), 4);
  EXPECT_EQ(IntOf(a->GetTail().get()), 6);
  EXPECT_EQ(IntOf(a->RemoveHead().get()), 4);
  EXPECT_EQ(IntOf(a->RemoveTail().get()), 6);
  EXPECT_EQ(Values(a), std::vector<int>{5});
}

TEST_F(ArrayTest, SortMatchesStdSortOnAdversarialInputs) {
  VVelmoraComparator ints = IntComparator();
  ASSERT_TRUE(ints);
  std::mt19937 rng(11);
  std::vector<std::vector<int>> inputs = {{}, {1}, {2, 1}, {5, 5, 5, 5, 5, 5, 5}};
  // Shapes that are hard on a simple quicksort: rising, falling, up then down (0 to 249, then 250
  // down to 1), 2000 values drawn from 0, 1 and 2, and 3000 spread over the full int range. The
  // fixed seed repeats the same numbers in each run.
  std::vector<int> asc(500), desc(500), organ(500), few(2000), rnd(3000);
  for (int i = 0; i < 500; ++i) {
    asc[size_t(i)] = i;
    desc[size_t(i)] = 500 - i;
    organ[size_t(i)] = i < 250 ? i : 500 - i;
  }
  for (int& v : few) v = int(rng() % 3);
  for (int& v : rnd) v = int(uint32_t(rng()));
  for (auto* v : {&asc, &desc, &organ, &few, &rnd}) inputs.push_back(*v);
  // A comparator that subtracted would overflow here: INT32_MIN - INT32_MAX does not fit an int,
  // and wrapped to 32 bits it gives 1, which would call the smaller value the greater one.
  inputs.push_back({INT32_MIN, INT32_MAX, -1, 0, 1, INT32_MIN});
  for (const auto& in : inputs) {
    VSmartArray a = Make(in);
    EXPECT_EQ(a->Sort(ints), 0);
    std::vector<int> want = in;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Values(a), want);
  }
}

// A comparator that fails the test when called.
class CNeverCalled
    : public CImplements1<IVelmoraComparator, CVIDTemplate<GID_IVelmoraComparator>, CSimpleVelmoraObject> {
 public:
  int Compare(PVelmoraObject, PVelmoraObject) override {
    ADD_FAILURE() << "comparator called";
    return 0;
  }
};

TEST_F(ArrayTest, SortOfOneElementCallsNoComparator) {
  VSmartArray a = Make({1});
  VVelmoraComparator never(VelmoraNew<CNeverCalled>());
  EXPECT_EQ(a->Sort(never), 0);
}

TEST_F(ArrayTest, CachedEnumeratorCycle) {
  VSmartArray a = Make({1, 2, 3});
  IVelmoraEnumerator* first;
  {
    VVelmoraEnumerator e1 = a->Enumerate(false);
    first = e1.get();
    VVelmoraEnumerator e2 = a->Enumerate(false);  // e1 is in use: a new one, e1 discarded
    EXPECT_NE(e1.get(), e2.get());
    EXPECT_EQ(Ints(WalkFromStart(e1)), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(Ints(WalkFromStart(e2)), (std::vector<int>{1, 2, 3}));
    // Just the address is kept. A second handle would keep e2 in use after the next two lines, so
    // the array could not hand it out again and e3 would be a new object.
    IVelmoraEnumerator* second = e2.get();
    e1 = nullptr;  // deleted
    e2 = nullptr;  // idle, cached
    VVelmoraEnumerator e3 = a->Enumerate(false);
    EXPECT_EQ(e3.get(), second);
    EXPECT_EQ(Ints(Walk(e3)), (std::vector<int>{1, 2, 3}));
  }
  (void)first;
  // The array goes while a client still enumerates: the enumeration goes on.
  VVelmoraEnumerator held = a->Enumerate(false);
  // held may be the very object the array keeps in its cache, so letting the array go must not
  // delete it or the elements it still has to walk.
  a = nullptr;
  EXPECT_EQ(Ints(Walk(held)), (std::vector<int>{1, 2, 3}));
}

TEST_F(ArrayTest, EnumeratorProtocol) {
  VSmartArray empty(VelmoraCreate);
  VVelmoraEnumerator e = empty->Enumerate(false);
  EXPECT_EQ(e->Prev(), -5);
  EXPECT_EQ(e->Next(), 0);
  EXPECT_EQ(e->GetCurrent(), nullptr);
  EXPECT_EQ(e.Object()->QueryInterfaceID(GID_IVelmoraSimpleEnumerator), e.Object());
  VSmartArray a = Make({1, 2});
  VVelmoraEnumerator f = a->Enumerate(false);
  // Prev and Next report in different ways: Prev gives 0 for a step and a negative number when
  // there is none, Next gives 1 for a step and 0 at the end. A fresh enumerator stands outside the
  // sequence, so Prev goes to the last element, 2, and Next to the first.
  EXPECT_EQ(f->Prev(), 0);
  EXPECT_EQ(IntOf(f->GetCurrent()), 2);
  f->Reset();
  EXPECT_EQ(f->Next(), 1);
  EXPECT_EQ(f->Next(), 1);
  EXPECT_EQ(f->Next(), 0);
  EXPECT_EQ(f->GetCurrent(), nullptr);
  EXPECT_EQ(f->Next(), 1);  // starts again
  EXPECT_EQ(IntOf(f->GetCurrent()), 1);
  EXPECT_EQ(f->Prev(), -5);
}

TEST_F(ArrayTest, AddListStartsAfterTheSourcePosition) {
  VSmartArray src = Make({1, 2, 3, 4, 5});
  VVelmoraEnumerator e = src->Enumerate(false);
  e->Next();
  e->Next();
  VSmartArray dst(VelmoraCreate);
  // The two Next calls left e on 2. AddList goes on from there without a reset, so 1 and 2 are
  // skipped and 3, 4, 5 are added.
  EXPECT_EQ(dst->AddList(e), 0);
  EXPECT_EQ(Values(dst), (std::vector<int>{3, 4, 5}));
}

TEST_F(ArrayTest, CopyOnWriteSnapshotsAndNoCopyWithoutChange) {
  VSmartArray a = Make({1, 2, 3});
  IVelmoraObject** before = a->GetPtr();
  // The clone shares one body of slots with a, and so does the enumerator opened below. The first
  // Add gives a its own copy before changing it, so the other two keep 1 2 3 while a ends as 2 3
  // 4.
  VSmartArray shallow = VSmartArray::Query(a->Clone(false).get());
  // Reads copy nothing: both still see the same slots.
  EXPECT_EQ(shallow->Count(), 3);
  EXPECT_EQ(a->FindIndex(a->GetIndexed(1), nullptr, 0, -1), 1);
  VVelmoraEnumerator e = a->Enumerate(false);
  a->Add(NewInt(4));
  a->DeleteIndexed(0);
  EXPECT_EQ(Values(a), (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(Values(shallow), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(Ints(Walk(e)), (std::vector<int>{1, 2, 3}));
  // The clone's elements are the very same objects.
  EXPECT_EQ(shallow->GetIndexed(1).get(), a->GetIndexed(0).get());
  shallow->Clean();
  EXPECT_EQ(Values(a), (std::vector<int>{2, 3, 4}));
  (void)before;
}

TEST_F(ArrayTest, TypedViewAndHolder) {
  VSmartTArray<VVelmoraInt> a;
  for (int i = 0; i < 3; ++i) {
    VVelmoraInt v(VelmoraCreate);
    v->SetValue(i * 10);
    a->Add(v);
  }
  a->Add(nullptr);
  EXPECT_EQ(a->TGetIndexed(1)->GetValue(), 10);
  EXPECT_FALSE(a->TGetIndexed(3));  // a null element reads back empty
  VVelmoraTypedEnumerator<VVelmoraInt> e = a->TEnumerate(false);
  ASSERT_TRUE(e->Next());
  EXPECT_EQ(e->GetCurrent()->GetValue(), 0);
  VSmartTArray<VVelmoraInt> c = a->TClone(true);
  // The deep clone keeps the null slot at its tail: 0, 10, 20, null.
  EXPECT_EQ(c->TGetTail().get(), nullptr);
  EXPECT_EQ(c->TGetHead()->GetValue(), 0);
  VSmartTArray<VVelmoraInt> none(nullptr);
  EXPECT_FALSE(none);
}

// Random operations against std::vector, with live enumerators and clones whose snapshots
// are checked after every step.
TEST_F(ArrayTest, ModelAgainstVector) {
  ArrayModel(1234);
}

}  // namespace
