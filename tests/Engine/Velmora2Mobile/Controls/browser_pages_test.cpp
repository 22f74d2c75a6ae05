// The browser pages control: its names and prototypes from one skin element, filling a
// page with one tab per sub-location (once unless forced; a refused template or a
// location without sub-locations keeps the old tabs), nested tabs and the path a tab
// change reports (a new root location, then each current tab's location), a browser
// placed in the current page, tab icons, and painting without tabs. Locations are fakes.
#include <gtest/gtest.h>

#include "Engine/Core/Bitmaps/VelmoraCanvas.h"
#include "Engine/Plugins/ContentLocation/ContentLocation.h"
#include "Engine/Velmora2Mobile/Controls/ControlBrowserPages.h"
#include "Engine/Velmora2Mobile/Controls/ControlPages.h"
#include "tests/Engine/Velmora2Mobile/Controls/SliderKit.h"
#include "tests/support/StubLocation.h"

namespace velmora::test {
namespace {

typedef std::vector<std::string> V;

// A location with a name and, when given, sub-locations (none: no enumerator at all).
class FakeLocation : public StubLocation {
 public:
  FakeLocation() = default;
  const char16_t* GetLocationTypeID() override { return u"fake"; }
  VUString GetLocationID() override { return name; }
  VUString GetLocationName() override { return name; }
  VUString GetLocationCaption() override { return caption; }
  VVelmoraEnumerator GetSubLocations(IUString* mask, bool useCache, IVelmoraContentLocationHelper*) override {
    asked.push_back(u8(UView(mask)) + (useCache ? " cached" : ""));
    if (!subs) return VVelmoraEnumerator();
    return subs->Enumerate(false);
  }
  const char* GetModuleName() override { return "FakeLocation"; }
  // Made as the root location module, it answers that id as well.
  IVelmoraObject* QueryInterfaceID(unsigned int id) override {
    return CContentLocation::QueryInterfaceID(id == GID_IVelmoraContentLocationRoot ? GID_IVelmoraObject : id);
  }

  VUString name;
  VUString caption;
  VSmartArray subs;
  V asked;
};

Var<FakeLocation> Location(const char16_t* name, std::vector<Var<FakeLocation>> subs = {}, bool enumerable = true) {
  Var<FakeLocation> l = VelmoraNew<FakeLocation>();
  l->name = UStr(name);
  if (enumerable) {
    l->subs = VSmartArray(VelmoraCreate);
    for (auto& s : subs) l->subs->Add(s->QueryInterfaceID(GID_IVelmoraContentLocation));
  }
  return l;
}

IVelmoraContentLocation* Facet(const Var<FakeLocation>& l) { return static_cast<IVelmoraContentLocation*>(l.get()); }

class RecordingListener
    : public CImplements1<IVelmoraMobileBrowserPagesCallback, CVIDTemplate<GID_IVelmoraMobileBrowserPagesCallback>,
                          CSimpleVelmoraObject> {
 public:
  int MobileBrowserPagesTabChanged(IVelmoraMobilePages* pages, ISmartArray* path) override {
    std::string s = std::string("changed ") + (pages ? "pages" : "none");
    for (int i = 0; path && i < path->Count(); ++i) {
      auto l = VVelmoraContentLocation::Query(path->GetIndexed(i).get());
      s += " " + (l && l->GetLocationName() ? u8(UView(l->GetLocationName())) : std::string("?"));
    }
    calls.push_back(s);
    return 0;
  }
  VVelmoraDIB MobileBrowserPagesGetTabIcon(IVelmoraContentLocation* location) override {
    calls.push_back("icon " + u8(UView(location->GetLocationName())));
    return icon;
  }
  V calls;
  VVelmoraDIB icon;
};

const char* kSkin =
    "<font name='f' font='Sans' fontHeight='14'/>"
    "<body name='tab' store='true' prefSize='70,24'/>"
    "<body name='row' store='true' prefSize='0,30'/>"
    "<pages name='tabs' store='true' tabStyle='tab'/>";

class BrowserPagesTest : public SliderTest {
 protected:
  void SetUp() override {
    SliderTest::SetUp();
    // The root location module (380) is not built yet: a fake named "root".
    registry->AddFake<FakeLocation>(GID_IVelmoraContentLocationRoot, [](FakeLocation& l) { l.name = UStr(u"root"); });
  }
  void ReleaseAll() override {
    if (window) window->SetCallback(nullptr);
    window = nullptr;
    control = nullptr;
    listener = nullptr;
    SliderTest::ReleaseAll();
  }
  // A window body holding a placed browserpages element with these attributes.
  CControlBrowserPages* Make(const std::string& attributes) {
    if (window) window->SetCallback(nullptr);
    window = nullptr;
    control = nullptr;
    const int loaded = skin.Load(std::string(kSkin) + "<body name='win' store='true'><browserpages position='parent' " +
                                 attributes + "/></body>");
    EXPECT_GE(loaded, 0) << skin.Error();
    if (loaded < 0) return nullptr;
    VVelmoraMobileStyle live = skin.Live(u"win");
    window = live ? dynamic_cast<CControlBody*>(VelmoraToObject(live.get())) : nullptr;
    if (!window) return nullptr;
    window->SetServices(hub.get(), true);
    window->SetCallback(top.get());
    window->SetPosition(SRect{0, 0, 400, 300}, false);
    VVelmoraMobileGlyph first = window->GetChilds()->TGetIndexed(0);
    control = first ? dynamic_cast<CControlBrowserPages*>(VelmoraToObject(first.get())) : nullptr;
    return control.get();
  }
  // The tabs control that is the n-th child of parent (null for another glyph).
  static CControlPages* TabsIn(IVelmoraMobileGlyphParent* parent, int n = 0) {
    VSmartTArray<VVelmoraMobileGlyph> children = parent->GetChilds();
    if (!children || children->Count() <= n) return nullptr;
    return dynamic_cast<CControlPages*>(VelmoraToObject(children->TGetIndexed(n).get()));
  }
  static V Names(CControlPages* tabs) {
    V names;
    for (int i = 0; tabs && i < tabs->GetStateCount(); ++i) names.push_back(u8(UView(tabs->GetStateName(i))));
    return names;
  }

  Var<CControlBody> window;
  Var<CControlBrowserPages> control;
  Var<RecordingListener> listener;
};

TEST_F(BrowserPagesTest, NamesAndPrototypesFromOneElement) {
  ASSERT_TRUE(Make("pages='tabs' item='row' property='mainBrowser'"));
  EXPECT_EQ(UView(control->GetPropertyName()), u"ControlBrowserPages_mainBrowser");
  ASSERT_TRUE(control->BrowserPrototype());
  EXPECT_EQ(UView(control->BrowserPrototype()->GetPropertyName()), u"mainBrowser");
  // The window finds it under the prefixed name, as the skin does for its main window.
  EXPECT_TRUE(window->FindGlyph(UStr(u"ControlBrowserPages_mainBrowser"), false));

  ASSERT_TRUE(Make("pages='tabs' item='row'"));
  EXPECT_EQ(UView(control->GetPropertyName()), u"ControlBrowserPages_");
  EXPECT_EQ(UView(control->BrowserPrototype()->GetPropertyName()), u"");

  // Registered as control kind 16.
  VVelmoraMobileStyle kind(VelmoraCreate, 16);
  ASSERT_TRUE(kind);
  EXPECT_EQ(std::u16string(kind->GetTagName()), u"browserpages");
}

TEST_F(BrowserPagesTest, MissingPartsFailTheElement) {
  struct Case {
    std::string attributes, error;
  } cases[] = {
      {"item='row'", "Undefined parameter: pages"},
      {"pages='nowhere' item='row'", "Can't find style"},
      {"pages='tabs'", "Undefined parameter: item"},  // the browser prototype's own
  };
  for (const Case& c : cases) {
    EXPECT_LT(skin.Load(std::string(kSkin) + "<body name='win' store='true'><browserpages position='parent' " +
                        c.attributes + "/></body>"),
              0)
        << c.attributes;
    EXPECT_NE(skin.Error().find(c.error), std::string::npos) << c.attributes << ": " << skin.Error();
  }
}

TEST_F(BrowserPagesTest, FillsOnceUnlessForcedAndKeepsTabsOnFailure) {
  ASSERT_TRUE(Make("pages='tabs' item='row'"));
  Var<FakeLocation> a = Location(u"a"), b = Location(u"b");
  b->caption = UStr(u"Bee");
  Var<FakeLocation> top1 = Location(u"top", {a, b});
  VVelmoraMobilePages out;
  EXPECT_EQ(control->FillBrowserPages(Facet(top1), nullptr, &out, false), 0);
  EXPECT_EQ(top1->asked, V{"* cached"});
  CControlPages* tabs = TabsIn(control.get());
  ASSERT_TRUE(tabs);
  EXPECT_EQ(out.get(), tabs->Facet());
  EXPECT_EQ(control->CurrentPages(), tabs->Facet());
  EXPECT_EQ(Names(tabs), (V{"a", "Bee"}));
  EXPECT_EQ(tabs->GetTabLocation(1).get(), Facet(b));
  // Each tab's page is laid out inside the control.
  EXPECT_FALSE(glyph_rect::IsEmpty(tabs->GetPosition()));

  // Again without force: refused, nothing touched. Once the control holds tabs, a
  // location is filled into the page of the tab that shows it.
  Var<FakeLocation> x = Location(u"x"), y = Location(u"y");
  a->subs->Add(x->QueryInterfaceID(GID_IVelmoraContentLocation));
  EXPECT_EQ(control->FillBrowserPages(Facet(top1), nullptr, nullptr, false), -1);
  EXPECT_EQ(control->FillBrowserPages(Facet(top1), nullptr, nullptr, true), -1) << "no tab shows the root";
  EXPECT_EQ(TabsIn(control.get()), tabs);
  auto pageA = VVelmoraMobileGlyphParent::Query(VelmoraToObject(tabs->GetChilds()->TGetIndexed(0).get()));
  ASSERT_TRUE(pageA);
  ASSERT_EQ(control->FillBrowserPages(Facet(a), nullptr, nullptr, false), 0);
  CControlPages* inner = TabsIn(pageA.get());
  ASSERT_TRUE(inner);
  EXPECT_EQ(Names(inner), V{"x"});
  a->subs->Add(y->QueryInterfaceID(GID_IVelmoraContentLocation));
  EXPECT_EQ(control->FillBrowserPages(Facet(a), nullptr, nullptr, false), -1);
  EXPECT_EQ(TabsIn(pageA.get()), inner);
  // Refused templates keep the old tabs: a location without sub-locations...
  a->asked.clear();
  VSmartArray kept = a->subs;
  a->subs = nullptr;
  EXPECT_EQ(control->FillBrowserPages(Facet(a), nullptr, nullptr, true), -1);
  EXPECT_EQ(a->asked, V{"* cached"});
  EXPECT_EQ(TabsIn(pageA.get()), inner);
  EXPECT_EQ(Names(inner), V{"x"});
  // ...but forced with sub-locations the tabs are replaced.
  a->subs = kept;
  EXPECT_EQ(control->FillBrowserPages(Facet(a), nullptr, nullptr, true), 0);
  ASSERT_TRUE(TabsIn(pageA.get()));
  EXPECT_NE(TabsIn(pageA.get()), inner);
  EXPECT_EQ(Names(TabsIn(pageA.get())), (V{"x", "y"}));
  EXPECT_EQ(pageA->GetChilds()->Count(), 1);
  // No location, or one that no tab shows: -1.
  Var<FakeLocation> other = Location(u"other", {Location(u"z")});
  EXPECT_EQ(control->FillBrowserPages(nullptr, nullptr, nullptr, true), -1);
  EXPECT_EQ(control->FillBrowserPages(Facet(other), nullptr, nullptr, true), -1);
  EXPECT_TRUE(other->asked.empty());
}

TEST_F(BrowserPagesTest, ATemplateThatIsNoTabsControlIsRefused) {
  ASSERT_TRUE(Make("pages='row' item='row'"));
  Var<FakeLocation> top1 = Location(u"top", {Location(u"a")});
  EXPECT_EQ(control->FillBrowserPages(Facet(top1), nullptr, nullptr, false), -1);
  EXPECT_EQ(control->GetChilds()->Count(), 0);
  // Without tabs the control paints its rectangle black.
  Var<CVelmoraCanvas> canvas = VelmoraNew<CVelmoraCanvas>();
  ASSERT_EQ(canvas->Init(400, 300, 1, nullptr, 0), 0);
  canvas->FillColor(SRect{0, 0, 400, 300}, SRGBColor{10, 20, 30, 255});
  EXPECT_EQ(control->OnPaint(canvas.get(), SPoint{0, 0}, nullptr), 0);
  EXPECT_EQ(canvas->ScanLine(150)[200], (SRGBColor{0, 0, 0, 255}));
}

TEST_F(BrowserPagesTest, NestedTabsReportThePathAndTakeTheBrowser) {
  ASSERT_TRUE(Make("pages='tabs' item='row' property='mainBrowser'"));
  listener = VelmoraNew<RecordingListener>();
  control->SetBrowserPagesCallback(listener.get());
  Var<FakeLocation> a1 = Location(u"a1"), a2 = Location(u"a2");
  Var<FakeLocation> a = Location(u"a", {a1, a2}), b = Location(u"b");
  Var<FakeLocation> top1 = Location(u"top", {a, b});
  ASSERT_EQ(control->FillBrowserPages(Facet(top1), nullptr, nullptr, false), 0);
  // a's page (the outer tabs' first page) gets tabs of its own.
  VVelmoraMobilePages inner;
  ASSERT_EQ(control->FillBrowserPages(Facet(a), nullptr, &inner, false), 0);
  CControlPages* outer = TabsIn(control.get());
  ASSERT_TRUE(outer && inner);
  auto page = VVelmoraMobileGlyphParent::Query(VelmoraToObject(outer->GetChilds()->TGetIndexed(0).get()));
  ASSERT_TRUE(page);
  EXPECT_EQ(TabsIn(page.get())->Facet(), inner.get());

  listener->calls.clear();
  outer->SelectTab(0, false);
  inner->SelectTab(1, false);
  V changes;
  for (const std::string& c : listener->calls)
    if (c.rfind("changed", 0) == 0) changes.push_back(c);
  ASSERT_FALSE(changes.empty());
  EXPECT_EQ(changes.back(), "changed pages root a a2");
  EXPECT_EQ(control->CurrentPages(), inner.get());

  // The browser goes into the current (innermost) page.
  CControlPages* innerTabs = TabsIn(page.get());
  auto innerPage =
      VVelmoraMobileGlyphParent::Query(VelmoraToObject(innerTabs->GetChilds()->TGetIndexed(1).get()));
  ASSERT_TRUE(innerPage);
  EXPECT_EQ(control->CurrentParent(), innerPage.get());
  EXPECT_EQ(control->CreateBrowserHere(), 0);
  ASSERT_EQ(innerPage->GetChilds()->Count(), 1);
  VVelmoraMobileGlyph browser = innerPage->GetChilds()->TGetIndexed(0);
  EXPECT_TRUE(VVelmoraMobileBrowser::Query(VelmoraToObject(browser.get())));
  EXPECT_EQ(UView(browser->GetPropertyName()), u"mainBrowser");
}

TEST_F(BrowserPagesTest, TabIconsAndNoListener) {
  ASSERT_TRUE(Make("pages='tabs' item='row'"));
  Var<FakeLocation> top1 = Location(u"top", {Location(u"a")});
  ASSERT_EQ(control->FillBrowserPages(Facet(top1), nullptr, nullptr, false), 0);
  CControlPages* tabs = TabsIn(control.get());
  ASSERT_TRUE(tabs);
  TCallLog log = std::make_shared<std::vector<std::string>>();
  Var<TestLeaf> item(VelmoraNew<TestLeaf>(u"t", log));
  // Without a listener: nothing asked, nothing sent; no tab-change notice either.
  control->ListPrepareProperties(tabs->Facet(), 0, item.get(), true);
  EXPECT_EQ(control->OnTabChanged(tabs->Facet(), 0), 0);
  EXPECT_TRUE(log->empty());
  EXPECT_EQ(control->CreateBrowserHere(), 0) << "no current page yet";

  listener = VelmoraNew<RecordingListener>();
  control->SetBrowserPagesCallback(listener.get());
  control->ListPrepareProperties(tabs->Facet(), 0, item.get(), true);
  EXPECT_EQ(listener->calls, V{"icon a"});
  EXPECT_TRUE(log->empty()) << "no picture: no property";
  Var<CVelmoraCanvas> picture = VelmoraNew<CVelmoraCanvas>();
  picture->Init(4, 4, 1, nullptr, 0);
  listener->icon = VVelmoraDIB::Query(VelmoraToObject(static_cast<IVelmoraCanvas*>(picture.get())));
  ASSERT_TRUE(listener->icon);
  control->ListPrepareProperties(tabs->Facet(), 0, item.get(), true);
  ASSERT_EQ(log->size(), 1u);
  EXPECT_EQ(log->front().rfind("t:tabIcon.image=", 0), 0u) << log->front();
  // A tab without a location asks nothing.
  listener->calls.clear();
  control->ListPrepareProperties(tabs->Facet(), 5, item.get(), true);
  EXPECT_TRUE(listener->calls.empty());
}

}  // namespace
}  // namespace velmora::test
