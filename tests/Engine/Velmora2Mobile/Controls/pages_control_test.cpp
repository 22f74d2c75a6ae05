// The pages control and its tab strip: static and added pages with their names and
// objects, tab widths and the band's height, choosing tabs (once per change), a skin
// without a tab style, and a detached control.
#include <gtest/gtest.h>

#include "Engine/Velmora2Mobile/Controls/ControlPages.h"
#include "tests/Engine/Velmora2Mobile/Controls/SliderKit.h"

namespace velmora::test {
namespace {

class RecordingPagesCallback
    : public CImplements1<IVelmoraMobilePagesCallback, CVIDTemplate<GID_IVelmoraMobilePagesCallback>, CSimpleVelmoraObject> {
 public:
  int OnTabChanged(IVelmoraMobilePages*, int index) override {
    calls.push_back("tab " + std::to_string(index));
    return 0;
  }
  int ListPrepareProperties(IVelmoraMobilePages*, int index, IVelmoraMobileGlyph*, bool) override {
    calls.push_back("fill " + std::to_string(index));
    return 0;
  }
  std::vector<std::string> calls;
};

VUString Text(const char* s) { return UFromView(std::u16string(s, s + strlen(s))); }

const char* kPagesSkin =
    "<font name='f' font='Sans' fontHeight='14'/>"
    "<body name='tab' store='true' prefSize='70,24'/>"
    "<body name='flat' store='true' prefSize='0,0'/>";

class PagesControl : public SliderTest {
 protected:
  void ReleaseAll() override {
    if (pages) pages->SetCallback(nullptr);
    pages = nullptr;
    SliderTest::ReleaseAll();
  }
  void Make(const std::string& attributes, const std::string& states = "<state name='one'/><state name='two'/>") {
    if (pages) pages->SetCallback(nullptr);
    pages = nullptr;
    ASSERT_GE(skin.Load(std::string(kPagesSkin) + "<pages name='p' store='true' " + attributes + ">" + states + "</pages>"),
              0)
        << skin.Error();
    VVelmoraMobileStyle live = skin.Live(u"p");
    pages = live ? dynamic_cast<CControlPages*>(VelmoraToObject(live.get())) : nullptr;
    ASSERT_TRUE(pages);
    pages->SetServices(hub.get(), true);
    pages->SetCallback(top.get());
    pages->SetPosition(SRect{0, 0, 300, 200}, false);
    hub->Call(kGlyphServiceAfterUpdate);
  }
  Var<CControlPages> pages;
};

TEST_F(PagesControl, PagesNamesAndObjects) {
  Make("tabStyle='tab'");
  ASSERT_EQ(pages->GetStateCount(), 2);
  EXPECT_EQ(UView(pages->GetStateName(0)), u"one");
  EXPECT_EQ(UView(pages->GetStateName(5)), u"?");
  // Static pages have no objects: an added page's object is padded to its own index.
  VVelmoraInt object(VelmoraCreate);
  ASSERT_EQ(pages->AddState(nullptr, Text("three").get(), object.Object()), 0);
  ASSERT_EQ(pages->AddState(nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(pages->GetStateCount(), 4);
  EXPECT_FALSE(pages->GetStateObject(0));
  EXPECT_EQ(pages->GetStateObject(2).get(), object.Object());
  EXPECT_FALSE(pages->GetTabLocation(2)) << "an object of another kind";
  EXPECT_EQ(UView(pages->GetStateName(3)), u"?") << "a nameless page";
  // The pages come before the ground in the child list.
  pages->UpdateFinished();
  EXPECT_EQ(pages->TabStrip()->Visible().size(), 4u);

  pages->SelectTab(2, false);
  EXPECT_EQ(pages->GetCurrentState(), 2);
  pages->ClearStates();
  EXPECT_EQ(pages->GetStateCount(), 0);
  EXPECT_EQ(pages->GetCurrentState(), 2) << "the index stays";
}

TEST_F(PagesControl, TabWidthsAndTheBand) {
  Make("tabStyle='tab' tabFont='f'");
  CControlTabsList* strip = pages->TabStrip();
  ASSERT_TRUE(strip);
  VVelmoraCanvas measure(VelmoraCreate);
  ASSERT_EQ(measure->Init(16, 16, 0, nullptr, 0), 0);
  strip->SetMeasurer(measure.get());
  bool endRow = true;
  EXPECT_EQ(strip->ListGetItemHeight(0, endRow), measure->GetTextWidth(strip->TabFont(), Text("one").get()));
  EXPECT_EQ(strip->GetPosition(), (SRect{0, 0, 300, 24})) << "the tab style's height";
  EXPECT_EQ(pages->GetPosition(), (SRect{0, 24, 300, 200})) << "the pages below the band";

  Make("tabStyle='tab' tabFont='f' tabTextSizeAddon='-500'");
  EXPECT_EQ(pages->TabStrip()->ListGetItemHeight(0, endRow), 10) << "0 or less is 10";
  Make("tabStyle='tab'");
  EXPECT_EQ(pages->TabStrip()->ListGetItemHeight(0, endRow), 70) << "without a font: the style's width";
  Make("tabStyle='flat'");
  EXPECT_EQ(pages->TabStrip()->GetPosition().Height(), 30) << "neither style nor font height";
  Make("tabStyle='flat' tabFont='f'");
  EXPECT_EQ(pages->TabStrip()->GetPosition().Height(), pages->TabStrip()->TabFont()->GetHeight());
}

TEST_F(PagesControl, ChoosingTabs) {
  Make("tabStyle='tab'");
  Var<RecordingPagesCallback> cb(VelmoraNew<RecordingPagesCallback>());
  pages->SetPagesCallback(cb.get());
  pages->UpdateFinished();
  EXPECT_EQ(cb->calls, (std::vector<std::string>{"fill 0", "fill 1"}));
  cb->calls.clear();
  EXPECT_EQ(pages->SelectTab(1, false), 0);
  EXPECT_EQ(pages->GetCurrentState(), 1);
  EXPECT_EQ(pages->TabStrip()->ListGetCursorPosition(), 1);
  // A click on the strip chooses a tab; the tab already shown is not chosen again.
  pages->TabStrip()->ListSelectItem(1);
  pages->TabStrip()->ListSelectItem(0);
  EXPECT_EQ(pages->GetCurrentState(), 0);
  EXPECT_EQ(cb->calls, (std::vector<std::string>{"tab 1", "tab 0"}));
  // Fire on the strip clicks the cursor tab.
  pages->TabStrip()->ListSetCursorPosition(1, false, false, false);
  pages->TabStrip()->ListFire(true);
  pages->TabStrip()->ListFire(false);
  EXPECT_EQ(pages->GetCurrentState(), 1);
  // A ".state" property shows a page without telling the callback.
  cb->calls.clear();
  pages->UpdateProperty(UStr(u"p.state"), Text("one").Object());
  EXPECT_TRUE(cb->calls.empty());

  // Detached, the strip is gone for good.
  pages->SetCallback(nullptr);
  EXPECT_FALSE(pages->TabStrip());
  EXPECT_EQ(pages->AddState(nullptr, Text("x").get(), nullptr), -1);
  EXPECT_EQ(pages->SelectTab(0, false), -1);
  EXPECT_EQ(pages->GetStateCount(), 2);
}

TEST_F(PagesControl, ATabStyleIsRequired) {
  EXPECT_LT(skin.Load(std::string(kPagesSkin) + "<pages name='p' store='true'><state name='one'/></pages>"), 0);
  EXPECT_NE(skin.Error().find("tabStyle"), std::string::npos) << skin.Error();
}

}  // namespace
}  // namespace velmora::test
