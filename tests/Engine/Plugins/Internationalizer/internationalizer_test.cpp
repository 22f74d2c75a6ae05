// The translator: tables in three encodings, a language table over a base, the loader
// order deciding the format, and lookups that fall back to the key.
#include <gtest/gtest.h>

#include "Engine/Plugins/Internationalizer/Internationalizer.h"
#include "tests/Engine/Plugins/Internationalizer/TranslatorTestSupport.h"
#include "tests/support/ServicesFixture.h"

namespace velmora::test {
namespace {

// Key table format, one `key "text"` entry per line. Same1 and Same2 share a text on purpose, and
// Quit holds a backslash followed by n, not a real newline, so the loader has an escape to
// replace.
const std::string kBase = "OK \"OK\"\r\nCancel \"Cancel\"\r\nQuit \"Quit\\nnow\"\r\nSame1 \"Same\"\r\nSame2 \"Same\"\r\n";
// Same format, but it leaves out Quit, which must then come from the base, and adds New, which the
// base lacks.
const std::string kGerman = "Cancel \"Abbrechen\"\r\nNew \"Neu \xC3\xBC\"\r\n";
// String table format: the left side is matched against base texts, not keys, so the one "Same"
// line serves both Same1 and Same2.
const std::string kGermanStrings = "Cancel | Abbrechen\r\nSame|Gleich \xE2\x82\xAC\r\nNotInBase|x\r\n";

class Translator : public ServicesTest {
 protected:
  std::u16string Get(VVelmoraInternationalizer& t, const char* key) {
    // The string is built from the reported length, so a wrong length fails the comparison as
    // well.
    VUString s = t->GetString(nullptr, key);
    return std::u16string(s.Text(), size_t(s.Length()));
  }
};

TEST_F(Translator, WithoutATableTheKeyIsTheText) {
  VVelmoraInternationalizer t(VelmoraCreate);
  ASSERT_TRUE(t);
  EXPECT_EQ(Get(t, "OK"), u"OK");
  EXPECT_EQ(t->LoadTableFromStream(nullptr, nullptr, nullptr), -1);
}

TEST_F(Translator, TablesInEveryEncodingLoadAlike) {
  for (const char* encoding : {"UTF-8", "UTF-16LE", "UTF-16BE"}) {
    VVelmoraInternationalizer t(VelmoraCreate);
    // Source returns a raw pointer, so the buffers stay in named variables for the whole load.
    VBytes base = Bytes(Encoded(kBase, encoding));
    VBytes german = Bytes(Encoded(kGerman, encoding));
    ASSERT_EQ(t->LoadTableFromStream(nullptr, Source(german), Source(base)), 0) << encoding;
    EXPECT_EQ(Get(t, "Cancel"), u"Abbrechen") << encoding;
    EXPECT_EQ(Get(t, "New"), u"Neu \u00fc") << encoding;
    EXPECT_EQ(Get(t, "Quit"), u"Quit\nnow") << encoding;  // from the base, escape replaced
    EXPECT_EQ(Get(t, "Missing"), u"Missing") << encoding;
    EXPECT_EQ(t->UnloadTable(nullptr), 0);
    EXPECT_EQ(Get(t, "Cancel"), u"Cancel");
  }
}

TEST_F(Translator, StringTableTranslatesTheBaseTexts) {
  VVelmoraInternationalizer t(VelmoraCreate);
  VBytes base = Bytes(kBase);
  // UTF-16LE over a UTF-8 base: each stream's encoding is detected on its own.
  VBytes strings = Bytes(Encoded(kGermanStrings, "UTF-16LE"));
  ASSERT_EQ(t->LoadTableFromStream(nullptr, Source(strings), Source(base)), 0);
  EXPECT_EQ(Get(t, "Cancel"), u" Abbrechen");  // blanks after '|' stay
  EXPECT_EQ(Get(t, "Same1"), u"Gleich \u20ac");  // both keys with the base text "Same"
  EXPECT_EQ(Get(t, "Same2"), u"Gleich \u20ac");
  EXPECT_EQ(Get(t, "OK"), u"OK");
  // No base text reads "NotInBase", so its line gives no key a translation and the lookup returns
  // the key itself.
  EXPECT_EQ(Get(t, "NotInBase"), u"NotInBase");
}

TEST_F(Translator, RefusedLanguageTableLeavesTheBaseAndAStringTableNeedsOne) {
  VVelmoraInternationalizer t(VelmoraCreate);
  VBytes base = Bytes(kBase);
  // The first line alone would be a good key table entry; the second makes the loader refuse the
  // whole file, so "Abbrechen" must not appear. The load still returns 0 because the base was
  // taken.
  VBytes broken = Bytes("Cancel \"Abbrechen\"\r\nno quotes here\r\n");  // neither format
  EXPECT_EQ(t->LoadTableFromStream(nullptr, Source(broken), Source(base)), 0);
  EXPECT_EQ(Get(t, "Cancel"), u"Cancel");
  VVelmoraInternationalizer t2(VelmoraCreate);
  VBytes badBase = Bytes("\xFF\xFF not UTF-8");
  VBytes strings = Bytes(kGermanStrings);
  // With the base refused, the string table has no texts to tie to keys, so the whole load fails.
  EXPECT_EQ(t2->LoadTableFromStream(nullptr, Source(strings), Source(badBase)), -1);
  EXPECT_EQ(Get(t2, "Cancel"), u"Cancel");
}

TEST_F(Translator, LoadersRefuseWholeFilesAndDecideTheFormatInOrder) {
  // Index 0 loads key tables and index 1 string tables.
  VVelmoraInternationalizationTableLoader ttb(VelmoraCreate, 0);
  VVelmoraInternationalizationTableLoader stb(VelmoraCreate, 1);
  ASSERT_TRUE(ttb);
  ASSERT_TRUE(stb);
  VVelmoraTypedEnumerator<VString> keys;
  VVelmoraTypedEnumerator<VUString> texts;
  VBytes strings = Bytes(kGermanStrings);
  EXPECT_EQ(ttb->LoadTable(Source(strings), nullptr, &keys, &texts), -1);
  EXPECT_FALSE(keys);
  EXPECT_FALSE(texts);
  VBytes empty = Bytes("");
  // An empty stream counts as a table without entries: success, with an enumerator that ends at
  // once.
  EXPECT_EQ(ttb->LoadTable(Source(empty), nullptr, &keys, &texts), 0);
  EXPECT_FALSE(keys->Next());
  VBytes bomOnly = Bytes("\xEF\xBB\xBF");
  EXPECT_EQ(ttb->LoadTable(Source(bomOnly), nullptr, &keys, &texts), 0);
  VBytes base = Bytes(kBase);
  EXPECT_EQ(stb->LoadTable(Source(base), nullptr, &keys, &texts), -1);  // no base table
  // A new buffer, so the result doesn't depend on where the refused load left the earlier stream.
  VBytes ok = Bytes(kBase);
  ASSERT_EQ(ttb->LoadTable(Source(ok), nullptr, &keys, &texts), 0);
  int n = 0;
  while (keys->Next() && texts->Next()) ++n;
  // Same1 and Same2 count separately despite their equal texts.
  EXPECT_EQ(n, 5);
}

}  // namespace
}  // namespace velmora::test
