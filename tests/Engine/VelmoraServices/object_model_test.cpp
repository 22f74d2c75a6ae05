// The object model: counting, queries by id, facets sharing one counter, Var semantics
// and creation by id.
#include <gtest/gtest.h>

#include "Engine/Common/VelmoraImplements.h"
#include "tests/support/ServicesFixture.h"

namespace {

// These tests pin down the reference-counting rules that the other service classes build on. A few
// small interfaces are combined into one concrete class, which is then extended directly and
// through mix-ins, and each method returns its own number, so a call through the wrong sub-object
// gives a wrong result. The tests watch the shared counter and a global count of destructor runs
// while Var handles are copied, assigned, queried and released. The last ones cover creation by id
// and a constructor that throws.
inline constexpr uint32_t GID_ITestA = 9001;
inline constexpr uint32_t GID_ITestP1 = 9002;
inline constexpr uint32_t GID_ITestP2 = 9003;
inline constexpr uint32_t GID_ITestX = 9004;
inline constexpr uint32_t GID_ITestExtra = 9005;

class ITestA : public CInherits0 {
 public:
  virtual int A() = 0;
};
class ITestP1 : public CInherits0 {
 public:
  virtual int P1() = 0;
};
class ITestP2 : public CInherits0 {
 public:
  virtual int P2() = 0;
};
// An interface with two parents: it contains both parent sub-objects.
class ITestX : public CInherits2<ITestP1, CVIDTemplate<GID_ITestP1>, ITestP2, CVIDTemplate<GID_ITestP2>> {
 public:
  virtual int X() = 0;
};
class ITestExtra : public CInherits0 {
 public:
  virtual int Extra() = 0;
};

// Raised by the CTestObject destructor, so objects of derived classes count once as well. SetUp
// clears it, which makes the expected values count from the start of each test.
int g_destroyed = 0;

class CTestObject : public CImplements3<ITestA, CVIDTemplate<GID_ITestA>, ITestX, CVIDTemplate<GID_ITestX>,
                                        IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  ~CTestObject() override { ++g_destroyed; }
  int A() override { return 1; }
  // P1 and P2 come in through ITestX, which inherits both parents; the class does not list them
  // itself.
  int P1() override { return 2; }
  int P2() override { return 3; }
  int X() override { return 4; }
  const char* GetModuleName() override { return "TestObject"; }
  unsigned int GetMainInterfaceID() override { return GID_ITestA; }
  // Reads the counter directly, because taking a handle to look at it would change it.
  int Count() { return m_iRC.load(); }
};

class CTestExtended : public CExtends1<CTestObject, ITestExtra, CVIDTemplate<GID_ITestExtra>> {
 public:
  int Extra() override { return 5; }
};

// A mix-in that implements ITestExtra for any class, completed with CExtendsAbstract1.
class CExtraMixin : public CImplementsAbstract1<ITestExtra, CVIDTemplate<GID_ITestExtra>> {
 public:
  int Extra() override { return 6; }
};
class CTestWithMixin : public CExtendsAbstract1<CTestObject, CExtraMixin> {};

inline constexpr uint32_t GID_ITestMore = 9006;
class ITestMore : public CInherits0 {
 public:
  virtual int More() = 0;
};
// Joins a ready-made mix-in and a further interface in one step; the mix-in brings its own Extra,
// so only More is left to implement here.
class CTestWithMixinAndMore : public CExtendsAbstract2<CTestObject, CExtraMixin, ITestMore, CVIDTemplate<GID_ITestMore>> {
 public:
  int More() override { return 7; }
};

using VTestA = Var<ITestA, CVIDTemplate<GID_ITestA>>;
using VTestP2 = Var<ITestP2, CVIDTemplate<GID_ITestP2>>;
using VTestX = Var<ITestX, CVIDTemplate<GID_ITestX>>;

class ObjectModelTest : public velmora::test::ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    g_destroyed = 0;
  }
};

TEST_F(ObjectModelTest, CountStartsAtZeroAndTheLastReleaseDestroysOnce) {
  // Taken before the object exists, so the comparison at the end shows whether its block was given
  // back.
  const int freeBefore = Services().GetPoolFree();
  CTestObject* o = VelmoraNew<CTestObject>();
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->Count(), 0);
  {
    // The first handle takes the count from 0 to 1. Until then nobody owns the object, and it
    // would leak if no handle were made.
    VTestA a(o);
    EXPECT_EQ(o->Count(), 1);
    {
      VTestA b = a;
      EXPECT_EQ(o->Count(), 2);
    }
    EXPECT_EQ(o->Count(), 1);
    EXPECT_EQ(g_destroyed, 0);
  }
  EXPECT_EQ(g_destroyed, 1);
  // The object's memory went back to the services memory.
  EXPECT_EQ(Services().GetPoolFree(), freeBefore);
}

TEST_F(ObjectModelTest, QueryAnswersEachIdWithItsSubObjectAndAddsNoReference) {
  VTestA a(VelmoraNew<CTestObject>());
  CTestObject* o = static_cast<CTestObject*>(a.get());
  // P1 and P2 are reached through the ITestX sub-object, so the expected addresses below are
  // worked out from this pointer.
  ITestX* x = o;
  const struct {
    uint32_t id;
    IVelmoraObject* expected;
  } cases[] = {
      {GID_IVelmoraObject, VelmoraToObject<ITestA>(o)},
      {GID_ITestA, VelmoraToObject<ITestA>(o)},
      {GID_ITestX, VelmoraToObject<ITestX>(o)},
      {GID_ITestP1, VelmoraToObject<ITestP1>(x)},  // first parent: the start of the X sub-object
      {GID_ITestP2, VelmoraToObject<ITestP2>(x)},  // second parent: its own sub-object inside X
      {GID_IVelmoraModule, VelmoraToObject<IVelmoraModule>(o)},
      {GID_IVelmoraNULL, nullptr},
      {GID_IVelmoraModuleHeaping, nullptr},
      {12345, nullptr},
  };
  for (const auto& c : cases) {
    // Compares addresses, not just success: each interface id must lead to its own sub-object, and
    // an unknown id to null.
    EXPECT_EQ(o->QueryInterfaceID(c.id), c.expected) << c.id;
    // Every facet answers the same ids.
    EXPECT_EQ(VelmoraToObject<ITestP2>(x)->QueryInterfaceID(c.id), c.expected) << c.id;
  }
  EXPECT_NE(o->QueryInterfaceID(GID_ITestP1), o->QueryInterfaceID(GID_ITestP2));
  // The 18 queries in the loop left the count at 1, held by a alone. A query hands out a borrowed
  // pointer, and only a Var built from it adds a reference.
  EXPECT_EQ(o->Count(), 1);
  // The typed facets call the right operations.
  VTestP2 p2 = VTestP2::Query(a.Object());
  ASSERT_TRUE(p2);
  EXPECT_EQ(p2->P2(), 3);
  EXPECT_EQ(VTestX::Query(p2.Object())->X(), 4);
}

TEST_F(ObjectModelTest, FacetsShareOneCounter) {
  CTestObject* o = VelmoraNew<CTestObject>();
  VTestA a(o);
  VTestP2 p2 = VTestP2::Query(a.Object());
  EXPECT_EQ(o->Count(), 2);
  // p2 is now the only owner, through a different interface than the one the object was first held
  // by. A counter per interface would have destroyed the object here.
  a.Release();
  EXPECT_EQ(g_destroyed, 0);
  EXPECT_EQ(p2->P2(), 3);
  p2.Release();
  EXPECT_EQ(g_destroyed, 1);
}

TEST_F(ObjectModelTest, AssigningTheHeldObjectKeepsTheCount) {
  VTestA a(VelmoraNew<CTestObject>());
  CTestObject* o = static_cast<CTestObject*>(a.get());
  VTestA& same = a;
  // With a count of 1, releasing the old pointer before adding the new reference would destroy the
  // object in the middle of the assignment. The next cases repeat this with a raw pointer and an
  // untyped handle.
  a = same;
  EXPECT_EQ(o->Count(), 1);
  a = o;
  EXPECT_EQ(o->Count(), 1);
  VarBaseShort untyped(a.Object());
  untyped = untyped.get();
  EXPECT_EQ(o->Count(), 2);
  a = nullptr;
  EXPECT_EQ(o->Count(), 1);
  untyped.Release();
  EXPECT_EQ(g_destroyed, 1);
}

TEST_F(ObjectModelTest, ExtendsAddsInterfacesOnTheSameCounter) {
  CTestExtended* e = VelmoraNew<CTestExtended>();
  VTestA a(e);
  Var<ITestExtra, CVIDTemplate<GID_ITestExtra>> extra = Var<ITestExtra, CVIDTemplate<GID_ITestExtra>>::Query(a.Object());
  ASSERT_TRUE(extra);
  EXPECT_EQ(extra->Extra(), 5);
  EXPECT_EQ(e->Count(), 2);
  EXPECT_EQ(extra->QueryInterfaceID(GID_ITestP2), e->QueryInterfaceID(GID_ITestP2));
  // The id of the base object leads to the same address from every facet tried here, so it can be
  // used to tell whether two interfaces belong to one object.
  EXPECT_EQ(extra->QueryInterfaceID(GID_IVelmoraObject), VelmoraToObject<ITestA>(e));
  a.Release();
  extra.Release();
  EXPECT_EQ(g_destroyed, 1);
}

TEST_F(ObjectModelTest, MixInsShareTheCounterAndAnswerTheirIds) {
  using VExtra = Var<ITestExtra, CVIDTemplate<GID_ITestExtra>>;
  using VMore = Var<ITestMore, CVIDTemplate<GID_ITestMore>>;
  {
    VTestA a(VelmoraNew<CTestWithMixin>());
    VExtra extra = VExtra::Query(a.Object());
    ASSERT_TRUE(extra);
    EXPECT_EQ(extra->Extra(), 6);
    EXPECT_EQ(extra->QueryInterfaceID(GID_ITestP1), a->QueryInterfaceID(GID_ITestP1));
    EXPECT_EQ(static_cast<CTestObject*>(a.get())->Count(), 2);
    // This class has only the mix-in, so a query for an interface it lacks gives an empty handle.
    EXPECT_FALSE(VMore::Query(a.Object()));
  }
  EXPECT_EQ(g_destroyed, 1);
  {
    VTestA a(VelmoraNew<CTestWithMixinAndMore>());
    VMore more = VMore::Query(a.Object());
    ASSERT_TRUE(more);
    EXPECT_EQ(more->More(), 7);
    EXPECT_EQ(VExtra::Query(more.Object())->Extra(), 6);
    EXPECT_EQ(more->QueryInterfaceID(GID_IVelmoraObject), a.Object());
  }
  // One object per block above: the counter is not cleared between the two, so it has gone from 1
  // to 2.
  EXPECT_EQ(g_destroyed, 2);
}

TEST_F(ObjectModelTest, CreationByIdWithoutImplementationLeavesNull) {
  VTestA created(VelmoraCreate);
  EXPECT_FALSE(created);
  VTestA indexed(VelmoraCreate, 5);
  EXPECT_FALSE(indexed);
  // Create returns 0 here although nothing was made, so callers have to test the pointer and not
  // the result.
  EXPECT_EQ(created.Create(), 0);
  VarBaseCommon common(GID_ITestA, 0);
  EXPECT_EQ(common.get(), nullptr);
}

TEST_F(ObjectModelTest, CreateOnANonNullPointerDoesNotCreate) {
  VTestA a(VelmoraNew<CTestObject>());
  ITestA* before = a.get();
  // The result 1 means the handle was already in use; the object it holds stays as it was.
  EXPECT_EQ(a.Create(), 1);
  EXPECT_EQ(a.get(), before);
  VarBaseCommon common(a.Object());
  EXPECT_EQ(common.Create(GID_ITestA), 1);
  EXPECT_EQ(common.get(), a.Object());
}

TEST_F(ObjectModelTest, AThrowingConstructorReturnsItsMemory) {
  struct CThrows : CTestObject {
    // The base part is complete when this throws, so the language destroys that part, but giving
    // back the memory is left to VelmoraNew.
    CThrows() { throw 1; }
  };
  const int freeBefore = Services().GetPoolFree();
  // Pool and heap are both measured, so the check holds whichever of them supplied the memory.
  SMemoryManagerInfo heapBefore, heapAfter;
  Services().GetMemoryManagerInfo(&heapBefore, false);
  EXPECT_THROW(VelmoraNew<CThrows>(), int);
  Services().GetMemoryManagerInfo(&heapAfter, false);
  EXPECT_EQ(Services().GetPoolFree(), freeBefore);
  EXPECT_EQ(heapAfter.objects, heapBefore.objects);
}

}  // namespace
