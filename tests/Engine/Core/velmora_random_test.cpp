/*
 * Checks the random generator core in two ways: its draws against a separate Python script run as
 * a child process, then the ranges and strings built on those draws. The comparison needs
 * /usr/bin/python3 and the source tree at run time.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "Engine/Core/VelmoraRandomCore.h"
#include "tests/support/TestData.h"

namespace velmora {
namespace {

TEST(VelmoraRandom, SequenceMatchesPlainReimplementation) {
  CRandomLCG g;
  g.Seed(0);
  EXPECT_EQ(g.Rand(), 38);
  // A draw comes from the upper half of the state: 2531011 / 65536 is 38 with the fraction
  // dropped.
  EXPECT_EQ(g.State(), 2531011u);
  EXPECT_EQ(g.Rand(), 7719);

  for (uint32_t seed : {0u, 12345u, 0xFFFFFFFFu}) {
    const std::string cmd = "/usr/bin/python3 " + velmora::test::SourceTreePath("tools/testpeers/lcg_oracle.py") +
                            " " + std::to_string(seed) + " 1000";
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
    ASSERT_TRUE(p);
    g.Seed(seed);
    int expected = 0, n = 0;
    while (std::fscanf(p.get(), "%d", &expected) == 1) {
      ASSERT_EQ(g.Rand(), expected) << "seed " << seed << " draw " << n;
      ++n;
    }
    // A script that fails to start still gives an open pipe, just without numbers; this count
    // keeps the loop from passing on nothing.
    EXPECT_EQ(n, 1000);
  }
}

TEST(VelmoraRandom, RangesAndStrings) {
  CRandomLCG g;
  g.Seed(987654321u);
  for (int i = 0; i < 20000; ++i) {
    EXPECT_EQ(g.RandInt(1), 0);
    const int v = g.RandInt(10);
    ASSERT_GE(v, 0);
    ASSERT_LE(v, 9);
    const float f = g.RandFloat();
    ASSERT_GE(f, 0.0f);
    ASSERT_LE(f, 1.0f);
  }
  EXPECT_EQ(g.RandInt(0), 0);
  EXPECT_EQ(g.RandInt(-5), 0);

  // Find a state whose next draw is 32767: RandFloat is then exactly 1.
  CRandomLCG probe;
  uint32_t s = 1;
  for (;; ++s) {
    probe.Seed(s);
    if (probe.Rand() == 32767) break;
  }
  // The probe has already used up its draw, so g is seeded with the same value to produce it
  // again.
  g.Seed(s);
  EXPECT_EQ(g.RandFloat(), 1.0f);

  EXPECT_EQ(CRandomLCG::kAlphabet.size(), 62u);
  EXPECT_EQ(g.RandString(0, {}), u"");
  // An empty alphabet means the built-in one of 62 characters.
  const std::u16string boundary = g.RandString(16, {});
  ASSERT_EQ(boundary.size(), 16u);
  for (char16_t c : boundary) EXPECT_NE(CRandomLCG::kAlphabet.find(c), std::u16string_view::npos);
  EXPECT_EQ(g.RandString(5, u"z"), u"zzzzz");
}

}  // namespace
}  // namespace velmora
