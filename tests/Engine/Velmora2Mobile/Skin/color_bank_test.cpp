// The skin colour bank: literals and named colours, the "color" element's arithmetic,
// the first-message rule and the scoping marks.
#include <gtest/gtest.h>

#include <string>

#include "Engine/API/IVelmoraMobileSkinBanks.h"
#include "Engine/Velmora2Mobile/Skin/MobileSkinColorBank.h"
#include "tests/Engine/Velmora2Mobile/Skin/SkinTestKit.h"
#include "tests/support/ServicesFixture.h"

namespace {

using velmora::test::FirstElement;
using velmora::test::RGBA16;
using velmora::test::Text;
using velmora::test::US;

// Gives each test its own bank that already holds baseColor, so a test can add, remove or clear
// colours without touching another test's state.
class ColorBank : public velmora::test::ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    bank = VVelmoraMobileSkinColorBank(VelmoraCreate);
    ASSERT_TRUE(bank);
    ASSERT_EQ(bank->AddColor(US("baseColor").get(), RGBA16(10, 20, 30, 255)), 0);
  }
  void TearDown() override {
    // The bank is released before the base fixture's own teardown, so that it does not outlive
    // what that fixture set up.
    bank = nullptr;
    ServicesTest::TearDown();
  }
  // Loads one element and returns its result; the caller's error text in `error`.
  int Load(const std::string& xml, VUString* error) { return bank->LoadColor(FirstElement(xml).get(), error); }
  // Passes no error string, so an unknown name comes back as the zero colour with no other sign.
  // Tests that must tell a missing colour from a real one call GetColor with a string instead.
  SRGB16Color Color(const char* text) { return bank->GetColor(US(text).get(), nullptr); }

  VVelmoraMobileSkinColorBank bank;
};

// The digits are read as one number with alpha in the top byte: #80FF0000 gives alpha 0x80 = 128
// and red 255. The literals of six digits or fewer get alpha 255. A short literal is not widened
// digit by digit: F00 is 0x000F00, which puts 0x0F into green.
TEST_F(ColorBank, LiteralsAndNamedColours) {
  struct Row {
    const char* text;
    SRGB16Color expect;
  } rows[] = {
      {"#FF0000", RGBA16(255, 0, 0, 255)},
      {"#80FF0000", RGBA16(255, 0, 0, 128)},
      {"#F00", RGBA16(0, 0x0F, 0, 255)},  // fewer digits are the low bytes
      {"#123456", RGBA16(0x12, 0x34, 0x56, 255)},
      {"(transparent)", RGBA16(0, 0, 0, 0)},
      {"(red)", RGBA16(255, 0, 0, 255)},
      {"(blue)", RGBA16(0, 0, 255, 255)},
      {"(gray)", RGBA16(0x80, 0x80, 0x80, 255)},
      {"(white)", RGBA16(255, 255, 255, 255)},
      {"baseColor", RGBA16(10, 20, 30, 255)},
  };
  for (const Row& row : rows) {
    // A fresh string for each row, because GetColor leaves an earlier message in place and one
    // failing row would otherwise fail the rows after it.
    VUString error;
    EXPECT_EQ(bank->GetColor(US(row.text).get(), &error), row.expect) << row.text;
    EXPECT_EQ(Text(error), u"") << row.text;
  }
}

TEST_F(ColorBank, UnknownColourIsZeroAndTheFirstMessageStays) {
  VUString error;
  // Differs from the known "(red)" only in the case of one letter, so the lookup of built-in names
  // is case-sensitive.
  EXPECT_EQ(bank->GetColor(US("(Red)").get(), &error), SRGB16Color{});
  EXPECT_EQ(Text(error), u"Color isn't defined< (Red)>");
  // A later failure keeps the first message; a later success still reports it.
  bank->GetColor(US("nothing").get(), &error);
  EXPECT_EQ(Text(error), u"Color isn't defined< (Red)>");
  // The colour is right although the string still holds the old failure. A caller that reuses one
  // string over several lookups cannot tell from it which of them failed.
  EXPECT_EQ(bank->GetColor(US("#00FF00").get(), &error), RGBA16(0, 255, 0, 255));
  EXPECT_EQ(Text(error), u"Color isn't defined< (Red)>");
  // LoadColor clears it.
  EXPECT_EQ(Load(R"X(<color name="ok" base="#010203"/>)X", &error), 0);
  // A new string, so that an empty result can come only from this lookup and shows that "ok" was
  // really defined.
  VUString after;
  bank->GetColor(US("ok").get(), &after);
  EXPECT_EQ(Text(after), u"");
}

TEST_F(ColorBank, Percentages) {
  VUString error;
  // Percentages become 256ths, cut to a whole number: 50 * 256 / 100 = 128, and 33 * 256 / 100 =
  // 84.48 gives 84. Values below zero are accepted as well.
  EXPECT_EQ(bank->GetPercent(US("%50").get(), &error), 128);
  EXPECT_EQ(bank->GetPercent(US("%100").get(), &error), 256);
  EXPECT_EQ(bank->GetPercent(US("%33").get(), &error), 84);
  EXPECT_EQ(bank->GetPercent(US("%-50").get(), &error), -128);
  EXPECT_EQ(Text(error), u"");
  // Without the leading percent sign the result is 0, which a real value can also give, so the
  // message is what marks the failure.
  EXPECT_EQ(bank->GetPercent(US("50").get(), &error), 0);
  EXPECT_EQ(Text(error), u"Percent Syntax Error <50>");
}

// Worked rows: merge %50 of black and white is 255 * 128 / 256 = 127, and %200 gives no more than
// %100. Brightness is an offset from 256: %110 is 281, so 25 is added to each component. Contrast
// %50 halves 0x40 to 0x20. Alpha %100 stores 256, not 255. Plus and minus work per component: 0x30
// + 3 - 1 = 0x32. setSaturation can leave a component above 255, as the 325 shows, so results are
// not cut to a byte.
TEST_F(ColorBank, ColorElementArithmetic) {
  struct Row {
    const char* xml;
    SRGB16Color expect;
  } rows[] = {
      {R"X(<color name="c" base="#102030"/>)X", RGBA16(0x10, 0x20, 0x30, 255)},
      {R"X(<color name="c"/>)X", RGBA16(0, 0, 0, 255)},
      {R"X(<color name="c" base="(black)" base2="(white)" merge="%50"/>)X", RGBA16(127, 127, 127, 255)},
      {R"X(<color name="c" base="(black)" base2="(white)" merge="%100"/>)X", RGBA16(255, 255, 255, 255)},
      {R"X(<color name="c" base="(black)" base2="(white)" merge="%200"/>)X", RGBA16(255, 255, 255, 255)},
      {R"X(<color name="c" base="#102030" brightness="%110"/>)X", RGBA16(0x10 + 25, 0x20 + 25, 0x30 + 25, 255)},
      {R"X(<color name="c" base="#406080" contrast="%50"/>)X", RGBA16(0x20, 0x30, 0x40, 255)},
      {R"X(<color name="c" base="#102030" alpha="%100"/>)X", RGBA16(0x10, 0x20, 0x30, 256)},
      {R"X(<color name="c" base="#102030" alpha="%50"/>)X", RGBA16(0x10, 0x20, 0x30, 128)},
      {R"X(<color name="c" base="#102030" plus="#010203" minus="#000101"/>)X", RGBA16(0x11, 0x21, 0x32, 255)},
      // Saturation scales the distance from the luma (here 0: every component is the luma).
      {R"X(<color name="c" base="#FF0000" saturation="%0"/>)X", RGBA16(76, 76, 76, 255)},
      // setSaturation on a grey base does nothing.
      {R"X(<color name="c" base="#808080" setSaturation="%50"/>)X", RGBA16(128, 128, 128, 255)},
      // On red it rebuilds the chroma around the luma: U 157, V -37, n 161, s 128.
      {R"X(<color name="c" base="#FF0000" setSaturation="%50"/>)X", RGBA16(325, 51, 29, 255)},
      {R"X(<color name="c" base="#FF0000" setSaturation="%0"/>)X", RGBA16(76, 76, 76, 255)},
      // setBrightness: c * t / luma (luma of 0x204060 is 58).
      {R"X(<color name="c" base="#204060" setBrightness="%50"/>)X", RGBA16(32 * 128 / 58, 64 * 128 / 58, 96 * 128 / 58, 255)},
      // A black base divides by 1.
      {R"X(<color name="c" base="#000000" setBrightness="%50"/>)X", RGBA16(0, 0, 0, 255)},
  };
  for (const Row& row : rows) {
    // A new bank per row, since every row defines the same name "c" and a second definition in one
    // bank would be refused as a duplicate.
    VVelmoraMobileSkinColorBank local(VelmoraCreate);
    VUString error;
    EXPECT_EQ(local->LoadColor(FirstElement(row.xml).get(), &error), 0) << row.xml;
    EXPECT_EQ(Text(error), u"") << row.xml;
    EXPECT_EQ(local->GetColor(US("c").get(), nullptr), row.expect) << row.xml;
  }
}

// Brightness adds its distance from 256: 100 + 32700 = 32800, which as a signed 16-bit value is
// 32800 - 65536 = -32736.
TEST_F(ColorBank, ComponentsAreStoredAsSixteenBits) {
  // 40000 > 32767: the brightness offset wraps like the stored 16-bit component.
  EXPECT_EQ(CMobileSkinColorBank::CalculateColorComponent(100, 100, 256, 256, 0, 256 + 32700, 0), int16_t(32800 - 65536));
  // With 256 for the scales and the brightness and 0 for the rest, the component comes back
  // unchanged.
  EXPECT_EQ(CMobileSkinColorBank::CalculateColorComponent(10, 50, 256, 256, 0, 256, 0), 10);
  // The second argument is the luma and the third scales the distance from it: 50 + (10 - 50) *
  // 512 / 256 = -30. The negative result is kept, not raised to zero.
  EXPECT_EQ(CMobileSkinColorBank::CalculateColorComponent(10, 50, 512, 256, 0, 256, 0), -30);
}

// A result of -1 does not mean that the bank is unchanged. A missing name, a wrong tag or a
// duplicate adds nothing, while a bad operand or percentage still leaves "c" defined. With two
// undefined operands the message names the first.
TEST_F(ColorBank, LoadErrors) {
  struct Row {
    const char* xml;
    int result;
    const char16_t* error;
    bool added;  // "c" defined afterwards
  } rows[] = {
      {R"X(<color base="#102030"/>)X", -1, u"Undefined parameter: name", false},
      {R"X(<colour name="c"/>)X", -1, u"Colors loading failed", false},
      {R"X(<color name="baseColor" base="#102030"/>)X", -1, u"Color is already defined< baseColor>", false},
      // An undefined operand fails the element, but the colour is still added.
      {R"X(<color name="c" base="nope" base2="nope2"/>)X", -1, u"Color isn't defined< nope>", true},
      {R"X(<color name="c" merge="50"/>)X", -1, u"Percent Syntax Error <50>", true},
  };
  for (const Row& row : rows) {
    VVelmoraMobileSkinColorBank local(VelmoraCreate);
    // Gives the duplicate row a name to collide with, as this bank does not come from SetUp.
    local->AddColor(US("baseColor").get(), RGBA16(1, 2, 3, 255));
    VUString error;
    EXPECT_EQ(local->LoadColor(FirstElement(row.xml).get(), &error), row.result) << row.xml;
    EXPECT_EQ(Text(error), row.error) << row.xml;
    // The lookup needs its own string: the load's message would stay in `error` and make "c" look
    // undefined in the rows that do add it.
    VUString lookup;
    local->GetColor(US("c").get(), &lookup);
    EXPECT_EQ(lookup.Length() == 0, row.added) << row.xml;
  }
  VUString error;
  // A null element fails with the same message as a wrong tag, and the error string may be null
  // too.
  EXPECT_EQ(bank->LoadColor(nullptr, &error), -1);
  EXPECT_EQ(Text(error), u"Colors loading failed");
  EXPECT_EQ(bank->LoadColor(nullptr, nullptr), -1);
}

TEST_F(ColorBank, MarksScopeDefinitions) {
  const int mark = bank->CreateMark();
  ASSERT_GE(mark, 0);
  EXPECT_EQ(Load(R"X(<color name="inner" base="#010101"/>)X", nullptr), 0);
  EXPECT_EQ(Color("inner"), RGBA16(1, 1, 1, 255));
  // Drops what was defined after the mark was taken. baseColor is older than the mark, so it
  // survives.
  EXPECT_EQ(bank->BackToMark(mark), 0);
  VUString error;
  EXPECT_EQ(bank->GetColor(US("inner").get(), &error), SRGB16Color{});
  EXPECT_EQ(Text(error), u"Color isn't defined< inner>");
  EXPECT_EQ(Color("baseColor"), RGBA16(10, 20, 30, 255));
  // A name freed by the mark can be defined again.
  EXPECT_EQ(Load(R"X(<color name="inner" base="#020202"/>)X", nullptr), 0);
  EXPECT_EQ(Color("inner"), RGBA16(2, 2, 2, 255));

  int names = 0;
  VVelmoraEnumerator e = bank->GetColors();
  while (e && e->Next()) ++names;
  // baseColor and the second "inner"; the one dropped by the mark is no longer listed.
  EXPECT_EQ(names, 2);
  EXPECT_EQ(bank->RemoveColor(US("inner").get()), 0);
  EXPECT_EQ(bank->Clean(), 0);
  // Clean also removes the colour that SetUp added, not just those loaded by the test.
  EXPECT_EQ(bank->GetColor(US("baseColor").get(), nullptr), SRGB16Color{});
}

TEST_F(ColorBank, Module) {
  Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>> module;
  // Asks the bank object itself for its module interface, so the name and the id below are the
  // bank's own answers.
  module.QueryFrom(bank.get());
  ASSERT_TRUE(module);
  EXPECT_STREQ(module->GetModuleName(), "MobileSkinColorBank");
  EXPECT_EQ(module->GetMainInterfaceID(), unsigned(GID_IVelmoraMobileSkinColorBank));
}

}  // namespace
