// The wait between background attempts at a failing catalog: doubling from 2 s up to five
// minutes, held there however long the failures go on, gone after a success, and due at
// once when the clock was set back.
#include <gtest/gtest.h>

#include "Engine/Plugins/ContentLocationXML/CatalogRetry.h"

namespace {

TEST(CatalogRetry, WaitsDoubleUpToFiveMinutesAndASuccessEndsThem) {
  CCatalogRetry retry;
  EXPECT_TRUE(retry.Due(0));
  const int64_t expected[] = {2000, 4000, 8000, 16000, 32000, 64000, 128000, 256000, 300000, 300000, 300000};
  int64_t now = 1000000;
  for (int64_t wait : expected) {
    retry.Failed(now);
    EXPECT_EQ(retry.RetryAtMs() - now, wait) << "after " << retry.Failures() << " failures";
    EXPECT_FALSE(retry.Due(now + wait - 1));
    EXPECT_TRUE(retry.Due(now + wait));
    now += wait;
  }
  for (int i = 0; i < 100000; ++i) retry.Failed(now);
  EXPECT_EQ(retry.RetryAtMs() - now, 300000) << "the count does not run away";

  // A clock set back before the failure: due at once rather than after a wait that long.
  EXPECT_TRUE(retry.Due(now - 1));

  retry.Succeeded();
  EXPECT_EQ(retry.Failures(), 0);
  EXPECT_TRUE(retry.Due(0));
  retry.Failed(now);
  EXPECT_EQ(retry.RetryAtMs() - now, 2000);
}

}  // namespace
