// Recovery of the whole elements at the start of a damaged file of ours: the settings
// file of build 5123 cut at every kind of place, overwritten in part, and small
// documents for the edges (quotes, nesting, encodings).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraXML.h"
#include "Engine/Core/VelmoraXMLRecovery.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/TestData.h"

namespace velmora::test {
namespace {

class XMLRecoveryTest : public ServicesTest {
 protected:
  static VVelmoraXMLTag Recover(const std::string& bytes, int* count) {
    return xml::RecoverWholeElements(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), u"properties",
                                     {u"property", u"modulesettings"}, count);
  }
  // "name=value" of each child, in order.
  static std::vector<std::string> Children(IVelmoraXMLTag* root) {
    std::vector<std::string> out;
    VVelmoraTypedEnumerator<VVelmoraXMLTag> e = root ? root->TEnumerateTags() : VVelmoraTypedEnumerator<VVelmoraXMLTag>();
    while (e && e->Next()) {
      VVelmoraXMLTag t = e->TGetCurrent();
      auto text = [](VUString s) { return s ? std::string(UView(s).begin(), UView(s).end()) : std::string("-"); };
      out.push_back(text(t->GetName()) + ":" + text(t->GetParameter(u"name")) + "=" + text(t->GetParameter(u"value")));
    }
    return out;
  }
  // The UTF-16LE bytes of ASCII text, with the byte-order mark.
  static std::string Utf16(const std::string& ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii) out += std::string{c, '\0'};
    return out;
  }
};

// The golden file cut at 64 places from its start to its end: whatever is recovered is
// the golden file's children in order, never a part of one, and more is recovered the
// later the cut.
TEST_F(XMLRecoveryTest, ACutFileGivesAPrefixOfItsWholeElements) {
  const std::string golden = ReadFileBytes(SourceDataPath("settings/settings_5123.xml"));
  ASSERT_GT(golden.size(), 1000u);
  int all = 0;
  VVelmoraXMLTag whole = Recover(golden, &all);
  ASSERT_TRUE(whole);
  const std::vector<std::string> expected = Children(whole.get());
  ASSERT_EQ(int(expected.size()), all);
  EXPECT_EQ(all, 40);  // 39 properties and the module settings
  int previous = 0;
  for (size_t cut = 2; cut < golden.size(); cut += 2 * (golden.size() / 64)) {
    int count = -1;
    VVelmoraXMLTag part = Recover(golden.substr(0, cut), &count);
    const std::vector<std::string> got = Children(part.get());
    ASSERT_EQ(int(got.size()), count) << cut;
    ASSERT_GE(count, previous) << cut;
    ASSERT_TRUE(std::equal(got.begin(), got.end(), expected.begin())) << cut;
    previous = count;
  }
  // Cut inside the root's end tag: every element.
  int beforeEnd = 0;
  EXPECT_TRUE(Recover(golden.substr(0, golden.rfind(std::string("<\0/\0p\0", 6)) + 8), &beforeEnd));
  EXPECT_EQ(beforeEnd, all);
  // Cut inside the nested bank: the properties before it, not the bank.
  const size_t inBank = golden.find(std::string("d\0r\0a\0m\0a\0", 10));
  ASSERT_NE(inBank, std::string::npos);
  int count = 0;
  const std::vector<std::string> beforeBank = Children(Recover(golden.substr(0, inBank), &count).get());
  ASSERT_FALSE(beforeBank.empty());
  EXPECT_EQ(beforeBank.back(), "property:playlist.repeat=0");
}

TEST_F(XMLRecoveryTest, DamageEndsTheWalkAndNothingIsGuessed) {
  const std::string p1 = "<property name=\"a\" type=\"string\" value=\"one\"/>";
  const std::string p2 = "<property name=\"b\" type=\"string\" value=\"x > y\"/>";
  const std::string nested = "<property name=\"c\" type=\"bank\"><record name=\"k\" value=\"v\"/></property>";
  const struct {
    const char* what;
    std::string bytes;
    std::vector<std::string> children;
  } rows[] = {
      {"UTF-8 with a quoted '>' and a nested element",
       "<?xml version=\"1.0\"?><properties>" + p1 + p2 + nested + "<modulesettings><record id=\"m\"/></modulesettings>",
       {"property:a=one", "property:b=x > y", "property:c=-", "modulesettings:-=-"}},
      {"UTF-16 with its mark", Utf16("<properties>\r\n\t" + p1 + "\r\n\t" + p2.substr(0, 20)), {"property:a=one"}},
      {"UTF-8 with its mark", "\xEF\xBB\xBF<properties>" + p1 + "<prop", {"property:a=one"}},
      {"random bytes over the second element",
       "<properties>" + p1 + "<property name=\"b\" va\x01\x8f\xfe" + p1, {"property:a=one"}},
      {"a '<' inside a value", "<properties>" + p1 + "<property name=\"b\" value=\"a<b\"/>", {"property:a=one"}},
      {"another element first", "<properties><other/>" + p1, {}},
      {"an element of a longer name", "<properties><propertyx name=\"a\"/>", {}},
      {"a nested element never closed", "<properties>" + nested.substr(0, nested.size() - 11) + p1, {}},
      {"an empty root", "<properties/>" + p1, {}},
      {"another root", "<settings>" + p1 + "</settings>", {}},
      {"a root of a longer name", "<propertiesx>" + p1, {}},
      {"nothing", "", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    int count = -1;
    VVelmoraXMLTag root = Recover(row.bytes, &count);
    EXPECT_EQ(Children(root.get()), row.children);
    EXPECT_EQ(count, int(row.children.size()));
    EXPECT_EQ(bool(root), !row.children.empty());
  }
  // Random bytes of every length give nothing and never fail.
  std::mt19937 random(5);
  for (int n = 0; n < 200; ++n) {
    std::string bytes(size_t(random() % 3000), '\0');
    for (char& c : bytes) c = char(random());
    int count = -1;
    EXPECT_FALSE(Recover("<properties>" + bytes, &count));
    EXPECT_EQ(count, 0);
  }
}

}  // namespace
}  // namespace velmora::test
