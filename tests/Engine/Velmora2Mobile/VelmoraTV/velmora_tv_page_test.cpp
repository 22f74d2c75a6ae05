// The page base and what pages reach of the application, and the skin job on the
// project's test skin: the settings it forces, the defines the skin's conditions see,
// the style bank log line, broken skins, and fragments loaded into their own banks.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraCanvas.h"
#include "Engine/Velmora2Mobile/Skin/VelmoraMobileSkinSettings.h"
#include "Engine/Velmora2Mobile/VelmoraMobilePlayerSettings/VelmoraMobilePlayerSettings.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTVTexts.h"
#include "tests/Engine/Velmora2Mobile/VelmoraTV/TVTestKit.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/SimAccelerator.h"
#include "tests/support/TestXMLCatalog.h"

namespace velmora::test {
namespace {

namespace texts = velmora::tv;

class TVPageTest : public TVAppTest {};

// The page is never given an application or a model, so these answers must come without SetCommon
// or SetChannels having been called.
TEST_F(TVPageTest, APageThatOverridesNothing) {
  Var<BarePage> page(VelmoraNew<BarePage>());
  EXPECT_EQ(page->AutoButton(u"button_ok", true), 1);
  EXPECT_EQ(page->SendEvent(nullptr), 1);
  EXPECT_EQ(page->UpdateRects(), 1);
  EXPECT_EQ(page->IsCursor(), 1);
  EXPECT_EQ(page->ShowPanelFirst(u"button_ok", true), 0);
  EXPECT_EQ(page->CorrectRotation(148), 148u);
  const SRect zero{};
  const SRect dirty{10, 20, 300, 200};
  // A non-empty rectangle goes in, so a default that merely handed its argument back would fail
  // against zero.
  EXPECT_EQ(page->GetExcludeRect(dirty), zero);
  EXPECT_EQ(page->GetVideoWindowPosition(), zero);
  EXPECT_FALSE(page->GetStatistics());
  EXPECT_FALSE(page->GetInteractivity());
  EXPECT_FALSE(page->GetInteractivity2());
  EXPECT_EQ(page->SetPreviewManager(nullptr), 0);
  EXPECT_EQ(page->SetFullscreen(true), 0);
  EXPECT_TRUE(page->IsFullscreen());
  // Found by nobody through an id: only the object and the empty interface answer.
  EXPECT_TRUE(page->QueryInterfaceID(GID_IVelmoraObject));
  EXPECT_TRUE(page->QueryInterfaceID(GID_IEmptyInterface));
  EXPECT_FALSE(page->QueryInterfaceID(GID_IMainBrowser));
  EXPECT_FALSE(page->QueryInterfaceID(GID_IVelmoraMobilePropertyBank));
}

// The application holds its installed pages and a page holds its application, so neither count
// could reach zero by itself. SetCommon(nullptr) is the call that lets go of one side, and the
// counts here follow that reference.
TEST_F(TVPageTest, SetCommonNullBreaksTheCycle) {
  tv = NewTV();
  IVelmoraObject* app = VelmoraToObject(tv.get());
  const int before = Count(app);
  Var<CVelmoraTV_Channels> channels(VelmoraNew<CVelmoraTV_Channels>(CVelmoraTV_Channels::kModeVOD));
  {
    Var<BarePage> page(VelmoraNew<BarePage>());
    page->SetCommon(tv.get());
    page->SetChannels(channels);
    // Compared with the count taken before, not with a fixed number, because the fixture may hold
    // references of its own.
    EXPECT_EQ(Count(app), before + 1);
    EXPECT_EQ(page->GetCommon(), tv.get());
    EXPECT_EQ(page->GetChannels()->GetMode(), 6);
    page->SetCommon(nullptr);
    // The reference comes back at the call itself, while the page is still alive, and not first in
    // its destructor.
    EXPECT_EQ(Count(app), before);
    EXPECT_FALSE(page->GetCommon());
    // The page keeps its model until it goes.
    EXPECT_EQ(Count(VelmoraToObject(channels.get())), 2);
  }
  // The page went with the block and took its reference along: 2 becomes 1, the local variable's
  // own.
  EXPECT_EQ(Count(VelmoraToObject(channels.get())), 1);
}

TEST_F(TVPageTest, TheApplicationAnswersWhatPagesAndControlsAsk) {
  tv = NewTV();
  // The root control's callback and property bank, and the previews' question.
  EXPECT_TRUE(tv->QueryInterfaceID(GID_IVelmoraMobileGlyphCallback));
  EXPECT_TRUE(tv->QueryInterfaceID(GID_IVelmoraMobilePropertyBank));
  EXPECT_TRUE(tv->QueryInterfaceID(GID_IVelmoraMobilePreviewItemInfo));
  EXPECT_TRUE(tv->QueryInterfaceID(GID_IVelmoraMobileGlyphServicesCallbackGlobal));
  // Here the application differs from a bare page, which does answer for the empty interface.
  EXPECT_FALSE(tv->QueryInterfaceID(GID_IEmptyInterface));
  CVelmoraTV_Common* common = tv.get();
  // Pages know the application only as a CVelmoraTV_Common, and must reach the same bank through
  // it.
  EXPECT_EQ(common->GetBank(), tv->GetBank());
  EXPECT_TRUE(common->IsActive());
  EXPECT_EQ(common->MenuItemSelected(783, nullptr), 0);
  EXPECT_EQ(common->MenuBack(), 0);
  EXPECT_FALSE(common->IsAnimation(20, 0));
  // The first sign of slot 0 is 1 and the device class holds it.
  EXPECT_TRUE(common->CheckSign(IntValue(1), 0));
  // A sign counts only in its own slot: the value that matches in slot 0 is refused in slot 1.
  EXPECT_FALSE(common->CheckSign(IntValue(1), 1));
}

// The two pages are installed by hand, so no skin has to load. One is made current and the other
// stays in the background, because Stop treats them differently.
TEST_F(TVPageTest, StopLetsEveryPageGo) {
  tv = NewTV();
  Var<ScriptedPage> main(VelmoraNew<ScriptedPage>()), list(VelmoraNew<ScriptedPage>());
  list->name = u"list";
  // The pairs hold copies of the page pointers. These copies end with the loop and so don't
  // disturb the reference counts checked further down.
  for (auto& [state, page] : {std::pair{eVelmoraTVStateMain, main}, std::pair{eVelmoraTVStateList, list}}) {
    page->SetCommon(tv.get());
    tv->InstallPage(state, page.get());
  }
  tv->SetState(eVelmoraTVStateList, false, true);
  EXPECT_EQ(u8(UView(tv->GetString(texts::kScreenState))), "list");
  EXPECT_EQ(u8(UView(tv->GetString(texts::kCurrentPageSaved))), "list");
  // Taking the calls recorded so far leaves only what comes after this point for the comparisons
  // below.
  main->Take();
  list->Take();
  IVelmoraObject* app = VelmoraToObject(tv.get());
  // Counted while both pages still hold the application, so Stop has to bring it down by at least
  // two. Other references may go as well, hence "at most" in the check.
  const int held = Count(app);
  tv->Start(nullptr, nullptr, nullptr, eVelmoraMobilePlayerTypeTV);
  tv->Stop();
  // The current page is deactivated first, and the application pointer is cleared last, so that a
  // page can still reach the application in Deactivate and Destroy.
  EXPECT_EQ(list->Take(), (std::vector<std::string>{"Deactivate", "Destroy", "SetCommon null"}));
  // Never deactivated, since it was not the current page when Stop ran.
  EXPECT_EQ(main->Take(), (std::vector<std::string>{"Destroy", "SetCommon null"}));
  EXPECT_EQ(Count(VelmoraToObject(main.get())), 1) << "the application no longer holds its pages";
  EXPECT_LE(Count(app), held - 2) << "the pages no longer hold the application";
  EXPECT_EQ(tv->GetState(), eVelmoraTVStateShutDown);
}

// The skin settings the skin job makes: the real loader, with what the job forces on it
// recorded.
class RecordingSkinSettings : public CVelmoraMobileSkinSettings {
 public:
  int ForceBaseColor(SRGBColor c) override {
    colour = c;
    return CVelmoraMobileSkinSettings::ForceBaseColor(c);
  }
  // The raw value is kept: with 8 fractional bits a scale of 1 reads as 256.
  int ForceScale(fixpoint<8> s) override {
    scale = s.raw;
    return CVelmoraMobileSkinSettings::ForceScale(s);
  }
  // Names are kept in call order and repeats are not merged, so the tests' comparisons also notice
  // a changed order or a define added twice.
  int AddDefine(IUString* name) override {
    defines.push_back(u8(UView(name)));
    return CVelmoraMobileSkinSettings::AddDefine(name);
  }
  SRGBColor colour{};
  int scale = 0;
  std::vector<std::string> defines;
};

// Packs a pixel as 0xAARRGGBB whatever the order of the fields in memory: r 0x00, g 0x62, b 0xAA,
// a 0xFF gives 0xFF0062AA. The point must lie inside the canvas.
uint32_t At(IVelmoraCanvas* c, int x, int y) {
  const SRGBColor p = c->ScanLine(y)[x];
  return uint32_t(p.b) | uint32_t(p.g) << 8 | uint32_t(p.r) << 16 | uint32_t(p.a) << 24;
}

class TVSkinJobTest : public TVAppTest {
 protected:
  void SetUp() override {
    TVAppTest::SetUp();
    skinSettings = registry->AddFake<RecordingSkinSettings>(GID_IVelmoraMobileSkinSettings);
    // No worker: the job runs inside Start, so its results are there when Start returns.
    registry->SetRow(GID_IVelmoraSimpleThread, {});
    // Without this row the skin's conditions see no accelerator; a test that wants one registers
    // it after SetUp and before StartWith.
    registry->SetRow(GID_IVelmoraMobileAccelerator, {});
  }
  // Starts an application whose skin path is `path`.
  void StartWith(const std::string& path) {
    // The row must be in place before the application starts and asks for its settings. The path
    // is captured by value because the factory stays in the registry after this function has
    // returned.
    registry->SetRow(GID_IVelmoraMobilePlayerSettings, {[path]() -> VarBaseShort {
                       OnePathSettings* s = VelmoraNew<OnePathSettings>();
                       s->path = path;
                       return VarBaseShort(s->QueryInterfaceID(GID_IVelmoraObject));
                     }});
    tv = NewTV();
    // A failed ASSERT leaves only this helper, so tests that need a skin check GetSkin themselves.
    ASSERT_EQ(tv->Start(nullptr, nullptr, nullptr, eVelmoraMobilePlayerTypeTV), 0);
  }
  static std::string TestSkin() { return BuildTreePath("skin/test-skin/skin.xml"); }

  std::shared_ptr<TestRegistry::Made<RecordingSkinSettings>> skinSettings;
};

TEST_F(TVSkinJobTest, TheTestSkinWithoutAnAccelerator) {
  StartWith(TestSkin());
  ASSERT_EQ(skinSettings->Count(), 1u);
  Var<RecordingSkinSettings> s = skinSettings->Last();
  EXPECT_EQ((std::vector<int>{s->colour.r, s->colour.g, s->colour.b, s->colour.a}),
            (std::vector<int>{0x00, 0x62, 0xAA, 0xFF}));
  EXPECT_EQ(s->scale, 256);
  EXPECT_EQ(s->defines, std::vector<std::string>{"BASE_OSDBROWSER"});

  ASSERT_TRUE(tv->GetSkin()) << u8(UView(tv->GetSkinError()));
  IVelmoraMobileSkin* skin = tv->GetSkin();
  for (const char16_t* present : {u"main", u"dialog", u"osdBrowser", u"unaccelerated"})
    EXPECT_TRUE(skin->GetStyle(present)) << u8(present);
  EXPECT_FALSE(skin->GetStyle(u"accelerated"));
  EXPECT_TRUE(skin->GetStyle()) << "the window root";

  // The style bank is named by its full address.
  ASSERT_TRUE(tv->GetStyleBank());
  // The address is expected in decimal and at full pointer width; one cut to 32 bits would not
  // match on a 64-bit system.
  const std::string line = "skin loaded ok, stylebank=" + std::to_string(reinterpret_cast<uintptr_t>(tv->GetStyleBank()));
  EXPECT_TRUE(logger->Logged(line)) << line;
  // The command is only queued here, not delivered. Delivering it would build the pages, after
  // which the application drops the skin this test still reads.
  EXPECT_EQ(Commands(), std::vector<unsigned>{texts::kSkinLoadedCommand});

  // The "dialog" root is painted in the application's base colour.
  VVelmoraMobileStyle dialog = skin->GetStyle(u"dialog")->CloneStyle();
  VVelmoraCanvas canvas(VelmoraCreate);
  ASSERT_EQ(canvas->Init(64, 48, 0, nullptr, 0), 0);
  // Opaque black first, so the colour found below can only come from the style's painting.
  canvas->FillColor(SRect{0, 0, 64, 48}, SRGBColor{0, 0, 0, 255});
  dialog->SetPosition(SRect{0, 0, 64, 48}, false);
  dialog->OnPaint(canvas.get(), SPoint{}, nullptr);
  EXPECT_EQ(At(canvas.get(), 5, 5), 0xFF0062AAu);
  // The last pixel of the 64 x 48 canvas: right and bottom edges are exclusive, so the fill must
  // reach 63,47.
  EXPECT_EQ(At(canvas.get(), 63, 47), 0xFF0062AAu);
  tv->Stop();
}

TEST_F(TVSkinJobTest, WithAnAcceleratorBothDefines) {
  Var<SimAccelerator> accelerator = SimAccelerator::Register(*registry);
  StartWith(TestSkin());
  EXPECT_EQ(skinSettings->Last()->defines, (std::vector<std::string>{"BASE_ACCELERATOR", "BASE_OSDBROWSER"}));
  ASSERT_TRUE(tv->GetSkin());
  EXPECT_TRUE(tv->GetSkin()->GetStyle(u"accelerated"));
  EXPECT_FALSE(tv->GetSkin()->GetStyle(u"unaccelerated"));
  tv->Stop();
}

TEST_F(TVSkinJobTest, ABrokenSkinStillTellsTheMainThread) {
  const std::string whole = ReadFileBytes(BuildTreePath("skin/skin.zip"));
  ASSERT_FALSE(whole.empty());
  // A zip archive keeps its directory at the end, so the first half alone cannot be opened.
  WriteFileBytes(scratch.file("half.zip"), whole.substr(0, whole.size() / 2));
  WriteFileBytes(scratch.file("garbage.zip"), std::string(512, '\x5a'));
  WriteFileBytes(scratch.file("bad.xml"), "<skin><body name='main'></skin>");
  // Well-formed, so it passes the reader and the parser and fails only at the platform check.
  WriteFileBytes(scratch.file("platform.xml"), "<skin platform='Other'><body name='main' store='true'/></skin>");
  const struct {
    std::string path;
    std::string message;  // the start of the loader's first message
  } rows[] = {
      {scratch.file("half.zip") + "::skin.xml", "Cannot create reader"},
      {scratch.file("garbage.zip") + "::skin.xml", "Cannot create reader"},
      {scratch.file("absent.xml"), "Cannot create reader"},
      {scratch.file("bad.xml"), "Cannot parse xml"},
      {scratch.file("platform.xml"), "Skin is incompatible"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    // The host and the logger are shared by all rows; a command left from the row before would
    // make two where one is expected.
    host->dispatcher->Clear();
    logger->ClearLines();
    StartWith(row.path);
    // The command is posted after a failure too, because the main thread learns of the loader's
    // message only through it.
    EXPECT_EQ(Commands(), std::vector<unsigned>{texts::kSkinLoadedCommand});
    EXPECT_FALSE(tv->GetSkin());
    EXPECT_FALSE(tv->GetStyleBank());
    // rfind with position 0 can match only at the start, so this is a prefix test and the rest of
    // the message may vary.
    EXPECT_EQ(u8(UView(tv->GetSkinError())).rfind(row.message, 0), 0u) << u8(UView(tv->GetSkinError()));
    EXPECT_FALSE(logger->Logged("skin loaded ok"));
    tv->Stop();
    tv->SetCallback(nullptr);
  }
}

TEST_F(TVSkinJobTest, FragmentsLoadIntoTheirOwnBanks) {
  const std::string fragment =
      "<skin><translator name='main' store='true' position='parent'>"
      "<body style='layout' property='serverTitle' topleft='TL(0,0)'/></translator>"
      "<body name='row' store='true' position='parent'/></skin>";
  tv = NewTV();
  // The same tag is used for all three LoadSkin calls, so the differing results come from the
  // application's state and not from the fragment.
  VVelmoraXMLTag tag = ParseXMLDocument(fragment.data(), fragment.size());
  ASSERT_TRUE(tag);
  EXPECT_FALSE(tv->LoadSkin(tag, nullptr, nullptr)) << "no skin settings before the skin job";
  tv = nullptr;

  StartWith(TestSkin());
  ASSERT_TRUE(tv->GetSkin());
  ISmartBank* styles = tv->GetStyleBank();
  const int before = styles->Count();
  VSmartBank bitmaps(VelmoraCreate), textBank(VelmoraCreate);
  VVelmoraMobileStyle root = tv->LoadSkin(tag, bitmaps, textBank);
  ASSERT_TRUE(root);
  // The fragment's root uses the skin's "layout" style and keeps to itself: the skin's
  // own styles are neither replaced nor added to.
  EXPECT_TRUE(root->FindGlyph(UStr(u"serverTitle"), true));
  // The fragment stores "main" and "row", and its "main" shares a name with a style of the skin.
  // An unchanged count shows that neither was added here; the next check shows that the two "main"
  // styles are separate objects.
  EXPECT_EQ(styles->Count(), before);
  EXPECT_NE(VelmoraToObject(root.get()), VelmoraToObject(tv->GetSkin()->GetStyle(u"main").get()));
  tv->Stop();
  EXPECT_FALSE(tv->LoadSkin(tag, bitmaps, textBank)) << "nor after Stop";
}

}  // namespace
}  // namespace velmora::test
