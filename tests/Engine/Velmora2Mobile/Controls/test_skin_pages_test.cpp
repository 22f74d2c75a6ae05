// The project's test skin through the real loader: its main window holds the channel
// browser, which the skin offers as its "mainBrowser", and the static pages of its
// tabbed page take their names from the translation table the application loaded.
#include <gtest/gtest.h>


#include "Engine/API/IVelmoraInternationalizer.h"
#include "Engine/API/IVelmoraMobileBrowser.h"
#include "Engine/API/IVelmoraMobilePages.h"
#include "Engine/API/IVelmoraMobileSkin.h"
#include "Engine/Plugins/Internationalizer/Internationalizer.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/GlyphKit.h"
#include "tests/support/TestData.h"
#include "tests/support/TestRegistry.h"
#include "tests/support/TestSkin.h"

namespace velmora::test {
namespace {

// Each test loads the skin afresh into the fixture and then inspects either its browser object or
// the page names read from a live clone of the "tabbed" style. The translation tests register
// their translator before they call Load, so it is in place while the skin is read and the style
// cloned.
std::string PagesSkinFolder() { return TestSkinFolder(); }

class TestSkinPages : public RegistryTest {
 protected:
  // Drops the skin first, so the fixture still holds the translator while the skin is let go.
  void ReleaseAll() override {
    skin = nullptr;
    translator = nullptr;
  }
  void Load() {
    VVelmoraMobileSkinSettings settings(VelmoraCreate);
    VVelmoraMobilePlayerSettings player(VelmoraCreate);
    VUString message;
    const std::string path = PagesSkinFolder() + "/skin.zip::skin.xml";
    skin = settings->LoadSkin(UStrFromUtf8(path.c_str()), player, &message, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr);
    // A fatal assertion leaves only this helper, so callers check HasFatalFailure before they
    // touch the skin.
    ASSERT_TRUE(skin) << (message ? u8(UView(message)) : std::string());
  }
  // A translator of its own with the table's text loaded.
  void Translate(const std::string& table) {
    translator = VelmoraNew<CInternationalizer>();
    Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> bytes(VelmoraCreate);
    ASSERT_TRUE(bytes);
    bytes->InitFromBuffer(table.data(), int(table.size()));
    // The stream is another interface of the buffer object, kept as a raw pointer, so the buffer
    // must stay in scope until the table is read.
    auto* stream = VelmoraFromObject<IVelmoraSourceStream>(bytes.Object()->QueryInterfaceID(GID_IVelmoraSourceStream));
    ASSERT_EQ(translator->LoadTableFromStream(nullptr, stream, nullptr), 0);
    // Registered last: if an assertion above fails, the registry row stays as it was.
    registry->SetRow(GID_IVelmoraInternationalizer, {Fixed(translator->QueryInterfaceID(GID_IVelmoraObject))});
  }
  // Names come in state order. A missing style, clone or pages interface gives an empty list, so
  // the caller's comparison fails instead of a null being dereferenced.
  std::vector<std::string> TabbedNames() {
    std::vector<std::string> names;
    VVelmoraMobileStyle prototype = skin->GetStyle(u"tabbed");
    VVelmoraMobileStyle live = prototype ? prototype->CloneStyle() : VVelmoraMobileStyle();
    auto pages = live ? VVelmoraMobilePages::Query(VelmoraToObject(live.get())) : VVelmoraMobilePages();
    for (int i = 0; pages && i < pages->GetStateCount(); ++i) names.push_back(u8(UView(pages->GetStateName(i))));
    return names;
  }

  VVelmoraMobileSkin skin;
  Var<CInternationalizer> translator;
};

TEST_F(TestSkinPages, TheMainWindowHoldsTheMainBrowser) {
  Load();
  ASSERT_FALSE(HasFatalFailure());
  VVelmoraObject browser = skin->GetBrowser();
  ASSERT_TRUE(browser);
  EXPECT_TRUE(VVelmoraMobileBrowser::Query(browser.get()));
  EXPECT_FALSE(skin->GetBrowserPages());
}

TEST_F(TestSkinPages, StaticPageNamesComeFromTheTranslationTable) {
  Translate("first \"Erste\"\nsecond \"Zweite\"\n");
  ASSERT_FALSE(HasFatalFailure());
  Load();
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(TabbedNames(), (std::vector<std::string>{"Erste", "Zweite"}));
}

TEST_F(TestSkinPages, NamesTheTableLacksStayAsWritten) {
  Translate("first \"Erste\"\n");
  ASSERT_FALSE(HasFatalFailure());
  Load();
  ASSERT_FALSE(HasFatalFailure());
  // State 0 finds its entry and becomes "Erste"; state 1 has none and keeps its key "second", not
  // an empty name.
  EXPECT_EQ(TabbedNames(), (std::vector<std::string>{"Erste", "second"}));
}

}  // namespace
}  // namespace velmora::test
