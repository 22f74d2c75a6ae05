/*
 * Pins the narrow and UTF-16 string helpers on ordinary, null and boundary input. Comparisons
 * treat null as equal to null and lower than a string. Most ordering checks look at the sign of
 * the result, so the helpers may return any magnitude there.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Engine/Common/BaseStr.h"

namespace {

using namespace velmora;

// Reduces a comparison result to -1, 0 or 1, so the table does not depend on how large the
// difference is.
int Sign(int v) { return (v > 0) - (v < 0); }

TEST(BaseStr, LengthsAndCopies) {
  EXPECT_EQ(BaseStrLen(nullptr), 0);
  EXPECT_EQ(BaseStrLenU(nullptr), 0);
  EXPECT_EQ(BaseStrLen("abc"), 3);
  EXPECT_EQ(BaseStrLenU(u"ab\u0416"), 3);

  char d[8];
  std::memset(d, 'x', sizeof d);
  EXPECT_EQ(BaseStrCpy(d, "hi"), d);
  EXPECT_STREQ(d, "hi");
  // A null source leaves the destination as it was, so "hi" from the copy above is still there.
  EXPECT_EQ(BaseStrCpy(d, nullptr), d);
  EXPECT_STREQ(d, "hi");

  // Filled with non-zero units so that the string read below ends at two units because the copy
  // wrote a terminator.
  char16_t u[4] = {u'q', u'q', u'q', u'q'};
  BaseStrUCpy(u, u"ab");
  EXPECT_EQ(std::u16string(u), u"ab");
  BaseStrUCpy(nullptr, u"ab");  // no crash

  std::memset(d, 'x', sizeof d);
  BaseStrNCpy(d, "ab", 5);
  EXPECT_EQ(std::string(d, 6), std::string("ab\0\0\0x", 6));  // filled to n with zeros
  std::memset(d, 'x', sizeof d);
  BaseStrNCpy(d, "abcdef", 3);
  EXPECT_EQ(std::string(d, 4), "abcx");  // no terminator when src has n or more bytes
}

TEST(BaseStr, Comparisons) {
  struct Case { const char* a; const char* b; int cmp; int icmp; };
  const Case cases[] = {
      {nullptr, nullptr, 0, 0}, {"a", nullptr, 1, 1}, {nullptr, "a", -1, -1},
      {"abc", "abd", -1, -1},   {"abc", "abc", 0, 0},  {"ab", "abc", -1, -1},
      {"B", "a", -1, 1},        {"A", "a", -1, 0},     {"\xE9", "A", -1, -1},  // signed bytes
      {"_", "a", -1, 1},  // "a" folds to "A", which orders before "_"
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Sign(BaseStrCmp(c.a, c.b)), c.cmp) << (c.a ? c.a : "null") << " " << (c.b ? c.b : "null");
    EXPECT_EQ(Sign(BaseStrICmp(c.a, c.b)), c.icmp) << (c.a ? c.a : "null") << " " << (c.b ? c.b : "null");
  }
  EXPECT_EQ(BaseStrNCmp("abcX", "abcY", 3), 0);
  EXPECT_LT(BaseStrNCmp("abcX", "abcY", 4), 0);
  // Equal strings end the comparison at their terminator, although the limit of 10 lies beyond
  // both arrays.
  EXPECT_EQ(BaseStrNCmp("ab", "ab", 10), 0);

  EXPECT_EQ(BaseStrUCmp(nullptr, nullptr), 0);
  EXPECT_EQ(BaseStrUCmp(u"a", nullptr), 1);
  EXPECT_EQ(BaseStrUCmp(nullptr, u"a"), -1);
  EXPECT_GT(BaseStrUCmp(u"\u00E9", u"z"), 0);  // unsigned units
  EXPECT_GT(BaseStrUCmp(u"\uFFFF", u"a"), 0);
  EXPECT_LT(BaseStrUCmp(u"B", u"a"), 0);
  EXPECT_EQ(BaseStrUICmp(u"aBc", u"AbC"), 0);
  EXPECT_GT(BaseStrUICmp(u"_", u"a"), 0);
  EXPECT_NE(BaseStrUICmp(u"\u0430", u"\u0410"), 0);  // Cyrillic is not folded
}

}  // namespace
