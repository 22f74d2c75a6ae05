// The application's static module registry: the table row for row, the bounds, fresh
// objects per call, and that every class a subsystem registered really is what its row
// says (answers the row's id, with the row's sharing value and module name).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Apps/VelmoraTV/Linux/ModuleManager.h"
#include "Apps/VelmoraTV/Linux/ModuleTable.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/TestData.h"

namespace {

using VModule = Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>>;
using VHeaping = Var<IVelmoraModuleHeaping, CVIDTemplate<GID_IVelmoraModuleHeaping>>;
using VManager = Var<IVelmoraModuleManager, CVIDTemplate<GID_IVelmoraModuleManager>>;

// The base fixture's set-up runs first and its teardown last, so the registry is made and released
// while the base fixture is still set up. Each test gets a registry of its own.
class ModuleRegistryTest : public velmora::test::ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    m_registry = VelmoraCreateStaticModuleManager();
    // A fatal failure here makes googletest skip the test body, which is why the tests use
    // m_registry without checking it again.
    ASSERT_TRUE(m_registry);
  }
  void TearDown() override {
    m_registry.Release();
    ServicesTest::TearDown();
  }
  VManager m_registry;
};

TEST(ModuleTable, MatchesTheExpectedRowsNamesOrderAndSharing) {
  std::ifstream in(velmora::test::SourceTreePath("tests/Apps/VelmoraTV/Linux/module_table_rows.txt"));
  ASSERT_TRUE(in) << "expected table missing";
  std::string line;
  int row = 0, impls = 0, shared1 = 0, shared2 = 0;
  while (std::getline(in, line)) {
    // Blank and # lines don't advance row, so the nth data line is held against the nth table row.
    if (line.empty() || line[0] == '#') continue;
    // Must stay fatal and ahead of the indexing: a surplus line in the text file would otherwise
    // read past the table's end.
    ASSERT_LT(row, kModuleTableRowCount);
    std::istringstream words(line);
    uint32_t id;
    words >> id;
    const SModuleTableRow& r = kModuleTableRows[row];
    EXPECT_EQ(r.id, id) << "row " << row;
    std::string item;
    int k = 0;
    while (words >> item) {
      // Each word is className:sharing. Splitting at the last colon keeps a qualified name whole:
      // "a::B:2" gives "a::B" and 2.
      const size_t colon = item.rfind(':');
      // Stops before a surplus word makes r.first + k run beyond this row's own classes.
      ASSERT_LT(k, r.count) << "row " << row;
      const SModuleTableImpl& impl = kModuleTableImpls[r.first + k];
      EXPECT_EQ(impl.className, item.substr(0, colon)) << "row " << row << " index " << k;
      EXPECT_EQ(impl.sharing, std::stoi(item.substr(colon + 1))) << impl.className;
      shared1 += impl.sharing == 1;
      shared2 += impl.sharing == 2;
      ++k;
    }
    // The check inside the loop catches too many words; this one catches too few.
    EXPECT_EQ(r.count, k) << "row " << row;
    // impls still holds the total of the earlier rows here, so the rows' slices must lie back to
    // back. After rows of 2 and 3 classes, the next row's first must be 5.
    EXPECT_EQ(r.first, impls) << "row " << row;
    impls += k;
    ++row;
  }
  // The last row, the X muxer (221), is this application's addition to the table.
  EXPECT_EQ(row, 185);
  // With 31 classes sharing 1 and 21 sharing 2, the other 209 of the 261 carry neither value.
  EXPECT_EQ(impls, 261);
  EXPECT_EQ(shared1, 31);
  EXPECT_EQ(shared2, 21);
  // Ids are unique within the table.
  for (int i = 0; i < kModuleTableRowCount; ++i)
    for (int j = i + 1; j < kModuleTableRowCount; ++j) ASSERT_NE(kModuleTableRows[i].id, kModuleTableRows[j].id);
}

TEST_F(ModuleRegistryTest, RowsAndCounts) {
  EXPECT_EQ(m_registry->GetNIDs(), 185);
  EXPECT_EQ(m_registry->GetID(0), 576u);
  EXPECT_EQ(m_registry->GetID(183), uint32_t(GID_IVelmoraMediaSmartResizer));
  EXPECT_EQ(m_registry->GetID(184), uint32_t(GID_IVelmoraMediaXMuxer));
  // With 185 rows the last valid index is 184; an index just past either end answers 0 instead of
  // an id.
  EXPECT_EQ(m_registry->GetID(185), 0u);
  EXPECT_EQ(m_registry->GetID(-1), 0u);
  const struct {
    uint32_t id;
    int count;
  } counts[] = {{GID_IVelmoraMobileStyle, 25}, {GID_IVelmoraSimpleVideoConverter, 16},
                {GID_IVelmoraContentLocation, 9}, {GID_IVelmoraMediaCodec, 6},
                {GID_IVirtualFS, 4},            {GID_ISmartArray, 1},
                {GID_IVelmoraServices, 0},      {9999, 0}};
  for (const auto& c : counts) EXPECT_EQ(m_registry->GetNModules(c.id), c.count) << c.id;
  EXPECT_EQ(m_registry->Update(), 0);
}

TEST_F(ModuleRegistryTest, OutOfRangeIndexesGiveEmptyAndAllocateNothing) {
  SMemoryManagerInfo heapBefore, heapAfter;
  // Both readings are taken before the first lookup and again after the last, so the comparison
  // covers the whole sweep.
  Services().GetMemoryManagerInfo(&heapBefore, false);
  const int poolBefore = Services().GetPoolFree();
  for (int row = 0; row < m_registry->GetNIDs(); ++row) {
    const uint32_t id = m_registry->GetID(row);
    const int n = m_registry->GetNModules(id);
    EXPECT_FALSE(m_registry->GetModuleID(id, -1)) << id;
    // n is one past the last index: a row of 25 modules ends at 24. For a row with no modules this
    // tries index 0 itself.
    EXPECT_FALSE(m_registry->GetModuleID(id, n)) << id;
    EXPECT_FALSE(m_registry->GetModuleID(id, 1000)) << id;
  }
  EXPECT_FALSE(m_registry->GetModuleID(9999, 0));
  EXPECT_FALSE(m_registry->GetModuleID(GID_IVelmoraNULL, 0));
  Services().GetMemoryManagerInfo(&heapAfter, false);
  EXPECT_EQ(heapAfter.flowCount, heapBefore.flowCount);
  EXPECT_EQ(Services().GetPoolFree(), poolBefore);
}

TEST_F(ModuleRegistryTest, EveryCallMakesAFreshObject) {
  VarBaseShort a = m_registry->GetModuleID(GID_IVelmoraCOM, 0);
  // The first object is still held here, so its address can't be reused and differing pointers
  // really mean two objects.
  VarBaseShort b = m_registry->GetModuleID(GID_IVelmoraCOM, 0);
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  EXPECT_NE(a.get(), b.get());
  // A count of 1 means the test's variable holds the only reference; a registry that kept one for
  // itself would show more.
  EXPECT_EQ(a->VelmoraCounter()->m_iRC.load(), 1);
  EXPECT_EQ(b->VelmoraCounter()->m_iRC.load(), 1);
}

// Every registered class: a module facet, the row's id answered, the table's sharing
// value and the module name (the class name without its C).
TEST_F(ModuleRegistryTest, RegisteredClassesAreWhatTheirRowsSay) {
  // The message, with its [0], is evaluated only when the expectation fails, and then the list has
  // at least one entry.
  EXPECT_TRUE(VelmoraListUnknownRegistrations().empty())
      << "registration that matches no row: " << VelmoraListUnknownRegistrations()[0];
  const std::vector<std::string> missing = VelmoraListMissingFactories();
  int built = 0;
  for (int row = 0; row < kModuleTableRowCount; ++row) {
    const SModuleTableRow& r = kModuleTableRows[row];
    for (int k = 0; k < r.count; ++k) {
      const SModuleTableImpl& impl = kModuleTableImpls[r.first + k];
      VarBaseShort module = m_registry->GetModuleID(r.id, k);
      // A class that can't be built is skipped here but not forgotten: the sum at the end has to
      // account for it.
      if (!module) continue;
      ++built;
      SCOPED_TRACE(impl.className);
      EXPECT_NE(module->QueryInterfaceID(r.id), nullptr);
      VModule identity = VModule::Query(module.get());
      ASSERT_TRUE(identity);
      // The one row whose module names itself otherwise: the resizer interface's cubic
      // resizer is "VelmoraVideoResizerYV12_YV12_Resizer".
      const bool renamed = r.id == GID_IVelmoraSimpleVideoResizerYUV;
      EXPECT_STREQ(identity->GetModuleName(),
                   renamed ? "VelmoraVideoResizerYV12_YV12_Resizer" : impl.className + 1);
      VHeaping heaping = VHeaping::Query(module.get());
      // Sharing 0 is expressed by lacking the heaping interface altogether, not by an interface
      // that answers 0.
      if (impl.sharing == 0) {
        EXPECT_FALSE(heaping);
      } else {
        ASSERT_TRUE(heaping);
        EXPECT_EQ(heaping->GetModuleHeaping(), impl.sharing);
      }
    }
  }
  // Every table entry must be either built or listed as missing: with 11 missing, 250 of 261 have
  // to be built. A class that has a factory but yields nothing breaks the sum.
  EXPECT_EQ(size_t(built) + missing.size(), size_t(kModuleTableImplCount));
  std::printf("registry: %d of %d classes built; %zu without factory\n", built, kModuleTableImplCount, missing.size());
}

}  // namespace
