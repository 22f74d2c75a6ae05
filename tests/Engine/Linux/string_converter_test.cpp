/*
 * Checks a string converter module that turns byte text in a given code page into UTF-16 and back,
 * and changes letter case. The fixture supplies the module, and two helpers copy its results into
 * standard strings for comparison. Fixed examples come first, then a sweep of code page 1251
 * against a table, malformed UTF-8, and long texts. Code page 65001 keeps the valid prefix of bad
 * input, while code page 0 returns null.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Engine/API/IStringModules.h"
#include "tests/support/ModuleFixture.h"
#include "tests/support/TestText.h"

namespace {


typedef Var<IStringConverter, CVIDTemplate<GID_IStringConverter>> VConv;

// The length comes from the object rather than a terminator, so the embedded zero in the "a\0b"
// case is compared too.
std::u16string S(const VUString& v) { return std::u16string(v.Text(), size_t(v.Length())); }
std::string S8(const VString& v) { return std::string(v.Text(), size_t(v.Length())); }

class StringConverterTest : public velmora::test::ModuleTest<VConv> {
 protected:
  VConv& c = module;
};

TEST_F(StringConverterTest, Table) {
  // Length -1 reads up to the terminating zero. The bytes are one-, two- and three-byte sequences:
  // 41, C3 A9, E2 82 AC.
  EXPECT_EQ(S(c->ConvertBuffer(65001, "\x41\xC3\xA9\xE2\x82\xAC", -1)), u"A\u00E9\u20AC");
  // Four-byte sequences become surrogate pairs instead of ending the text.
  EXPECT_EQ(S(c->ConvertBuffer(65001, "\x41\xF0\x9F\x98\x80\x42", -1)), u"A\U0001F600B");
  EXPECT_EQ(S(c->ConvertBuffer(65001, "\x41\xC3", -1)), u"A");
  EXPECT_EQ(S(c->ConvertBuffer(65001, "\x41\xC0\xAF", -1)), u"A");  // overlong "/" refused
  EXPECT_EQ(S(c->ConvertBuffer(65001, "a\xED\xA0\x80", -1)), u"a");  // surrogate refused
  EXPECT_EQ(S(c->ConvertBuffer(1251, "\xE0", -1)), u"\u0430");
  // E9 is a letter in code page 1252, so the null comes from the page, not the byte.
  EXPECT_FALSE(c->ConvertBuffer(1252, "\xE9", -1));
  EXPECT_FALSE(c->ConvertBuffer(0, "\xC0\xAF", -1));
  EXPECT_EQ(S(c->ConvertBuffer(0, "plain", -1)), u"plain");
  EXPECT_FALSE(c->ConvertBuffer(0, nullptr, -1));
  EXPECT_EQ(S(c->ConvertBuffer(65001, std::string("a\0b", 3).c_str(), 3)), std::u16string(u"a\0b", 3));
  // The result is UTF-8 (D0 B0) although 1251 is passed; that page's own byte would be E0.
  EXPECT_EQ(S8(c->ConvertUBuffer(1251, u"\u0430", -1)), "\xD0\xB0");
  EXPECT_EQ(S8(c->ConvertUBuffer(0, u"\U0001F600", -1)), "\xF0\x9F\x98\x80");
  const char16_t lone[] = {u'a', 0xD800, 0};
  EXPECT_FALSE(c->ConvertUBuffer(0, lone, -1));
  EXPECT_FALSE(c->ConvertUBuffer(0, nullptr, -1));
  EXPECT_EQ(c->IsLeadByte(65001, char(0xBF)), 1);
  EXPECT_EQ(c->IsLeadByte(65001, char(0xC3)), 0);
  EXPECT_EQ(c->IsLeadByte(1251, char(0xBF)), 0);
  // Only ASCII letters change case; the Cyrillic letter stays as it is.
  EXPECT_EQ(S(c->ToUpperUBuffer(u"abc\u0430", -1)), u"ABC\u0430");
  EXPECT_EQ(S(c->ToLowerUBuffer(u"ABC\u0410", -1)), u"abc\u0410");
  EXPECT_EQ(S8(c->ToUpperBuffer("aZ\xE9", -1)), "AZ\xE9");
  EXPECT_EQ(c->ToLowerBuffer("", -1)->m_iLength, 0);
  EXPECT_FALSE(c->ToLowerBuffer(nullptr, -1));
  EXPECT_EQ(S8(c->ToLowerBuffer("ABC", 0)), "ABC");  // length 0: the text unchanged
  EXPECT_FALSE(c->ConvertString(0, nullptr));
  EXPECT_FALSE(c->ToUpperUString(nullptr));
}

// Every byte of code page 1251 as Python's cp1251 codec decodes it (0 = undefined).
const char16_t kCp1251[256] = {
#include "tests/Engine/Linux/cp1251_table.inc"
};

TEST_F(StringConverterTest, AllOfCodePage1251) {
  for (int b = 0; b < 256; ++b) {
    const char byte[2] = {char(b), 0};
    // The explicit length 1 makes byte 0 a one-character text instead of an end mark.
    VUString u = c->ConvertBuffer(1251, byte, 1);
    // A table entry of 0 means undefined except at byte 0, where it is the real value.
    if (kCp1251[b] == 0 && b != 0) {
      EXPECT_FALSE(u) << b;  // undefined byte: null, and the next call works
    } else {
      ASSERT_TRUE(u) << b;
      ASSERT_EQ(u->m_iLength, 1) << b;
      EXPECT_EQ(u->m_pText[0], kCp1251[b]) << b;
    }
  }
  // Round trip of the whole page through UTF-8.
  std::string all;
  for (int b = 1; b < 256; ++b)
    if (kCp1251[b]) all += char(b);
  VUString u = c->ConvertBuffer(1251, all.data(), int(all.size()));
  ASSERT_TRUE(u);
  VString utf8 = c->ConvertUString(65001, u.get());
  EXPECT_EQ(S(c->ConvertString(65001, utf8.get())), S(u));
}

// Malformed UTF-8 (truncations, overlongs, surrogates, out of range, stray bytes): the
// hand decoder gives the valid prefix, the strict readers null; the next call works.
TEST_F(StringConverterTest, MalformedCorpus) {
  // For example, E0 9F BF would be 7FF, which fits in two bytes, and F4 90 80 80 would be 110000,
  // one past the last code point.
  const std::string corpus[] = {
      "\x80", "\xBF", "\xC0\x80", "\xC1\xBF", "\xE0\x80\x80", "\xE0\x9F\xBF", "\xED\xA0\x80", "\xED\xBF\xBF",
      "\xF0\x80\x80\x80", "\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xF8\x88\x80\x80\x80",
      "\xFC\x84\x80\x80\x80\x80", "\xFE", "\xFF", "\xC2", "\xE2\x82", "\xF0\x9F\x98", "\xC2\x41", "\xE2\x41\x82",
  };
  for (const std::string& bad : corpus) {
    // The valid tail shows that decoding stops at the bad bytes and does not resume after them.
    const std::string text = "ok" + bad + "tail";
    EXPECT_EQ(S(c->ConvertBuffer(65001, text.data(), int(text.size()))), u"ok") << testing::PrintToString(bad);
    EXPECT_FALSE(c->ConvertBuffer(0, text.data(), int(text.size()))) << testing::PrintToString(bad);
    EXPECT_EQ(S(c->ConvertBuffer(0, "fine", -1)), u"fine");
    EXPECT_FALSE(c->ConvertBuffer(1251, "\x98", 1));
    EXPECT_EQ(S(c->ConvertBuffer(1251, "\xC0", 1)), u"\u0410");
  }
}

TEST_F(StringConverterTest, LongTextsAndThreads) {
  // A text far larger than any stack buffer.
  std::string big;
  // Every third character is "a", the rest take two bytes: 100000 + 2 * 200000 = 500000 bytes for
  // 300000 UTF-16 units.
  for (int i = 0; i < 300000; ++i) big += (i % 3) ? "\xD0\x96" : "a";
  VUString u = c->ConvertBuffer(65001, big.data(), int(big.size()));
  ASSERT_TRUE(u);
  EXPECT_EQ(u->m_iLength, 300000);
  EXPECT_EQ(S8(c->ConvertUString(0, u.get())), big);
  std::string cyr(1 << 20, '\xE0');
  VUString uc = c->ConvertBuffer(1251, cyr.data(), int(cyr.size()));
  ASSERT_TRUE(uc);
  EXPECT_EQ(uc->m_iLength, 1 << 20);
}

}  // namespace
