// The tuning block, created by id through the services object (the monitors service has
// multiple_monitors_test.cpp).
#include <gtest/gtest.h>

#include "Engine/API/IVelmoraSystemInfo.h"
#include "tests/support/ServicesFixture.h"

namespace velmora {
namespace {

class PlatformSettingsTest : public test::ServicesTest {};

// Checks that repeated calls return the same block, that its values hold, and that the object also
// describes itself as a module.
TEST_F(PlatformSettingsTest, TuningBlockIsSharedAndFixed) {
  Var<IVelmoraPlayerSettings, CVIDTemplate<GID_IVelmoraPlayerSettings>> a(VelmoraCreate);
  ASSERT_TRUE(a.get());
  const SPlayerTuning* block = a->GetSettings();
  EXPECT_EQ(block, a->GetSettings());
  // These literals repeat the block's values on purpose: whoever changes one of them there has to
  // change it here as well. The cache size, 8388608, is 8 * 1024 * 1024.
  EXPECT_EQ(block->avTimeTolerance, 1250000);
  EXPECT_EQ(block->value1, 0x40000);
  EXPECT_EQ(block->docCacheSize, 8388608);
  EXPECT_EQ(block->cacheBlockExponent, 17);
  EXPECT_EQ(block->cacheReadAlignExponent, 0);
  EXPECT_EQ(block->cacheReadAhead, 1);
  EXPECT_EQ(block->strictOpen, 0);
  EXPECT_EQ(block->value10, 200000000);
  EXPECT_EQ(block->value17, 1666666);
  EXPECT_EQ(block->value20, 3);
  // Asks the same object for its second interface, so both must be reachable from one instance.
  auto module = Var<IVelmoraModuleHeaping, CVIDTemplate<GID_IVelmoraModuleHeaping>>::Query(a.Object());
  ASSERT_TRUE(module.get());
  EXPECT_STREQ(module->GetModuleName(), "VelmoraPlayerSettings");
  EXPECT_EQ(module->GetMainInterfaceID(), GID_IVelmoraPlayerSettings);
  EXPECT_EQ(module->GetModuleHeaping(), 1);
}

}  // namespace
}  // namespace velmora
