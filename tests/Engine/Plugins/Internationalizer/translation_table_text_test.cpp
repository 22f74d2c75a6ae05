// The two translation-table formats: what loads, what each entry becomes, and that a
// malformed entry fails the whole text.
#include <gtest/gtest.h>

#include <ostream>

#include "Engine/Plugins/Internationalizer/TranslationTableText.h"

namespace velmora {
namespace {

// One row of the table: an input text, the parser to run on it, and the exact outcome. The name
// also becomes the test's suffix, so it must be unique and use only characters that gtest accepts
// there.
struct Case {
  const char* name;
  // True selects ParseStringTable, false ParseTextTable; the same kind of text can load in one and
  // fail in the other.
  bool stringTable;
  std::u16string text;
  bool ok;
  // Empty for each row that must fail, even where earlier entries were well formed.
  TranslationPairs pairs;
};

// Failures name the case instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class TranslationTableText : public ::testing::TestWithParam<Case> {};

TEST_P(TranslationTableText, Parses) {
  const Case& c = GetParam();
  // Starts non-empty so that a parser which appends to old content, or leaves it in place on
  // failure, fails the comparison below.
  TranslationPairs out{{u"stale", u"entry"}};
  bool ok = c.stringTable ? ParseStringTable(c.text.data(), int(c.text.size()), out)
                          : ParseTextTable(c.text.data(), int(c.text.size()), out);
  EXPECT_EQ(ok, c.ok);
  // Checked for failures too: "a|b\nc" has a good first line, yet must leave no pairs.
  EXPECT_EQ(out, c.pairs);
}

// Blanks are treated differently on each side of the bar: "Cancel | Abbrechen  " gives the key
// "Cancel" without its trailing blank, and the text " Abbrechen" with its leading blank kept but
// its trailing ones dropped.
INSTANTIATE_TEST_SUITE_P(
    Formats, TranslationTableText,
    ::testing::Values(
        Case{"TextTable", false, u"OK \"OK\"\r\nCancel\t\"Abbrechen\"\n", true,
             {{u"OK", u"OK"}, {u"Cancel", u"Abbrechen"}}},
        Case{"TextOnNextLineAfterBlank", false, u"key \r\n  \"text\"", true, {{u"key", u"text"}}},
        Case{"KeyEndingTheLineFails", false, u"a \"x\"\nkey\r\n\"text\"", false, {}},
        Case{"TextSpansLines", false, u"k \"one\r\ntwo\"", true, {{u"k", u"one\r\ntwo"}}},
        Case{"Escapes", false, u"k\\t \"a\\nb\\rc\\td\\\"", true, {{u"k\t", u"a\nb\rc\td\\"}}},
        Case{"KeysTakeQuotes", false, u"a\"b \"x\"", true, {{u"a\"b", u"x"}}},
        Case{"DuplicatesKept", false, u"k \"1\" k \"2\"", true, {{u"k", u"1"}, {u"k", u"2"}}},
        Case{"EmptyTextTable", false, u" \r\n\t ", true, {}},
        Case{"MissingOpeningQuote", false, u"k \"x\" k2 y", false, {}},
        Case{"UnterminatedText", false, u"k \"x\" k2 \"", false, {}},
        Case{"StringTableAsTextTable", false, u"Cancel | Abbrechen\n", false, {}},
        Case{"StringTable", true, u"Cancel | Abbrechen  \r\nOK|  OK \n", true,
             {{u"Cancel", u" Abbrechen"}, {u"OK", u"  OK"}}},
        Case{"OneLetterSource", true, u"a|b", true, {{u"a", u"b"}}},
        Case{"EmptyTranslation", true, u"a|\nb|c", true, {{u"a", u""}, {u"b", u"c"}}},
        Case{"StringEscapes", true, u"say \\\"hi\\\"|sag\\n\\\"hallo\\\"", true, {{u"say \"hi\"", u"sag\n\"hallo\""}}},
        Case{"LineStartingWithBarFails", true, u"a|b\n|c", false, {}},
        Case{"LineWithoutBarFails", true, u"a|b\nc\nd|e", false, {}},
        Case{"LastLineWithoutBarFails", true, u"a|b\nc", false, {}},
        Case{"EmptyStringTable", true, u"", true, {}},
        Case{"TextTableAsStringTable", true, u"OK \"OK\"\n", false, {}}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace velmora
