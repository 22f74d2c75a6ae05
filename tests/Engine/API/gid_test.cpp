/*
 * Pins selected interface ids to literal numbers at run time, and checks at compile time that the
 * duplicate test accepts distinct values and rejects a repeat.
 */
#include <gtest/gtest.h>

#include "Engine/API/VelmoraGID.h"

namespace {

TEST(GID, FixedNumbersTheKernelRelyOn) {
  struct Case { uint32_t id; uint32_t value; };
  const Case cases[] = {
      {GID_IVelmoraNULL, 0},         {GID_IVelmoraObject, 1},       {GID_IEmptyInterface, 2},
      {GID_IVelmoraDLL, 10},         {GID_IVelmoraPingable, 11},    {GID_IVelmoraServices, 17},
      {GID_IVelmoraSimpleThread, 31}, {GID_IVelmoraFileDLLManager, 52}, {GID_ISmartArray, 696},
      {GID_IFileSystem, 92},         {GID_IAXLogger, 935},
  };
  for (const Case& c : cases) EXPECT_EQ(c.id, c.value);
}

TEST(GID, DistinctnessCheckSeesDuplicates) {
  constexpr uint32_t distinct[] = {0, 1, 2, 10};
  // The two 1s sit apart, at indexes 1 and 3, so comparing only neighbours would miss them.
  constexpr uint32_t twice[] = {0, 1, 2, 1};
  static_assert(velmora::GIDsAreDistinct(distinct, 4));
  static_assert(!velmora::GIDsAreDistinct(twice, 4));
  EXPECT_GT(velmora::kGIDCount, 400u);
}

}  // namespace
