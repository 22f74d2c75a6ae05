// The XML writer core: layout, wrapping and escaping, and a writer -> reader round
// trip of random trees.
#include <gtest/gtest.h>

#include <random>

#include "tests/Engine/Core/XMLTestDoubles.h"
#include "tests/support/TestText.h"

namespace velmora::test {
namespace {

// hasName is set even for an empty name. It is what separates these elements from a bare
// PlainNode, which the writer skips.
std::shared_ptr<PlainNode> El(std::u16string name, std::vector<std::pair<std::u16string, std::u16string>> attributes = {},
                              std::vector<std::shared_ptr<PlainNode>> children = {}) {
  auto n = std::make_shared<PlainNode>();
  n->hasName = true;
  n->name = std::move(name);
  n->attributes = std::move(attributes);
  n->children = std::move(children);
  return n;
}

// A text is a child like any other, so an element holding an empty text is written <e></e>, while
// one without children becomes <d/>.
std::shared_ptr<PlainNode> Tx(std::u16string text) {
  auto n = std::make_shared<PlainNode>();
  n->element = false;
  n->text = std::move(text);
  return n;
}

std::u16string Write(const std::shared_ptr<PlainNode>& root, int format = kXMLFormatEscaped, int indent = 0) {
  U16Collector out;
  {
    // The block destroys the saver before out.text is read, so whatever it passes on as it ends is
    // in the result too.
    CVelmoraXMLStreamSaver saver(out);
    XMLSaveTree(saver, PlainView{}, root.get(), indent, format);
  }
  return out.text;
}

TEST(XMLWriterCore, Layout) {
  auto tree = El(u"a", {{u"x", u"1"}},
                 {El(u"b", {}, {Tx(u"text")}), El(u"c", {{u"k", u"v"}}, {El(u"d")}), El(u"e", {}, {Tx(u"")})});
  EXPECT_EQ(Write(tree),
            u"<a x=\"1\">\r\n"
            u"\t<b>text</b>\r\n"
            u"\t<c k=\"v\">\r\n"
            u"\t\t<d/>\r\n"
            u"\t</c>\r\n"
            u"\t<e></e>\r\n"
            u"</a>\r\n");
  // Mixed content: a text gets neither indent nor line break of its own. The two tabs of <n/>
  // therefore follow x directly, and the closing tag's tab follows y.
  EXPECT_EQ(Write(El(u"m", {}, {Tx(u"x"), El(u"n"), Tx(u"y")}), kXMLFormatEscaped, 1),
            u"\t<m>\r\nx\t\t<n/>\r\ny\t</m>\r\n");
}

TEST(XMLWriterCore, ElementWithoutNameWritesNothing) {
  auto nameless = std::make_shared<PlainNode>();
  nameless->children.push_back(El(u"child"));
  EXPECT_EQ(Write(nameless), u"");
  // A nameless element takes its whole subtree with it, but its sibling b is still written and the
  // parent keeps its usual layout.
  EXPECT_EQ(Write(El(u"a", {}, {nameless, El(u"b")})), u"<a>\r\n\t<b/>\r\n</a>\r\n");
}

TEST(XMLWriterCore, Escaping) {
  struct {
    // In a run of spaces, every second one becomes a reference: three spaces give plain, &#160;,
    // plain. A leading space starts with the reference instead. The row with the NUL passes its
    // length, 3, because the literal alone would end at x.
    std::u16string value, written;
  } cases[] = {
      {u"a   b", u"a &#160; b"},
      {u" a", u"&#160;a"},
      {u"a  ", u"a &#160;"},
      {u"l\nt\tc\r", u"l&#10;t&#9;c&#13;"},
      {u"<&>\"'", u"&lt;&amp;&gt;&quot;&apos;"},
      {std::u16string(u"x\0y", 3), u"xy"},
      {u"\u0416\U0001F4FA", u"\u0416\U0001F4FA"},
  };
  for (const auto& c : cases) {
    // Each value goes through once as an attribute and once as a text, since both must escape
    // alike.
    EXPECT_EQ(Write(El(u"a", {{u"v", c.value}})), u"<a v=\"" + c.written + u"\"/>\r\n");
    EXPECT_EQ(Write(El(u"a", {}, {Tx(c.value)})), u"<a>" + c.written + u"</a>\r\n");
  }
  // The raw format leaves only texts unescaped; the next check shows that attribute values still
  // get their references.
  EXPECT_EQ(Write(El(u"a", {}, {Tx(u"<b> &")}), kXMLFormatRawText), u"<a><b> &</a>\r\n");
  EXPECT_EQ(Write(El(u"a", {{u"v", u"<"}}, {}), kXMLFormatRawText), u"<a v=\"&lt;\"/>\r\n");
}

TEST(XMLWriterCore, AttributeListsWrapAt74Columns) {
  std::u16string v30(30, u'v');
  // Counter after "<elem" is 5; each attribute adds name + value + 4. A wrapped
  // attribute keeps its leading space.
  auto tree = El(u"elem", {{u"first", std::u16string(100, u'f')}, {u"n1", v30}, {u"n2", v30}, {u"n3", v30}});
  // The attribute first brings the counter to 5 + 5 + 100 + 4 = 114, past 74, so n1 opens a new
  // line. Each n attribute takes 2 + 30 + 4 = 36: two make 72, a third would make 108, so n3 wraps
  // again. Wrapped lines are indented one tab deeper than the element.
  EXPECT_EQ(Write(tree),
            u"<elem first=\"" + std::u16string(100, u'f') + u"\"\r\n"
            u"\t n1=\"" + v30 + u"\" n2=\"" + v30 + u"\"\r\n"
            u"\t n3=\"" + v30 + u"\"/>\r\n");
  EXPECT_EQ(Write(tree, kXMLFormatNoWrap),
            u"<elem first=\"" + std::u16string(100, u'f') + u"\" n1=\"" + v30 + u"\" n2=\"" + v30 + u"\" n3=\"" + v30 +
                u"\"/>\r\n");
  // The width counts the units written, references included.
  auto escaped = El(u"e", {{u"a", std::u16string(30, u'x')}, {u"b", std::u16string(10, u'&')}});
  // Here a takes 1 + 30 + 4 = 35 units, and b stays on the line although its ten references alone
  // write 50.
  EXPECT_EQ(Write(escaped, kXMLFormatEscaped, 1).find(u"\r\n\t\t b="), std::u16string::npos);
  // Now a writes 30 references of five units, 1 + 150 + 4 = 155, so b wraps. Counted unescaped, a
  // would be 35 and b would stay.
  auto escaped2 = El(u"e", {{u"a", std::u16string(30, u'&')}, {u"b", std::u16string(10, u'x')}});
  EXPECT_NE(Write(escaped2, kXMLFormatEscaped, 1).find(u"\r\n\t\t b="), std::u16string::npos);
}

TEST(XMLWriterCore, LargeOutputArrivesInPieces) {
  std::vector<std::shared_ptr<PlainNode>> children;
  for (int i = 0; i < 2000; ++i) children.push_back(El(u"item", {{u"n", u"value"}}));
  U16Collector out;
  {
    CVelmoraXMLStreamSaver saver(out);
    XMLSaveTree(saver, PlainView{}, El(u"list", {}, children).get(), 0, kXMLFormatEscaped);
  }
  // Each item line is 20 units, about 40,000 in all, so the bounds ask for pieces of roughly 200
  // to 1,900 units: neither one call per item nor one for the whole text.
  EXPECT_GT(out.calls, 20);
  EXPECT_LT(out.calls, 200);
}

// Random trees whose elements hold either one text or only elements (mixed content
// gains the layout's white space, by design). Values and texts take every unit the
// reader does not fold: runs of spaces, tabs, line breaks, references' characters.
class RandomTrees {
 public:
  explicit RandomTrees(unsigned seed) : rng_(seed) {}
  std::shared_ptr<PlainNode> Make(int depth) {
    auto n = El(Name());
    int attributes = Pick(0, 4);
    for (int i = 0; i < attributes; ++i) {
      // The index as last character keeps the names within one element distinct, whatever Name()
      // returns.
      std::u16string name = Name() + char16_t(u'0' + i);
      n->attributes.emplace_back(name, Text(0));
    }
    // Kind 0 leaves the element empty. Kind 2 does the same from depth 6 on, which ends the
    // recursion.
    int kind = Pick(0, 2);
    // At least one unit, because an empty text leaves nothing between the tags for the reader to
    // find.
    if (kind == 1) n->children.push_back(Tx(Text(1)));
    if (kind == 2 && depth < 6)
      for (int i = Pick(1, 4); i > 0; --i) n->children.push_back(Make(depth + 1));
    return n;
  }

 private:
  int Pick(int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng_); }
  std::u16string Name() {
    static const std::u16string chars = u"abcXYZ_-.:\u0434\u4e2d0123456789";
    std::u16string s(1, chars[size_t(Pick(0, 10))]);
    for (int i = Pick(0, 8); i > 0; --i) s += chars[size_t(Pick(0, int(chars.size()) - 1))];
    return s;
  }
  std::u16string Text(int minLength) {
    // The last two entries are the halves of a surrogate pair and are picked separately, so
    // unpaired halves occur too. NUL is left out because the writer drops it.
    static const std::u16string chars = u"aZ09 \t\r\n<>&\"';=/?!-\u00a0\u0416\u4e2d\xd83d\xdcfa";
    std::u16string s;
    for (int i = Pick(minLength, 40); i > 0; --i) s += chars[size_t(Pick(0, int(chars.size()) - 1))];
    return s;
  }
  std::mt19937 rng_;
};

TEST(XMLWriterCore, RoundTripThroughTheReaderKeepsRandomTrees) {
  RandomTrees gen(12345);
  for (int i = 0; i < 300; ++i) {
    auto tree = gen.Make(0);
    // The raw format cannot take part: an unescaped < in a text would be read as markup.
    for (int format : {kXMLFormatEscaped, kXMLFormatNoWrap}) {
      std::u16string text = Write(tree, format);
      std::shared_ptr<PlainNode> back;
      ASSERT_EQ(ParsePlain(Utf16Bytes(text), back), 0) << u8(text);
      ASSERT_EQ(PlainTreeText(back), PlainTreeText(tree)) << u8(text);
    }
  }
}

}  // namespace
}  // namespace velmora::test
