// The value syntax of skin attributes: anchor points, sizes, scale rounding, conditions
// and define expansion, including its bounds.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "Engine/Velmora2Mobile/Skin/SkinValueSyntax.h"
#include "tests/Engine/Velmora2Mobile/Skin/SkinTestKit.h"
#include "tests/support/ServicesFixture.h"

namespace {

using namespace velmora::skin;
using velmora::test::u16;

[[maybe_unused]] std::ostream& operator<<(std::ostream& o, const SAnchorPoint& p) {
  return o << "{" << p.x << ", " << p.y << ", " << p.fx << ", " << p.fy << "}";
}

class ValueSyntax : public velmora::test::ServicesTest {};

TEST_F(ValueSyntax, AnchorPoints) {
  struct Row {
    const char* text;
    bool ok;
    // x and y are the offsets from the first parentheses. fx and fy are the anchor in 256ths, with
    // -1 for an axis whose letter is X. The first letter sets fy and the second fx, so TX gives fx
    // -1 and fy 0, and LT is refused. XX needs a second pair in percent: (50, 25) becomes 50 * 256
    // / 100 = 128 and 25 * 256 / 100 = 64.
    SAnchorPoint point;
  } rows[] = {
      {"TL(0, 0)", true, {0, 0, 0, 0}},
      {"BR(-5, -5)", true, {-5, -5, 256, 256}},
      {"MC(10, 20)", true, {10, 20, 128, 128}},
      {"XX(0, 0)(50, 25)", true, {0, 0, 128, 64}},
      {"TX(3, 4)", true, {3, 4, -1, 0}},
      {"XR(3, 4)", true, {3, 4, 256, -1}},
      {"tl(1,2)", true, {1, 2, 0, 0}},  // anchor letters ignore case
      {"TL( 1, 2)", true, {1, 2, 0, 0}},
      {"TL(1,,2)", true, {1, 2, 0, 0}},  // empty parts are skipped
      {"XX(0,0) (50,50)", true, {0, 0, 128, 128}},
      {"TL(1,2) anything", true, {1, 2, 0, 0}},
      {"TL (1,2)", false, {}},  // the space belongs to the anchor
      {"TL(1,2,3)", false, {}},
      {"TL(1)", false, {}},
      {"TL()", false, {}},
      {"XX(0,0)", false, {}},
      {"XX(0,0)(50)", false, {}},
      {"XX(0,0)(50,50", false, {}},
      {"XX(0,0)x(50,50)", false, {}},
      {"TQ(1,2)", false, {}},
      {"LT(1,2)", false, {}},
      {"T(1,2)", false, {}},
      {"TLC(1,2)", false, {}},
      {"TL(a,2)", false, {}},
      {"TL(1,2", false, {}},
      {"TL", false, {}},
      {"", false, {}},
  };
  for (const Row& row : rows) {
    // The sevens are a marker no row expects from a successful parse: a refused text must leave
    // the output exactly as it was, with no half-written point.
    SAnchorPoint p{7, 7, 7, 7};
    EXPECT_EQ(ParseAnchorPoint(u16(row.text), &p), row.ok) << row.text;
    const SAnchorPoint expect = row.ok ? row.point : SAnchorPoint{7, 7, 7, 7};
    EXPECT_EQ(p, expect) << row.text;
  }
}

TEST_F(ValueSyntax, SizesAndScale) {
  SSize s;
  ASSERT_TRUE(ParseSkinSize(u"10,11", &s));
  EXPECT_EQ(s, (SSize{10, 11}));
  ASSERT_TRUE(ParseSkinSize(u"-3,3", &s));
  EXPECT_EQ(s, (SSize{-3, 3}));
  EXPECT_FALSE(ParseSkinSize(u"10", &s));
  // The scale is a raw 8-bit fixed-point number, so 256 is 1.0 and 384 is 1.5. Halves round away
  // from zero on both sides: 11 x 1.5 = 16.5 gives 17, and -3 x 0.5 = -1.5 gives -2. In the last
  // row the product is 2^32 before the shift, so the intermediate must be wider than 32 bits.
  struct Row {
    int v, scale, expect;
  } rows[] = {{10, 384, 15}, {11, 384, 17}, {-3, 128, -2}, {3, 128, 2}, {1, 128, 1},
              {-1, 128, -1}, {5, 256, 5},   {0, 100, 0},   {7, 0, 0},    {1 << 24, 256, 1 << 24}};
  for (const Row& row : rows) {
    EXPECT_EQ(ScaleSkinValue(row.v, fixpoint<8>(row.scale)), row.expect) << row.v << " x " << row.scale;
  }
}

TEST_F(ValueSyntax, Conditions) {
  // Only lower-case x counts as defined, so every other name that reaches the lookup is undefined.
  auto defined = [](std::u16string_view n) { return n == u"x"; };
  EXPECT_TRUE(ResolveSkinCondition(u"true", defined));
  EXPECT_FALSE(ResolveSkinCondition(u"false", defined));
  EXPECT_FALSE(ResolveSkinCondition(u"!true", defined));
  EXPECT_TRUE(ResolveSkinCondition(u"!false", defined));
  EXPECT_TRUE(ResolveSkinCondition(u"x", defined));
  EXPECT_FALSE(ResolveSkinCondition(u"!x", defined));
  // Define names are compared with their case.
  EXPECT_FALSE(ResolveSkinCondition(u"X", defined));
  EXPECT_FALSE(ResolveSkinCondition(u"True", defined));  // exact: a define name then
  EXPECT_TRUE(ResolveSkinCondition(u"!y", defined));
}

class Defines {
 public:
  explicit Defines(std::map<std::u16string, std::u16string> m) : map(std::move(m)) {}
  // The returned function keeps a pointer to this object, so the object must outlive every use of
  // it. A missing name returns false and leaves the value alone.
  DefineLookup Lookup() {
    return [this](std::u16string_view name, std::u16string* value) {
      auto it = map.find(std::u16string(name));
      if (it == map.end()) return false;
      *value = it->second;
      return true;
    };
  }
  std::map<std::u16string, std::u16string> map;
};

TEST_F(ValueSyntax, DefineExpansion) {
  Defines d({{u"title", u"Main"}, {u"colors", u"red,green,blue"}, {u"nested", u"[%title%]"}, {u"empty", u""}});
  // An index picks a comma-separated part: 5 is past the end and gives the last one, blue, while
  // -1 gives the whole list. Inserted text is scanned again, which is how nested becomes [Main].
  // An undefined name stays as written, and so does the known %title% after it, yet the call still
  // succeeds.
  struct Row {
    const char16_t* text;
    // Whether $name$ is expanded as well as %name%.
    bool both;
    const char16_t* expect;
  } rows[] = {
      {u"%title% page", false, u"Main page"},
      {u"%colors[1]%", false, u"green"},
      {u"%colors[0]%", false, u"red"},
      {u"%colors[5]%", false, u"blue"},
      {u"%colors[-1]%", false, u"red,green,blue"},
      {u"%colors%", false, u"red,green,blue"},
      {u"%missing% and %title%", false, u"%missing% and %title%"},
      {u"$title$-%title%", true, u"Main-Main"},
      {u"$title$-%title%", false, u"$title$-Main"},
      {u"%nested%", false, u"[Main]"},
      {u"a%empty%b", false, u"ab"},
      {u"no delimiters", true, u"no delimiters"},
      {u"one % only", false, u"one % only"},
      {u"%%", false, u"%%"},
      {u"", true, u""},
  };
  for (const Row& row : rows) {
    // Expansion works in place, so each row starts from its own copy.
    std::u16string t = row.text;
    EXPECT_TRUE(ExpandSkinDefines(t, row.both, d.Lookup())) << velmora::test::u8(row.text);
    EXPECT_EQ(t, row.expect) << velmora::test::u8(row.text);
  }
}

TEST_F(ValueSyntax, DefineExpansionIsBounded) {
  // A define that refers to itself, and one that doubles at every step.
  Defines d({{u"self", u"x%self%"}, {u"a", u"%b%%b%"}, {u"b", u"%c%%c%"}, {u"c", u"%a%%a%"},
             {u"big", std::u16string(40000, u'z')}});
  std::u16string t = u"%self%";
  EXPECT_FALSE(ExpandSkinDefines(t, false, d.Lookup()));
  // Every replacement puts one more x in front of the same reference. When the count runs out the
  // call returns false but keeps the work done so far, with the last reference unexpanded.
  EXPECT_EQ(t, std::u16string(kMaxReplacements, u'x') + u"%self%");

  t = u"%a%";
  EXPECT_FALSE(ExpandSkinDefines(t, false, d.Lookup()));
  // Each step swaps 3 units for 6, so 64 replacements add only 192 to the first 3. The replacement
  // count ends this one long before the length does.
  EXPECT_LE(t.size(), size_t(kMaxTranslatedUnits));

  // The length bound: the second copy would pass 64 Ki units and stays as written.
  t = u"%big%%big%";
  EXPECT_FALSE(ExpandSkinDefines(t, false, d.Lookup()));
  // After the first copy the text has 40005 units; a second would make 80000, above 65536. A value
  // goes in whole or not at all, and the first copy is kept.
  EXPECT_EQ(t, std::u16string(40000, u'z') + u"%big%");

  // Replacements count over both passes of one call.
  Defines many(std::map<std::u16string, std::u16string>{{u"n", u"1"}});
  std::u16string dollars, percents;
  for (int i = 0; i < 40; ++i) dollars += u"$n$", percents += u"%n%";
  t = dollars + percents;
  EXPECT_FALSE(ExpandSkinDefines(t, true, many.Lookup()));
  // The $ pass runs first and uses 40 of the 64 replacements, leaving 24 for the % pass. Skipping
  // 24 references of 3 units each leaves the last 16 as written.
  EXPECT_EQ(t, std::u16string(64, u'1') + std::u16string(percents.substr(3 * 24)));
}

}  // namespace
