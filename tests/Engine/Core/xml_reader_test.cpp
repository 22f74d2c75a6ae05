// The XML reader core against Python's xml.etree (a generated corpus), the edge
// cases of the reader's folding and grammar, and its limits.
#include <gtest/gtest.h>

#include <ostream>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/Engine/Core/XMLTestDoubles.h"
#include "tests/support/TestData.h"

namespace velmora::test {
namespace {

// Binary mode keeps carriage returns and line feeds as they are in the file. A file that cannot be
// opened gives an empty string, which then shows up as a failed comparison.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The corpus is generated once for the suite and held in a static pointer, since the suite-level
// set-up and tear-down are static and run outside any single test object.
class XMLCorpusTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new ScratchDir();
    ASSERT_TRUE(MakeXMLCorpus(dir_->path(), 400, 20261212));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static ScratchDir* dir_;
};
ScratchDir* XMLCorpusTest::dir_ = nullptr;

TEST_F(XMLCorpusTest, EveryDocumentGivesThePythonTreeWhateverTheBlockSizes) {
  int documents = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_->path())) {
    if (entry.path().extension() != ".xml") continue;
    std::string bytes = ReadFile(entry.path().string());
    // Takes off the four characters of ".xml" to find the expected tree stored beside the
    // document.
    std::string expected = ReadFile(entry.path().string().substr(0, entry.path().string().size() - 4) + ".tree");
    // The same bytes are parsed with two seeds, because the tree must not depend on where the
    // input is cut into blocks.
    for (unsigned seed : {0u, 7u}) {
      std::shared_ptr<PlainNode> root;
      ASSERT_EQ(ParsePlain(bytes, root, seed), 0) << entry.path();
      ASSERT_EQ(PlainTreeText(root), expected) << entry.path() << " seed " << seed;
    }
    ++documents;
  }
  // Guards against a pass on an empty or half-written corpus; the number must match the one given
  // when the corpus is made.
  EXPECT_EQ(documents, 400);
}

struct Case {
  const char* name;
  std::string input;  // UTF-8
  const char* tree;   // expected tree text; nullptr: the parse fails
};

// Failures name the case instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class XMLReaderCases : public ::testing::TestWithParam<Case> {};

// A null tree stands for a document that must be refused with -1; the tree is then not looked at.
TEST_P(XMLReaderCases, Reads) {
  const Case& c = GetParam();
  std::shared_ptr<PlainNode> root;
  int r = ParsePlain(c.input, root);
  if (!c.tree) {
    EXPECT_EQ(r, -1);
    return;
  }
  ASSERT_EQ(r, 0);
  EXPECT_EQ(PlainTreeText(root), c.tree);
}

// White space written in the document folds: leading white goes, a run becomes one space, and one
// trailing space stays. White that comes from a reference is kept as it is, so "x&#32;&#x20;
// &#x2028;y" has three spaces. Malformed or out-of-range numeric references remain as typed, and a
// character beyond 16 bits becomes a surrogate pair: 1F4FA gives D83D DCFA. A repeated attribute
// takes the last value but keeps its first position. The zero-byte case passes its length, 9,
// because a plain literal would end at that byte.
INSTANTIATE_TEST_SUITE_P(
    Grammar, XMLReaderCases,
    ::testing::Values(
        Case{"QuotesHoldTheOtherQuote", "<a x='say \"hi\"' y=\"it's\"/>", "<a\n@x=say \"hi\"\n@y=it's\n>\n"},
        Case{"UnquotedValueFails", "<a x=1/>", nullptr},
        Case{"TextFolding", "<a>  one \r\n\ttwo  </a>", "<a\n#one two \n>\n"},
        Case{"ValueFolding", "<a v='  p \t q  '/>", "<a\n@v=p q \n>\n"},
        Case{"LineFeedReferenceIsReal", "<a v='x&#10;y' w='x\ny'/>", "<a\n@v=x\\ny\n@w=x y\n>\n"},
        Case{"NamedReferencesOutsideTheTableStay", "<a>&x; &copy; &amp;lt;</a>", "<a\n#&x; &copy; &lt;\n>\n"},
        Case{"NumericReferencesAreTheirCharacters",
             "<a v='&#1078;&#x416;&#X436;&#65;&#0000066;&#xa0;&#x1F4FA;'>&#1078;</a>",
             "<a\n@v=\\u0436\\u0416\\u0436AB\\u00A0\\uD83D\\uDCFA\n#\\u0436\n>\n"},
        Case{"ReferencedWhiteIsNotFolded", "<a v='x&#32;&#x20; &#x2028;y'/>", "<a\n@v=x   \\u2028y\n>\n"},
        Case{"BrokenNumericReferencesStay", "<a>&#; &#x; &#0; &#xD800; &#1114112; &#6a; &#x41g; &#12345678901234567;</a>",
             "<a\n#&#; &#x; &#0; &#xD800; &#1114112; &#6a; &#x41g; &#12345678901234567;\n>\n"},
        Case{"UnendedNumericReferenceStays", "<a>&#65</a>", "<a\n#&#65\n>\n"},
        Case{"SpaceReferencesAreSpaces", "<a v='&#160;a &#160; b&nbsp;'/>", "<a\n@v= a   b \n>\n"},
        Case{"CommentReadsAsSpace", "<a>x<!--c-->y</a>", "<a\n#x y\n>\n"},
        Case{"CommentBesideWhiteAddsNothing", "<a>x <!--c--> y</a>", "<a\n#x y\n>\n"},
        Case{"CommentInsideValue", "<a v='p<!--c-->q'/>", "<a\n@v=p q\n>\n"},
        Case{"EndTagCaseMustMatch", "<a></A>", nullptr},
        Case{"UnendedChildIsDropped", "<a><b x='1' </a>", "<a\n>\n"},
        Case{"UnendedChildWithoutAttributes", "<a><b</a>", "<a\n>\n"},
        Case{"TextAfterRootIsNotRead", "<a/>garbage <<<", "<a\n>\n"},
        Case{"CDataSkippedToFirstGreater", "<a><![CDATA[x]]><b/></a>", "<a\n<b\n>\n>\n"},
        Case{"CDataBeforeEndTagFails", "<a><![CDATA[x]]></a>", nullptr},
        Case{"DoctypeSkipped", "<!DOCTYPE a><a/>", "<a\n>\n"},
        Case{"RepeatedAttributeKeepsFirstPlace", "<a x='1' y='2' x='3'/>", "<a\n@x=3\n@y=2\n>\n"},
        Case{"WhiteBetweenElementsMakesNoText", "<a>\n\t<b/>\n\t<c>t</c>\n</a>", "<a\n<b\n>\n<c\n#t\n>\n>\n"},
        Case{"MixedContent", "<a>x<b/>y <c/> z</a>", "<a\n#x\n<b\n>\n#y \n<c\n>\n#z\n>\n"},
        Case{"DeclarationWithoutVersionFails", "<?xml encoding='UTF-8'?><a/>", nullptr},
        Case{"UnknownEncodingFails", "<?xml version='1.0' encoding='x-unknown'?><a/>", nullptr},
        Case{"OtherInstructionIgnored", "<?xml version='1.0'?><?style href='s'?><a/>", "<a\n>\n"},
        Case{"WhiteAfterQuestionMarkFails", "<? xml version='1.0'?><a/>", nullptr},
        Case{"UnclosedCommentFails", "<a>x<!-- never closed", nullptr},
        Case{"UnclosedBangFails", "<!DOCTYPE never closed", nullptr},
        Case{"EmptyInputFails", " \r\n\t ", nullptr},
        Case{"NulEndsInput", std::string("<a>x\0</a>", 9), nullptr},
        Case{"TruncatedFails", "<a><b>text", nullptr},
        Case{"NamesTakeAnyOtherUnit", "<ns:a.b-c! &x='1'/>", "<ns:a.b-c!\n@&x=1\n>\n"}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

TEST(XMLReader, DeclaredEncodingMustAgreeWithTheByteOrderMark) {
  std::shared_ptr<PlainNode> root;
  // "UTF-16" names no byte order, so the same declaration must be accepted after either mark.
  const std::u16string doc16 = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>\u0416</a>";
  EXPECT_EQ(ParsePlain(Utf16Bytes(doc16, false), root), 0);
  EXPECT_EQ(PlainTreeText(root), "<a\n#\\u0416\n>\n");
  EXPECT_EQ(ParsePlain(Utf16Bytes(doc16, true), root), 0);  // big-endian mark, "UTF-16" declared
  const std::u16string doc8 = u"<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>";
  // The bytes are UTF-16 but the declaration says UTF-8; the next line has the opposite clash.
  // Both must fail instead of one side winning.
  EXPECT_EQ(ParsePlain(Utf16Bytes(doc8, false), root), -1);
  EXPECT_EQ(ParsePlain("\xEF\xBB\xBF<?xml version='1.0' encoding='UTF-16'?><a/>", root), -1);
  // Without a mark the declaration stands alone, and its name may be in lower case. D0 96 is the
  // UTF-8 form of U+0416.
  EXPECT_EQ(ParsePlain("<?xml version='1.0' encoding='utf-8'?><a>\xD0\x96</a>", root), 0);
  EXPECT_EQ(PlainTreeText(root), "<a\n#\\u0416\n>\n");
}

TEST(XMLReader, RootKeepsWhatItHadAndReceivesTheDocument) {
  ByteUnitSource source("<doc x='new' z='3'><c/></doc>");
  PlainSink sink;
  auto root = std::make_shared<PlainNode>();
  root->name = u"old";
  root->attributes = {{u"x", u"old"}, {u"y", u"kept"}};
  root->children.push_back(std::make_shared<PlainNode>());
  // The reader gets the address of a handle to an existing node, so it fills that node in instead
  // of making a new root.
  PlainSink::Box box = root;
  CVelmoraXMLStringRead reader(source, sink);
  ASSERT_EQ(reader.Parse(&box), 0);
  EXPECT_EQ(root->name, u"doc");
  // x is overwritten in place, y is untouched and z is added at the end, which makes three. The
  // count is asserted first because the lines below index into the list.
  ASSERT_EQ(root->attributes.size(), 3u);
  EXPECT_EQ(root->attributes[0].second, u"new");
  EXPECT_EQ(root->attributes[1].second, u"kept");
  // The child that was there before, plus c from the document.
  EXPECT_EQ(root->children.size(), 2u);
}

std::string Nested(int depth) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += "<e>";
  for (int i = 0; i < depth; ++i) s += "</e>";
  return s;
}

TEST(XMLReader, NestingIsLimited) {
  std::shared_ptr<PlainNode> root;
  // The limit itself is still allowed and one level more is refused, which pins the boundary
  // exactly.
  EXPECT_EQ(ParsePlain(Nested(kXMLMaxDepth), root), 0);
  EXPECT_EQ(ParsePlain(Nested(kXMLMaxDepth + 1), root), -1);
  // Far deeper than any stack would take without the limit.
  std::string deep;
  for (int i = 0; i < 200000; ++i) deep += "<e>";
  EXPECT_EQ(ParsePlain(deep, root), -1);
}

TEST(XMLReader, LongTextsAndCommentsAcrossWindowRefills) {
  std::string text(5000, 'x');
  // Two spaces side by side in a long run of letters: they must fold to one even when the text
  // does not fit in one read window.
  text[1013] = ' ';
  text[1014] = ' ';
  // The closing mark follows 3000 dashes, so the reader has to find the end of the comment after a
  // long run of characters that look like its beginning.
  std::string comment = "<!--" + std::string(3000, '-') + "-->";
  std::string doc = "<a v='" + text + "'>" + text + comment + "&amp;" + text + "</a>";
  for (unsigned seed : {0u, 1u, 2u, 3u}) {
    std::shared_ptr<PlainNode> root;
    ASSERT_EQ(ParsePlain(doc, root, seed), 0);
    // Drops one of the two spaces: 1013 + 1 + 3985 = 4999 characters remain.
    std::string folded = text.substr(0, 1013) + " " + text.substr(1015);
    ASSERT_EQ(root->attributes.size(), 1u);
    EXPECT_EQ(root->attributes[0].second, std::u16string(folded.begin(), folded.end()));
    // The comment and the reference must not split the content: one text child holds it all.
    ASSERT_EQ(root->children.size(), 1u);
    // The comment reads as a single space and &amp; as one character, so the joined text has 4999
    // + 2 + 4999 = 10000 characters.
    std::string all = folded + " &" + folded;
    EXPECT_EQ(root->children[0]->text, std::u16string(all.begin(), all.end()));
  }
}

}  // namespace
}  // namespace velmora::test
