// The skinned OSD host: scaling the OSD to the laid-out rectangle, the resolution property
// for styles without a size, single-show groups and dependencies set up in the panels'
// calling order, show/hide/enable by name, pointer actions with the kind-9 probe, panels
// rendered at each segment, and the glyphs' properties through the real bank.
#include <gtest/gtest.h>

#include <algorithm>

#include "Engine/Media/Filters/MediaSmartResizer.h"
#include "Engine/Media/Filters/MobileOSDFilter.h"
#include "Engine/Velmora2Mobile/Skin/VelmoraMobilePropertyManager.h"
#include "tests/Engine/Media/Filters/OSDHostKit.h"
#include "tests/support/MediaKit.h"
#include "tests/support/TestRegistry.h"

namespace velmora::test {
namespace {

class MobileOSD : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    registry->SetRow(GID_IVelmoraMobileAccelerator, {});  // the software filter
    log = std::make_shared<std::vector<std::string>>();
    style = VelmoraNew<FakeStyle>(log);
    host = VelmoraNew<CMobileOSDFilter>();
    bank = VelmoraNew<CVelmoraMobilePropertyManager>();
    dest = VelmoraNew<FakeDest>();
  }
  void ReleaseAll() override {
    if (host) host->Cleanup();
    host = nullptr;
    if (style) style->ReleasePanels();
    style = nullptr;
    bank = nullptr;
    dest = nullptr;
  }
  Var<FakePanel> Panel(const char16_t* name) {
    Var<FakePanel> p = VelmoraNew<FakePanel>(name, log);
    style->panels.push_back(p);
    return p;
  }
  IVelmoraMobileOSDFilter* Mobile() { return static_cast<IVelmoraMobileOSDFilter*>(host.get()); }
  IVelmoraComplexOSDFilter* Complex() { return static_cast<IVelmoraComplexOSDFilter*>(host.get()); }
  IVelmoraTransformVideoFilter* Stage() { return static_cast<IVelmoraTransformVideoFilter*>(host.get()); }
  void Attach() {
    Mobile()->SetOSDStyle(style);
    Mobile()->SetPropertyBank(bank);
  }
  // The OSD laid out over a w x h picture.
  void LayOut(int w, int h) {
    Stage()->SetDestMedia(dest);
    ASSERT_GE(Stage()->SetMediaType(PlanarMediaType(PlanarLayout(w, h))), 0);
    log->clear();
    Complex()->UpdateRects();
  }
  std::vector<std::string> Matching(const std::string& part) {
    std::vector<std::string> out;
    for (const std::string& s : *log)
      if (s.find(part) != std::string::npos) out.push_back(s);
    return out;
  }

  TCallLog log;
  Var<FakeStyle> style;
  Var<CMobileOSDFilter> host;
  Var<CVelmoraMobilePropertyManager> bank;
  Var<FakeDest> dest;
};

TEST_F(MobileOSD, ScalesTheOSDToTheLaidOutRectangle) {
  Panel(u"a");
  Panel(u"b");
  style->pref = SSize{640, 480};
  Attach();
  struct Row {
    int w, h;
    int scale;
    std::string place;
  } rows[] = {
      {320, 240, 128, "style:place 0,0,640,480"},
      {1280, 720, 256, "style:place 0,0,1280,720"},
      {480, 360, 192, "style:place 0,0,639,480"},  // 65536 / 192 = 341: 639.4 and 479.5 rounded
      {400, 240, 128, "style:place 0,0,800,480"},
      {200, 150, 80, "style:place 0,0,640,480"},   // below 128: not snapped
  };
  for (const Row& r : rows) {
    LayOut(r.w, r.h);
    EXPECT_EQ(host->GetScale().raw, r.scale) << r.w;
    EXPECT_EQ(Matching("style:place"), std::vector<std::string>{r.place}) << r.w;
    EXPECT_EQ(Matching(":position").size(), 2u) << "every panel placed";
    EXPECT_EQ(Matching(":cleanup").size(), 2u) << "pictures dropped first";
  }
  // The same scale again reaches no panel.
  LayOut(320, 240);
  LayOut(322, 240);
  EXPECT_TRUE(Matching(":scale").empty());
}

TEST_F(MobileOSD, ScaleChangesReachEveryPanel) {
  Panel(u"a");
  style->pref = SSize{640, 480};
  Attach();
  LayOut(320, 240);
  EXPECT_EQ(Matching("a:scale"), std::vector<std::string>{"a:scale 128"});
}

TEST_F(MobileOSD, StylesWithoutASizeGetTheResolutionProperty) {
  Attach();
  LayOut(320, 240);
  EXPECT_EQ(Matching("fullscreen_osd_resolution.state"),
            std::vector<std::string>{"style:fullscreen_osd_resolution.state=s:qVGA"})
      << "no decider: qVGA";
  EXPECT_EQ(Matching("style:place"), std::vector<std::string>{"style:place 0,0,320,240"});
  Var<FakeVGA> vga = VelmoraNew<FakeVGA>();
  Mobile()->SetVGADecider(vga);
  LayOut(640, 480);
  EXPECT_EQ(Matching("fullscreen_osd_resolution.state"),
            std::vector<std::string>{"style:fullscreen_osd_resolution.state=s:VGA"});
  ASSERT_EQ(vga->asked.size(), 1u);
  EXPECT_EQ(vga->asked[0], (SSize{640, 480}));
  vga->answer = 0;
  LayOut(704, 576);
  EXPECT_EQ(Matching("fullscreen_osd_resolution.state"),
            std::vector<std::string>{"style:fullscreen_osd_resolution.state=s:qVGA"});
}

TEST_F(MobileOSD, TheSmartResizerDecidesVGA) {
  Attach();
  Var<CMediaSmartResizer> resizer = VelmoraNew<CMediaSmartResizer>();
  Mobile()->SetVGADecider(resizer);
  struct Row {
    int w, h;
    const char* value;
  } rows[] = {{640, 480, "VGA"}, {320, 240, "qVGA"}, {480, 240, "VGA"}, {478, 360, "qVGA"}};
  for (const Row& r : rows) {
    LayOut(r.w, r.h);
    EXPECT_EQ(Matching("fullscreen_osd_resolution.state"),
              std::vector<std::string>{std::string("style:fullscreen_osd_resolution.state=s:") + r.value})
        << r.w << "x" << r.h;
  }
}

TEST_F(MobileOSD, GroupsAndDependenciesAreSetUpInTheCallingOrder) {
  Var<FakePanel> a = Panel(u"a"), b = Panel(u"b"), c = Panel(u"c"), d = Panel(u"d"), e = Panel(u"e");
  a->singleShow = "g1";
  b->singleShow = "g2";
  c->singleShow = "g1";
  d->depends = " a , b,, c";  // blanks trimmed, the empty piece skipped
  e->depends = "e,d,zz";      // not itself; a name no panel has gives nothing
  a->depends = "e";           // a later panel is found too
  Attach();
  EXPECT_EQ(*log, (std::vector<std::string>{"a:group g1", "b:group g2", "c:group g1", "style:callback host",
                                            "a:depends e", "d:depends a,b,c", "e:depends d"}));
  ASSERT_EQ(host->GetGroups()->Count(), 2);
  EXPECT_EQ(a->group, c->group);
  EXPECT_NE(a->group, b->group);
  EXPECT_EQ(d->group, nullptr);
  EXPECT_EQ(host->GetPanels()->Count(), 5);

  // Detaching the bank detaches the style and lets the groups go.
  log->clear();
  Mobile()->SetPropertyBank(nullptr);
  EXPECT_EQ(a->group, nullptr);
  EXPECT_FALSE(host->GetPanels());
  EXPECT_EQ(log->front(), "style:callback null");
}

TEST_F(MobileOSD, SingleShowGroupsShowOneSubGroupAtATime) {
  Var<FakePanel> a = Panel(u"a"), b = Panel(u"b"), c = Panel(u"c"), last = Panel(u"last");
  for (auto* p : {a.get(), b.get(), c.get()}) p->singleShow = "g";
  a->subGroup = "x";
  b->subGroup = "x";
  Attach();
  IVelmoraSingleShowOSDPanel* group = a->group;
  ASSERT_TRUE(group);

  c->onScreen = true;
  EXPECT_EQ(group->CheckCollisions(a), 0);
  EXPECT_EQ(group->CheckCollisions(c), 1);
  log->clear();
  group->SingleShowDown(a);
  EXPECT_EQ(*log, (std::vector<std::string>{"b:up", "c:down"}));
  EXPECT_TRUE(b->onScreen);
  EXPECT_FALSE(c->onScreen);

  log->clear();
  group->HideGroup(a);
  EXPECT_EQ(*log, (std::vector<std::string>{"a:down", "b:down"}));
  log->clear();
  group->HideGroup(c);  // no sub-group: every member
  EXPECT_EQ(*log, (std::vector<std::string>{"a:down", "b:down", "c:down"}));

  // Auto-show: a member on screen and not auto-hiding is shown again instead.
  b->onScreen = true;
  log->clear();
  EXPECT_EQ(group->AutoShowPanel(a), 1);
  EXPECT_EQ(*log, (std::vector<std::string>{"b:show"}));
  b->autoHide = true;
  log->clear();
  EXPECT_EQ(group->AutoShowPanel(a), 0);
  EXPECT_EQ(*log, (std::vector<std::string>{"a:show"}));

  // The focus coordinator covers every listed panel, the last one included.
  log->clear();
  group->SingleShowDownFocus(a);
  EXPECT_EQ(*log, (std::vector<std::string>{"b:focus down for a", "c:focus down for a", "last:focus down for a"}));
}

TEST_F(MobileOSD, ByNameOperations) {
  Var<FakePanel> a = Panel(u"a"), b = Panel(u"b"), off = Panel(u"off");
  off->switchedOn = false;
  off->autoShow = false;
  EXPECT_EQ(Mobile()->ShowPanel(u"a"), 1) << "no panel list yet";
  EXPECT_EQ(Mobile()->IsPanelActive(u"a"), 1);
  Attach();
  EXPECT_EQ(Mobile()->ShowPanel(u"nobody"), 1);
  EXPECT_EQ(Mobile()->ShowPanel(u"off"), 1) << "switched off: skipped";
  EXPECT_FALSE(off->onScreen);
  EXPECT_FALSE(Mobile()->FindPanel(u"off"));
  EXPECT_EQ(Mobile()->FindPanel(u"b").get(), static_cast<IVelmoraMobileOSDPanel*>(b.get()));

  log->clear();
  EXPECT_EQ(Mobile()->ShowPanel(u"a"), 0);
  EXPECT_EQ(*log, (std::vector<std::string>{"a:force", "a:show"}));
  EXPECT_EQ(Mobile()->IsPanelActive(u"a"), 0);
  EXPECT_EQ(Mobile()->IsPanelActive(u"b"), 1);
  EXPECT_EQ(Mobile()->IsAnyPanelActive(), 0);
  log->clear();
  EXPECT_EQ(Mobile()->ShowPanel(u"a"), 0) << "already shown: shown again";
  EXPECT_EQ(*log, (std::vector<std::string>{"a:force", "a:show"}));

  a->enabled = false;
  a->onScreen = false;
  EXPECT_EQ(Mobile()->ShowPanel(u"a"), 1) << "a disabled panel cannot show";

  log->clear();
  EXPECT_EQ(Mobile()->HidePanel(u"a", true), 0);
  EXPECT_EQ(Mobile()->HidePanel(u"b", false), 0);
  EXPECT_EQ(Mobile()->HidePanel(u"nobody", false), 1);
  EXPECT_EQ(*log, (std::vector<std::string>{"a:hide at once", "b:hide"}));
  EXPECT_EQ(Mobile()->IsAnyPanelActive(), 1);

  log->clear();
  Mobile()->EnablePanel(u"b", true, false);
  Mobile()->EnablePanels(false, true);
  EXPECT_EQ(*log, (std::vector<std::string>{"b:enable 10", "a:enable 01", "b:enable 01", "off:enable 01"}));

  a->enabled = b->enabled = true;
  a->autoShow = false;
  EXPECT_EQ(Mobile()->ShowPanels(), 0) << "b showed";
  b->autoShow = false;
  EXPECT_EQ(Mobile()->ShowPanels(), 1);
}

TEST_F(MobileOSD, PressesArePrecededByTheProbeAndFlaggedActionsReachNothing) {
  Attach();
  style->pref = SSize{640, 480};
  LayOut(320, 240);  // scale 128: OSD points are doubled
  auto* interactive = static_cast<IVelmoraMediaInteractivity*>(host.get());
  log->clear();
  EXPECT_EQ(interactive->OnAction(SPoint{10, 20}, SInterAction(3, 0)), 0) << "no file open";
  EXPECT_TRUE(log->empty());
  Complex()->FileOpened();
  EXPECT_EQ(interactive->OnAction(SPoint{10, 20}, SInterAction(3, 0)), kGlyphActionTaken);
  EXPECT_EQ(*log, (std::vector<std::string>{"style:act 9 at 20,40", "style:act 3 at 20,40"}));
  log->clear();
  EXPECT_EQ(interactive->OnAction(SPoint{10, 20}, SInterAction(1, 0)), kGlyphActionTaken);
  EXPECT_EQ(*log, (std::vector<std::string>{"style:act 1 at 20,40"}));
  log->clear();
  EXPECT_EQ(interactive->OnAction(SPoint{10, 20}, SInterAction(3, 0x100)), 0);
  EXPECT_EQ(interactive->OnAction(SPoint{10, 20}, SInterAction(1, 0x101)), 0);
  EXPECT_TRUE(log->empty());
}

TEST_F(MobileOSD, SegmentsRenderThePanelsIntoTheHostedFilter) {
  Var<FakePanel> a = Panel(u"a");
  Attach();
  Stage()->SetDestMedia(dest);
  Stage()->SetMediaType(PlanarMediaType(PlanarLayout(64, 48)));
  log->clear();
  Stage()->NewSegment();
  EXPECT_EQ(*log, (std::vector<std::string>{"a:scale 256", "a:render"}));
  EXPECT_EQ(a->filter.get(), host->GetOSDFilter().get());
  log->clear();
  Stage()->EndOfStream();
  EXPECT_EQ(*log, (std::vector<std::string>{"a:remove"}));
  EXPECT_FALSE(a->filter);

  log->clear();
  EXPECT_EQ(Complex()->Init(nullptr), 0);
  EXPECT_EQ(*log, (std::vector<std::string>{"a:hide at once"})) << "Init(null) hides the panels";
}

TEST_F(MobileOSD, GlyphPropertiesTravelThroughTheRealBank) {
  Var<TestLeaf> volume = Make<TestLeaf>(u"vol", log);
  volume->listens = {u"volume"};
  style->AddChild(volume, false, false, true, nullptr);
  Attach();
  log->clear();
  bank->SetProperty(nullptr, UStr(u"volume"), IntValue(7));
  EXPECT_NE(std::find(log->begin(), log->end(), "vol:volume=i:7"), log->end()) << "through the host to the glyph";
  EXPECT_NE(std::find(log->begin(), log->end(), "style:volume=i:7"), log->end());

  // What the OSD glyphs set arrives in the bank.
  IVelmoraMobileGlyphCallback* callback = static_cast<IVelmoraMobileGlyphCallback*>(host.get());
  EXPECT_EQ(callback->SetProperty(nullptr, UStr(u"brightness"), IntValue(3)), 0);
  EXPECT_EQ(ValueText(bank->GetProperty(nullptr, UStr(u"brightness"))), "i:3");
  EXPECT_EQ(ValueText(callback->GetProperty(nullptr, UStr(u"volume"))), "i:7");

  Mobile()->SetPropertyBank(nullptr);
  log->clear();
  bank->SetProperty(nullptr, UStr(u"volume"), IntValue(8));
  EXPECT_TRUE(Matching("volume=").empty()) << "detached";
  EXPECT_EQ(callback->SetProperty(nullptr, UStr(u"x"), IntValue(1)), -1);
}

}  // namespace
}  // namespace velmora::test
