// The English translation table that ships with the programs (Resources/translation.ttb,
// copied into the build's resources folder as translation.ttb): it loads
// with the translator's own loaders, the programs find it where they look, and it holds
// a text for every key the code asks for, so no screen shows a raw key.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "Apps/VelmoraTV/Linux/HostMenu.h"
#include "Engine/API/IVelmoraFileSystem.h"
#include "Engine/API/IVelmoraInternationalizer.h"
#include "Engine/Plugins/Internationalizer/TranslationTableText.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTVTexts.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_MainGuide.h"
#include "tests/Engine/Plugins/Internationalizer/TranslatorTestSupport.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/TestData.h"
#include "tests/support/TestText.h"

namespace velmora::test {
namespace {

namespace fs = std::filesystem;

const std::string kSource = "Resources/translation.ttb";

std::u16string Wide(const std::string& utf8) {
  VUString s = UStrFromUtf8(utf8.c_str(), int(utf8.size()));
  return s ? std::u16string(UView(s)) : std::u16string();
}

// The table's entries as the text-table parser reads the UTF-8 file.
TranslationPairs Entries(const std::string& bytes) {
  const std::u16string text = Wide(bytes);
  TranslationPairs pairs;
  if (!ParseTextTable(text.data(), int(text.size()), pairs)) pairs.clear();
  return pairs;
}

// Keys the code hands to the translator as literals, found by the idioms that carry
// them (the translation calls anywhere; the tables of keys in the files that keep them).
// Each idiom must still find something: a renamed helper shows up here instead of
// silently losing its keys.
struct Idiom {
  const char* name;
  const char* file;     // the file name it is looked for in; null: every file
  const char* trigger;  // a line without it is not matched (std::regex is slow)
  std::regex pattern;   // the key is the first group (a second one, when present, too)
};

std::map<std::string, std::string> KeysInCode(std::vector<std::string>* idiomsWithoutKeys) {
  const std::vector<Idiom> idioms = {
      {"translation call", nullptr, "Translat",
       std::regex(R"re(\b(?:BaseTranslateDefEng|BaseTranslateDef|BaseTranslate|SkinTranslate|Translated)\(\s*"([^"]+)")re")},
      {"skin message", nullptr, "SkinMessage(", std::regex(R"re(\bSkinMessage\(\s*"([^"]+)")re")},
      {"box title", "VelmoraTV_Dialogs.cpp", "ShowBox(", std::regex(R"re(\bShowBox\(\s*"([^"]+)")re")},
      {"login answer", "VelmoraTV_Dialogs.cpp", "key = ", std::regex(R"re(\bkey = "(\w+)";)re")},
      {"player message box", "VelmoraMobilePlayerFiles.cpp", "MessageBox(",
       std::regex(R"re(\bMessageBox\(\s*"([^"]+)",\s*"([^"]+)")re")},
      {"speed trouble", "VelmoraMobilePlayerProperties.cpp", "name = ", std::regex(R"re(\bname = "(\w+)";)re")},
      {"message box button", "SysDialogFactory.cpp", "\"", std::regex(R"re("(\w+)",\s*eSysMessageBoxResult)re")},
      {"message box caption", "SysDialogFactory.cpp", "Caption(", std::regex(R"re(\bCaption\(\s*"([^"]+)")re")},
      {"open error", "VelmoraTV_Playback.cpp", "OpenErr_", std::regex(R"re("(OpenErr_\w+)")re")},
      {"service reason", nullptr, "ServiceWhy_", std::regex(R"re("(ServiceWhy_\w+)")re")},
      {"menu item", "VelmoraTVCommands.cpp", "kMenu", std::regex(R"re(\{"(\w+)",\s*kMenu\w+\})re")},
      {"unit word", "VelmoraToStringConverter.cpp", "word(", std::regex(R"re(\bword\("(\w+)")re")},
  };
  std::vector<int> found(idioms.size(), 0);
  std::map<std::string, std::string> keys;  // key -> where first seen
  const fs::path top = SourceTreePath("");
  for (const char* folder : {"Engine", "Apps", "tools"}) {
    for (const auto& entry : fs::recursive_directory_iterator(top / folder)) {
      const std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
      const std::string name = entry.path().filename().string();
      const std::string code = ReadFileBytes(entry.path().string());
      if (code.find('"') == std::string::npos) continue;
      for (size_t i = 0; i < idioms.size(); ++i) {
        if (idioms[i].file && name != idioms[i].file) continue;
        if (code.find(idioms[i].trigger) == std::string::npos) continue;
        for (size_t at = 0; at < code.size();) {
          size_t end = code.find('\n', at);
          if (end == std::string::npos) end = code.size();
          const std::string line = code.substr(at, end - at);
          at = end + 1;
          if (line.find(idioms[i].trigger) == std::string::npos) continue;
          for (std::sregex_iterator m(line.begin(), line.end(), idioms[i].pattern), stop; m != stop; ++m) {
            for (size_t g = 1; g < m->size(); ++g) {
              if (!(*m)[g].matched) continue;
              keys.emplace((*m)[g].str(), entry.path().lexically_relative(top).string());
              ++found[i];
            }
          }
        }
      }
    }
  }
  for (size_t i = 0; i < idioms.size(); ++i)
    if (found[i] == 0 && idiomsWithoutKeys) idiomsWithoutKeys->push_back(idioms[i].name);
  return keys;
}

class ShippedTranslation : public ServicesTest {
 protected:
  static std::u16string Get(VVelmoraInternationalizer& t, const char* key) {
    VUString s = t->GetString(nullptr, key);
    return s ? std::u16string(s.Text(), size_t(s.Length())) : std::u16string();
  }
  // A translator holding the table read from a stream, as the programs load it.
  static VVelmoraInternationalizer Loaded(IVelmoraSourceStream* table, IVelmoraSourceStream* base = nullptr) {
    VVelmoraInternationalizer t(VelmoraCreate);
    if (!t || t->LoadTableFromStream(nullptr, table, base) != 0) return VVelmoraInternationalizer();
    return t;
  }
  static std::string Kernel() {
    VFileSystem files(VelmoraCreate);
    VUString kernel = files ? files->GetVelmora2KernelPath() : VUString();
    return kernel ? u8(UView(kernel)) : std::string();
  }
};

TEST_F(ShippedTranslation, ParsesWithUniqueKeysAndNoEmptyText) {
  const std::string bytes = ReadFileBytes(SourceTreePath(kSource));
  ASSERT_FALSE(bytes.empty()) << SourceTreePath(kSource);
  const TranslationPairs pairs = Entries(bytes);
  ASSERT_GT(pairs.size(), 50u) << "the table does not parse as a text table";
  std::set<std::u16string> seen;
  for (const auto& [key, text] : pairs) {
    EXPECT_TRUE(seen.insert(key).second) << "key given twice (the later text would win): " << u8(key);
    EXPECT_FALSE(text.empty()) << u8(key);
  }
}

// Every key the code asks for has its own entry, so the screens show English text.
// The keys that come from arrays are read from the code's own constants.
TEST_F(ShippedTranslation, HoldsATextForEveryKeyTheCodeUses) {
  std::set<std::string> table;
  for (const auto& [key, text] : Entries(ReadFileBytes(SourceTreePath(kSource)))) table.insert(u8(key));
  ASSERT_FALSE(table.empty());

  std::vector<std::string> constants(std::begin(tv::kWeekdayKeys), std::end(tv::kWeekdayKeys));
  constants.insert(constants.end(), std::begin(tv::kMonthKeys), std::end(tv::kMonthKeys));
  constants.insert(constants.end(), std::begin(tv::kSkinWords), std::end(tv::kSkinWords));
  for (const char* key : {tv::kDayCaptionKey, tv::kSkinLoadError, tv::kUpdateRequired, tv::kUpdateProposal,
                          tv::kUpdateRequiredText, tv::kUpdateProposalText, tv::kAboutCopyrightKey})
    constants.push_back(key);
  for (const std::string& key : constants) EXPECT_TRUE(table.count(key)) << "no text for " << key;

  std::vector<std::string> idiomsWithoutKeys;
  const std::map<std::string, std::string> inCode = KeysInCode(&idiomsWithoutKeys);
  EXPECT_TRUE(idiomsWithoutKeys.empty()) << "no key found any more by: " << ::testing::PrintToString(idiomsWithoutKeys);
  EXPECT_GT(inCode.size(), 80u);
  for (const auto& [key, where] : inCode) {
    // A key with a blank cannot be written in a text table (a key ends at its first
    // blank); such a key shows as itself.
    if (key.find(' ') != std::string::npos) continue;
    EXPECT_TRUE(table.count(key)) << "no text for " << key << " (" << where << ")";
  }
}

// What the main page and its boxes show, through the real loader and the main page's
// own caption code.
TEST_F(ShippedTranslation, GivesTheGuideAndBoxesPlainEnglish) {
  VBytes bytes = Bytes(ReadFileBytes(SourceTreePath(kSource)));
  VVelmoraInternationalizer t = Loaded(Source(bytes));
  ASSERT_TRUE(t);
  const std::u16string weekdays[] = {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};
  for (int d = 0; d < 7; ++d) EXPECT_EQ(Get(t, tv::kWeekdayKeys[d]), weekdays[d]);
  EXPECT_EQ(Get(t, "Febrary"), u"February");
  EXPECT_EQ(tv::DayCaption(Get(t, tv::kDayCaptionKey), Get(t, tv::kMonthKeys[2]), 10), u"March 10");
  for (const char* key : {tv::kUpdateRequiredText, tv::kUpdateProposalText})
    EXPECT_NE(Get(t, key).find(tv::kApplicationPlaceholder), std::u16string::npos) << key;
  EXPECT_EQ(Get(t, "OpenErr_NotAuth").rfind(u"OpenErr", 0), std::u16string::npos);
  EXPECT_EQ(Get(t, "ConnectionError").find(u"ConnectionError"), std::u16string::npos);
  EXPECT_EQ(Get(t, "LangID"), u"en");
  t = nullptr;
  bytes = nullptr;
}

// The build's resources folder holds the table, and the TV program's own search finds it
// (no translation.zip ships, so the plain file); it loads over a missing string table
// too, as the skinned player loads its table.
TEST_F(ShippedTranslation, TheProgramsFindItInTheResourcesFolder) {
  const std::string source = ReadFileBytes(SourceTreePath(kSource));
  const std::string kernel = Kernel();
  ASSERT_FALSE(kernel.empty());
  EXPECT_EQ(fs::path(kernel).lexically_normal(), fs::path(BuildTreePath("share/velmoratv/")).lexically_normal())
      << "the test program runs from the build tree";
  EXPECT_EQ(ReadFileBytes(kernel + "translation.ttb"), source) << kernel << "translation.ttb is not the source table";

  VFileSystem files(VelmoraCreate);
  ASSERT_TRUE(files);
  typedef Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> VSource;
  VSource table;
  std::u16string opened;
  for (const std::u16string& path : CVelmoraTV::TranslationCandidates(Wide(kernel), u"en_US", nullptr)) {
    table = files->CreateReader(UStr(path.c_str()), 0);
    if (table) {
      opened = path;
      break;
    }
  }
  EXPECT_EQ(u8(opened), kernel + "translation.ttb");
  VVelmoraInternationalizer tv = Loaded(table.get());
  ASSERT_TRUE(tv);
  EXPECT_EQ(Get(tv, "W_Tue"), u"Tue");

  // The skinned player's way: a text table over a string table that is not there.
  VSource strings = files->CreateReader(UStr(Wide(kernel + "translation.stb").c_str()), 0);
  EXPECT_FALSE(strings);
  VSource again = files->CreateReader(UStr(Wide(kernel + "translation.ttb").c_str()), 0);
  VVelmoraInternationalizer player = Loaded(again.get(), strings.get());
  ASSERT_TRUE(player);
  EXPECT_EQ(Get(player, "CannotFindDecoders"), u"Cannot find decoders for");
  tv = nullptr;
  player = nullptr;
  table = nullptr;
  again = nullptr;
  strings = nullptr;
  files = nullptr;
}

}  // namespace
}  // namespace velmora::test
