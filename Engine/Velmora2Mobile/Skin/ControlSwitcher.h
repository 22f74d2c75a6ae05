// CControlSwitcher (skin tag "switch", module "ControlSwitcher", control kind 8): a
// container of named alternative looks ("states") that shows exactly one of them,
// optionally over a background glyph (the ground, painted under every state). The shown
// state comes from the skin (state), from the property <property>.state (a state name,
// compared exactly; an unknown name changes nothing) or from derived controls
// (SetState). CControlState (skin tag "state", kind 7) is the plain container used as one
// state.
//
// Children: the states in the order of their "state" elements, then the ground. Only the
// current child gets pointer actions and is painted (over the ground); only it forwards
// invalidations. Hidden states are put in a batch update (CloseUpdate): they record the
// names that change and, when shown again, take the values of that moment; with
// activeStates="true" every state keeps hearing properties. Each child hears the local
// property "switched" (1 when shown, else 0) through one shared integer. Two indices may
// hold one glyph: they are one state, switching between them changes nothing, and the
// glyph is told once. Any number of states works.
//
// A switcher and a state always fill their parent: their skin corners are replaced by
// the parent's. No lock: the user-interface thread only.
#pragma once

#include "Engine/API/IVelmoraMobileFocus.h"
#include "Engine/API/VelmoraBoxedValues.h"
#include "Engine/Velmora2Mobile/Skin/ControlBody.h"

class CControlSwitcher
    : public CExtends1<CMobileGlyphParent, IVelmoraMobileFocusContainer, CVIDTemplate<GID_IVelmoraMobileFocusContainer>> {
 public:
  typedef CExtends1<CMobileGlyphParent, IVelmoraMobileFocusContainer, CVIDTemplate<GID_IVelmoraMobileFocusContainer>>
      TBase;

  CControlSwitcher() = default;
  explicit CControlSwitcher(CControlSwitcher* prototype);
  ~CControlSwitcher() override;

  int OnAction(SPoint point, SInterAction action) override;
  int SetCallback(IVelmoraMobileGlyphCallback* callback) override;
  VVelmoraMobileGlyph FindGlyph(IUString* name, bool deep) override;
  VVelmoraMobileGlyph GetGlyphAt(SPoint point) override;
  void HideGlyph(IVelmoraMobileGlyphCallback* caller, bool hide, bool all) override;
  bool UpdateCallback(IVelmoraMobileGlyphCallback* callback) override;
  int UpdatePosition(const SRect& rect) override;
  int OnPaint(IVelmoraCanvas* canvas, SPoint origin, const SRect* dirty) override;
  int CheckPaint(const SRect* dirty) override;
  int LoadGlyphPosition(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) override;
  int LoadGlyphStyle(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) override;
  VVelmoraMobileStyle CloneStyle() override;
  const char16_t* GetTagName() override { return u"switch"; }
  const char* GetModuleName() override { return "ControlSwitcher"; }
  VSmartTArray<VUString> GetPropertiesList() override;
  SRect CalcBoundRectInt() override;
  void Resize(const SRect& newRect, const SRect& oldRect) override;
  void Move(const SRect& newRect, const SRect& oldRect) override;
  int UpdateProperty(IUString* name, IVelmoraObject* value) override;
  int Invalidate(IVelmoraMobileGlyph* child, const SRect* area) override;
  int MoveRect(IVelmoraMobileGlyph* child, const SRect& source, const SPoint& destination) override;

  // Places the ground and the current state on the rectangle.
  virtual void SetPositionInt(const SRect& rect);
  // Shows the child at the index (-1: none); notify asks for "updateSubFocuses". 0.
  virtual int SetState(int index, bool notify);
  // IVelmoraMobileFocusContainer: the shown state's focusable elements.
  VSmartArray GetSubFocuses() override;

  int CurrentState() const { return m_current; }
  int StateCount() const { return m_names ? m_names->Count() : 0; }
  // The index of a state name (exact comparison), or -1.
  int IndexOfState(IUString* name) const;
  IVelmoraMobileGlyph* Ground() const { return m_ground.get(); }
  bool AreStatesActive() const { return m_activeStates; }
  // Appends a state glyph under the name (derived controls and tests).
  int AddState(IUString* name, IVelmoraMobileGlyph* glyph);

 protected:
  VVelmoraMobileGlyph Current() const;
  // Loads the "state" children and the switcher's attributes (derived controls add their own).
  int LoadStates(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server);

  VSmartTArray<VUString> m_names;
  VVelmoraMobileGlyph m_ground;
  VVelmoraInt m_switched;
  bool m_activeStates = false;
  int m_current = -1;
};

class CControlState
    : public CExtends1<CControlBody, IVelmoraMobileFocusContainer, CVIDTemplate<GID_IVelmoraMobileFocusContainer>> {
 public:
  typedef CExtends1<CControlBody, IVelmoraMobileFocusContainer, CVIDTemplate<GID_IVelmoraMobileFocusContainer>> TBase;

  CControlState() = default;
  explicit CControlState(CControlState* prototype) : TBase(static_cast<CControlBody*>(prototype)) {}

  int OnAction(SPoint point, SInterAction action) override;
  VVelmoraMobileGlyph FindGlyph(IUString* name, bool deep) override;
  int LoadGlyphPosition(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) override;
  VVelmoraMobileStyle CloneStyle() override;
  const char16_t* GetTagName() override { return u"state"; }
  const char* GetModuleName() override { return "ControlState"; }
  VSmartArray GetSubFocuses() override;
};

// Replaces the element's corners by the parent's before the base reads them.
int LoadFillingPosition(CMobileGlyphPosition* glyph, IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server);
