// Fixture of the window root tests: a started services object over the application's
// registry (the root is the registered "translator"), a skin loaded through the real
// loader, a window object above the root that logs the properties set on it, and a
// popup menu fake (a leaf with the menu and list facets that logs what the root asks).
#pragma once

#include <gtest/gtest.h>

#include "Engine/API/IVelmoraMobileSkinTranslator.h"
#include "Engine/Velmora2Mobile/Controls/ControlTranslator.h"
#include "tests/support/ControlKit.h"
#include "tests/support/GlyphKit.h"
#include "tests/support/TestRegistry.h"

namespace velmora::test {

// The window object: logs "set <name> <value>" of every property set on it.
class PropertyRoot : public RecordingRoot {
 public:
  int SetProperty(IVelmoraMobilePropertyListener* l, IUString* name, IVelmoraObject* v) override {
    calls.push_back("set " + u8(UView(name)) + " " + ValueText(v));
    last = v;
    return RecordingRoot::SetProperty(l, name, v);
  }
  VVelmoraObject last;
};

// A popup menu or a default list: logs "<name> menu ...", "<name> list ..." to the log.
class FakeMenu : public CExtends2<TestLeaf, IVelmoraMobileMenu, CVIDTemplate<GID_IVelmoraMobileMenu>,
                                  IVelmoraMobileList, CVIDTemplate<GID_IVelmoraMobileList>> {
 public:
  typedef CExtends2<TestLeaf, IVelmoraMobileMenu, CVIDTemplate<GID_IVelmoraMobileMenu>, IVelmoraMobileList,
                    CVIDTemplate<GID_IVelmoraMobileList>>
      TBase;
  FakeMenu(const char16_t* name, TCallLog log) : TBase(name, log), m_out(log) {}
  explicit FakeMenu(FakeMenu* prototype) : TBase(static_cast<TestLeaf*>(prototype)), m_out(prototype->m_out) {
    SetAnchors(prototype->TopLeftAnchor(), prototype->BottomRightAnchor());
  }
  VVelmoraMobileStyle CloneStyle() override { return VVelmoraMobileStyle(VelmoraNew<FakeMenu>(this)); }

  int SetMenuCallback(IVelmoraMobileMenuCallback* c) override { return Out(c ? "menu callback" : "menu callback -"); }
  int SetMenu(IVelmoraMobileMenuItemSubmenu*) override { return Out("menu set"); }
  int SetMenuPosition(SRect anchor, SRect area) override { return Out("menu at " + Rect(anchor) + " in " + Rect(area)); }

  int PreloadContent(int n) override { return Out("list preload " + std::to_string(n)); }
  int ListGetCursorPosition() override { return cursor; }
  int ListSetCursorPosition(int p, bool, bool, bool) override {
    cursor = p;
    return Out("list cursor " + std::to_string(p));
  }
  int ListStepUp() override { return Out("list up"); }
  int ListStepDown() override { return Out("list down"); }
  int ListBack() override { return Out("list back"); }
  int ListForward() override { return Out("list forward"); }
  int ListFire(bool) override { return Out("list fire"); }
  int ListFireCancel() override { return Out("list cancel"); }
  int PrepareAnimation(int, bool) override { return 7; }
  int StartAnimation(int) override { return 8; }

  int cursor = -1;

 private:
  int Out(const std::string& s) {
    m_out->push_back(GlyphName(this) + " " + s);
    return 0;
  }
  TCallLog m_out;
};

class WindowRootTest : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    log = NewLog();
    top = VelmoraNew<PropertyRoot>();
  }
  void ReleaseAll() override {
    if (root) root->SetCallback(nullptr);
    root = nullptr;
    top = nullptr;
    skin = TestSkin();
  }
  // A live root from "<translator ATTRIBUTES/>", attached to the window object and placed.
  Var<CControlTranslator> MakeRoot(const std::string& attributes, const SRect& rect = SRect{0, 0, 100, 100}) {
    const int loaded =
        skin.Load("<translator name='root' store='true' position='parent' " + attributes + "/>");
    EXPECT_GE(loaded, 0) << skin.Error();
    VVelmoraMobileStyle live = skin.Live(u"root");
    EXPECT_TRUE(live);
    auto* r = live ? dynamic_cast<CControlTranslator*>(VelmoraToObject(live.get())) : nullptr;
    EXPECT_NE(r, nullptr);
    root = r;
    if (root) {
      root->SetCallback(top.get());
      root->SetPosition(rect, false);
    }
    return root;
  }
  // A leaf child of the root at rect (added on top).
  Var<TestLeaf> AddLeaf(const char16_t* name, const SRect& rect) {
    Var<TestLeaf> leaf = Make<TestLeaf>(name, log);
    leaf->SetAnchors(SAnchorPoint{rect.left, rect.top, 0, 0}, SAnchorPoint{rect.right, rect.bottom, 0, 0});
    root->AddChild(leaf.get(), false, false, true, nullptr);
    return leaf;
  }
  int Act(int kind, SPoint p, int button = 1) { return root->OnAction(p, SInterAction(kind, button)); }

  TCallLog log;
  Var<PropertyRoot> top;
  Var<CControlTranslator> root;
  TestSkin skin;
};

}  // namespace velmora::test
