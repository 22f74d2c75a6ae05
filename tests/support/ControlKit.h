// The skin controls' test kit:
//
//   RecordingWindow          a native window (IVelmoraMobileWindow, 637) that records what
//                            its owner asks as text ("title Stats", "update 0,0,10,10 1",
//                            "position 0,0,300,200", "style 26", "create", "shadow 3,-1,-1"
//                            ...) and keeps the settings (position, alpha, callback) the
//                            way the real window reports them back.
//   RecordingWindowCallback  the other side (IVelmoraMobileWindowCallback, 636): records
//                            actions, size changes, paints and update checks; answers what
//                            the test sets; with `canvas` and `paint` set it paints through
//                            the test's function.
//   TestSkin                 loads a skin given as XML text through the real skin settings
//                            and loader (the application's registry, or the test's rows):
//                            styles by name, live clones, the first message.
//
// Everything runs on the test's thread and takes no lock.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraCanvas.h"
#include "Engine/API/IVelmoraMobileSkin.h"
#include "Engine/API/IVelmoraMobileWindow.h"
#include "Engine/Common/VelmoraImplements.h"
#include "tests/support/GlyphKit.h"
#include "tests/support/TestText.h"

namespace velmora::test {

inline std::string PointText(SPoint p) { return std::to_string(p.x) + "," + std::to_string(p.y); }

class RecordingWindow
    : public CImplements1<IVelmoraMobileWindow, CVIDTemplate<GID_IVelmoraMobileWindow>, CSimpleVelmoraObject> {
 public:
  int SetMainTitle(IUString* title) override {
    Note("title " + (title ? u8(UView(title)) : std::string("-")));
    return 0;
  }
  int UpdateRect(const SRect& rect, bool redraw) override {
    Note("update " + Rect(rect) + (redraw ? " 1" : " 0"));
    updates.push_back(rect);
    return 0;
  }
  int MoveRect(const SRect*, const SPoint*, SRect*) override { return -1; }
  int UpdateCursor() override {
    Note("cursor");
    return 0;
  }
  int SetParent(IVelmoraMobileWindow* p) override {
    Note(p ? "parent" : "parent -");
    return 0;
  }
  int UpdateRegion() override { return 0; }
  int SetStyle(unsigned style) override {
    Note("style " + std::to_string(style));
    return 0;
  }
  int SetOnTop(bool on) override {
    Note(std::string("ontop ") + (on ? "1" : "0"));
    return 0;
  }
  int SetMain(bool m) override {
    Note(std::string("main ") + (m ? "1" : "0"));
    return 0;
  }
  int EnableAlpha(bool a) override {
    alpha = a;
    Note(std::string("alpha ") + (a ? "1" : "0"));
    return 0;
  }
  bool IsAlpha() override { return alpha; }
  int SetCallback(IVelmoraMobileWindowCallback* c) override {
    callback = c;
    Note(c ? "callback" : "callback -");
    return 0;
  }
  int SetPosition(const SRect& r) override {
    position = (r.Width() < 100 || r.Height() < 100) ? SRect{0, 0, 100, 100} : r;
    Note("position " + Rect(r));
    return 0;
  }
  SRect GetPosition() override { return position; }
  int SetFullscreen(bool f) override {
    Note(std::string("fullscreen ") + (f ? "1" : "0"));
    return 0;
  }
  int Create() override {
    Note("create");
    if (created) return -1;
    created = true;
    return 0;
  }
  int Destroy() override {
    Note("destroy");
    created = false;
    return 0;
  }
  int Enable(bool e) override {
    Note(std::string("enable ") + (e ? "1" : "0"));
    return 0;
  }
  int SetShadow(int levels, int dx, int dy) override {
    Note("shadow " + std::to_string(levels) + "," + std::to_string(dx) + "," + std::to_string(dy));
    return 0;
  }
  void UpdateAll() override { Note("updateall"); }

  std::vector<std::string> Take() {
    std::vector<std::string> out;
    out.swap(calls);
    return out;
  }
  void Note(std::string s) { calls.push_back(std::move(s)); }

  std::vector<std::string> calls;
  std::vector<SRect> updates;
  Var<IVelmoraMobileWindowCallback, CVIDTemplate<GID_IVelmoraMobileWindowCallback>> callback;
  SRect position;
  bool alpha = false;
  bool created = false;
};

class RecordingWindowCallback
    : public CImplements1<IVelmoraMobileWindowCallback, CVIDTemplate<GID_IVelmoraMobileWindowCallback>,
                          CSimpleVelmoraObject> {
 public:
  int OnAction(SPoint p, SInterAction a) override {
    Note("action " + std::to_string(a.kind) + " " + PointText(p) + " " + std::to_string(a.button));
    return actionAnswer;
  }
  int PositionChanging(const SRect& proposed, SRect& result) override {
    Note("changing " + Rect(proposed));
    if (changing) changing(proposed, result);
    return -1;
  }
  int PositionChanged(IVelmoraCanvas* c, const SRect& oldRect, const SRect& newRect, bool fullscreen) override {
    Note("changed " + Rect(oldRect) + " -> " + Rect(newRect) + (fullscreen ? " full" : "") + (c ? " canvas" : ""));
    canvas = c;
    return 0;
  }
  int Paint(IVelmoraCanvas* c, SRect rect, SRect* result) override {
    Note("paint " + Rect(rect) + (c ? "" : " nocanvas"));
    painted.push_back(rect);
    if (paint && c) paint(c, rect);
    if (result) *result = rect;
    return 0;
  }
  int CheckUpdate() override {
    ++checks;
    return 0;
  }
  int Minimize(bool m) override {
    Note(std::string("minimize ") + (m ? "1" : "0"));
    return 0;
  }

  std::vector<std::string> Take() {
    std::vector<std::string> out;
    out.swap(calls);
    return out;
  }
  void Note(std::string s) { calls.push_back(std::move(s)); }

  std::vector<std::string> calls;
  std::vector<SRect> painted;
  int checks = 0;
  int actionAnswer = 0;
  IVelmoraCanvas* canvas = nullptr;  // the last canvas PositionChanged passed (not counted)
  std::function<void(IVelmoraCanvas*, const SRect&)> paint;
  std::function<void(const SRect&, SRect&)> changing;
};

// Loads skins from XML text through the real skin settings; the services object and the
// registry rows are the test's (a started ServicesTest or RegistryTest).
class TestSkin {
 public:
  // The settings and the player settings are made at the first Load (the services run
  // by then).

  // The document "<skin ...>...</skin>" (given whole) or the elements inside one
  // (wrapped); 0 or more when it loaded.
  int Load(const std::string& xml, std::initializer_list<const char16_t*> defines = {}) {
    m_error = nullptr;
    m_skin = nullptr;
    const std::string document = xml.rfind("<skin", 0) == 0 ? xml : "<skin>" + xml + "</skin>";
    VVelmoraXMLTag root = ParseSkinText(document);
    if (!root) {
      m_error = UStr(u"Cannot parse xml");
      return -1;
    }
    if (!m_settings) m_settings = VVelmoraMobileSkinSettings(VelmoraCreate);
    if (!m_player) m_player = VVelmoraMobilePlayerSettings(VelmoraCreate);
    if (!m_settings || !m_player) return -1;
    for (const char16_t* d : defines) m_settings->AddDefine(UStr(d));
    if (scale.raw != 0) m_settings->ForceScale(scale);
    m_skin = m_settings->LoadSkin(nullptr, m_player, &m_error, nullptr, services, root, nullptr, nullptr, nullptr);
    return m_skin ? 0 : -1;
  }
  IVelmoraMobileSkin* Skin() const { return m_skin.get(); }
  // A stored style (store="true"), else null.
  VVelmoraMobileStyle Style(const char16_t* name) { return m_skin ? m_skin->GetStyle(name) : VVelmoraMobileStyle(); }
  // A live clone of a stored style, placed at rect when one is given (and attached to
  // callback when one is given first).
  VVelmoraMobileStyle Live(const char16_t* name, IVelmoraMobileGlyphCallback* callback = nullptr,
                           const SRect* rect = nullptr) {
    VVelmoraMobileStyle prototype = Style(name);
    if (!prototype) return VVelmoraMobileStyle();
    VVelmoraMobileStyle live = prototype->CloneStyle();
    if (live && callback) live->SetCallback(callback);
    if (live && rect) live->SetPosition(*rect, false);
    return live;
  }
  std::string Error() const { return m_error ? u8(UView(m_error)) : std::string(); }

  // Handed to the loader (the glyphs' service hub); may stay null.
  IVelmoraMobileGlyphServices* services = nullptr;
  // The skin scale of the next loads (0: the settings' own).
  fixpoint<8> scale{0};

 private:
  static VVelmoraXMLTag ParseSkinText(const std::string& text) {
    VVelmoraXMLTag root(VelmoraCreate);
    Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> buffer(VelmoraCreate);
    if (!root || !buffer) return nullptr;
    buffer->InitFromBuffer(text.data(), int(text.size()));
    VUString error;
    IVelmoraSourceStream* source =
        VelmoraFromObject<IVelmoraSourceStream>(buffer.get()->QueryInterfaceID(GID_IVelmoraSourceStream));
    if (root->Load(source, &error) < 0) return nullptr;
    return root;
  }

  VVelmoraMobilePlayerSettings m_player;
  VVelmoraMobileSkinSettings m_settings;
  VVelmoraMobileSkin m_skin;
  VUString m_error;
};

}  // namespace velmora::test
