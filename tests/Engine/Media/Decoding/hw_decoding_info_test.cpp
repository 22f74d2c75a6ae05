// The hardware-decoder registry: empty on this system, shared, asked in the order added
// with duplicates kept, and asked without its lock held.
#include <gtest/gtest.h>

#include <functional>

#include "Engine/API/IVelmoraMediaConversion.h"
#include "Engine/Common/VelmoraImplements.h"
#include "tests/support/ServicesFixture.h"

namespace velmora::test {
namespace {

// A scripted decoder: a negative answer refuses the type, 0 or more takes it. It counts how often
// it is asked and runs onCheck before answering, so a test can act in the middle of a search.
class FakeHWDecoder
    : public CImplements1<IVelmoraMediaHWDecoder, CVIDTemplate<GID_IVelmoraMediaHWDecoder>, CVelmoraObject> {
 public:
  explicit FakeHWDecoder(int answer) : m_answer(answer) {}
  int CheckHWType(IVelmoraMediaType*) override {
    ++asked;
    if (onCheck) onCheck();
    return m_answer;
  }
  int asked = 0;
  std::function<void()> onCheck;

 private:
  int m_answer;
};

class HWDecodingInfoTest : public ServicesTest {
 protected:
  void TearDown() override {
    // The test's reference must go before the base class takes the services down.
    info.Release();
    ServicesTest::TearDown();
  }
  VVelmoraMediaHWDecodingInfo info;
};

TEST_F(HWDecodingInfoTest, StartsEmptyAndIsShared) {
  info.Create();
  ASSERT_TRUE(info);
  EXPECT_FALSE(info->FindHWDecoder(nullptr));
  VVelmoraMediaHWDecodingInfo again(VelmoraCreate);
  EXPECT_EQ(again.get(), info.get());
}

// The search stops at the first decoder that accepts. With refuses entered twice it is asked
// twice; once takes is added, the search ends there, so later stays at 0.
TEST_F(HWDecodingInfoTest, AsksInOrderAndFindsDuplicatesAtTheirFirstPlace) {
  info.Create();
  Var<FakeHWDecoder> refuses(VelmoraNew<FakeHWDecoder>(-1));
  Var<FakeHWDecoder> takes(VelmoraNew<FakeHWDecoder>(0));
  Var<FakeHWDecoder> later(VelmoraNew<FakeHWDecoder>(3));
  info->AddHWDecoder(refuses.get());
  info->AddHWDecoder(refuses.get());
  EXPECT_FALSE(info->FindHWDecoder(nullptr));
  EXPECT_EQ(refuses->asked, 2);  // a duplicate is asked again

  info->AddHWDecoder(takes.get());
  info->AddHWDecoder(later.get());
  info->AddHWDecoder(takes.get());
  VVelmoraMediaHWDecoder found = info->FindHWDecoder(nullptr);
  EXPECT_EQ(found.get(), static_cast<IVelmoraMediaHWDecoder*>(takes.get()));
  EXPECT_EQ(takes->asked, 1);
  EXPECT_EQ(later->asked, 0);

  // Removing takes every entry of that very object.
  info->RemoveHWDecoder(takes.get());
  // Both entries of takes are gone, so the search reaches later, and the count of takes stays at
  // 1.
  found = info->FindHWDecoder(nullptr);
  EXPECT_EQ(found.get(), static_cast<IVelmoraMediaHWDecoder*>(later.get()));
  EXPECT_EQ(takes->asked, 1);
  info->RemoveHWDecoder(nullptr);
  info->AddHWDecoder(nullptr);  // a null entry is skipped when asking
  EXPECT_EQ(info->FindHWDecoder(nullptr).get(), static_cast<IVelmoraMediaHWDecoder*>(later.get()));
}

TEST_F(HWDecodingInfoTest, DecodersMayChangeTheRegistryWhileAsked) {
  info.Create();
  Var<FakeHWDecoder> first(VelmoraNew<FakeHWDecoder>(-1));
  Var<FakeHWDecoder> second(VelmoraNew<FakeHWDecoder>(0));
  IVelmoraMediaHWDecodingInfo* registry = info.get();
  // The decoder removes itself from inside its own check. The search must still go on to second,
  // and the next search no longer asks first, so its count stays at 1.
  first->onCheck = [&] { registry->RemoveHWDecoder(first.get()); };
  info->AddHWDecoder(first.get());
  info->AddHWDecoder(second.get());
  EXPECT_EQ(info->FindHWDecoder(nullptr).get(), static_cast<IVelmoraMediaHWDecoder*>(second.get()));
  EXPECT_EQ(info->FindHWDecoder(nullptr).get(), static_cast<IVelmoraMediaHWDecoder*>(second.get()));
  EXPECT_EQ(first->asked, 1);
  // Drops the lambda, which refers to locals of this test.
  first->onCheck = nullptr;
}

}  // namespace
}  // namespace velmora::test
