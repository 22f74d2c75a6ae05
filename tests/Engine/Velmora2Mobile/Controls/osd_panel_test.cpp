// The on-screen panel: its show / hold / fade timeline on the engine clock, keep-alive,
// hide requests, the enable rule ("switched", the host's flags, the video area), the
// action rules (the OSD probe, autoshow, fades with and without the filter's action
// caps), the update-suspension event, ".showed" and "resetFocus", dependents and
// single-show groups through the skinned OSD host, the movable chain, and its picture in
// a recording OSD filter (scales 256 and 128).
#include <gtest/gtest.h>

#include <algorithm>

#include "Engine/API/IVelmoraMediaEvents.h"
#include "Engine/Media/Filters/MobileOSDFilter.h"
#include "Engine/Velmora2Mobile/Controls/ControlOSDPanel.h"
#include "Engine/Velmora2Mobile/Controls/ControlVideo.h"
#include "tests/Engine/Velmora2Mobile/Controls/OSDPanelKit.h"
#include "Engine/API/IVelmoraMobileMenu.h"
#include "tests/support/FakeGlyphHub.h"

namespace velmora::test {
namespace {

constexpr int64_t kMs = 10000;

// The window object above the panels: logs the names set on it.
class PanelTop : public RecordingRoot {
 public:
  int SetProperty(IVelmoraMobilePropertyListener* l, IUString* name, IVelmoraObject* v) override {
    sets.push_back(u8(UView(name)));
    lastValue = v;
    return RecordingRoot::SetProperty(l, name, v);
  }
  std::vector<std::string> sets;
  VVelmoraObject lastValue;
};

// The application's side of the glyph services' events: the OnID events it got.
class EventSink : public CImplements1<IVelmoraEventReceiver, CVIDTemplate<GID_IVelmoraEventReceiver>, CVelmoraObject> {
 public:
  int SendEvent(IVelmoraEvent* e) override {
    auto onId = VVelmoraMediaEvent_OnID::Query(VelmoraToObject(e));
    if (onId) {
      ids.push_back(onId->GetID());
      params.push_back(onId->GetParam());
    }
    return 0;
  }
  std::vector<unsigned> ids;
  std::vector<VVelmoraObject> params;
};

class OSDPanelTest : public ClockedRegistryTest {
 protected:
  void SetUp() override {
    ClockedRegistryTest::SetUp();
    filter = VelmoraNew<RecOSDFilter>(NewOSDLog());
    top = VelmoraNew<PanelTop>();
    hub = VelmoraNew<FakeGlyphHub>();
    sink = VelmoraNew<EventSink>();
    hub->SetEventDelegate(sink);
    skin.services = hub;
  }
  void ReleaseAll() override {
    for (auto& p : panels) p->SetCallback(nullptr);
    panels.clear();
    if (hub) hub->UnregisterAll();
    if (sink) sink->params.clear();  // events carry their panel
    skin = TestSkin();
    hub = nullptr;
    sink = nullptr;
    top = nullptr;
    filter = nullptr;
  }
  // A live panel of "<osdpanel ATTRIBUTES>CHILDREN</osdpanel>" at rect, attached to the
  // window object, rendered into the filter and enabled by the host.
  CControlOSDPanel* Make(const std::string& attributes, const std::string& children = "",
                         SRect rect = SRect{20, 100, 120, 140}, bool render = true) {
    const std::string xml = "<osdpanel name='p' store='true' position='parent' property='osd' " + attributes +
                            ">" + children + "</osdpanel>";
    EXPECT_GE(skin.Load(xml), 0) << skin.Error();
    VVelmoraMobileStyle live = skin.Live(u"p");
    auto* p = live ? dynamic_cast<CControlOSDPanel*>(VelmoraToObject(live.get())) : nullptr;
    EXPECT_NE(p, nullptr);
    if (!p) return nullptr;
    panels.push_back(p);
    p->SetCallback(top.get());
    p->SetPosition(rect, false);
    if (render) {
      p->EnablePanel(true, false);
      p->RenderPanel(filter);
    }
    return p;
  }
  // Moves the engine clock on and lets the host update the panel.
  void Tick(CControlOSDPanel* p, int64_t ms) {
    Now() += ms * kMs;
    p->UpdateRects();
  }

  Var<RecOSDFilter> filter;
  Var<PanelTop> top;
  Var<FakeGlyphHub> hub;
  Var<EventSink> sink;
  std::vector<Var<CControlOSDPanel>> panels;
  TestSkin skin;
};

const char kChild[] = "<gradient property='title' tl='#FF2040FF' topleft='TL(0,0)' bottomright='TL(50,20)'/>";

TEST_F(OSDPanelTest, StepAndFadesFromTheSkin) {
  struct Row {
    int scale;
    const char* attributes;
    int step, fadeIn, fadeOut;
  };
  const Row rows[] = {
      {256, "", 40000000, 4990000, 9990000},
      {512, "", 40000000, 4990000, 9990000},  // the default step is not scaled
      {512, "dynamicStep='4000'", 80000000, 9990000, 19990000},
      {256, "dynamicStep='1000' fadeIn='100' fadeOut='300'", 10000000, 1000000, 3000000},
      {512, "fadeIn='100'", 40000000, 1000000, 9990000},  // fades are not scaled
  };
  for (const Row& r : rows) {
    skin.scale = fixpoint<8>(r.scale);
    CControlOSDPanel* p = Make(r.attributes);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Step(), r.step) << r.attributes << " at " << r.scale;
    EXPECT_EQ(p->FadeIn(), r.fadeIn) << r.attributes << " at " << r.scale;
    EXPECT_EQ(p->FadeOut(), r.fadeOut) << r.attributes << " at " << r.scale;
    EXPECT_EQ(p->HiddenLevel(), 256);
    EXPECT_TRUE(p->IsActive());
  }
}

TEST_F(OSDPanelTest, TimelineFadesInHoldsAndFadesOut) {
  struct Row {
    const char* attributes;
    std::vector<std::pair<int64_t, int>> levels;  // ms after the show, hidden level
  };
  const Row rows[] = {
      {"", {{0, 255}, {249, 129}, {250, 128}, {499, 0}, {3001, 0}, {3500, 128}, {3990, 254}, {4000, 256}}},
      // Fades longer than the step: the fade-in rule holds while t < Fi.
      {"dynamicStep='1000' fadeIn='800' fadeOut='800'", {{400, 128}, {799, 1}, {800, 192}, {900, 224}, {1000, 256}}},
  };
  for (const Row& r : rows) {
    CControlOSDPanel* p = Make(r.attributes);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->ShowPanel(), 0);
    EXPECT_FALSE(p->IsActive());
    int64_t at = 0;
    for (auto [ms, level] : r.levels) {
      Tick(p, ms - at);
      at = ms;
      EXPECT_EQ(p->HiddenLevel(), level) << r.attributes << " at " << ms << " ms";
    }
    EXPECT_TRUE(p->IsActive());
    EXPECT_TRUE(p->IsUpdateNeeded());
    EXPECT_FALSE(p->IsDynamicRunning());
  }
}

TEST_F(OSDPanelTest, ShowingAgainRestartsTheHoldAndHoveringKeepsThePanelUp) {
  CControlOSDPanel* p = Make("", kChild);
  ASSERT_NE(p, nullptr);
  p->ShowPanel();
  Tick(p, 3500);
  EXPECT_EQ(p->HiddenLevel(), 128);
  // A show during the fade-out continues from the level reached: 128 of the fade-in.
  EXPECT_EQ(p->ShowPanel(), 0);
  EXPECT_EQ(p->HiddenLevel(), 128);
  Tick(p, 250);
  EXPECT_EQ(p->HiddenLevel(), 0);
  Tick(p, 2500);  // the whole hold again
  EXPECT_EQ(p->HiddenLevel(), 0);

  // The pointer over a child after the middle of the hold sets the clock back to Fi.
  CControlOSDPanel* q = Make("", kChild);
  q->ShowPanel();
  Tick(q, 600);
  EXPECT_EQ(q->OnAction(SPoint{30, 110}, SInterAction(kGlyphActionMove, 0)), kGlyphActionTaken);
  Tick(q, 1000);  // 1.6 s: before the middle (1.75 s), nothing happens
  Tick(q, 1000);  // 2.6 s: back to 0.499 s
  // Without the pointer it runs out from there.
  q->OnAction(SPoint{30, 110}, SInterAction(kGlyphActionLeave, 0));
  Tick(q, 2400);  // 2.899 s on the panel's clock
  EXPECT_EQ(q->HiddenLevel(), 0);
  Tick(q, 1200);
  EXPECT_EQ(q->HiddenLevel(), 256);
}

TEST_F(OSDPanelTest, AHideRequestFadesFromTheLevelReachedAndBlocksShows) {
  CControlOSDPanel* p = Make("");
  p->ShowPanel();
  Tick(p, 250);
  ASSERT_EQ(p->HiddenLevel(), 128);
  p->HidePanel();
  EXPECT_TRUE(p->IsActive());
  Tick(p, 0);
  EXPECT_EQ(p->HiddenLevel(), 128);  // the fade-out starts at the level shown
  EXPECT_EQ(p->ShowPanel(), 1);
  Tick(p, 400);
  EXPECT_EQ(p->HiddenLevel(), 231);
  EXPECT_EQ(p->ShowPanel(), 1);
  Tick(p, 100);
  EXPECT_EQ(p->HiddenLevel(), 256);
  EXPECT_EQ(p->ShowPanel(), 0);
  EXPECT_FALSE(p->HasHideRequest());
  // ForceShowPanel clears the request itself; HidePanelIndirect hides at once.
  p->HidePanel();
  EXPECT_EQ(p->ForceShowPanel(), 0);
  p->HidePanelIndirect();
  EXPECT_EQ(p->HiddenLevel(), 256);
}

TEST_F(OSDPanelTest, EnableRuleAndSwitchedOff) {
  CControlOSDPanel* p = Make("", kChild);
  p->ShowPanel();
  Tick(p, 600);
  ASSERT_EQ(p->HiddenLevel(), 0);
  ASSERT_NE(p->Control(), nullptr);
  filter->Take();
  // "switched" 0: hidden at once, picture dropped.
  VVelmoraInt zero(VelmoraCreate);
  zero->SetValue(0);
  top->bank->SetProperty(nullptr, UStr(u"switched"), zero.Object());
  EXPECT_FALSE(p->IsSwitchedOn());
  EXPECT_EQ(p->HiddenLevel(), 256);
  EXPECT_EQ(p->Control(), nullptr);
  EXPECT_EQ(p->Canvas(), nullptr);
  EXPECT_EQ(p->Image(), nullptr);
  EXPECT_TRUE(filter->added.empty());
  EXPECT_EQ(p->ShowPanel(), 1);
  top->bank->SetProperty(nullptr, UStr(u"switched"), IntValue(1));
  EXPECT_EQ(p->ShowPanel(), 0);
  // The host's flags: disabled without enable; without force only a loaded panel shows.
  p->EnablePanel(false, true);
  EXPECT_EQ(p->HiddenLevel(), 256);
  EXPECT_EQ(p->ShowPanel(), 1);
  p->EnablePanel(true, false);
  EXPECT_EQ(p->ShowPanel(), 0);
  // "autohide" with "autoshow" is autoshow alone.
  EXPECT_FALSE(Make("autohide='true'")->IsAutoHide());
  EXPECT_TRUE(Make("autoshow='false' autohide='true'")->IsAutoHide());
  EXPECT_EQ(Make("autoshow='false'")->AutoShowPanel(), 1);
}

TEST_F(OSDPanelTest, AVideoAreaEnablesThePanelWhileFramesArrive) {
  CControlOSDPanel* p = Make("controlvideo='pip'",
                             "<controlvideo property='pip' topleft='TL(60,10)' bottomright='TL(92,28)'/>");
  ASSERT_NE(p->VideoControl(), nullptr);
  auto* video = static_cast<CControlVideo*>(p->VideoControl());
  p->UpdatePanelPosition();  // what the host does after a resize
  EXPECT_EQ(video->Delta(), (SPoint{20, 100}));
  EXPECT_EQ(p->ShowPanel(), 1);
  uint8_t frame[8] = {};
  video->SendSample(frame, sizeof frame, 0, 0);
  EXPECT_EQ(p->ShowPanel(), 0);
  // The panel's image is the video area's: frames land at the area's place in it.
  ASSERT_NE(p->Image(), nullptr);
  filter->Take();
  video->SendSample(frame, sizeof frame, 0, 0);
  EXPECT_EQ(filter->Take(), std::vector<std::string>{"image 1 pic 60,10,92,28"});
  Now() += CControlVideo::kActiveWindow;
  EXPECT_EQ(p->ShowPanel(), 1);
  EXPECT_EQ(p->HiddenLevel(), 256);
  // A name that matches nothing is skipped.
  EXPECT_EQ(Make("controlvideo='none'", kChild)->VideoControl(), nullptr);
}

TEST_F(OSDPanelTest, Actions) {
  // Fully hidden autoshow panel: a press that hits nothing answers 0 and leaves it hidden.
  CControlOSDPanel* p = Make("", kChild);
  EXPECT_EQ(p->OnAction(SPoint{110, 130}, SInterAction(kGlyphActionPress, 1)), 0);
  EXPECT_EQ(p->HiddenLevel(), 256);
  EXPECT_EQ(p->OnAction(SPoint{30, 110}, SInterAction(kGlyphActionPress, 1 | 0x100)), 0);
  EXPECT_EQ(p->OnAction(SPoint{30, 110}, SInterAction(kGlyphActionMove, 0)), 0);
  EXPECT_EQ(p->HiddenLevel(), 256);
  // A press on a child shows it and answers the probe.
  EXPECT_EQ(p->OnAction(SPoint{30, 110}, SInterAction(kGlyphActionPress, 1)), kGlyphActionTaken);
  EXPECT_EQ(p->HiddenLevel(), 255);
  // Fading without the filter's action caps: probes answer 0, a press on a child re-shows.
  Tick(p, 100);
  EXPECT_EQ(p->OnAction(SPoint{30, 110}, SInterAction(kGlyphActionHitProbe, 0)), 0);
  EXPECT_EQ(p->OnAction(SPoint{110, 130}, SInterAction(kGlyphActionPress, 1)), 0);
  EXPECT_EQ(p->OnAction(SPoint{30, 110}, SInterAction(kGlyphActionPress, 1)), kGlyphActionTaken);
  // With both caps the root takes actions during the fade.
  filter->caps = 0x60;
  EXPECT_EQ(p->OnAction(SPoint{30, 110}, SInterAction(kGlyphActionHitProbe, 0)), kGlyphActionTaken);
  filter->caps = 2;
  Tick(p, 500);
  EXPECT_EQ(p->OnAction(SPoint{30, 110}, SInterAction(kGlyphActionHitProbe, 0)), kGlyphActionTaken);
  // The OSD probe only counts with noHideScreenArea and while not fully hidden.
  EXPECT_EQ(p->OnAction(SPoint{110, 130}, SInterAction(kGlyphActionOSDProbe, 0)), 0);
  CControlOSDPanel* q = Make("noHideScreenArea='true'", kChild);
  EXPECT_EQ(q->OnAction(SPoint{0, 0}, SInterAction(kGlyphActionOSDProbe, 0)), 0);
  q->ShowPanel();
  Tick(q, 3500);
  ASSERT_EQ(q->HiddenLevel(), 128);
  EXPECT_EQ(q->OnAction(SPoint{0, 0}, SInterAction(kGlyphActionOSDProbe, 0)), kGlyphActionTaken);
  Tick(q, 250);
  EXPECT_EQ(q->HiddenLevel(), 0);  // re-shown from where it was
  // Keys without a focus glyph, and anything on a disabled panel, answer 0.
  EXPECT_EQ(q->OnAction(SPoint{}, SInterAction(kGlyphActionKeyDown, 0x80)), 0);
  q->EnablePanel(false, false);
  EXPECT_EQ(q->OnAction(SPoint{30, 110}, SInterAction(kGlyphActionPress, 1)), 0);
  // Without autoshow a press on a hidden panel does nothing.
  CControlOSDPanel* r = Make("autoshow='false'", kChild);
  EXPECT_EQ(r->OnAction(SPoint{30, 110}, SInterAction(kGlyphActionPress, 1)), 0);
  EXPECT_EQ(r->HiddenLevel(), 256);
}

TEST_F(OSDPanelTest, ShowedResetFocusAndTheSuspensionEvent) {
  Var<TestLeaf> leaf;
  CControlOSDPanel* p = Make("", kChild);
  TCallLog log = NewLog();
  leaf = velmora::test::Make<TestLeaf>(u"leaf", log);
  leaf->listens = {u"resetFocus"};
  p->AddChild(leaf.get(), false, false, true, nullptr);
  top->sets.clear();
  sink->ids.clear();
  p->ShowPanel();
  EXPECT_EQ(top->sets, std::vector<std::string>{"osd.showed"});
  EXPECT_EQ(VelmoraToObject(top->lastValue.get()), VelmoraToObject(static_cast<IVelmoraMobileOSDPanel*>(p)));
  auto resets = [&] { return std::count(log->begin(), log->end(), "leaf:resetFocus=null"); };
  EXPECT_EQ(resets(), 1);
  // Shown again while visible: neither again.
  p->ShowPanel();
  EXPECT_EQ(top->sets.size(), 1u);
  EXPECT_EQ(resets(), 1);

  // The picture went from alpha 0 (updates wanted closed) to visible (wanted open):
  // each change is one 525 event carrying the panel.
  Tick(p, 100);
  ASSERT_FALSE(sink->ids.empty());
  EXPECT_EQ(sink->ids.back(), 525u);
  EXPECT_EQ(VelmoraToObject(sink->params.back().get()), VelmoraToObject(static_cast<IVelmoraMobileOSDPanel*>(p)));
  EXPECT_FALSE(p->WantsUpdatesClosed());
  const size_t events = sink->ids.size();
  Tick(p, 100);
  EXPECT_EQ(sink->ids.size(), events);
  Tick(p, 4000);
  EXPECT_TRUE(p->WantsUpdatesClosed());
  EXPECT_EQ(sink->ids.size(), events + 1);
  // The application's answer applies it and asks for the focuses again.
  top->sets.clear();
  p->ManageCloseUpdate();
  EXPECT_TRUE(p->IsBatching());
  EXPECT_EQ(top->sets, std::vector<std::string>{"updateSubFocuses"});
  p->ShowPanel();
  Tick(p, 100);
  p->ManageCloseUpdate();
  EXPECT_FALSE(p->IsBatching());
}

TEST_F(OSDPanelTest, DependentsAndGroupsThroughTheHost) {
  const std::string xml =
      "<body name='osd' store='true' position='parent'>"
      "<osdpanel property='a' singleshow='g' depends=' c , x' position='parent'>" + std::string(kChild) +
      "</osdpanel>"
      "<osdpanel property='b' singleshow='g' position='parent'>" + std::string(kChild) + "</osdpanel>"
      "<osdpanel property='c' depends='a' position='parent'>" + std::string(kChild) + "</osdpanel>"
      "</body>";
  ASSERT_GE(skin.Load(xml), 0) << skin.Error();
  VVelmoraMobileStyle style = skin.Live(u"osd");
  ASSERT_TRUE(style);
  style->SetPosition(SRect{0, 0, 200, 100}, false);
  Var<CMobileOSDFilter> host = VelmoraNew<CMobileOSDFilter>();
  host->SetOSDStyle(style);
  ASSERT_EQ(host->SetPropertyBank(top->bank), 0);
  auto panel = [&](const char16_t* name) {
    return dynamic_cast<CControlOSDPanel*>(VelmoraToObject(style->FindGlyph(UStr(name), false).get()));
  };
  CControlOSDPanel *a = panel(u"a"), *b = panel(u"b"), *c = panel(u"c");
  ASSERT_TRUE(a && b && c);
  for (CControlOSDPanel* p : {a, b, c}) {
    p->EnablePanel(true, false);
    p->RenderPanel(filter);
  }
  // c depends on a and a on c: showing one shows both, once.
  ASSERT_EQ(a->GetDepends()->Count(), 1);
  EXPECT_EQ(b->ShowPanel(), 0);
  EXPECT_EQ(a->ShowPanel(), 0);
  EXPECT_FALSE(c->IsActive());
  // a and b share the single-show group: a's show stepped b down.
  EXPECT_TRUE(b->IsActive());
  EXPECT_TRUE(b->HasHideRequest());
  // Hiding a hides its group (b too) but not c.
  a->HidePanel();
  EXPECT_TRUE(a->IsActive());
  EXPECT_FALSE(c->IsActive());
  EXPECT_EQ(host->IsAnyPanelActive(), 0);
  Now() += 50000000;
  for (CControlOSDPanel* p : {a, b, c}) p->UpdateRects();
  EXPECT_EQ(host->IsAnyPanelActive(), 1);
  host->Cleanup();
  for (CControlOSDPanel* p : {a, b, c}) p->SetDepends(nullptr);
  style->SetCallback(nullptr);
}

TEST_F(OSDPanelTest, MovableChildrenDrawThroughThePanelsPort) {
  const std::string children =
      "<translator property='m1' topleft='TL(0,0)' bottomright='TL(40,20)'>" + std::string(kChild) +
      "</translator><translator property='m2' topleft='TL(50,0)' bottomright='TL(90,20)'/>";
  CControlOSDPanel* p = Make("movable='m1,nothing,m2' movableEmulation='true'", children);
  EXPECT_EQ(p->ChainLength(), 2u);
  auto* m1 = dynamic_cast<CControlTranslator*>(VelmoraToObject(p->FindGlyph(UStr(u"m1"), true).get()));
  ASSERT_NE(m1, nullptr);
  EXPECT_EQ(m1->Accelerated(), 1);
  // Without the emulation flag (and no accelerator module) the names are dropped.
  EXPECT_EQ(Make("movable='m1,m2'", children)->ChainLength(), 0u);
  // Detaching lets the chain go.
  p->SetCallback(nullptr);
  EXPECT_EQ(p->ChainLength(), 0u);
  EXPECT_EQ(m1->Accelerated(), 0);
}

TEST_F(OSDPanelTest, PictureAtScale256DrawsTheDirtyAreas) {
  CControlOSDPanel* p = Make("groundDelta='0,40'", kChild);
  EXPECT_EQ(p->ShowPanel(), 0);
  EXPECT_EQ(p->ScaledCanvas(), nullptr);
  EXPECT_EQ(filter->Take(), (std::vector<std::string>{"image 1 new 100x40", "image 1 alpha 0",
                                                      "control 2 new image 1 at 20,140", "add 2", "image 1 alpha 0",
                                                      "control 2 at 20,140"}));
  RecOSDImage* image = filter->Image(0);
  EXPECT_EQ(image->At(10, 10).a, 255);  // the child
  EXPECT_EQ(image->At(60, 30).a, 0);    // nothing there
  // Half-way in: half alpha, half the ground delta; the filter's visible top-left added.
  filter->visible = SRect{4, 6, 100, 100};
  Tick(p, 250);
  EXPECT_EQ(filter->Take(), (std::vector<std::string>{"image 1 alpha 128", "control 2 at 24,126"}));
  // A child's damage is repainted as such (widened to even numbers, panel coordinates).
  const SRect damage{25, 103, 31, 111};
  p->Invalidate(p->GlyphFacet(), &damage);
  Tick(p, 0);
  EXPECT_EQ(filter->Take(), (std::vector<std::string>{"image 1 update 4,2,12,12", "image 1 alpha 128",
                                                      "control 2 at 24,126"}));
  // A new size drops the picture and draws it again.
  p->SetPosition(SRect{20, 100, 130, 140}, false);
  EXPECT_EQ(filter->Take()[0], "remove 2");
  EXPECT_EQ(filter->LastImage()->size, (SSize{110, 40}));
}

TEST_F(OSDPanelTest, PictureAtScale128ClearsTheOddRowAndColumn) {
  // An opaque child over the whole odd-sized panel.
  CControlOSDPanel* p = Make("", "<gradient tl='#FFFF0000' position='parent'/>", SRect{0, 0, 41, 21}, false);
  p->SetScale(fixpoint<8>(128));
  p->EnablePanel(true, false);
  p->RenderPanel(filter);
  p->ShowPanel();
  ASSERT_NE(p->ScaledCanvas(), nullptr);
  RecOSDImage* image = filter->LastImage();
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(image->size, (SSize{21, 11}));
  EXPECT_EQ(image->At(19, 9).a, 255);
  for (int x = 0; x < 21; ++x) EXPECT_EQ(image->At(x, 10).a, 0) << x;
  for (int y = 0; y < 11; ++y) EXPECT_EQ(image->At(20, y).a, 0) << y;
  // The control's place is scaled too.
  EXPECT_EQ(static_cast<RecOSDControl*>(filter->added.back().get())->position, (SPoint{0, 0}));
  // Changing the scale drops the picture; the next draw makes it at the new scale.
  p->SetScale(fixpoint<8>(256));
  EXPECT_EQ(p->Canvas(), nullptr);
  p->UpdatePanelPosition();
  EXPECT_EQ(filter->LastImage()->size, (SSize{41, 21}));
}

}  // namespace
}  // namespace velmora::test

namespace velmora::test {
namespace {

// A list among the movable children draws its rows through the panel's viewport: each
// row becomes an accelerated item, an image of the panel's filter.
TEST_F(OSDPanelTest, AMovableListDrawsItsRowsAsItemsOfThePanelsFilter) {
  const std::string children =
      "<menu property='list' item='entry' separator='sep' addon='6' sampleFont='f' itopleft='TL(2,3)' ibottomright='BR(-2,-3)' topleft='TL(0,0)' bottomright='TL(100,60)'/>";
  ASSERT_GE(skin.Load("<font name='f' font='Sans' fontHeight='12'/>"
                      "<body name='entry' store='true' prefSize='0,20'>"
                      "<gradient tl='#FF304050' position='parent'/></body>"
                      "<body name='sep' store='true' prefSize='0,6'/>"
                      "<osdpanel name='p' store='true' position='parent' property='osd' movable='list' "
                      "movableEmulation='true'>" +
                      children + "</osdpanel>"),
            0)
      << skin.Error();
  VVelmoraMobileStyle live = skin.Live(u"p");
  auto* p = dynamic_cast<CControlOSDPanel*>(VelmoraToObject(live.get()));
  ASSERT_NE(p, nullptr);
  panels.push_back(p);
  p->SetCallback(top.get());
  p->SetPosition(SRect{20, 100, 120, 160}, false);
  EXPECT_EQ(p->ChainLength(), 1u);
  p->EnablePanel(true, false);
  p->RenderPanel(filter);

  VVelmoraMobileMenuItemSubmenu level(VelmoraCreate);
  for (const char16_t* name : {u"One", u"Two"}) {
    VVelmoraMobileMenuItemBody body(VelmoraCreate);
    body->SetName(UStr(name));
    level->AddChild(VVelmoraMobileMenuItem::Query(body.Object()).get());
  }
  auto menu = VVelmoraMobileMenu::Query(p->FindGlyph(UStr(u"list"), true).Object());
  ASSERT_TRUE(menu);
  ASSERT_EQ(menu->SetMenu(level.get()), 0);
  ASSERT_EQ(p->ShowPanel(), 0);
  hub->Call(kGlyphServiceAfterUpdate);
  Tick(p, 600);
  EXPECT_GE(p->Port()->ItemCount(), 1);
  // The panel's alpha reaches the rows: fully shown, 255 x 255 >> 8.
  ASSERT_GE(filter->images.size(), 2u);
  EXPECT_EQ(filter->images.back()->alpha, 254);
}

}  // namespace
}  // namespace velmora::test

namespace velmora::test {
namespace {

// Keys go to the panel's focus glyph while it is on screen; a handled key shows it again.
TEST_F(OSDPanelTest, KeysGoToTheFocusGlyphAndKeepThePanelUp) {
  const std::string children =
      "<focus property='focus' position='parent'>"
      "<button property='b1' normal='look' topleft='TL(0,0)' bottomright='TL(20,20)'/>"
      "<button property='b2' normal='look' topleft='TL(30,0)' bottomright='TL(50,20)'/></focus>";
  ASSERT_GE(skin.Load("<gradient name='look' tl='#FF406080' position='parent'/>"
                      "<osdpanel name='p' store='true' position='parent' property='osd'>" +
                      children + "</osdpanel>"),
            0)
      << skin.Error();
  VVelmoraMobileStyle live = skin.Live(u"p");
  auto* p = dynamic_cast<CControlOSDPanel*>(VelmoraToObject(live.get()));
  ASSERT_NE(p, nullptr);
  panels.push_back(p);
  p->SetCallback(top.get());
  p->SetPosition(SRect{20, 100, 120, 140}, false);
  p->EnablePanel(true, false);
  p->RenderPanel(filter);
  EXPECT_TRUE(p->GetFocusManager());
  const SInterAction right(kGlyphActionKeyDown, 0x10);
  EXPECT_EQ(p->OnAction(SPoint{}, right), 0);  // hidden: keys are not taken
  p->ShowPanel();
  Tick(p, 3500);
  ASSERT_EQ(p->HiddenLevel(), 128);
  EXPECT_EQ(p->OnAction(SPoint{}, right), kGlyphActionTaken);
  Tick(p, 250);
  EXPECT_EQ(p->HiddenLevel(), 0);
  // A panel asked to hide takes no keys.
  p->HidePanel();
  EXPECT_EQ(p->OnAction(SPoint{}, right), 0);
}

}  // namespace
}  // namespace velmora::test
