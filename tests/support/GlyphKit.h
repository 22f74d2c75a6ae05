// Test doubles around glyph trees:
//
//   RecordingRoot   the window object at the top of a tree (617 and 612): records
//                   Invalidate, InvalidateNoPaint, UpdateBound, Update, MoveRect, TryMove
//                   and FreeMove as text ("inv 0,0,10,10", "move 0,0,100,40 -> 0,10");
//                   MoveRect and TryMove answer moveAnswer and tryAnswer; its property
//                   bank is a real application bank (bank), whose listeners are told.
//   TestLeaf        a leaf glyph ("testleaf") that logs to a shared log: UpdateProperty
//                   ("name:prop=value") and OnPaint ("paint name"); it
//                   listens to `listens`, answers hit probes inside its bound when
//                   `probe` is set and takes actions (actionAnswer) inside its bound,
//                   logging them ("name:act kind"); CheckPaint answers 0 when `opaque`
//                   and the bound holds the dirty rectangle; with `osd` it is an OSD panel.
//   TestParent      a plain parent glyph ("testparent") that itself listens to `listens`.
//   Rect            "l,t,r,b" of a rectangle.
#pragma once

#include <string>
#include <vector>

#include "Engine/API/IVelmoraMobileGlyph.h"
#include "Engine/Velmora2Mobile/Skin/MobileGlyphParent.h"
#include "Engine/Velmora2Mobile/Skin/VelmoraMobilePropertyManager.h"
#include "tests/support/PropertyKit.h"

namespace velmora::test {

inline std::string Rect(const SRect& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

inline std::string GlyphName(IVelmoraMobileGlyph* g) {
  if (!g) return "null";
  VUString n = g->GetPropertyName();
  return n ? u8(UView(n)) : "?";
}

class RecordingRoot
    : public CImplements2<IVelmoraMobileGlyphCallback, CVIDTemplate<GID_IVelmoraMobileGlyphCallback>,
                          IVelmoraMobileGlyphTryMove, CVIDTemplate<GID_IVelmoraMobileGlyphTryMove>,
                          CSimpleVelmoraObject> {
 public:
  RecordingRoot() : bank(VelmoraNew<CVelmoraMobilePropertyManager>()) {}

  int Invalidate(IVelmoraMobileGlyph* child, const SRect* area) override {
    calls.push_back("inv " + GlyphName(child) + " " + (area ? Rect(*area) : std::string("all")));
    return 0;
  }
  int InvalidateNoPaint(IVelmoraMobileGlyph* child, const SRect& area) override {
    calls.push_back("nopaint " + GlyphName(child) + " " + Rect(area));
    return 0;
  }
  int UpdateBound(IVelmoraMobileGlyph* child) override {
    calls.push_back("bound " + GlyphName(child));
    return 0;
  }
  int Update(IVelmoraMobileGlyph* child) override {
    calls.push_back("update " + GlyphName(child));
    return 0;
  }
  int MoveRect(IVelmoraMobileGlyph* child, const SRect& source, const SPoint& to) override {
    calls.push_back("move " + GlyphName(child) + " " + Rect(source) + " -> " + std::to_string(to.x) + "," +
                    std::to_string(to.y));
    return moveAnswer;
  }
  int TryMove(IVelmoraMobileGlyph* child, const SRect& proposed) override {
    calls.push_back("try " + GlyphName(child) + " " + Rect(proposed));
    return tryAnswer;
  }
  int FreeMove(IVelmoraMobileGlyph* child, const SRect& proposed) override {
    calls.push_back("free " + GlyphName(child) + " " + Rect(proposed));
    return tryAnswer;
  }
  int ListenProperty(IVelmoraMobilePropertyListener* l, IUString* name) override { return bank->ListenProperty(l, name); }
  int UnlistenProperty(IVelmoraMobilePropertyListener* l, IUString* name) override {
    return bank->UnlistenProperty(l, name);
  }
  VVelmoraObject GetProperty(IVelmoraMobilePropertyListener* l, IUString* name) override {
    return bank->GetProperty(l, name);
  }
  int SetProperty(IVelmoraMobilePropertyListener* l, IUString* name, IVelmoraObject* v) override {
    return bank->SetProperty(l, name, v);
  }
  int PostProperty(IVelmoraMobilePropertyListener* l, IUString* name, IVelmoraObject* v) override {
    return bank->PostProperty(l, name, v);
  }

  std::vector<std::string> Take() {
    std::vector<std::string> out;
    out.swap(calls);
    return out;
  }

  Var<CVelmoraMobilePropertyManager> bank;
  std::vector<std::string> calls;
  int moveAnswer = 0;
  int tryAnswer = 0;
};

class TestLeaf : public CMobileGlyphPosition {
 public:
  TestLeaf(const char16_t* name, TCallLog log) : m_log(std::move(log)) { ForcePropertyName(UStr(name)); }
  TestLeaf(TestLeaf* prototype)
      : CMobileGlyphPosition(prototype),
        listens(prototype->listens),
        probe(prototype->probe),
        opaque(prototype->opaque),
        actionAnswer(prototype->actionAnswer),
        m_log(prototype->m_log) {}

  VVelmoraMobileStyle CloneStyle() override { return VVelmoraMobileStyle(VelmoraNew<TestLeaf>(this)); }
  const char16_t* GetTagName() override { return u"testleaf"; }

  VSmartTArray<VUString> GetPropertiesList() override {
    if (listens.empty()) return VSmartTArray<VUString>(nullptr);
    VSmartTArray<VUString> names;
    for (const std::u16string& n : listens) names->Add(UFromView(n).Object());
    return names;
  }
  int UpdateProperty(IUString* name, IVelmoraObject* value) override {
    m_log->push_back(GlyphName(this) + ":" + u8(UView(name)) + "=" + ValueText(value));
    return answer;
  }
  int OnAction(SPoint p, SInterAction a) override {
    if (a.kind == kGlyphActionHitProbe) return probe && HitTest(p) ? 1 : 0;
    if (a.kind == kGlyphActionLeave) {
      m_log->push_back(GlyphName(this) + ":leave");
      return 0;
    }
    if (!HitTest(p) && !(a.kind == kGlyphActionMove && a.button)) return 0;
    m_log->push_back(GlyphName(this) + ":act " + std::to_string(a.kind));
    return actionAnswer;
  }
  int OnPaint(IVelmoraCanvas* canvas, SPoint origin, const SRect* dirty) override {
    const int r = CMobileGlyphPosition::OnPaint(canvas, origin, dirty);
    if (r == 0) m_log->push_back("paint " + GlyphName(this));
    return r == 0 ? paintAnswer : r;
  }
  int CheckPaint(const SRect* dirty) override {
    return opaque && dirty && m_bound.left <= dirty->left && m_bound.top <= dirty->top &&
                   dirty->right <= m_bound.right && dirty->bottom <= m_bound.bottom
               ? 0
               : 1;
  }
  VSmartArray GetOSDPanels() override {
    if (!osd) return VSmartArray();
    VSmartArray a(VelmoraCreate);
    a->Add(VelmoraToObject(static_cast<IVelmoraMobileGlyph*>(this)));
    return a;
  }

  std::vector<std::u16string> listens;
  bool probe = false;
  bool opaque = false;
  bool osd = false;  // GetOSDPanels: a new array holding this glyph
  int actionAnswer = kGlyphActionTaken;
  int paintAnswer = 0;
  int answer = 0;

 private:
  TCallLog m_log;
};

class TestParent : public CMobileGlyphParent {
 public:
  TestParent(const char16_t* name, TCallLog log) : m_log(std::move(log)) { ForcePropertyName(UStr(name)); }
  TestParent(TestParent* prototype, bool reuse) : CMobileGlyphParent(prototype, reuse), m_log(prototype->m_log) {}
  VVelmoraMobileStyle CloneStyle() override { return VVelmoraMobileStyle(VelmoraNew<TestParent>(this, false)); }
  const char16_t* GetTagName() override { return u"testparent"; }
  VSmartTArray<VUString> GetPropertiesList() override {
    if (listens.empty()) return VSmartTArray<VUString>(nullptr);
    VSmartTArray<VUString> names;
    for (const std::u16string& n : listens) names->Add(UFromView(n).Object());
    return names;
  }
  std::vector<std::u16string> listens;  // names the parent itself listens to

 private:
  TCallLog m_log;
};

template <class T>
Var<T> Make(const char16_t* name, const TCallLog& log) {
  return Var<T>(VelmoraNew<T>(name, log));
}

}  // namespace velmora::test
