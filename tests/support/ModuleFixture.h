// A started services object and one module created by the id of V (a Var type) for
// each test; the module is released before the services stop.
//
//   class MyTest : public velmora::test::ModuleTest<Var<IFoo, CVIDTemplate<GID_IFoo>>> {};
//   TEST_F(MyTest, X) { module->DoIt(); }
#pragma once

#include "tests/support/ServicesFixture.h"

namespace velmora::test {

template <class V>
class ModuleTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    module.Create();
    ASSERT_TRUE(module);
  }
  void TearDown() override {
    module.Release();
    ServicesTest::TearDown();
  }
  V module;
};

}  // namespace velmora::test
