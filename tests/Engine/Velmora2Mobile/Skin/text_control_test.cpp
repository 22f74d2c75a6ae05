// The text control with the fake platform text (12-pixel lines, characters 6 pixels wide,
// "c" 8): reading the skin, the preferred size and the bound under each alignment, the
// ".text" and ".color" properties and what they repaint, and the painted lines.
#include <gtest/gtest.h>

#include <algorithm>

#include "Engine/Velmora2Mobile/Skin/ControlText.h"
#include "tests/Engine/Velmora2Mobile/Skin/ControlTestKit.h"

namespace velmora::test {
namespace {

// Widths in these tests follow from the fake advances: "abc" is 6 + 6 + 8 = 20. The preferred size
// adds one pixel each way to the text, so one line of "abc" is 21 x 13.
class TextControl : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    // A character with its own width makes a result wrong if the code counts characters instead of
    // measuring them.
    ddb->advances[u'c'] = 8;
    colours->AddColor(US("white").get(), RGBA16(255, 255, 255, 255));
    colours->AddColor(US("black").get(), RGBA16(0, 0, 0, 255));
    colours->AddColor(US("grey").get(), RGBA16(128, 128, 128, 255));
  }
  static std::vector<std::string> LineTexts(CControlText* t) {
    std::vector<std::string> out;
    for (const STextLine& l : t->Lines()) out.push_back(u8(l.text));
    return out;
  }
};

// Each Load leaves its result in loaded and its message in the server's error text. A negative
// result covers both a missing attribute and a font name that the bank does not know.
TEST_F(TextControl, FontAndColorAreRequired) {
  Load<CControlText>("<text color='white'/>");
  EXPECT_LT(loaded, 0);
  EXPECT_EQ(u8(Error()), "Undefined parameter: font");
  Load<CControlText>("<text font='normal'/>");
  EXPECT_LT(loaded, 0);
  EXPECT_EQ(u8(Error()), "Undefined parameter: color");
  Load<CControlText>("<text font='nothing' color='white'/>");
  EXPECT_LT(loaded, 0);
  Var<CControlText> t = Load<CControlText>("<text font='normal' color='white'/>");
  EXPECT_EQ(loaded, 0) << u8(Error());
  // The control refers to the very font object from the bank, so the comparison is by address.
  EXPECT_EQ(t->GetFont().get(), static_cast<IVelmoraFont*>(font.get()));
  // Its skin-font facet answers the same font.
  VVelmoraMobileSkinFont facet = VVelmoraMobileSkinFont::Query(VelmoraToObject(static_cast<IVelmoraMobileGlyph*>(t.get())));
  ASSERT_TRUE(facet);
  EXPECT_EQ(facet->GetFont().get(), static_cast<IVelmoraFont*>(font.get()));
}

TEST_F(TextControl, ReadsItsSkinWords) {
  // The define has to be there before the load, because %who% is replaced while the skin is read.
  Define("who", "World");
  Var<CControlText> t = Load<CControlText>(
      "<text font='normal' color='white' background='grey' halign='justify' valign='bottom' wrap='forceHeight' "
      "forceAlpha='%50' defaultValue='Hello\\n%who%\\\\'/>");
  ASSERT_EQ(loaded, 0) << u8(Error());
  EXPECT_EQ(t->HAlign(), CControlText::kJustify);
  EXPECT_EQ(t->VAlign(), CControlText::kBottom);
  EXPECT_EQ(t->WrapMode(), eTextWrapForceHeight);
  // %50 is stored in 256ths: 50 * 256 / 100 = 128.
  EXPECT_EQ(t->ForcedAlpha(), 128);
  // The attribute holds a backslash followed by n, which becomes a line break, and two
  // backslashes, which become one.
  EXPECT_EQ(u8(UView(t->GetText())), "Hello\nWorld\\");
  EXPECT_EQ(Pixel(t->ShadowColor()), 0xFF808080u) << "the shadow defaults to the background";
  // Words are exact; anything else keeps the default.
  t = Load<CControlText>("<text font='normal' color='white' halign='Center' valign='top' wrap='Force' forceAlpha='50'/>");
  // "Center" with a capital is not the word "center", so the alignment stays left. "Force" fails
  // to match in the same way.
  EXPECT_EQ(t->HAlign(), CControlText::kLeft);
  EXPECT_EQ(t->VAlign(), CControlText::kTop);
  EXPECT_EQ(t->WrapMode(), eTextWrapParagraph);
  EXPECT_EQ(t->ForcedAlpha(), 0) << "a value without the percent sign";
  t = Load<CControlText>("<text font='normal' color='white'/>");
  // -1 means that no alpha is forced. It differs from 0, which is a working mode of its own and is
  // also what a malformed percentage ends up as.
  EXPECT_EQ(t->ForcedAlpha(), -1);
}

TEST_F(TextControl, PreferredSizeAndBoundFollowTheLinesAndAlignments) {
  struct Row {
    const char* align;
    // The position is 100 x 50 and the text 21 x 13. Right alignment starts at 110 - 21 = 89 and
    // bottom alignment at 70 - 13 = 57. Justified text gets the same bound as centred text.
    SRect bound;
  } rows[] = {
      {"", SRect{10, 20, 31, 33}},
      {"halign='center'", SRect{49, 20, 70, 33}},   // (100 - 21) / 2 = 39
      {"halign='justify'", SRect{49, 20, 70, 33}},
      {"halign='right'", SRect{89, 20, 110, 33}},
      {"valign='middle'", SRect{10, 38, 31, 51}},   // (50 - 13) / 2 = 18
      {"valign='bottom' halign='right'", SRect{89, 57, 110, 70}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.align);
    Var<CControlText> proto =
        Load<CControlText>(std::string("<text font='normal' color='white' defaultValue='abc' ") + r.align + "/>");
    Var<CControlText> live = Live(proto.get(), SRect{10, 20, 110, 70});
    EXPECT_EQ(live->GetPrefSize(), (SSize{21, 13}));
    EXPECT_EQ(live->GetBound(), r.bound);
    // The bound includes its left and top edge but not its right one, so the point at bound.right
    // already misses the glyph.
    EXPECT_EQ(live->GetGlyphAt(SPoint{r.bound.left, r.bound.top}).get(), static_cast<IVelmoraMobileGlyph*>(live.get()));
    EXPECT_FALSE(live->GetGlyphAt(SPoint{r.bound.right, r.bound.top}));
  }
}

// At 40 wide "aaa bbb" needs 7 * 6 = 42 and breaks, so each word gets its own line. At 60 it fits,
// but adding " ccc" would need 42 + 6 + 24 = 72, so the last word stays below.
TEST_F(TextControl, LinesAreRebuiltForANewSizeOnly) {
  Var<CControlText> live = Live(
      Load<CControlText>("<text font='normal' color='white' wrap='force' defaultValue='aaa bbb ccc'/>").get(),
      SRect{0, 0, 40, 100});
  EXPECT_EQ(LineTexts(live.get()), (std::vector<std::string>{"aaa", "bbb", "ccc"}));
  // The fake platform counts its width measurements. An unchanged count proves that the lines were
  // kept and not rebuilt with the same result.
  const int measured = ddb->widths;
  // Both rectangles are 40 x 100, so only the origin differs.
  live->SetPosition(SRect{5, 5, 45, 105}, false);  // moved only
  live->GetPrefSize();
  EXPECT_EQ(ddb->widths, measured) << "no measuring for a move";
  live->SetPosition(SRect{0, 0, 60, 100}, false);
  EXPECT_EQ(LineTexts(live.get()), (std::vector<std::string>{"aaa bbb", "ccc"}));
  // The widest line is 42 and two lines take 24, each plus one pixel.
  EXPECT_EQ(live->GetPrefSize(), (SSize{43, 25}));
}

TEST_F(TextControl, TextAndColorPropertiesRepaintOnlyWhenTheyChange) {
  Var<CControlText> live = Live(
      Load<CControlText>("<text property='title' font='normal' color='white' defaultValue='ab'/>").get(),
      SRect{0, 0, 200, 50});
  // With property='title' the control listens to two names, the property followed by ".text" and
  // by ".color". Without them the Set calls below would not reach it.
  ASSERT_EQ(live->ListenedNames().size(), 2u);
  EXPECT_EQ(u8(UView(live->ListenedNames()[0])), "title.text");
  EXPECT_EQ(u8(UView(live->ListenedNames()[1])), "title.color");

  Set(u"title.text", StrValue(u"ab"));
  EXPECT_TRUE(root->Take().empty()) << "the same text again";
  // "ab" is 12 wide and "abcd" 26, so the areas are 13 and 27 wide. Both must be repainted: the
  // old one to remove the former text, which matters when the new text is shorter, and the new one
  // to show it.
  Set(u"title.text", StrValue(u"abcd"));
  // The old area, then the new one; the parent told each time.
  EXPECT_EQ(root->Take(), (std::vector<std::string>{"bound title", "inv title 0,0,13,13", "bound title",
                                                    "inv title 0,0,27,13"}));
  // The integer is read as alpha, red, green, blue, so all bits set is opaque white, the colour
  // the control already has.
  Set(u"title.color", IntValue(int(0xFFFFFFFFu)));
  EXPECT_TRUE(root->Take().empty()) << "the same colour";
  Set(u"title.color", IntValue(0x7F00FF00));
  EXPECT_EQ(root->Take(), (std::vector<std::string>{"bound title", "inv title 0,0,27,13"}));
  EXPECT_EQ(Pixel(live->Color()), 0x7F00FF00u);
  // A colour name is resolved when the skin loads but not when it arrives as a property: a string
  // is ignored and the colour stays.
  Set(u"title.color", StrValue(u"red"));
  EXPECT_TRUE(root->Take().empty()) << "not an integer";
  // Something that is not a text clears it.
  Set(u"title.text", IntValue(3));
  EXPECT_FALSE(live->GetText());
  // -1 tells the caller that the name is not one of this control's, and a null name gets the same
  // answer instead of being read.
  EXPECT_EQ(live->UpdateProperty(UStr(u"title.image"), nullptr), -1);
  EXPECT_EQ(live->UpdateProperty(nullptr, nullptr), -1);

  // A long text keeps its first 4,096 units.
  Set(u"title.text", UFromView(std::u16string(5000, u'x')).Object());
  EXPECT_EQ(live->GetText()->GetLength(), 4096);
  // Detached by hand while root is still there to be released from.
  live->SetCallback(nullptr);
}

TEST_F(TextControl, PaintsLinesShadowAndGround) {
  // A left-aligned line on a grey ground with a black shadow, glyph at (10, 10).
  Var<CControlText> live = Live(Load<CControlText>("<text font='normal' color='white' background='grey' "
                                                   "shadow='black' defaultValue='ab\\ncd'/>")
                                    .get(),
                                SRect{10, 10, 60, 50});
  Var<CVelmoraCanvas> canvas = VelmoraNew<CVelmoraCanvas>(glyphs.get());
  ASSERT_EQ(canvas->Init(60, 60, 0, nullptr, 0), 0);
  // An opaque blue background lets pixels that were never touched be told from the grey ground.
  canvas->FillColor(SRect{0, 0, 60, 60}, Color(0xFF0000FF));
  ASSERT_EQ(live->OnPaint(canvas.get(), SPoint{}, nullptr), 0);
  // The reference: the same calls made by hand on a second canvas.
  Var<CVelmoraCanvas> want = VelmoraNew<CVelmoraCanvas>(glyphs.get());
  ASSERT_EQ(want->Init(60, 60, 0, nullptr, 0), 0);
  want->FillColor(SRect{0, 0, 60, 60}, Color(0xFF0000FF));
  // The ground fills the whole position, not just the bound of the text.
  want->FillColor(SRect{10, 10, 60, 50}, Color(0xFF808080));
  // The shadow lies one pixel right and down and is printed before its line, so the text covers it
  // where they overlap. The second line follows 12 pixels lower, at 22, with its shadow at 23.
  want->PrintTextGround(SPoint{11, 11}, font.get(), US("ab"), Color(0xFF000000), Color(0xFF808080), nullptr);
  want->PrintText(SPoint{10, 10}, font.get(), US("ab"), Color(0xFFFFFFFF), nullptr);
  want->PrintTextGround(SPoint{11, 23}, font.get(), US("cd"), Color(0xFF000000), Color(0xFF808080), nullptr);
  want->PrintText(SPoint{10, 22}, font.get(), US("cd"), Color(0xFFFFFFFF), nullptr);
  // Differences are summed over the canvas, so a mismatch gives one failure with a count instead
  // of up to 3,600 messages.
  int differ = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 60; ++x) differ += At(canvas.get(), x, y) != At(want.get(), x, y);
  EXPECT_EQ(differ, 0);
  EXPECT_EQ(At(canvas.get(), 9, 9), 0xFF0000FFu) << "nothing outside the position";
}

// A text that does not fit even cut with "..." starts at its glyph's left and top edge
// whatever its alignment, so its beginning shows and its end is cut: never the other way
// round (a right-aligned statistics line showing only its last letters).
TEST_F(TextControl, ATextTooLargeForItsGlyphStartsAtItsTopLeft) {
  const SRect box{10, 10, 18, 18};  // 8 wide: "a..." needs 24; 8 high: a line needs 12
  // Each call builds a new control and canvas, so the returned pixels depend on the alignment
  // alone and can be compared as whole vectors.
  auto paint = [&](const std::string& align) {
    Var<CControlText> live = Live(
        Load<CControlText>("<text font='normal' color='white' defaultValue='abcdef' " + align + "/>").get(), box);
    Var<CVelmoraCanvas> canvas = VelmoraNew<CVelmoraCanvas>(glyphs.get());
    EXPECT_EQ(canvas->Init(30, 30, 0, nullptr, 0), 0);
    canvas->FillColor(SRect{0, 0, 30, 30}, Color(0xFF0000FF));
    EXPECT_EQ(live->OnPaint(canvas.get(), SPoint{}, nullptr), 0);
    EXPECT_EQ(live->GetBound().left, box.left) << align;
    EXPECT_EQ(live->GetBound().top, box.top) << align;
    std::vector<uint32_t> pixels;
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 30; ++x) pixels.push_back(At(canvas.get(), x, y));
    return pixels;
  };
  const std::vector<uint32_t> plain = paint("");
  // The canvas has 30 * 30 = 900 pixels. If all were still blue, nothing would have been painted
  // and the comparisons below would pass on empty pictures.
  EXPECT_NE(std::count(plain.begin(), plain.end(), 0xFF0000FFu), 900) << "the first letter shows";
  for (const char* align : {"halign='right'", "halign='center'", "halign='justify'", "valign='bottom'",
                            "valign='middle' halign='right'"})
    EXPECT_EQ(paint(align), plain) << align;
}

// With 0 the text block takes over the alpha already on the canvas under its middle, so opaque
// white text does not leave an opaque patch on a translucent surface.
TEST_F(TextControl, ForcedAlphaZeroTakesTheAlphaUnderTheMiddle) {
  Var<CControlText> live = Live(
      Load<CControlText>("<text font='normal' color='white' forceAlpha='0' defaultValue='abc'/>").get(),
      SRect{0, 0, 40, 20});
  Var<CVelmoraCanvas> canvas = VelmoraNew<CVelmoraCanvas>(glyphs.get());
  ASSERT_EQ(canvas->Init(40, 20, 0, nullptr, 0), 0);
  // Black with alpha 0x40 gives a value that neither the opaque text nor an empty canvas would
  // produce.
  canvas->FillColor(SRect{0, 0, 40, 20}, Color(0x40000000));
  ASSERT_EQ(live->OnPaint(canvas.get(), SPoint{}, nullptr), 0);
  // The block is 21 x 13: every pixel of it takes alpha 0x40, those beyond keep theirs.
  for (int y = 0; y < 13; ++y)
    for (int x = 0; x < 21; ++x) ASSERT_EQ(At(canvas.get(), x, y) >> 24, 0x40u) << x << "," << y;
  // (30, 15) lies right of and below the 21 x 13 block, so it shows that the alpha is applied to
  // the block and not to the whole position.
  EXPECT_EQ(At(canvas.get(), 30, 15), 0x40000000u);
}

// In this mode the brightness of the drawn text becomes its alpha and the colour comes from the
// text colour. Soft edges are then red with a lower alpha and not red mixed with another colour.
TEST_F(TextControl, ForcedAlphaFromBrightnessTintsWithTheTextColour) {
  colours->AddColor(US("red").get(), RGBA16(255, 0, 0, 255));
  Var<CControlText> live = Live(
      Load<CControlText>("<text font='normal' color='red' forceAlpha='%100' defaultValue='abc'/>").get(),
      SRect{4, 4, 44, 24});
  Var<CVelmoraCanvas> canvas = VelmoraNew<CVelmoraCanvas>(glyphs.get());
  ASSERT_EQ(canvas->Init(48, 28, 0, nullptr, 0), 0);
  ASSERT_EQ(live->OnPaint(canvas.get(), SPoint{}, nullptr), 0);
  int lit = 0;
  for (int y = 0; y < 28; ++y)
    for (int x = 0; x < 48; ++x) {
      const uint32_t p = At(canvas.get(), x, y);
      // Pixels with no alpha are invisible, so their colour is not checked.
      if ((p >> 24) == 0) continue;
      ++lit;
      // The low 16 bits are green and blue, which pure red text must leave at zero.
      EXPECT_EQ(p & 0xFFFF, 0u) << "only red: " << x << "," << y;
    }
  // Without this count the loop would also pass if no pixel had been painted at all.
  EXPECT_GT(lit, 20) << "the text's pixels carry alpha";
  EXPECT_EQ(At(canvas.get(), 47, 27), 0u) << "far from the text nothing";
}

}  // namespace
}  // namespace velmora::test
