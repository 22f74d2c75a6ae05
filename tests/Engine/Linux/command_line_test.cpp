#include <gtest/gtest.h>

#include "Engine/Linux/CommandLineLinux.h"

namespace velmora {
namespace {

using Args = std::vector<std::u16string>;

TEST(CommandLine, Split) {
  const struct {
    const char16_t* text;
    Args args;
  } table[] = {
      {u"  one \t two\n\nthree  ", {u"one", u"two", u"three"}},
      {u"one \"two three\"", {u"one", u"two three"}},
      {u"a \"\" b", {u"a", u"b"}},                      // empty quoted argument dropped
      {u"say\"hi\" x", {u"say\"hi\"", u"x"}},          // quote inside a word is ordinary
      {u"\"open quote  rest", {u"open quote  rest"}},  // unclosed quote takes the rest
      {u"\"a\"\"b\"", {u"a", u"b"}},                   // scanning resumes after the quote
      {u"back\\\"slash", {u"back\\\"slash"}},          // no escape character
      {u"", {}},
      {u" \t\n", {}},
  };
  for (const auto& row : table) EXPECT_EQ(cmdline::Split(row.text), row.args);
}

TEST(CommandLine, JoinQuotesEveryArgument) {
  EXPECT_EQ(cmdline::Join({}), u"");
  EXPECT_EQ(cmdline::Join({u"a", u"b c"}), u"\"a\" \"b c\"");
  const Args args = {u"/usr/bin/velmora", u"two words", u"x"};
  EXPECT_EQ(cmdline::Split(cmdline::Join(args)), args);
}

}  // namespace
}  // namespace velmora
