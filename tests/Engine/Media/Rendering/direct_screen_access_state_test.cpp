// The direct screen access state: one shared instance, a nesting slow-init count and a
// remembered play state.
#include <gtest/gtest.h>

#include "Engine/API/IVelmoraDirectScreenAccessState.h"
#include "tests/support/ServicesFixture.h"

namespace velmora::test {
namespace {

class DirectScreenAccessStateTest : public ServicesTest {};

TEST_F(DirectScreenAccessStateTest, SharedInstanceNestsAndRemembers) {
  VVelmoraDirectScreenAccessState a(VelmoraCreate), b(VelmoraCreate);
  ASSERT_TRUE(a);
  ASSERT_EQ(a.get(), b.get());
  EXPECT_EQ(a->GetGlobalSlowInitMode(), 0);
  EXPECT_EQ(a->GetGlobalPlayState(), ePlayStateStopped);

  // Two requests and one withdrawal leave the mode on; a further withdrawal ends it, and
  // a count driven below 0 reads as off until it climbs above 0 again.
  struct Step {
    int delta;
    int mode;
  };
  const Step steps[] = {{+1, 1}, {+1, 1}, {-1, 1}, {-1, 0}, {-1, 0}, {+1, 0}, {+1, 1}, {-1, 0}};
  for (const Step& s : steps) {
    EXPECT_EQ(a->SetGlobalSlowInitMode(s.delta), 0);
    EXPECT_EQ(b->GetGlobalSlowInitMode(), s.mode);
  }

  for (EPlayState s : {ePlayStateHeld, ePlayStatePlaying, ePlayStateFadeIn, EPlayState(77)}) {
    EXPECT_EQ(a->SetGlobalPlayState(s), 0);
    EXPECT_EQ(b->GetGlobalPlayState(), s);
  }
}

}  // namespace
}  // namespace velmora::test
