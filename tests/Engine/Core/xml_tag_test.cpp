// The XML element and text node as engine objects: the model's rules, Load against the
// Python corpus, Save byte for byte, xmllint, and Save -> Load round trips.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include "Engine/API/IVelmoraXML.h"
#include "Engine/Core/VelmoraXMLTag.h"
#include "tests/Engine/Core/XMLTestDoubles.h"
#include "Engine/Core/VelmoraXMLStringRead.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/TestData.h"
#include "tests/support/TestText.h"

namespace velmora::test {
namespace {

typedef Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> VDataBuffer;

VVelmoraXMLTag NewTag(const char16_t* name = nullptr) {
  VVelmoraXMLTag t(VelmoraCreate);
  if (t && name) t->SetName(UStr(name));
  return t;
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

int LoadBytes(IVelmoraXMLTag* tag, const std::string& bytes, VUString* error = nullptr) {
  VDataBuffer buffer(VelmoraCreate);
  buffer->InitFromBuffer(bytes.data(), int(bytes.size()));
  return tag->Load(VelmoraFromObject<IVelmoraSourceStream>(buffer.Object()->QueryInterfaceID(GID_IVelmoraSourceStream)),
                   error);
}

std::string SaveBytes(IVelmoraXMLTag* tag, int codePage, EVelmoraXMLFormat format = kXMLFormatEscaped,
                      int* result = nullptr) {
  VDataBuffer buffer(VelmoraCreate);
  buffer->Init(0);
  int r = tag->Save(VelmoraFromObject<IVelmoraDestStream>(buffer.Object()->QueryInterfaceID(GID_IVelmoraDestStream)),
                    codePage, format);
  if (result) *result = r;
  return std::string(static_cast<const char*>(buffer->GetPointer()), size_t(buffer->GetSize()));
}

// The test view of an element tree, through the element interface only.
struct TagView {
  using Node = IVelmoraObject*;
  static IVelmoraXMLTag* T(Node n) {
    IVelmoraObject* t = n->QueryInterfaceID(GID_IVelmoraXMLTag);
    return t ? VelmoraFromObject<IVelmoraXMLTag>(t) : nullptr;
  }
  bool Name(Node n, const char16_t*& s, int& l) const {
    VUString name = T(n)->GetName();
    if (!name) return false;
    s = name->m_pText;  // the element keeps its name
    l = name->m_iLength;
    return true;
  }
  int AttributeCount(Node n) const { return T(n)->TGetParameterList()->Count(); }
  bool Attribute(Node n, int i, const char16_t*& an, int& anl, const char16_t*& av, int& avl) const {
    VUString name = T(n)->TGetParameterList()->TGetIndexed(i);
    VUString value = T(n)->GetParameter(name.get());
    an = name->m_pText;
    anl = name->m_iLength;
    av = value->m_pText;
    avl = value->m_iLength;
    return true;
  }
  int ChildCount(Node n) const { return T(n)->Count(); }
  Node Child(Node n, int i) const {
    auto e = T(n)->Enumerate(false);
    for (int k = 0; k <= i; ++k) e->Next();
    return e->GetCurrent();  // the parent keeps it
  }
  bool IsElement(Node n) const { return T(n) != nullptr; }
  bool Text(Node n, const char16_t*& s, int& l) const {
    IVelmoraObject* t = n->QueryInterfaceID(GID_IVelmoraXMLText);
    if (!t) return false;
    VUString text = VelmoraFromObject<IVelmoraXMLText>(t)->GetText();
    s = text->m_pText;
    l = text->m_iLength;
    return true;
  }
};

std::string TreeText(IVelmoraXMLTag* tag) {
  std::string out;
  DumpTreeText(TagView{}, VelmoraToObject(tag), out);
  return out;
}

class XMLTag : public ServicesTest {};

TEST_F(XMLTag, AttributesKeepTheirPlaceAndFollowTheCaseRule) {
  VVelmoraXMLTag t = NewTag(u"a");
  EXPECT_EQ(t->SetParameter(u"id", UStr(u"1")), 5);
  EXPECT_EQ(t->SetParameter(u"x", UStr(u"2")), 5);
  EXPECT_EQ(t->SetParameter(u"id", UStr(u"3")), 4);
  EXPECT_EQ(t->SetParameter(u"y", nullptr), -13);
  EXPECT_EQ(t->TGetParameterList()->Count(), 2);
  EXPECT_EQ(std::u16string(t->TGetParameterList()->TGetIndexed(0).Text()), u"id");
  EXPECT_EQ(std::u16string(t->GetParameter(u"id").Text()), u"3");
  EXPECT_FALSE(t->GetParameter(u"ID"));
  EXPECT_FALSE(t->GetParameter(UStr(u"ID").get()));
  t->SetCaseSensitive(false);
  EXPECT_EQ(std::u16string(t->GetParameter(u"ID").Text()), u"3");
  EXPECT_EQ(std::u16string(t->GetParameter(UStr(u"Id").get()).Text()), u"3");
  EXPECT_EQ(std::u16string(t->GetParameter(u"idx", 2).Text()), u"3");
  EXPECT_EQ(t->GetParameterI32(u"missing"), -1);
  t->SetParameter(u"n", UStr(u"42abc"));
  EXPECT_EQ(t->GetParameterI32(u"n"), CStringOperator::ToI32(u"42abc"));
  t->SetParameterI64(u"big", 1LL << 40);
  EXPECT_EQ(t->GetParameterI64(u"big"), 1LL << 40);
  EXPECT_EQ(t->GetInt(u"missing", 7), 7);
  EXPECT_EQ(t->GetInt(u"id", 7), 3);
  t->SetParameter(u"on", UStr(u"true"));
  t->SetParameter(u"off", UStr(u"True"));
  EXPECT_TRUE(t->GetBool(u"on", false));
  EXPECT_FALSE(t->GetBool(u"off", true));
  EXPECT_TRUE(t->GetBool(u"missing", true));
  EXPECT_EQ(t->DeleteParameter(UStr(u"x").get()), 0);
  EXPECT_EQ(t->DeleteParameter(UStr(u"x").get()), -13);
  EXPECT_EQ(t->DeleteParameter(nullptr), -13);
}

TEST_F(XMLTag, ChildrenTextsAndSubtags) {
  VVelmoraXMLTag t = NewTag(u"a");
  VVelmoraXMLTag b = NewTag(u"Item");
  VVelmoraXMLTag c = NewTag(u"item");
  EXPECT_EQ(t->SetText(UStr(u"one")), 0);
  t->Add(b.Object());
  VVelmoraXMLText second(VelmoraCreate);
  second->SetText(UStr(u"two"));
  t->Add(second.Object());
  t->Add(c.Object());
  EXPECT_EQ(std::u16string(t->GetText().Text()), u"one");
  EXPECT_EQ(t->SetText(UStr(u"uno")), 0);  // the first text child is changed in place
  EXPECT_EQ(t->Count(), 4);
  EXPECT_EQ(t->GetSubtag(UStr(u"item").get()).get(), c.get());
  EXPECT_FALSE(t->GetSubtag(UStr(u"").get()));
  t->SetCaseSensitive(false);
  EXPECT_EQ(t->GetSubtag(UStr(u"item").get()).get(), b.get());

  int tags = 0;
  auto e = t->TEnumerateTags();
  while (e->Next()) {
    ++tags;
    EXPECT_TRUE(e->GetCurrent());
  }
  EXPECT_EQ(tags, 2);

  auto clone = VVelmoraXMLTag::Query(t->Clone(true).get());
  ASSERT_TRUE(clone);
  EXPECT_EQ(clone->Count(), 2);  // the elements, no text
  EXPECT_FALSE(clone->GetText());
  EXPECT_NE(clone->GetSubtag(UStr(u"item").get()).get(), b.get());

  EXPECT_EQ(t->SetText(nullptr), 0);  // removes only the first text child
  EXPECT_EQ(t->Count(), 3);
  EXPECT_EQ(std::u16string(t->GetText().Text()), u"two");
}

// A loaded element keeps its children in a plain list until a list operation needs the
// children array: reads, changes and saves must see one list whichever form it has.
TEST_F(XMLTag, ALoadedTreeTakesEveryOperationBeforeAndAfterItsListIsUsed) {
  const std::string doc = "<r><a x=\"1\">one</a><b/><a>two<c/>three</a></r>";
  for (int first = 0; first < 4; ++first) {  // which operation meets the loaded lists first
    VVelmoraXMLTag r = NewTag();
    ASSERT_EQ(LoadBytes(r.get(), doc), 0);
    VVelmoraXMLTag a = r->GetSubtag(UStr(u"a").get());
    ASSERT_TRUE(a);
    // The saved element without its declaration and layout.
    auto flat = [](const std::string& saved) {
      std::string f;
      for (char c : saved.substr(saved.find("?>") + 2))
        if (c != '\r' && c != '\n' && c != '\t') f.push_back(c);
      return f;
    };
    if (first == 1) {
      EXPECT_EQ(r->Count(), 3);
    } else if (first == 2) {
      EXPECT_EQ(VVelmoraXMLTag::Query(r->GetHead().get()).get(), a.get());
    } else if (first == 3) {
      EXPECT_EQ(flat(SaveBytes(r.get(), 65001)), "<r><a x=\"1\">one</a><b/><a>two<c/>three</a></r>");
    }
    // The text of a loaded leaf changes in place; a new child goes after the loaded ones.
    EXPECT_EQ(std::u16string(a->GetText().Text()), u"one");
    EXPECT_EQ(a->SetText(UStr(u"uno")), 0);
    EXPECT_EQ(a->Count(), 1);
    VVelmoraXMLTag d = NewTag(u"d");
    EXPECT_EQ(r->Add(d.Object()), 0);
    EXPECT_EQ(r->Count(), 4);
    VVelmoraObject head = r->RemoveHead();
    EXPECT_EQ(head.get(), a.Object());
    EXPECT_EQ(r->Count(), 3);
    // A deep clone of a loaded element without an array, and one with.
    VVelmoraXMLTag last = VVelmoraXMLTag::Query(r->GetSubtag(UStr(u"a").get()).get());
    ASSERT_TRUE(last);
    auto clone = VVelmoraXMLTag::Query(last->Clone(true).get());
    ASSERT_TRUE(clone);
    EXPECT_EQ(clone->Count(), 1);  // <c/>: texts are not cloned
    EXPECT_EQ(std::u16string(last->GetText().Text()), u"two");
    EXPECT_EQ(last->SetText(nullptr), 0);
    EXPECT_EQ(std::u16string(last->GetText().Text()), u"three");
    EXPECT_EQ(flat(SaveBytes(r.get(), 65001)), "<r><b/><a><c/>three</a><d/></r>") << first;
    EXPECT_EQ(std::u16string(a->GetText().Text()), u"uno");  // the removed child lives on
  }
}

// A finished element's attribute and child lists are cut to size while loading: they grow
// again for later changes, the attribute index included, with nothing lost or overrun.
TEST_F(XMLTag, ListsCutToSizeWhileLoadingGrowAgain) {
  std::string doc = "<r><e a=\"1\" b=\"2\" c=\"3\"><x/><y/><z/><w/><v/></e><m";
  for (int i = 0; i < 20; ++i) doc += " k" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
  doc += "/></r>";
  VVelmoraXMLTag r = NewTag();
  ASSERT_EQ(LoadBytes(r.get(), doc), 0);
  VVelmoraXMLTag e = r->GetSubtag(UStr(u"e").get());
  VVelmoraXMLTag m = r->GetSubtag(UStr(u"m").get());
  ASSERT_TRUE(e && m);
  EXPECT_EQ(e->SetParameter(u"d", UStr(u"4")), 5);
  EXPECT_EQ(e->SetParameter(u"b", UStr(u"two")), 4);
  EXPECT_EQ(e->GetParameterI32(u"a"), 1);
  EXPECT_EQ(e->GetParameterI32(u"d"), 4);
  EXPECT_EQ(e->Count(), 5);
  VVelmoraXMLTag u = NewTag(u"u");
  EXPECT_EQ(e->Add(u.Object()), 0);
  EXPECT_EQ(m->GetParameterI32(u"k19"), 19);  // an index over the cut block
  EXPECT_EQ(m->SetParameterI32(u"k20", 20), 5);  // the block grows, the index goes with it
  EXPECT_EQ(m->GetParameterI32(u"k20"), 20);
  EXPECT_EQ(m->GetParameterI32(u"k0"), 0);
  std::string saved = SaveBytes(r.get(), 65001);
  std::string flat;
  for (char c : saved.substr(saved.find("?>") + 2))
    if (c != '\r' && c != '\n' && c != '\t') flat.push_back(c);
  EXPECT_EQ(flat.find("<r><e a=\"1\" b=\"two\" c=\"3\" d=\"4\"><x/><y/><z/><w/><v/><u/></e><m k0=\"0\""), 0u) << flat;
  EXPECT_NE(flat.find("k19=\"19\" k20=\"20\"/></r>"), std::string::npos);

  // The plain list appended to after a cut (as the reader appends) grows from its exact size.
  for (int n : {2, 3, 5, 8, 9}) {
    Var<CVelmoraXMLTag> t(VelmoraNew<CVelmoraXMLTag>());
    std::vector<VVelmoraXMLTag> kids;
    for (int i = 0; i < n + 12; ++i) kids.push_back(NewTag(u"k"));
    for (int i = 0; i < n; ++i) ASSERT_EQ(t->AppendChild(kids[size_t(i)].Object()), 0);
    t->ShrinkLoaded();
    for (int i = n; i < n + 12; ++i) ASSERT_EQ(t->AppendChild(kids[size_t(i)].Object()), 0);
    ASSERT_EQ(t->ChildCount(), n + 12);
    for (int i = 0; i < n + 12; ++i) EXPECT_EQ(t->ChildSlots()[i], kids[size_t(i)].Object()) << n << " " << i;
  }
}

// A loaded element is made into its object when first asked for: the same element always
// answers with the same object, the object lives on without the document, and changes to
// it are the document's.
TEST_F(XMLTag, LoadedElementsAreMadeOnceAndOutliveTheDocument) {
  const std::string doc = "<r><a k=\"1\">one<c n=\"x\"><d>deep</d></c>two</a><b/><a k=\"2\"/></r>";
  auto flat = [](const std::string& saved) {
    std::string f;
    for (char ch : saved.substr(saved.find("?>") + 2))
      if (ch != '\r' && ch != '\n' && ch != '\t') f.push_back(ch);
    return f;
  };
  VVelmoraXMLTag r = NewTag();
  ASSERT_EQ(LoadBytes(r.get(), doc), 0);
  const std::string whole = flat(SaveBytes(r.get(), 65001));
  EXPECT_EQ(whole, doc);
  VVelmoraXMLTag a = r->GetSubtag(UStr(u"a").get());
  ASSERT_TRUE(a);
  EXPECT_EQ(r->GetSubtag(UStr(u"a").get()).get(), a.get());
  VVelmoraXMLTag c = a->GetSubtag(UStr(u"c").get());
  ASSERT_TRUE(c);
  EXPECT_EQ(flat(SaveBytes(r.get(), 65001)), whole);  // some elements made, the rest not
  EXPECT_EQ(c->SetParameter(u"n", UStr(u"y")), 4);
  EXPECT_EQ(flat(SaveBytes(r.get(), 65001)), "<r><a k=\"1\">one<c n=\"y\"><d>deep</d></c>two</a><b/><a k=\"2\"/></r>");
  // The list operations show the objects already made, and make the others once.
  auto e = r->TEnumerateTags();
  ASSERT_TRUE(e->Next());
  EXPECT_EQ(e->GetCurrent(), a.Object());
  ASSERT_TRUE(e->Next());
  IVelmoraObject* b = e->GetCurrent();
  EXPECT_EQ(r->GetSubtag(UStr(u"b").get()).Object(), b);
  EXPECT_EQ(a->GetHead().get(), a->GetHead().get());
  VVelmoraXMLText tail = VVelmoraXMLText::Query(a->GetTail().get());
  ASSERT_TRUE(tail);
  EXPECT_EQ(std::u16string(tail->GetText().Text()), u"two");

  // Without the document and the parent, c and what is below it stay whole; d is made
  // only now.
  r = nullptr;
  a = nullptr;
  e = nullptr;
  VVelmoraXMLTag d = c->GetSubtag(UStr(u"d").get());
  ASSERT_TRUE(d);
  EXPECT_EQ(std::u16string(d->GetText().Text()), u"deep");
  EXPECT_EQ(std::u16string(c->GetParameter(u"n").Text()), u"y");
  EXPECT_EQ(flat(SaveBytes(c.get(), 65001)), "<c n=\"y\"><d>deep</d></c>");

  // Loading into an element whose children array exists already appends objects.
  VVelmoraXMLTag root = NewTag();
  VVelmoraXMLTag first = NewTag(u"first");
  ASSERT_EQ(root->Add(first.Object()), 0);
  ASSERT_EQ(LoadBytes(root.get(), doc), 0);
  EXPECT_EQ(root->Count(), 4);
  EXPECT_EQ(VVelmoraXMLTag::Query(root->GetHead().get()).get(), first.get());
  EXPECT_EQ(std::u16string(VVelmoraXMLTag::Query(root->GetTail().get())->GetParameter(u"k").Text()), u"2");

  // Elements dropped or left open by a failing load give back what they held (the
  // sanitizer's leak check) and the root keeps the elements complete before the failure.
  VVelmoraXMLTag broken = NewTag();
  EXPECT_EQ(LoadBytes(broken.get(), "<r><a><b x=\"1\"<i>t</i></a><c n=\"1\"><d>t</d>"), -1);
  EXPECT_EQ(broken->Count(), 1);
  EXPECT_EQ(flat(SaveBytes(broken.get(), 65001)), "<r><a><i>t</i></a></r>");
}

// A data buffer is read from its position to its end, where its position is left.
TEST_F(XMLTag, LoadReadsADataBufferFromItsPosition) {
  const std::string bytes = "junk<r><i/></r>";
  VDataBuffer buffer(VelmoraCreate);
  buffer->InitFromBuffer(bytes.data(), int(bytes.size()));
  buffer->SetBinPosition(4);
  VVelmoraXMLTag r = NewTag();
  ASSERT_EQ(r->Load(VelmoraFromObject<IVelmoraSourceStream>(buffer.Object()->QueryInterfaceID(GID_IVelmoraSourceStream)),
                    nullptr),
            0);
  EXPECT_EQ(std::u16string(r->GetName().Text()), u"r");
  EXPECT_EQ(r->Count(), 1);
  EXPECT_EQ(buffer->GetBinPosition(), int64_t(bytes.size()));
  VVelmoraXMLTag again = NewTag();
  EXPECT_EQ(again->Load(VelmoraFromObject<IVelmoraSourceStream>(buffer.Object()->QueryInterfaceID(GID_IVelmoraSourceStream)),
                        nullptr),
            -1);  // nothing left to read
}

TEST_F(XMLTag, AnswersTheListIdsWithTheElementAndTextIsNotClonable) {
  VVelmoraXMLTag t = NewTag(u"a");
  IVelmoraObject* main = t->QueryInterfaceID(GID_IVelmoraXMLTag);
  for (uint32_t id : {GID_IVelmoraClonable, GID_ISmartList, GID_IVelmoraNode}) EXPECT_TRUE(t->QueryInterfaceID(id));
  EXPECT_TRUE(t->QueryInterfaceID(GID_IVelmoraModule));
  EXPECT_TRUE(main);
  VVelmoraXMLText text(VelmoraCreate);
  EXPECT_FALSE(text->QueryInterfaceID(GID_IVelmoraClonable));
}

TEST_F(XMLTag, LoadReportsItsTwoMessages) {
  VVelmoraXMLTag t = NewTag();
  VUString error;
  EXPECT_EQ(t->Load(nullptr, &error), -13);
  EXPECT_EQ(std::u16string(error.Text()), u"Source is NULL");
  EXPECT_EQ(LoadBytes(t.get(), "<a><b></a>", &error), -1);
  EXPECT_EQ(std::u16string(error.Text()), u"Unknown XML parse error");
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += "<e>";
  EXPECT_EQ(LoadBytes(NewTag().get(), deep), -1);
}

TEST_F(XMLTag, ManyAttributesFollowTheSameRules) {
  // Past a few attributes, names are found through an index: replacing, the case rule,
  // deleting and a document with thousands of attributes behave as with a few.
  VVelmoraXMLTag t = NewTag(u"a");
  auto name = [](int i) { return UStr((u"n" + std::u16string(1, char16_t(u'A' + i % 26)) + u16(std::to_string(i))).c_str()); };
  for (int i = 0; i < 100; ++i) EXPECT_EQ(t->SetParameter(name(i).get(), CStringOperator::FromI32(i)), 5);
  EXPECT_EQ(t->SetParameter(name(7).get(), UStr(u"x")), 4);
  EXPECT_EQ(std::u16string(t->TGetParameterList()->TGetIndexed(7).Text()), std::u16string(name(7).Text()));
  EXPECT_EQ(std::u16string(t->GetParameter(name(7).get()).Text()), u"x");
  EXPECT_FALSE(t->GetParameter(u"NA0"));
  t->SetCaseSensitive(false);
  EXPECT_EQ(std::u16string(t->GetParameter(u"NA0").Text()), u"0");
  EXPECT_EQ(t->SetParameter(u"na0", UStr(u"y")), 4);  // found whatever the case
  EXPECT_EQ(t->DeleteParameter(UStr(u"NB1").get()), 0);
  EXPECT_FALSE(t->GetParameter(u"nB1"));
  EXPECT_EQ(std::u16string(t->GetParameter(u"nc2").Text()), u"2");  // positions after it moved
  EXPECT_EQ(std::u16string(t->GetParameter(name(99).get()).Text()), u"99");
  t->SetCaseSensitive(true);
  EXPECT_FALSE(t->GetParameter(u"nc2"));
  EXPECT_EQ(std::u16string(t->GetParameter(u"nC2").Text()), u"2");

  std::string doc = "<a";
  for (int i = 0; i < 50000; ++i) doc += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
  doc += " a7=\"again\"/>";
  VVelmoraXMLTag big = NewTag();
  ASSERT_EQ(LoadBytes(big.get(), doc), 0);
  EXPECT_EQ(big->TGetParameterList()->Count(), 50000);
  EXPECT_EQ(std::u16string(big->GetParameter(u"a7").Text()), u"again");
  EXPECT_EQ(big->GetParameterI32(u"a49999"), 49999);
}

TEST_F(XMLTag, SaveReportsUnitsTheCodePageCannotWrite) {
  // A lone surrogate (it loads from UTF-16) has no UTF-8 form: the save fails instead of
  // reporting success for a document that lacks the element.
  const char16_t lone[] = {0xDBC1, 0};
  VVelmoraXMLTag root = NewTag(u"root");
  VVelmoraXMLTag child = NewTag(lone);
  root->Add(child.Object());
  int r = 0;
  const std::string utf8 = SaveBytes(root.get(), 65001, kXMLFormatEscaped, &r);
  EXPECT_LT(r, 0);
  EXPECT_EQ(utf8.find("</root>"), std::string::npos);  // nothing after the failure
  const std::string utf16 = SaveBytes(root.get(), 1200, kXMLFormatEscaped, &r);
  EXPECT_EQ(r, 0);
  VVelmoraXMLTag back = NewTag();
  ASSERT_EQ(LoadBytes(back.get(), utf16), 0);
  EXPECT_EQ(SaveBytes(back.get(), 1200), utf16);
}

TEST_F(XMLTag, Utf16FileLoadsWithAMatchingDeclarationOnly) {
  VVelmoraXMLTag t = NewTag();
  ASSERT_EQ(LoadBytes(t.get(), Utf16Bytes(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<a n=\"\u0416\"/>")), 0);
  EXPECT_EQ(std::u16string(t->GetParameter(u"n").Text()), u"\u0416");
  EXPECT_EQ(LoadBytes(NewTag().get(), Utf16Bytes(u"<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>")), -1);
}

TEST_F(XMLTag, AByteThatCannotBeDecodedFailsTheLoadWhereverItStands) {
  // Before the code page is settled the reader decodes one character at a time; a stray
  // byte there must fail the load exactly as it does later or after a declaration.
  const std::string run(3000, 'x');
  const struct {
    const char* where;
    std::string bytes;
  } cases[] = {
      {"right after the first text unit", "<a>x\x80y</a>"},
      {"inside the first name", "<\x80" "a>abc</a>"},
      {"later in the text", "<a>" + std::string(40, 'x') + "\x80y</a>"},
      {"between two long runs", "<a>" + run + "\x80" + run + "</a>"},
      {"after a UTF-8 declaration", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>x\x80y</a>"},
      {"a lead byte without its continuation", "<a>x\xC3(y</a>"},
      {"an overlong form", "<a>x\xC0\xAFy</a>"},
      {"a cut four-byte sequence", "<a>x\xF0\x9F\x93</a>"},
  };
  for (const auto& c : cases) {
    VUString error;
    VVelmoraXMLTag t = NewTag();
    EXPECT_EQ(LoadBytes(t.get(), c.bytes, &error), -1) << c.where;
    EXPECT_EQ(std::u16string(error.Text()), u"Unknown XML parse error") << c.where;
  }
  // Both units of a character outside the Basic Multilingual Plane read one at a time.
  VVelmoraXMLTag t = NewTag();
  ASSERT_EQ(LoadBytes(t.get(), "<a>\xF0\x9F\x93\xBA</a>"), 0);
  EXPECT_EQ(std::u16string(t->GetText().Text()), u"\U0001F4FA");
}

TEST_F(XMLTag, NoUnitIsLostWhereACharacterMeetsABlockEdge) {
  // A character outside the Basic Multilingual Plane at every offset around the reader's
  // first two block edges, with and without a declaration, in a value, as raw text and
  // as a reference: every unit arrives, and a UTF-8 save loads back to the same tree.
  for (const std::string head : {"", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"}) {
    for (int n : {990, 1000, 1005, 1008, 1009, 1010, 1011, 1012, 1013, 1014, 1015, 1020, 1030, 2010, 2015, 2020, 2021,
                  2022, 2023, 2024, 2025, 2030, 2040}) {
      const std::string tv = "\xF0\x9F\x93\xBA";
      const std::string doc = head + "<a v=\"" + std::string(size_t(n), 'x') + tv + "\">" + std::string(size_t(n), 'y') +
                              tv + std::string(size_t(n % 7), 'z') + "&#x1F4FA;</a>";
      VVelmoraXMLTag t = NewTag();
      ASSERT_EQ(LoadBytes(t.get(), doc), 0) << n;
      EXPECT_EQ(std::u16string(t->GetParameter(u"v").Text()), std::u16string(size_t(n), u'x') + u"\U0001F4FA") << n;
      EXPECT_EQ(std::u16string(t->GetText().Text()),
                std::u16string(size_t(n), u'y') + u"\U0001F4FA" + std::u16string(size_t(n % 7), u'z') + u"\U0001F4FA")
          << n;
      int r = -1;
      const std::string saved = SaveBytes(t.get(), 65001, kXMLFormatEscaped, &r);
      ASSERT_EQ(r, 0) << n;
      VVelmoraXMLTag back = NewTag();
      ASSERT_EQ(LoadBytes(back.get(), saved), 0) << n;
      EXPECT_EQ(TreeText(back.get()), TreeText(t.get())) << n;
    }
  }
}

TEST_F(XMLTag, DeclaredEncodingIsMatchedByTheIANANamesOfTheTablesCodePages) {
  const struct {
    const char* name;
    int result;
  } cases[] = {{"ISO-8859-1", 0},  {"iso-8859-1", 0},     {"Latin1", 0},        {"ISO_8859-1:1987", 0},
               {"iso8859-1", 0},   {"KOI8-R", 0},         {"WINDOWS-1251", 0},  {"ISO-8859-2", 0},
               {"utf-8", 0},       {"csUTF8", 0},         {"ISO-8859-15", -1},  {"latin", -1},
               {"UTF-8 ", -1},     {"ISO-8859-1x", -1}};
  for (const auto& c : cases) {
    VVelmoraXMLTag t = NewTag();
    const std::string doc = std::string("<?xml version=\"1.0\" encoding=\"") + c.name + "\"?><a>plain text</a>";
    ASSERT_EQ(LoadBytes(t.get(), doc), c.result) << c.name;
    if (c.result == 0) {
      EXPECT_EQ(std::u16string(t->GetText().Text()), u"plain text") << c.name;
    }
  }
}

TEST_F(XMLTag, LineAndParagraphSeparatorsSurviveASaveAndALoad) {
  // The reader folds U+0085, U+2028 and U+2029 like white space, so the writer must
  // write them as references.
  const std::u16string odd = u"a\u0085b\u2028c\u2029d \u2028";
  VVelmoraXMLTag tree = NewTag(u"a");
  tree->SetParameter(u"v", UStr(odd.c_str()));
  tree->SetText(UStr(odd.c_str()));
  for (int codePage : {65001, 1200}) {
    const std::string saved = SaveBytes(tree.get(), codePage);
    if (codePage == 65001) {
      EXPECT_NE(saved.find("a&#133;b&#8232;c&#8233;d &#8232;"), std::string::npos) << saved;
    }
    VVelmoraXMLTag back = NewTag();
    ASSERT_EQ(LoadBytes(back.get(), saved), 0) << codePage;
    EXPECT_EQ(std::u16string(back->GetParameter(u"v").Text()), odd) << codePage;
    EXPECT_EQ(std::u16string(back->GetText().Text()), odd) << codePage;
  }
}

// Delivers `head`, then spaces, up to `total` bytes; never seekable, never held whole.
class GeneratedSource
    : public CImplements1<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>, CVelmoraObject> {
 public:
  GeneratedSource(std::string head, int64_t total) : m_head(std::move(head)), m_total(total) {}
  int ReadData(void* dst, int size, int* read) override {
    if (read) *read = 0;
    if (size < 0) return kStreamBadArgument;
    if (m_delivered >= m_total) return kStreamEndOfData;
    const int64_t n = std::min<int64_t>(size, m_total - m_delivered);
    char* d = static_cast<char*>(dst);
    std::memset(d, ' ', size_t(n));
    for (int64_t i = 0; i < n && m_delivered + i < int64_t(m_head.size()); ++i) d[i] = m_head[size_t(m_delivered + i)];
    m_delivered += n;
    if (read) *read = int(n);
    return kStreamOK;
  }
  std::string m_head;
  int64_t m_total;
  int64_t m_delivered = 0;
};

TEST_F(XMLTag, ADocumentOneByteOverTheSizeLimitIsRefused) {
  // A well-formed root followed by padding: under the limit it would load.
  auto* generated = VelmoraNew<GeneratedSource>("<a/>", kXMLMaxDocumentBytes + 1);
  Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> source(generated);
  VUString error;
  VVelmoraXMLTag t = NewTag();
  EXPECT_EQ(t->Load(source, &error), -1);
  EXPECT_EQ(std::u16string(error.Text()), u"Unknown XML parse error");
  EXPECT_FALSE(t->GetName());
  EXPECT_EQ(generated->m_delivered, kXMLMaxDocumentBytes + 1);
}

TEST_F(XMLTag, RealLookingChannelListAndProgrammeGuideLoad) {
  std::string list = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- exported channel list -->\n<channels>\n";
  std::string guide = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n<tv>\n";
  for (int i = 0; i < 300; ++i) {
    std::string n = std::to_string(i);
    list += "  <channel id=\"" + n + "\" name=\"\xD0\x9A\xD0\xB0\xD0\xBD\xD0\xB0\xD0\xBB " + n +
            "\" url=\"http://127.0.0.1/stream/" + n + ".ts\" hidden=\"false\"/>\n";
    guide += "  <programme start=\"20261212" + std::to_string(100000 + i) + " +0100\" channel=\"ch" +
             std::to_string(i % 20) + "\">\n    <title lang=\"de\">Tagesschau &amp; Wetter " + n +
             "</title>\n    <desc lang=\"de\">Nachrichten,\n      Berichte.</desc>\n  </programme>\n";
  }
  list += "</channels>\n";
  guide += "</tv>\n";
  VVelmoraXMLTag channels = NewTag();
  ASSERT_EQ(LoadBytes(channels.get(), list), 0);
  EXPECT_EQ(channels->Count(), 300);
  VVelmoraXMLTag first = channels->GetSubtag(UStr(u"channel").get());
  EXPECT_EQ(std::u16string(first->GetParameter(u"name").Text()), u"\u041a\u0430\u043d\u0430\u043b 0");
  EXPECT_FALSE(first->GetBool(u"hidden", true));
  VVelmoraXMLTag tv = NewTag();
  ASSERT_EQ(LoadBytes(tv.get(), guide), 0);
  EXPECT_EQ(std::u16string(tv->GetName().Text()), u"tv");
  int programmes = 0;
  auto e = tv->TEnumerateTags();
  while (e->Next()) {
    VVelmoraXMLTag p = e->TGetCurrent();
    VVelmoraXMLTag title = p->GetSubtag(UStr(u"title").get());
    EXPECT_EQ(std::u16string(title->GetText().Text()), u"Tagesschau & Wetter " + u16(std::to_string(programmes)));
    EXPECT_EQ(std::u16string(p->GetSubtag(UStr(u"desc").get())->GetText().Text()), u"Nachrichten, Berichte.");
    ++programmes;
  }
  EXPECT_EQ(programmes, 300);
}

class XMLTagCorpus : public ServicesTest {
 protected:
  static void SetUpTestSuite() {
    dir_ = new ScratchDir();
    ASSERT_TRUE(MakeXMLCorpus(dir_->path(), 150, 99));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static ScratchDir* dir_;
};
ScratchDir* XMLTagCorpus::dir_ = nullptr;

TEST_F(XMLTagCorpus, LoadGivesThePythonTree) {
  int documents = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_->path())) {
    if (entry.path().extension() != ".xml") continue;
    std::string path = entry.path().string();
    VVelmoraXMLTag t = NewTag();
    ASSERT_EQ(LoadBytes(t.get(), ReadFile(path)), 0) << path;
    ASSERT_EQ(TreeText(t.get()), ReadFile(path.substr(0, path.size() - 4) + ".tree")) << path;
    ++documents;
  }
  EXPECT_EQ(documents, 150);
}

VVelmoraXMLTag SampleTree() {
  VVelmoraXMLTag root = NewTag(u"channels");
  root->SetParameter(u"version", UStr(u"2"));
  for (int i = 0; i < 2; ++i) {
    VVelmoraXMLTag ch = NewTag(u"channel");
    ch->SetParameterI32(u"id", 101 + i);
    ch->SetParameter(u"name", UStr(i ? u"Das  Erste" : u"\u041f\u0435\u0440\u0432\u044b\u0439 & <1>"));
    ch->SetParameter(u"url", UStr(u"rtsp://127.0.0.1:8554/live/stream-with-a-rather-long-name"));
    ch->SetParameter(u"note", UStr(u"line\nbreak\ttab"));
    VVelmoraXMLTag title = NewTag(u"title");
    title->SetText(UStr(u"  News \"24\" "));
    ch->Add(title.Object());
    ch->Add(NewTag(u"empty").Object());
    root->Add(ch.Object());
  }
  return root;
}

TEST_F(XMLTag, SaveIsByteExactForEachCodePage) {
  VVelmoraXMLTag tree = SampleTree();
  for (auto [codePage, file] : {std::pair{-1, "xml/channels_1200.xml"}, std::pair{1201, "xml/channels_1201.xml"},
                                std::pair{65001, "xml/channels_65001.xml"}}) {
    std::string out = SaveBytes(tree.get(), codePage);
    std::string golden = ReadFile(SourceDataPath(file));
    ASSERT_FALSE(golden.empty()) << file;
    EXPECT_EQ(out, golden) << file;
    VVelmoraXMLTag back = NewTag();
    ASSERT_EQ(LoadBytes(back.get(), out), 0) << file;
    EXPECT_EQ(TreeText(back.get()), TreeText(tree.get())) << file;
  }
  int r = 0;
  EXPECT_EQ(SaveBytes(tree.get(), 12345, kXMLFormatEscaped, &r), "");
  EXPECT_EQ(r, -1);
  EXPECT_EQ(SaveBytes(NewTag().get(), 65001), "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n");
}

TEST_F(XMLTag, EverySavedFilePassesXmllint) {
  ScratchDir dir;
  VVelmoraXMLTag tree = SampleTree();
  for (int codePage : {1200, 1201, 65001}) {
    for (EVelmoraXMLFormat format : {kXMLFormatEscaped, kXMLFormatNoWrap}) {
      std::string path = dir.file("out" + std::to_string(codePage) + "_" + std::to_string(int(format)) + ".xml");
      std::ofstream(path, std::ios::binary) << SaveBytes(tree.get(), codePage, format);
      std::string cmd = "xmllint --noout " + path + " 2>&1";
      EXPECT_EQ(std::system(cmd.c_str()), 0) << path;
    }
  }
}

}  // namespace
}  // namespace velmora::test
