// The skin loader's word on attributes that their element does not know: the lines of
// a document's start tags, and skins loaded through the skin settings with the real
// controls and banks, whose log names each unread attribute once, with its element and
// line, while the skin still loads.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraMobileSkin.h"
#include "Engine/Linux/VelmoraPlatformFolders.h"
#include "Engine/Velmora2Mobile/Skin/SkinAttributeCheck.h"
#include "tests/support/TestData.h"
#include "tests/support/TestText.h"
#include "tests/support/TestRegistry.h"

namespace velmora::test {
namespace {

TEST(SkinStartTagLines, CountStartTagsOnlyInDocumentOrder) {
  struct Row {
    const char* text;
    std::vector<int> lines;
  };
  const Row rows[] = {
      {"<skin>\n  <a/>\n  <b x='1'>\n    <c/></b>\n</skin>", {1, 2, 3, 4}},
      // A declaration, a comment holding tags over two lines, CDATA with a tag, a
      // processing instruction and a doctype are no elements.
      {"<?xml version='1.0'?>\n<!DOCTYPE skin>\n<skin><!-- <a/>\n <b> -->\n<![CDATA[<c/>]]><?pi <d/> ?>\n<e/></skin>",
       {3, 6}},
      {"<skin/>", {1}},
      {"", {}},
      // An unended comment swallows the rest.
      {"<skin>\n<!-- <a/>", {1}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(skin::StartTagLines(row.text, std::strlen(row.text)), row.lines);
  }
  // UTF-16 bytes are not characters: no lines.
  const char utf16[] = {'<', 0, 'a', 0, '/', 0, '>', 0};
  EXPECT_TRUE(skin::StartTagLines(utf16, sizeof utf16).empty());
}

class SkinAttributeCheckTest : public ClockedRegistryTest {
 protected:
  void SetUp() override {
    ClockedRegistryTest::SetUp();
    dir = std::filesystem::temp_directory_path() / ("velmora-skin-attributes-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    std::filesystem::remove_all(dir);
    ClockedRegistryTest::TearDown();
  }
  void ReleaseAll() override { skin = nullptr; }
  // Loads the file through the skin settings; true when the skin loads.
  bool Load(const std::string& path) {
    logger->ClearLines();
    VVelmoraMobileSkinSettings settings(VelmoraCreate);
    VVelmoraMobilePlayerSettings player(VelmoraCreate);
    VUString message;
    skin = settings->LoadSkin(UStrFromUtf8(path.c_str()), player, &message, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr);
    return bool(skin);
  }
  // The log's lines about unknown attributes.
  std::vector<std::string> Warnings() {
    std::vector<std::string> out;
    for (const std::string& line : logger->Lines())
      if (line.find("does not know the attribute") != std::string::npos) out.push_back(line);
    return out;
  }
  std::filesystem::path dir;
  VVelmoraMobileSkin skin;
};

TEST_F(SkinAttributeCheckTest, EachUnknownAttributeIsLoggedWithItsElementAndLineAndTheSkinStillLoads) {
  const std::string path = (dir / "skin.xml").string();
  WriteFileBytes(path,
                 "<?xml version=\"1.0\"?>\n"
                 "<skin name=\"S\">\n"
                 "  <color name=\"textColor\" color=\"(white)\"/>\n"
                 "  <color name=\"good\" base=\"#FF102030\"/>\n"
                 "  <font name=\"normal\" font=\"Sans\" fontHeight=\"14\" fontWeight=\"bold\"/>\n"
                 "  <body name=\"page\" store=\"true\" position=\"parent\">\n"
                 "    <gradient tl=\"#FF000000\" colour=\"#FFFFFFFF\" position=\"parent\"/>\n"
                 "    <text property=\"title\" font=\"normal\" color=\"good\" topleft=\"TL(0,0)\" bottomright=\"TR(0,20)\"/>\n"
                 "    <if condition=\"NOT_DEFINED\">\n"
                 "      <text property=\"never\" unheard=\"1\" position=\"parent\"/>\n"
                 "    </if>\n"
                 "  </body>\n"
                 "</skin>\n");
  ASSERT_TRUE(Load(path));
  EXPECT_EQ(Warnings(), (std::vector<std::string>{
                            "Skin: <color> does not know the attribute \"color\" (skin.xml line 3)",
                            "Skin: <font> does not know the attribute \"fontWeight\" (skin.xml line 5)",
                            "Skin: <gradient> does not know the attribute \"colour\" (skin.xml line 7)",
                        }));
}

// The test skin's text colour is the known case: it names its colour in an attribute
// that a colour element does not read.
TEST_F(SkinAttributeCheckTest, TheTestSkinsTextColourIsNamed) {
  const std::string path = BuildTreePath("skin/test-skin/skin.xml");
  ASSERT_TRUE(Load(path));
  const std::vector<std::string> warnings = Warnings();
  EXPECT_NE(std::find(warnings.begin(), warnings.end(),
                      "Skin: <color> does not know the attribute \"color\" (skin.xml line 15)"),
            warnings.end())
      << ::testing::PrintToString(warnings);
}

// The program's own skin is where the program looks for it, loads without a word on its
// attributes and has the styles the TV program builds its window and pages from.
TEST_F(SkinAttributeCheckTest, TheProgramsOwnSkinLoadsCleanFromTheResourcesFolder) {
  unsetenv("VELMORA_RESOURCES");
  const std::string archive = posix::ResourcesFolder() + "/skin.zip";
  ASSERT_TRUE(std::filesystem::exists(archive)) << archive;
  EXPECT_EQ(std::filesystem::canonical(archive), std::filesystem::canonical(BuildTreePath("share/velmoratv/skin.zip")));
  ASSERT_TRUE(Load(archive + "::skin.xml"));
  EXPECT_EQ(u8(UView(skin->GetSkinName())), "Velmora");
  EXPECT_EQ(Warnings(), std::vector<std::string>{});
  for (const char16_t* style : {u"dialog", u"main", u"video-osd", u"window-matrix", u"matrixSize", u"contextMenu"})
    EXPECT_TRUE(skin->GetStyle(style)) << u8(style);
  for (const char16_t* image : {u"default-logo", u"iconPlay", u"appLogo"}) EXPECT_TRUE(skin->GetImage(image)) << u8(image);
}

}  // namespace
}  // namespace velmora::test
