// The string operations remember the services object's string constructor and number
// module between calls;
// what they remember must never outlive that services object or its start.
#include <gtest/gtest.h>

#include "Engine/API/VelmoraGlobal.h"
#include "Engine/API/VelmoraString.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/TestText.h"

namespace {

using velmora::test::ScopedServices;
using velmora::test::u16;

std::u16string Text(const VUString& s) { return s ? std::u16string(s->m_pText, size_t(s->m_iLength)) : u"<null>"; }

void ExpectWorking() {
  VUString a = CStringOperator::UFromBuffer(u"abc", 3);
  VUString b = a + u"def" + 42;
  EXPECT_EQ(Text(b), u"abcdef42");
  VUString e = CStringOperator::UEmpty();
  ASSERT_TRUE(e);
  EXPECT_EQ(e->m_iLength, 0);
}

TEST(StringOperatorLifetime, EachServicesObjectGetsItsOwnConstructor) {
  for (int round = 0; round < 3; ++round) {
    ScopedServices services;
    ExpectWorking();
    {
      ScopedServices inner;  // another services object published over the first
      ExpectWorking();
    }
    ExpectWorking();  // the first again, after the inner one went
  }
}

TEST(StringOperatorLifetime, NothingWithoutAStartedServicesObject) {
  {
    ScopedServices services;
    ExpectWorking();
  }
  {
    ScopedServices bare(false);  // published, never started: no string constructor
    EXPECT_FALSE(CStringOperator::UFromBuffer(u"x", 1));
    EXPECT_FALSE(CStringOperator::UEmpty());
    EXPECT_FALSE(CStringOperator::FromI32(7));
  }
  {
    ScopedServices services;
    ExpectWorking();
    services->StopModuleManager(nullptr);  // stopped: the constructor and number module have gone
    EXPECT_FALSE(CStringOperator::UFromBuffer(u"x", 1));
    EXPECT_FALSE(CStringOperator::FromI32(7));
  }
}

}  // namespace
