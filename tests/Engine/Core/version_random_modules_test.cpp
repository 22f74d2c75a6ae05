// The version record and the random generator as engine objects.
#include <gtest/gtest.h>

#include "Engine/API/ISystemDateTime.h"
#include "Engine/API/VelmoraText.h"
#include "Engine/Core/VelmoraVersion.h"
#include "Engine/Core/VelmoraVersionInfo.h"
#include "tests/support/ServicesFixture.h"

namespace velmora {
namespace {

class VersionRandomTest : public test::ServicesTest {};

std::u16string Text(const VUString& s) { return std::u16string(s.Text(), static_cast<size_t>(s.Length())); }

TEST_F(VersionRandomTest, VersionFillsOnceOnFirstQuery) {
  // The plain pointer is kept next to the holder because IsFilled is asked on the class, not
  // through the interface.
  CVelmoraVersion* raw = VelmoraNew<CVelmoraVersion>();
  Var<IVelmoraVersion, CVIDTemplate<GID_IVelmoraVersion>> v(raw);
  // Must come before the first getter: GetTestState below is what fills the record.
  EXPECT_FALSE(raw->IsFilled());
  EXPECT_EQ(Text(v->GetTestState()), u"prototype");
  EXPECT_TRUE(raw->IsFilled());
  EXPECT_EQ(v->GetA(), 3);
  EXPECT_EQ(v->GetB(), 1);
  EXPECT_EQ(v->GetC(), 0);
  EXPECT_EQ(v->GetBuild(), 379);
  EXPECT_EQ(v->GetLast(), 379);
  EXPECT_EQ(Text(v->GetAppName()), u"VelmoraTVLinux");
  VUString first = v->ToString();
  // Made of A, B and the build number; C, which is 0, does not appear.
  EXPECT_EQ(Text(first), u"3.1.379");
  // Comparing pointers, not characters, shows that a second call does not build a new string.
  EXPECT_EQ(v->ToString().get(), first.get());  // the same string object

  const std::u16string date = Text(v->GetBuildStr());
  EXPECT_EQ(date, AsciiToU16(version::BuildDateText()));
  SSystemDateTime r;
  ASSERT_TRUE(version::ParseBuildDate(version::BuildDateText(), &r));
  Var<ISystemDateTime, CVIDTemplate<GID_ISystemDateTime>> dates(VelmoraCreate);
  ASSERT_TRUE(dates.get());
  // The time in milliseconds must be the build text, parsed and passed through the date service,
  // so the number and the text cannot drift apart.
  EXPECT_EQ(v->GetBuildTime(), dates->GetSystemTimeMilliseconds(&r));

  // Created by id, it is a shared module.
  Var<IVelmoraVersion, CVIDTemplate<GID_IVelmoraVersion>> byId(VelmoraCreate);
  ASSERT_TRUE(byId.get());
  // Asks the object just created for its module interface, which reports how it is shared and
  // under what name.
  auto heaping = Var<IVelmoraModuleHeaping, CVIDTemplate<GID_IVelmoraModuleHeaping>>::Query(byId.Object());
  ASSERT_TRUE(heaping.get());
  EXPECT_EQ(heaping->GetModuleHeaping(), 2);
  EXPECT_STREQ(heaping->GetModuleName(), "VelmoraVersion");
}

TEST_F(VersionRandomTest, RandomGenerator) {
  CVelmoraRandom* raw = VelmoraNew<CVelmoraRandom>();
  Var<IVelmoraRandom, CVIDTemplate<GID_IVelmoraRandom>> g(raw);
  // Seed 0 makes the draws predictable: the module has to give the same 38 and 7719 as the bare
  // generator core.
  raw->Seed(0);
  EXPECT_EQ(g->Rand(), 38);
  EXPECT_EQ(g->Rand(), 7719);
  EXPECT_EQ(g->RandInt(1), 0);
  EXPECT_EQ(Text(g->RandString(0, nullptr)), u"");
  // From here on the draws are unpredictable, so the checks below look at length, character set
  // and range, and the one exact text uses an alphabet of a single character.
  g->Randomize();
  // A null alphabet selects the default one of digits and Latin letters.
  const std::u16string boundary = Text(g->RandString(16, nullptr));
  ASSERT_EQ(boundary.size(), 16u);
  for (char16_t c : boundary)
    EXPECT_TRUE((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'));
  EXPECT_EQ(Text(g->RandString(3, UStr(u"x").get())), u"xxx");
  const float f = g->RandFloat();
  EXPECT_GE(f, 0.0f);
  EXPECT_LE(f, 1.0f);

  Var<IVelmoraRandom, CVIDTemplate<GID_IVelmoraRandom>> byId(VelmoraCreate);
  EXPECT_TRUE(byId.get());
}

}  // namespace
}  // namespace velmora
