// Test doubles for the OSD hosts:
//
//   FakePanel   an OSD panel (418) that is also a leaf glyph named after its property;
//               it logs what the host calls ("a:render", "a:scale 128", "a:group g1",
//               "a:depends b,c", "a:show", "a:down", ...) to a shared log, keeps an
//               on-screen flag (IsActive answers its negation), and, once rendered into
//               an OSD filter, draws a small picture through it while shown (an image and
//               a control made on first show, alpha 255 shown and 0 hidden, moved by
//               UpdatePanelPosition to `position`)
//   FakeStyle   the OSD style: a parent glyph whose preferred size is `pref`, that lists
//               `panels` as its OSD panels and logs its callback, its placement
//               ("style:place 0,0,640,480"), properties passed down ("style:name=value")
//               and actions ("style:act 9")
//   FakeVGA     a VGA decider answering `answer` and noting the sizes asked
#pragma once

#include <string>
#include <vector>

#include "Engine/API/IVelmoraMobileOSD.h"
#include "tests/Engine/Media/Filters/OSDKit.h"
#include "tests/support/GlyphKit.h"

namespace velmora::test {

inline std::string Text(IUString* s) { return s ? u8(UView(s)) : std::string(); }

using TFakePanelBase = CExtends1<TestLeaf, IVelmoraMobileOSDPanel, CVIDTemplate<GID_IVelmoraMobileOSDPanel>>;
class FakePanel : public TFakePanelBase {
 public:
  FakePanel(const char16_t* name, TCallLog log) : TFakePanelBase(name, log), m_log2(std::move(log)) { osd = true; }

  std::string Name() { return GlyphName(this); }
  // Lets go of what the panel holds (dependents may form a cycle).
  void Release() {
    dependsOn = nullptr;
    control = nullptr;
    image = nullptr;
    filter = nullptr;
  }
  void Log(const std::string& s) { m_log2->push_back(Name() + ":" + s); }

  int RenderPanel(IVelmoraOSDFilter* f) override {
    Log("render");
    filter = f;
    return 0;
  }
  int RemovePanel() override {
    Log("remove");
    Drop();
    filter = nullptr;
    return 0;
  }
  int CleanupPanel() override {
    Log("cleanup");
    Drop();
    return 0;
  }
  int UpdateRects() override {
    Log("rects");
    return 0;
  }
  int UpdatePanelPosition() override {
    Log("position");
    if (control) control->SetPosition(position);
    return 0;
  }
  int UpdateKeepAlive(SPoint, bool) override { return 0; }
  int AutoShowPanel() override {
    Log("autoshow");
    if (!autoShow) return 1;
    return group ? group->AutoShowPanel(this) : ShowPanel();
  }
  bool IsAutoHide() override { return autoHide; }
  int ForceShowPanel() override {
    Log("force");
    return ShowPanel();
  }
  int ShowPanel() override {
    Log("show");
    if (!enabled) return 1;
    onScreen = true;
    Draw(255);
    return 0;
  }
  int HidePanel() override {
    Log("hide");
    if (group) group->HideGroup(this);
    onScreen = false;
    Draw(0);
    return 0;
  }
  int HidePanelIndirect() override {
    Log("hide at once");
    onScreen = false;
    Draw(0);
    return 0;
  }
  int EnablePanel(bool enable, bool force) override {
    Log(std::string("enable ") + (enable ? "1" : "0") + (force ? "1" : "0"));
    enabled = enable;
    return 0;
  }
  VUString GetSingleShowName() override { return UStrFromUtf8(singleShow.c_str()); }
  VUString GetSingleShowGroup() override { return UStrFromUtf8(subGroup.c_str()); }
  VUString GetDependsName() override { return UStrFromUtf8(depends.c_str()); }
  int SetSingleShow(IVelmoraSingleShowOSDPanel* g) override {
    Log("group " + (g ? Text(g->GetSingleShowName()) : std::string("null")));
    group = g;
    return 0;
  }
  int SingleShowDown() override {
    Log("down");
    onScreen = false;
    return 0;
  }
  int SingleShowDownFocus(IVelmoraMobileOSDPanel* other) override {
    Log("focus down for " + (other ? static_cast<FakePanel*>(other)->Name() : std::string("null")));
    return 0;
  }
  int SingleShowUp() override {
    Log("up");
    onScreen = true;
    return 0;
  }
  int ManageCloseUpdate() override { return 0; }
  VVelmoraMobileFocusManager GetFocusManager() override { return focus; }
  bool IsSwitchedOn() override { return switchedOn; }
  bool IsActive() override { return !onScreen; }
  bool IsUpdateNeeded() override { return !onScreen; }
  VSmartArray GetDepends() override { return dependsOn; }
  int SetDepends(ISmartArray* list) override {
    dependsOn = list;
    std::string names;
    const int n = list ? list->Count() : 0;
    for (int i = 0; i < n; ++i) {
      VVelmoraMobileGlyph g;
      g.QueryFrom(list->GetIndexed(i).get());
      names += (i ? "," : "") + GlyphName(g);
    }
    Log("depends " + names);
    return 0;
  }
  int SetScale(fixpoint<8> s) override {
    Log("scale " + std::to_string(s.raw));
    scale = s;
    return 0;
  }
  VVelmoraMobileAcceleratorViewPort GetViewPort() override { return nullptr; }

  bool onScreen = false, switchedOn = true, autoHide = false, autoShow = true, enabled = true;
  std::string singleShow, subGroup, depends;  // ASCII attribute texts
  VVelmoraMobileFocusManager focus;
  IVelmoraSingleShowOSDPanel* group = nullptr;
  VSmartArray dependsOn;
  fixpoint<8> scale{0};
  VVelmoraOSDFilter filter;
  VVelmoraOSDImage image;
  VVelmoraOSDControl control;
  SPoint position{8, 8};

 private:
  void Draw(int alpha) {
    if (!filter) return;
    if (!image && alpha > 0) {
      VVelmoraDIB b = MakeBitmap(16, 8, [](int, int) { return SRGBColor{0, 0, 255, 255}; });
      image = filter->CreateImage(b, nullptr, true);
      control = filter->CreateControl(image, position);
      if (control) filter->AddControl(control);
    }
    if (image) image->SetAlpha(alpha);
  }
  void Drop() {
    if (filter && control) filter->RemoveControl(control);
    control = nullptr;
    image = nullptr;
  }
  TCallLog m_log2;
};

class FakeStyle : public TestParent {
 public:
  FakeStyle(TCallLog log) : TestParent(u"style", log), m_log2(std::move(log)) {}

  SSize GetPrefSize() override { return pref; }
  VSmartArray GetOSDPanels() override {
    VSmartArray a(VelmoraCreate);
    for (auto& p : panels) a->Add(VelmoraToObject(static_cast<IVelmoraMobileGlyph*>(p.get())));
    return a;
  }
  int SetCallback(IVelmoraMobileGlyphCallback* callback) override {
    m_log2->push_back(std::string("style:callback ") + (callback ? "host" : "null"));
    return TestParent::SetCallback(callback);
  }
  int SetPosition(const SRect& rect, bool hidden) override {
    m_log2->push_back("style:place " + Rect(rect));
    return TestParent::SetPosition(rect, hidden);
  }
  int UpdateProperty(IUString* name, IVelmoraObject* value) override {
    m_log2->push_back("style:" + Text(name) + "=" + ValueText(value));
    return TestParent::UpdateProperty(name, value);
  }
  int OnAction(SPoint p, SInterAction a) override {
    m_log2->push_back("style:act " + std::to_string(a.kind) + " at " + std::to_string(p.x) + "," + std::to_string(p.y));
    return kGlyphActionTaken;
  }

  void ReleasePanels() {
    for (auto& p : panels) p->Release();
    panels.clear();
  }

  SSize pref;
  std::vector<Var<FakePanel>> panels;

 private:
  TCallLog m_log2;
};

class FakeVGA : public CImplements1<IVelmoraMediaVGADecider, CVIDTemplate<GID_IVelmoraMediaVGADecider>, CVelmoraObject> {
 public:
  int IsVGA(SSize s) override {
    asked.push_back(s);
    return answer;
  }
  int answer = 1;
  std::vector<SSize> asked;
};

}  // namespace velmora::test
