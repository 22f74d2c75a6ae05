// The style server's values: the sticky result record, required and optional attributes,
// the Part's examples for positions, sizes, percentages and define references, and the
// bank-based reads with the first message kept.
#include <gtest/gtest.h>

#include <string>

#include "Engine/API/IVelmoraMobileGlyph.h"
#include "Engine/API/IVelmoraMobileSkinBanks.h"
#include "Engine/Velmora2Mobile/Skin/MobileGlyphPosition.h"
#include "Engine/Velmora2Mobile/Skin/MobileStyleServer.h"
#include "tests/Engine/Velmora2Mobile/Skin/SkinTestKit.h"
#include "tests/support/ServicesFixture.h"

namespace {

using velmora::test::FirstElement;
using velmora::test::RGBA16;
using velmora::test::Text;
using velmora::test::US;

// Prints a point as {x, y, fx, fy}, the order of the brace initialisers in the grid table further
// down, so a printed value can be set beside its row. The attribute keeps the build quiet when no
// stream call in these tests picks this overload.
[[maybe_unused]] std::ostream& operator<<(std::ostream& o, const SAnchorPoint& p) {
  return o << "{" << p.x << ", " << p.y << ", " << p.fx << ", " << p.fy << "}";
}

// Each test gets its own server, banks and element, so error text, scale and added records never
// carry over. The server reads the same bank objects the fixture holds: a record that a test adds
// to fonts or styles after SetUp is found by the next read.
class StyleServer : public velmora::test::ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    server = VelmoraNew<CMobileStyleServer>();
    ASSERT_TRUE(server);
    colours = VVelmoraMobileSkinColorBank(VelmoraCreate);
    bitmaps = VVelmoraMobileSkinBitmapBank(VelmoraCreate);
    // The colour bank has to exist by now, because the bitmap bank is handed a pointer to it.
    bitmaps->SetColorBank(colours.get());
    colours->AddColor(US("baseColor").get(), RGBA16(1, 2, 3, 255));
    // One comparator serves all three banks and compares keys as strings. The tests look records
    // up with newly made strings, so a key must match by its text and not by the object that holds
    // it.
    Var<IVelmoraComparator, CVIDTemplate<GID_IUStringComparator>> cmp(VelmoraCreate);
    defines = VSmartBank(VelmoraCreate);
    defines->SetKeyComparator(cmp.get());
    fonts = VSmartBank(VelmoraCreate);
    fonts->SetKeyComparator(cmp.get());
    styles = VSmartBank(VelmoraCreate);
    styles->SetKeyComparator(cmp.get());
    Define("title", "Main");
    // A comma-separated value can be read by a zero-based index: %colors[1]% gives green, and
    // %colors[5]%, past the end, gives the last entry, blue.
    Define("colors", "red,green,blue");
    // The value contains its own reference, so each expansion adds one x and leaves another %self%
    // to expand.
    Define("self", "x%self%");
    Define("flag", "flag");
    // The order is colours, bitmaps, styles, fonts, defines. The last three share one type, so the
    // compiler would not notice if two of them were swapped.
    server->SetBanks(colours.get(), bitmaps.get(), styles.get(), fonts.get(), defines.get());
    // Each attribute stands for one kind of input: "7x" starts like a number but does not end like
    // one, "50" lacks the percent sign, and "nothing" is not among the defines. No attribute is
    // called "missing", and the tests rely on that.
    element = FirstElement(R"X(<button a="7" neg="-9" bad="7x" pct="%33" nopct="50" yes="true" no="!true"
                                      def="flag" undef="nothing" notdef="!nothing"/>)X");
    ASSERT_TRUE(element);
  }
  // The base class runs last, so no reference held by this fixture outlives the services it tears
  // down.
  void TearDown() override {
    element = nullptr;
    server = nullptr;
    colours = nullptr;
    bitmaps = nullptr;
    defines = fonts = styles = nullptr;
    ServicesTest::TearDown();
  }
  void Define(const char* name, const char* value) {
    defines->AddRecord(VelmoraToObject(US(name).get()), VelmoraToObject(US(value).get()));
  }
  std::u16string Error() { return Text(server->GetErrorText()); }

  Var<CMobileStyleServer> server;
  VVelmoraMobileSkinColorBank colours;
  VVelmoraMobileSkinBitmapBank bitmaps;
  VSmartBank defines, fonts, styles;
  VVelmoraXMLTag element;
};

// A record that already holds a failure makes these readers hand back the default or an empty
// value without looking at their input: "a" is 7 in the element, yet 42 comes back. A caller can
// therefore chain many reads on one record and check it once at the end.
TEST_F(StyleServer, AFailedRecordIsSticky) {
  XRESULT failed(-1);
  server->SetErrorOnce(US("earlier"));
  EXPECT_EQ(server->GetInt(element.get(), u"a", 42, &failed, false), 42);
  EXPECT_EQ(server->GetInt(element.get(), u"missing", 42, &failed, false), 42);
  EXPECT_FALSE(server->GetParameter(element.get(), u"a", &failed));
  EXPECT_EQ(server->GetBool(element.get(), u"yes", false, &failed), false);
  EXPECT_EQ(server->GetPercent(element.get(), u"pct", 5, &failed), 5);
  EXPECT_EQ(server->GetColor(US("#FFFFFF").get(), &failed), SRGB16Color{});
  EXPECT_EQ(server->GetPointGrid(US("TL(1,2)").get(), &failed, 0), SAnchorPoint{});
  EXPECT_EQ(server->GetPointGrid(US("bad").get(), &failed, 0), SAnchorPoint{});
  EXPECT_FALSE(server->GetBitmap(US("x").get(), &failed, 0));
  EXPECT_FALSE(server->GetFont(US("x").get(), &failed));
  EXPECT_FALSE(server->GetStyle(US("x").get(), &failed, false));
  // The record's failure wins here: the call returns its -1 and the text stays "earlier". With a
  // clean record or none, SetError does replace the text, as SetErrorReplaces shows.
  EXPECT_EQ(server->SetError(US("replaced?").get(), &failed), -1);
  EXPECT_EQ(failed.m_iStatus, -1);
  EXPECT_EQ(Error(), u"earlier");
  // GetSize runs anyway and keeps the code.
  XRESULT other(-7);
  EXPECT_EQ(server->GetSize(US("2,3").get(), &other), (SSize{2, 3}));
  // Without a comma the size is zero, but the record keeps -7 instead of taking the usual -1, so
  // the first failure stays visible.
  EXPECT_EQ(server->GetSize(US("23").get(), &other), (SSize{0, 0}));
  EXPECT_EQ(other.m_iStatus, -7);
  EXPECT_FALSE(server->GetChilds());
}

TEST_F(StyleServer, RequiredAndOptionalAttributes) {
  XRESULT r;
  EXPECT_EQ(server->GetInt(element.get(), u"a", 0, &r, false), 7);
  EXPECT_EQ(server->GetInt(element.get(), u"neg", 0, nullptr, false), -9);
  EXPECT_EQ(r.m_iStatus, 0);
  // Without a record a missing attribute is no error.
  EXPECT_EQ(server->GetInt(element.get(), u"missing", 11, nullptr, false), 11);
  EXPECT_EQ(Error(), u"");
  // Without a record the leading digits count, so "7x" reads as 7. With a record, as in the next
  // read, the same text is a failure and the default 11 comes back.
  EXPECT_EQ(server->GetInt(element.get(), u"bad", 11, nullptr, false), 7);  // read without check
  EXPECT_EQ(server->GetInt(element.get(), u"bad", 11, &r, false), 11);
  EXPECT_EQ(r.m_iStatus, -1);
  // A new record is needed because r now holds -1. Reusing it would return the default before the
  // attribute is looked up, and the "Undefined parameter" message would never be set.
  XRESULT r2;
  EXPECT_EQ(server->GetInt(element.get(), u"missing", 11, &r2, false), 11);
  EXPECT_EQ(r2.m_iStatus, -1);
  EXPECT_EQ(Error(), u"Undefined parameter: missing");
  EXPECT_EQ(Text(server->GetParameter(element.get(), u"a", nullptr)), u"7");
}

TEST_F(StyleServer, ScaledValues) {
  // The scale has 8 fraction bits, so 256 means 1. At 384 (1.5) 10 becomes 15 and 11 becomes 16.5,
  // rounded to 17. At 128 (0.5) -3 becomes -1.5, rounded to -2, and 3 becomes 2: halves go away
  // from zero on both sides.
  struct Row {
    int scale;
    const char* text;
    SSize size;
  } sizes[] = {{384, "10,11", {15, 17}}, {128, "-3,3", {-2, 2}}, {256, "4,5", {4, 5}}};
  for (const Row& row : sizes) {
    server->SetScale(fixpoint<8>(row.scale));
    XRESULT r;
    EXPECT_EQ(server->GetSize(US(row.text).get(), &r), row.size) << row.text;
    EXPECT_EQ(r.m_iStatus, 0);
  }
  XRESULT r;
  // One number without a comma is not a size, so the result is zero, the record fails and the
  // message quotes the input.
  EXPECT_EQ(server->GetSize(US("12").get(), &r), (SSize{0, 0}));
  EXPECT_EQ(r.m_iStatus, -1);
  EXPECT_EQ(Error(), u"Size Syntax Error <12>");

  // Scaling of an integer is asked for by the last argument of GetInt. The earlier test passes
  // false and reads the plain 7 from the same attribute.
  server->SetScale(fixpoint<8>(384));
  EXPECT_EQ(server->GetInt(element.get(), u"a", 0, nullptr, true), 11);  // 10.5 away from zero
  EXPECT_EQ(server->GetScale().raw, 384);

  struct Grid {
    // Mode 0 multiplies by the exact scale, mode 1 leaves the offsets unscaled and mode 2 uses the
    // rounded scale. At scale 100, 10 * 100 / 256 = 3.9 gives 4 in mode 0, while mode 2 takes 128
    // for the scale and gives 5.
    int scale, mode;
    const char* text;
    // The last two numbers are the anchor in 256ths of the parent: TL is 0, MC is 128 and BR is
    // 256. A second bracket gives the anchor in percent, so (50, 25) becomes 50 * 256 / 100 = 128
    // and 25 * 256 / 100 = 64.
    SAnchorPoint point;
  } grids[] = {
      {384, 0, "MC(10, 20)", {15, 30, 128, 128}},
      {384, 1, "MC(10, 20)", {10, 20, 128, 128}},
      {200, 2, "TL(10, 20)", {10, 20, 0, 0}},  // rounded scale 256
      {100, 2, "TL(10, 20)", {5, 10, 0, 0}},   // rounded scale 128
      {100, 0, "TL(10, 20)", {4, 8, 0, 0}},
      {256, 0, "BR(-5, -5)", {-5, -5, 256, 256}},
      {256, 0, "XX(0, 0)(50, 25)", {0, 0, 128, 64}},
  };
  for (const Grid& g : grids) {
    server->SetScale(fixpoint<8>(g.scale));
    XRESULT gr;
    EXPECT_EQ(server->GetPointGrid(US(g.text).get(), &gr, g.mode), g.point) << g.text << " " << g.scale;
    EXPECT_EQ(gr.m_iStatus, 0);
  }
  // The size error from above is still stored. It has to go before the position message can be
  // checked.
  server->ClearErrorText();
  XRESULT gr;
  // The blank before the bracket is enough to break the syntax.
  EXPECT_EQ(server->GetPointGrid(US("TL (1,2)").get(), &gr, 0), SAnchorPoint{});
  EXPECT_EQ(gr.m_iStatus, -1);
  EXPECT_EQ(Error(), u"Can't parse position <TL (1,2)>");
}

TEST_F(StyleServer, FlagsAndPercentages) {
  EXPECT_TRUE(server->GetBool(element.get(), u"yes", false, nullptr));
  EXPECT_FALSE(server->GetBool(element.get(), u"no", true, nullptr));
  // A word other than true is looked up in the defines: "flag" is there and gives true, "nothing"
  // is not and gives false, and a leading "!" turns the answer round. The default passed in
  // differs from the expected result each time, which shows that it counts for a missing attribute
  // and not for an undefined word.
  EXPECT_TRUE(server->GetBool(element.get(), u"def", false, nullptr));
  EXPECT_FALSE(server->GetBool(element.get(), u"undef", true, nullptr));
  EXPECT_TRUE(server->GetBool(element.get(), u"notdef", false, nullptr));
  EXPECT_TRUE(server->GetBool(element.get(), u"missing", true, nullptr));

  XRESULT r;
  // Percentages are returned in 256ths: 33 * 256 / 100 = 84.48, cut to 84.
  EXPECT_EQ(server->GetPercent(element.get(), u"pct", 0, &r), 84);
  EXPECT_EQ(server->GetPercent(element.get(), u"missing", 9, nullptr), 9);
  EXPECT_EQ(Error(), u"");
  // A bad percentage gives 0 and the colour bank's message; the code stays.
  EXPECT_EQ(server->GetPercent(element.get(), u"nopct", 9, &r), 0);
  EXPECT_EQ(r.m_iStatus, 0);
  EXPECT_EQ(Error(), u"Percent Syntax Error <50>");
}

TEST_F(StyleServer, ColoursBitmapsFontsThroughTheBanks) {
  XRESULT r;
  EXPECT_EQ(server->GetColor(US("baseColor").get(), &r), RGBA16(1, 2, 3, 255));
  // The text puts alpha first, as #AARRGGBB, while RGBA16 takes it last: 80 in hex is the 128 at
  // the end.
  EXPECT_EQ(server->GetColor(US("#80FF0000").get(), &r), RGBA16(255, 0, 0, 128));
  EXPECT_EQ(r.m_iStatus, 0);
  EXPECT_EQ(server->GetColor(US("(Red)").get(), &r), SRGB16Color{});
  EXPECT_EQ(r.m_iStatus, -1);
  EXPECT_EQ(Error(), u"Color isn't defined< (Red)>");

  server->ClearErrorText();
  XRESULT b;
  EXPECT_FALSE(server->GetBitmap(US("../x.png").get(), &b, 0));
  EXPECT_EQ(b.m_iStatus, -1);
  EXPECT_EQ(Error(), u"Bitmap isn't defined< ../x.png>");
  VVelmoraDIB dib(VelmoraCreate);
  dib->Init(2, 2, 1, nullptr, 0);
  // Registered so that the read after ReleaseBanks fails for want of a bank and not because the
  // name is unknown.
  bitmaps->AddBitmap(US("known").get(), dib.get());

  server->ClearErrorText();
  XRESULT f;
  EXPECT_FALSE(server->GetFont(US("Arial").get(), &f));
  EXPECT_EQ(f.m_iStatus, -1);
  EXPECT_EQ(Error(), u"Can't find font: Arial");
  IVelmoraDDBCanvas* fontServer = server->GetFontServer();
  ASSERT_TRUE(fontServer);
  VVelmoraFont font = fontServer->CreateNewFont(US("Sans").get(), 12, 1, 0, 0, 0, eFontQualityNormal);
  // The platform may not supply this font, so the successful look-up is checked only when one was
  // created.
  if (font) {
    fonts->AddRecord(VelmoraToObject(US("main").get()), VelmoraToObject(font.get()));
    XRESULT ok;
    EXPECT_EQ(server->GetFont(US("main").get(), &ok).get(), font.get());
    EXPECT_EQ(ok.m_iStatus, 0);
  }

  server->ClearErrorText();
  XRESULT s;
  EXPECT_FALSE(server->GetStyle(US("nostyle").get(), &s, true));
  EXPECT_EQ(Error(), u"Can't find style: nostyle");

  // After the load the banks are gone: the reads fail, scale and font server stay.
  server->ReleaseBanks();
  XRESULT after;
  EXPECT_FALSE(server->GetBitmap(US("known").get(), &after, 0));
  EXPECT_EQ(after.m_iStatus, -1);
  EXPECT_TRUE(server->GetFontServer());
}

// Whether a style is in use depends on who still holds a reference. The variable first has to stay
// alive through the second request, otherwise the prototype could be handed out again instead of a
// clone.
TEST_F(StyleServer, StylesAreSharedUntilInUseThenCloned) {
  VVelmoraMobileStyle prototype(VelmoraNew<CControlHollow>());
  styles->AddRecord(VelmoraToObject(US("n").get()), VelmoraToObject(prototype.get()));
  prototype = nullptr;  // the bank alone holds it now
  XRESULT r;
  // The first user gets the prototype, later users a clone; without the clone flag the
  // prototype itself, however many users it has.
  VVelmoraMobileStyle first = server->GetStyle(US("n").get(), &r, true);
  ASSERT_TRUE(first);
  VVelmoraMobileStyle second = server->GetStyle(US("n").get(), &r, true);
  ASSERT_TRUE(second);
  EXPECT_NE(second.get(), first.get());
  EXPECT_EQ(std::u16string(second->GetTagName()), u"hollow");
  VVelmoraMobileStyle shared = server->GetStyle(US("n").get(), &r, false);
  EXPECT_EQ(shared.get(), first.get());
  EXPECT_EQ(r.m_iStatus, 0);
  EXPECT_EQ(Error(), u"");
  // A bank entry that is not a style is not found.
  styles->AddRecord(VelmoraToObject(US("odd").get()), VelmoraToObject(US("text").get()));
  // The key exists but its value is a string. The caller sees the same failure and message as for
  // an unknown name.
  EXPECT_FALSE(server->GetStyle(US("odd").get(), &r, false));
  EXPECT_EQ(r.m_iStatus, -1);
  EXPECT_EQ(Error(), u"Can't find style: odd");
}

// SetErrorOnce keeps a text that is already there, whereas SetError overwrites it. SetError
// returns -1 with or without a record, so a caller can return its result directly.
TEST_F(StyleServer, SetErrorReplaces) {
  server->SetErrorOnce(US("first"));
  XRESULT r;
  EXPECT_EQ(server->SetError(US("mine").get(), &r), -1);
  EXPECT_EQ(r.m_iStatus, -1);
  EXPECT_EQ(Error(), u"mine");
  EXPECT_EQ(server->SetError(US("again").get(), nullptr), -1);
  EXPECT_EQ(Error(), u"again");
}

TEST_F(StyleServer, TranslateDefines) {
  struct Row {
    const char* text;
    // False expands %name% alone, true expands $name$ as well. An unknown name leaves the text as
    // it was, including the known %title% after it, and a lone percent sign is plain text.
    bool both;
    const char16_t* expect;
  } rows[] = {
      {"%title% page", false, u"Main page"},
      {"%colors[1]%", true, u"green"},
      {"%colors[5]%", false, u"blue"},
      {"%missing% and %title%", false, u"%missing% and %title%"},
      {"$title$-%title%", true, u"Main-Main"},
      {"$title$-%title%", false, u"$title$-Main"},
      {"plain", true, u"plain"},
      {"50%", true, u"50%"},
  };
  for (const Row& row : rows) EXPECT_EQ(Text(server->Translate(US(row.text).get(), row.both)), row.expect) << row.text;
  EXPECT_FALSE(server->Translate(nullptr, true));
  EXPECT_EQ(Error(), u"");
  // A define that refers to itself returns within the bound and records an error.
  VUString self = server->Translate(US("%self%").get(), false);
  // The expansion stops after 64 rounds. Each round put one x in front, so 64 of them precede the
  // reference that is left, and this partial text is still returned beside the error.
  EXPECT_EQ(Text(self), std::u16string(64, u'x') + u"%self%");
  EXPECT_EQ(Error(), u"Define expansion limit reached <%self%>");
}

}  // namespace
