/*
 * Checks UTF-16 to UTF-8 conversion against a table of expected bytes, then the length and
 * conversion helpers on short literals.
 */
#include <gtest/gtest.h>

#include "Engine/API/VelmoraText.h"
#include "tests/support/TestText.h"

namespace {

using velmora::U16ToUtf8ForPrint;

TEST(Text, PrintsUtf16AsUtf8) {
  struct Case { std::u16string in; std::string out; };
  const Case cases[] = {
      {u"", ""},
      {u"abc", "abc"},
      {u"\u0416", "\xD0\x96"},                       // Cyrillic Zhe
      {u"\u20AC", "\xE2\x82\xAC"},                   // euro sign
      {u"\U0001F600", "\xF0\x9F\x98\x80"},           // surrogate pair
      {std::u16string(1, char16_t(0xD800)), "\xEF\xBF\xBD"},  // lone surrogate
      {std::u16string(u"a\0b", 3), std::string("a\0b", 3)},   // embedded zero kept
  };
  for (const Case& c : cases) EXPECT_EQ(U16ToUtf8ForPrint(c.in), c.out) << velmora::test::u8(c.in);
}

TEST(Text, Lengths) {
  EXPECT_EQ(velmora::UStrLen(nullptr), 0u);
  // The length counts UTF-16 code units: the Zhe and the x make 2, where their UTF-8 form would
  // take 3 bytes.
  EXPECT_EQ(velmora::UStrLen(u"\u0416x"), 2u);
  EXPECT_EQ(velmora::test::u16("ab"), u"ab");
}

}  // namespace
