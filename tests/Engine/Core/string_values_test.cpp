/*
 * Checks how string handles, wrapper classes and static operators treat text, numbers, nulls and
 * failures, then does the same for the number, code page and comparator modules and the
 * translation helpers. The fixture provides running services, from which the tests create modules
 * with VelmoraCreate; the last test uses services that were never started. Conversions report
 * failure through a status beside the value, so the tests check both, reusing one status variable
 * that each call must overwrite.
 */
#include <gtest/gtest.h>

#include <string>

#include "Engine/API/IStringModules.h"
#include "Engine/Core/VelmoraStringComparator.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/TestText.h"

namespace {

using velmora::test::ServicesTest;

std::u16string S(const VUString& v) { return std::u16string(v.Text(), size_t(v.Length())); }
std::string S8(const VString& v) { return std::string(v.Text(), size_t(v.Length())); }

class StringValuesTest : public ServicesTest {};

TEST_F(StringValuesTest, NullAndEmpty) {
  VUString n;
  // Construct leaves the handle null for a null text, while ConstructConst makes an empty string
  // object from it. Only the second result may be dereferenced.
  n.Construct(nullptr, -1);
  EXPECT_FALSE(n);
  n.ConstructConst(nullptr);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->m_iLength, 0);
  VUString s = UStr(u"ab");
  VUString null;
  // A null string sorts after every real one, and two nulls are equal. The comparators further
  // down keep the same order.
  EXPECT_EQ(null.Compare(s.get()), 1);
  EXPECT_EQ(s.Compare(null.get()), -1);
  EXPECT_EQ(null.Compare(nullptr), 0);
  EXPECT_EQ(S(null + u"ab"), u"ab");
  // Adding nothing makes no new object, so the result shares its object with the left operand.
  VUString same = s + null;
  EXPECT_EQ(same.get(), s.get());  // the same object
  EXPECT_FALSE(null + null);
  EXPECT_EQ((s + static_cast<const char16_t*>(nullptr)).get(), s.get());
  EXPECT_EQ(S(UStr(u"x") + -5), u"x-5");
  EXPECT_EQ(S(UStr(u"x") + 18446744073709551615ull), u"x18446744073709551615");
  // The operand's type decides the text: u'y' is appended as a character, not as its code 121, and
  // the numbers as decimal digits with their sign.
  EXPECT_EQ(S(UStr(u"x") + u'y' + 7u + -7LL), u"xy7-7");
  // A null pointer is turned into the shared empty string, so the result can be used without a
  // check.
  EXPECT_EQ(GetBase(static_cast<IUString*>(nullptr)).get(), CStringOperator::UEmpty().get());
  VString b;
  b.Construct(nullptr);
  EXPECT_FALSE(b);
  b.Construct("ab");
  EXPECT_EQ(S8(b + "c" + 'd'), "abcd");
}

TEST_F(StringValuesTest, Wrappers) {
  CWrapUString w(u"12a");
  EXPECT_EQ(int(w), 12);  // partly numeric: the partial value, no error reported
  EXPECT_EQ(int(CWrapUString(u"-42")), -42);
  EXPECT_EQ((unsigned long long)(CWrapUString(u"0xFF")), 255u);
  // Floating-point values pass in neither direction: reading "1.5" gives 0.0 and wrapping 3.5
  // gives an empty string.
  EXPECT_EQ(double(CWrapUString(u"1.5")), 0.0);  // no floating-point reading
  EXPECT_EQ(S(VUString(CWrapUString(3.5))), u"");
  EXPECT_EQ(S(VUString(CWrapUString(u"a") + 5 + u'b' + u"c" + 7LL)), u"a5bc7");
  EXPECT_TRUE(CWrapUString(u"abc") == u"abc");
  EXPECT_TRUE(CWrapUString(u"abc") < u"abd");
  EXPECT_TRUE(CWrapUString(u"abc") <= u"abc");
  // Converting to a character takes the first one, or 0 when there is none.
  EXPECT_EQ(char16_t(CWrapUString(u"xyz")), u'x');
  EXPECT_EQ(char16_t(CWrapUString()), 0);
  EXPECT_EQ(S(VUString(CWrapUString(static_cast<const char16_t*>(nullptr)))), u"");
  // 65001 is the UTF-8 code page: the bytes D0 96 decode to U+0416, and the 8-bit wrapper below
  // encodes it back.
  EXPECT_EQ(S(VUString(CWrapUString(65001u, "\xD0\x96"))), u"\u0416");
  EXPECT_EQ(S8(VString(CWrapString(65001u, u"\u0416"))), "\xD0\x96");
  EXPECT_EQ(S8(VString(CWrapString(-12))), "-12");
  EXPECT_EQ(int(CWrapString("77")), 77);
  EXPECT_EQ(S8(VString(CWrapString(1.5))), "");
  EXPECT_TRUE(CWrapString("\xE9") < "A");  // signed bytes
  CWrapUString a;
  // Assigning replaces the old content, and a number is stored as its decimal text.
  a = 5;
  EXPECT_TRUE(a == u"5");
  a = u"q";
  EXPECT_TRUE(a == u"q");
}

TEST_F(StringValuesTest, OperatorForwarding) {
  EXPECT_EQ(S(CStringOperator::UFormat(u"%ls=%d", u"n", 5)), u"n=5");
  EXPECT_EQ(S8(CStringOperator::Format("%s-%d", "\xD0\x96", 5)), "\xD0\x96-5");
  EXPECT_EQ(S(CStringOperator::UFillChars(u'-', 3)), u"---");
  // Digits above 9 are written in upper case, yet ToX64 below also reads "ff" in lower case.
  EXPECT_EQ(S(CStringOperator::FromX32(255, 16)), u"FF");
  EXPECT_EQ(S(CStringOperator::FromX64(255, 2)), u"11111111");
  EXPECT_EQ(S(CStringOperator::FromX32(0, 16)), u"0");
  XRESULT st;
  // The input is 2 to the power 32. An overflow gives 0 with status -1, not a wrapped or clamped
  // value, so a 0 can be told from a real zero only by the status.
  EXPECT_EQ(CStringOperator::ToI32(u"4294967296", &st), 0);
  EXPECT_EQ(st.m_iStatus, -1);
  EXPECT_EQ(CStringOperator::ToU64(nullptr, &st), 0u);
  EXPECT_EQ(st.m_iStatus, -1);
  EXPECT_EQ(CStringOperator::ToX64(nullptr, 16, &st), 0u);
  EXPECT_EQ(st.m_iStatus, -1);
  EXPECT_EQ(CStringOperator::ToX64(u"ff", 16, &st), 255u);
  EXPECT_EQ(st.m_iStatus, 0);
  EXPECT_EQ(CStringOperator::ToI64(u"25000000000000000000", &st), 0);
  EXPECT_EQ(st.m_iStatus, -1);
  // One more than the largest unsigned 64-bit value, the nearest input that must fail.
  EXPECT_EQ(CStringOperator::ToU64(u"18446744073709551616", &st), 0u);
  EXPECT_EQ(st.m_iStatus, -1);
  // Reading a time answers -2, distinct from the -1 of a failed number.
  EXPECT_EQ(CStringOperator::ToTime(u"1", &st), 0);
  EXPECT_EQ(st.m_iStatus, -2);
  EXPECT_EQ(S(CStringOperator::UToUpperBuffer(u"abc", -1)), u"ABC");
}

typedef Var<IStringNumber, CVIDTemplate<GID_IStringNumber>> VNum;

TEST_F(StringValuesTest, NumberModule) {
  VNum n(VelmoraCreate);
  ASSERT_TRUE(n);
  // The same object also answers the second number interface, so one module serves both.
  EXPECT_NE(n.Object()->QueryInterfaceID(GID_IStringFNumber), nullptr);
  EXPECT_EQ(S(n->FromI32(INT32_MIN)), u"-2147483648");
  EXPECT_EQ(S(n->FromU64(UINT64_MAX)), u"18446744073709551615");
  // Rest form.
  int v = 99;
  VUString rest;
  // With a rest pointer the number may be followed by more text. Leading space is skipped, and the
  // rest keeps its own leading space.
  EXPECT_EQ(n->ToI32(UStr(u" 42 tail"), &v, &rest), 0);
  EXPECT_EQ(v, 42);
  EXPECT_EQ(S(rest), u" tail");
  // A letter directly after the digits makes the status -1, yet the value 42 and the rest "x" are
  // still delivered. An empty text, by contrast, sets the value to 0.
  EXPECT_EQ(n->ToI32(UStr(u"42x"), &v, &rest), -1);
  EXPECT_EQ(v, 42);
  EXPECT_EQ(S(rest), u"x");
  EXPECT_EQ(n->ToI32(UStr(u""), &v, &rest), -1);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(n->ToI32(UStr(u"4294967296"), &v, nullptr), -1);
  EXPECT_EQ(v, 0);
  v = 5;
  EXPECT_EQ(n->ToI32(nullptr, &v, &rest), -1);
  EXPECT_EQ(v, 5);  // touches nothing
  long long t = 1;
  EXPECT_EQ(n->ToTime(UStr(u"1"), &t, nullptr), -2);
  // Times.
  EXPECT_EQ(S(n->FromTime(0)), u"00:00");
  // Times count 100 ns units, so 900000000 is 90 seconds. Hours appear only from one hour on and
  // may exceed two digits.
  EXPECT_EQ(S(n->FromTime(900000000)), u"01:30");
  EXPECT_EQ(S(n->FromTime(37250000000LL)), u"1:02:05");
  EXPECT_EQ(S(n->FromTime(3600000000000LL)), u"100:00:00");
  EXPECT_EQ(S(n->FromTime(-900000000)), u"-01:30");
  // This is 3599.9 seconds: the fraction is cut, not rounded up to the full hour.
  EXPECT_EQ(S(n->FromTime(35999000000LL)), u"59:59");
  EXPECT_EQ(S(n->FromTime(36000000000LL)), u"1:00:00");
  // The smallest 64-bit value has no positive counterpart, so plain negation would overflow. Only
  // the sign is checked.
  EXPECT_EQ(S(n->FromTime(INT64_MIN)).substr(0, 1), u"-");
  // Fixed point out.
  auto fp = [](double d) { return fixpoint<16>(int32_t(d * 65536)); };
  EXPECT_EQ(S(n->FromFP16(fp(1.5), 2)), u"1.50");
  // A digit count above 0 rounds: 1.25 becomes 1.3. A count of 0 cuts instead, so 1.5 becomes "1",
  // and -1 writes as many digits as the value needs.
  EXPECT_EQ(S(n->FromFP16(fp(1.25), 1)), u"1.3");
  EXPECT_EQ(S(n->FromFP16(fp(12.0625), -1)), u"12.0625");
  EXPECT_EQ(S(n->FromFP16(fp(2.0), -1)), u"2");
  EXPECT_EQ(S(n->FromFP16(fp(-1.5), 1)), u"-1.5");
  EXPECT_EQ(S(n->FromFP16(fp(1.5), 0)), u"1");
  EXPECT_EQ(S(n->FromFP16(fixpoint<16>(65470), 2)), u"1.00");  // 0.999 rounds up with carry
  EXPECT_EQ(S(n->FromFP16(fixpoint<16>(INT32_MIN), 0)), u"-32768");
  // Fixed point in.
  XRESULT st;
  EXPECT_EQ(n->ToFP16(UStr(u"2"), &st).raw, 131072);
  EXPECT_EQ(st.m_iStatus, 0);
  EXPECT_EQ(n->ToFP16(UStr(u"1.5"), &st).raw, 98304);
  EXPECT_EQ(n->ToFP16(UStr(u"0.0625"), &st).raw, 4096);
  // 0.012 * 65536 is 786.43, and the fraction is dropped.
  EXPECT_EQ(n->ToFP16(UStr(u"1.012"), &st).raw, 65536 + 786);
  EXPECT_EQ(n->ToFP16(UStr(u"-1.5"), &st).raw, -98304);
  // The whole part is 0 and cannot carry the minus, so the sign has to be kept separately.
  EXPECT_EQ(n->ToFP16(UStr(u"-0.5"), &st).raw, -32768);
  // A digit is required on both sides of the point: ".5" and "1.x" fail with 0.
  EXPECT_EQ(n->ToFP16(UStr(u".5"), &st).raw, 0);
  EXPECT_EQ(st.m_iStatus, -1);
  EXPECT_EQ(n->ToFP16(UStr(u"1.x"), &st).raw, 0);
  EXPECT_EQ(st.m_iStatus, -1);
  EXPECT_EQ(n->ToFP16(nullptr, &st).raw, 0);
  EXPECT_EQ(st.m_iStatus, -1);
}

TEST_F(StringValuesTest, CodePageInfo) {
  Var<IVelmoraCodePageInfo, CVIDTemplate<GID_IVelmoraCodePageInfo>> cp(VelmoraCreate);
  ASSERT_TRUE(cp);
  EXPECT_EQ(cp->GetCodePageID(u"UTF-8"), 65001);
  EXPECT_EQ(cp->GetCodePageID(u"utf-8"), 65001);
  EXPECT_EQ(cp->GetCodePageID(u"ISO_8859-1:1987"), 1252);
  EXPECT_EQ(cp->GetCodePageID(u"UTF-16BE"), 1201);
  EXPECT_EQ(cp->GetCodePageID(u"utf-16be"), 1201);
  EXPECT_EQ(cp->GetCodePageID(u"utf-16"), 1200);
  EXPECT_EQ(cp->GetCodePageID(u"latin1"), -1);
  // The whole name has to match, apart from case; a known name as a prefix is not enough.
  EXPECT_EQ(cp->GetCodePageID(u"utf-8x"), -1);
  EXPECT_EQ(cp->GetCodePageID(u""), -1);
  EXPECT_EQ(cp->GetCodePageID(nullptr), -1);
  EXPECT_EQ(cp->GetCodePageID(std::u16string(80, u'a').c_str()), -1);  // long names go to the heap
  EXPECT_EQ(S(cp->GetCodePageUName(1252)), u"iso8859-1");
  EXPECT_EQ(S(cp->GetCodePageUName(28592)), u"iso8859-2");
  EXPECT_EQ(S(cp->GetCodePageUName(1255)), u"iso_8859-8");
  EXPECT_FALSE(cp->GetCodePageUName(437));
  // The answer has three states, so a plain non-zero test would treat the -1 for 932 like the 1
  // for 1251.
  EXPECT_EQ(cp->IsMBCS(65001), 0);
  EXPECT_EQ(cp->IsMBCS(1251), 1);
  EXPECT_EQ(cp->IsMBCS(1200), 1);
  EXPECT_EQ(cp->IsMBCS(932), -1);
}

int Sign(int v) { return (v > 0) - (v < 0); }

TEST_F(StringValuesTest, Comparators) {
  Var<IVelmoraComparator, CVIDTemplate<GID_IStringComparator>> c8(VelmoraCreate);
  Var<IVelmoraComparator, CVIDTemplate<GID_IUStringComparator>> c16(VelmoraCreate);
  Var<IVelmoraComparator, CVIDTemplate<GID_IUStringNoCaseComparator>> ci(VelmoraCreate);
  ASSERT_TRUE(c8 && c16 && ci);
  auto u = [](const char16_t* t) { return UStr(t); };
  auto b = [](const char* t) { return CStringOperator::FromBuffer(t, -1); };
  // The handles keep both strings alive until Compare returns.
  auto cmpU = [&](IVelmoraComparator* c, const char16_t* x, const char16_t* y) {
    VUString a = u(x), bb = u(y);
    return Sign(c->Compare(a.Object(), bb.Object()));
  };
  auto cmp8 = [&](const char* x, const char* y) {
    VString a = b(x), bb = b(y);
    return Sign(c8->Compare(a.Object(), bb.Object()));
  };
  for (IVelmoraComparator* c : {c16.get(), ci.get()}) {
    EXPECT_EQ(cmpU(c, u"abc", u"abd"), -1);
    EXPECT_EQ(cmpU(c, u"abd", u"abc"), 1);
    EXPECT_EQ(cmpU(c, u"abc", u"abc"), 0);
    EXPECT_EQ(cmpU(c, u"ab", u"abc"), -1);
  }
  EXPECT_EQ(cmp8("abc", "abd"), -1);
  EXPECT_EQ(cmp8("ab", "abc"), -1);
  EXPECT_EQ(cmp8("abc", "abc"), 0);
  EXPECT_EQ(cmp8("\xE9", "A"), -1);
  // Case decides here: 'B' is 66 and 'a' is 97. Ignoring case, b comes after a and the sign flips.
  EXPECT_EQ(cmpU(c16.get(), u"B", u"a"), -1);
  EXPECT_EQ(cmpU(ci.get(), u"B", u"a"), 1);
  EXPECT_EQ(cmpU(ci.get(), u"A", u"a"), 0);
  // Shows that case is folded downwards: '_' is 95, below 'a' at 97 but above 'A' at 65.
  EXPECT_EQ(cmpU(ci.get(), u"_", u"a"), -1);
  EXPECT_EQ(cmpU(c16.get(), u"\u00E9", u"z"), 1);
  VUString s = u(u"s");
  EXPECT_EQ(c16->Compare(nullptr, s.Object()), 1);
  EXPECT_EQ(c16->Compare(s.Object(), nullptr), -1);
  EXPECT_EQ(c16->Compare(nullptr, nullptr), 0);
  EXPECT_EQ(ci->Compare(nullptr, s.Object()), 1);
  EXPECT_EQ(c8->Compare(nullptr, nullptr), 0);
  EXPECT_EQ(c16->Compare(s.Object(), s.Object()), 0);
  EXPECT_NE(c16.Object()->QueryInterfaceID(GID_IVelmoraComparator), nullptr);
}

TEST_F(StringValuesTest, TranslationWithoutTable) {
  // The translator answers a key its (absent) table lacks with the key itself.
  EXPECT_EQ(S(BaseTranslate("k")), u"k");
  // The fallback is not used, because the translator has already answered with the key.
  EXPECT_EQ(S(BaseTranslateDef("k", u"fallback")), u"k");
  EXPECT_EQ(S(BaseTranslateDefEng("Cancel")), u"Cancel");
  EXPECT_FALSE(BaseTranslate(nullptr));
  EXPECT_FALSE(BaseTranslateDef(nullptr, nullptr));
}

TEST(StringValuesBare, TranslationFallbacksWithoutModules) {
  // A services object that was never started creates no modules: no translator, no
  // converter, so no string comes back and the fallbacks take over.
  velmora::test::ScopedServices bare(false);
  EXPECT_FALSE(BaseTranslate("k"));
  EXPECT_FALSE(BaseTranslateDefEng("k"));
  VUString d = BaseTranslateDef("k", u"fallback");
  EXPECT_FALSE(d);  // no constructor either: nothing can be made
}

}  // namespace
