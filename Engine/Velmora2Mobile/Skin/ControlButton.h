// CControlButton (skin tag "button", module "ControlButton", control kind 5): a switcher
// whose five states are the looks of a push button (0 normal, 1 active, 2 pressed,
// 3 disabled, 4 pressed with the pointer dragged off), driven by pointer actions, the
// Fire key, keyboard focus and properties, and reporting what happens as properties of
// its own name P: ".activated", ".down", ".up", ".cancel" (set at once) and ".click"
// (posted; with property2 under that name instead; with linkedSwitch and linkedState the
// linked switcher's ".state" is posted too).
//
// Skin attributes: normal, active, pressed, disabled (style names; each missing look
// falls back to another, normal to an invisible glyph), animator (a glyph that plays
// while the button is active or pressed; animatorBack paints it under the states),
// ground, shaped (hits tested by the alpha of the painted shape), noHighlight,
// doubleClick ("true": a press on a button that is not yet active only selects it;
// "real": only a press with a double click clicks), linkedSwitch, linkedState,
// property2. Properties it hears: P ".enabled", ".disabled", ".pressed", ".released",
// ".clear", ".setfocus".
//
// Keys other than Fire are taken as pointer actions at their point. Focus makes the
// button active (the focus timer tells a quick press for doubleClick "true"); timers
// read the engine's global time. No lock: the user-interface thread only.
#pragma once

#include "Engine/API/IVelmoraCanvas.h"
#include "Engine/Common/LiteTimer.h"
#include "Engine/Velmora2Mobile/Skin/ControlSwitcher.h"
#include "Engine/Velmora2Mobile/Skin/MobileFocus.h"

class CControlButton : public CExtendsAbstract1<CControlSwitcher, CMobileFocus> {
 public:
  typedef CExtendsAbstract1<CControlSwitcher, CMobileFocus> TBase;
  enum EState { kNormal = 0, kActive = 1, kPressed = 2, kDisabled = 3, kPressedOutside = 4 };
  enum EDoubleClick { kSingle = 0, kDouble = 1, kRealDouble = 2 };
  // A press this soon after focus made the button active is a quick press.
  static constexpr int64_t kQuickPress = 2500000;

  CControlButton() = default;
  explicit CControlButton(CControlButton* prototype);
  ~CControlButton() override;

  int OnAction(SPoint point, SInterAction action) override;
  int SetCallback(IVelmoraMobileGlyphCallback* callback) override;
  VVelmoraMobileGlyph FindGlyph(IUString* name, bool deep) override;
  VVelmoraMobileGlyph GetGlyphAt(SPoint point) override;
  int OnPaint(IVelmoraCanvas* canvas, SPoint origin, const SRect* dirty) override;
  int LoadGlyphPosition(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) override;
  int LoadGlyphStyle(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) override;
  VVelmoraMobileStyle CloneStyle() override;
  const char16_t* GetTagName() override { return u"button"; }
  const char* GetModuleName() override { return "ControlButton"; }
  VSmartTArray<VUString> GetPropertiesList() override;
  SRect CalcBoundRectInt() override;
  void Resize(const SRect& newRect, const SRect& oldRect) override;
  void Move(const SRect& newRect, const SRect& oldRect) override;
  int UpdateProperty(IUString* name, IVelmoraObject* value) override;
  int Invalidate(IVelmoraMobileGlyph* child, const SRect* area) override;
  int MoveRect(IVelmoraMobileGlyph* child, const SRect& source, const SPoint& destination) override;
  void SetPositionInt(const SRect& rect) override;

  // Own operations (the seal button overrides them).
  virtual bool HitTest(SPoint point);
  virtual int GetPressedState() { return kPressed; }
  virtual int GetNormalState() { return m_focused ? kActive : kNormal; }
  // The new state and the flags click, notify, events and one the button ignores.
  virtual int SetStateInt(int state, bool click, bool notify, bool events, bool extra);
  virtual int SetButtonState(int state) { return SetStateInt(state, false, true, true, false); }
  using CControlSwitcher::SetState;

  // IVelmoraMobileFocus
  int SetFocus(bool notify) override;
  int KillFocus() override;
  int IsAcceptsFocus() override { return m_current != kDisabled ? 1 : 0; }

  // The pointer part of OnAction that the seal button shares: hit probes, pressing,
  // dragging in and out, with hooks for what a leave, a press, a double press and a
  // release do and whether hovering highlights.
  int PointerAction(SPoint point, SInterAction action);
  virtual void PointerLeave(SPoint point);
  virtual void PointerPress(SPoint point);
  virtual void PointerDoublePress() { m_doubleSeen = true; }
  virtual void PointerRelease(bool hit);
  virtual bool HighlightsOnHover() { return m_doubleClick == kSingle; }

  void OnClick();
  void StartMove(SPoint point) { m_pressPoint = point; }
  // A drag step: the parent is asked to move the button by the point minus the press point.
  void DragStep(SPoint point);
  void DragRelease();

  IVelmoraMobileGlyph* Animator() const { return m_animator.get(); }
  bool IsShaped() const { return m_shaped; }
  int DoubleClickMode() const { return m_doubleClick; }

 protected:
  IVelmoraMobileFocus* FocusFacet() { return static_cast<IVelmoraMobileFocus*>(this); }
  void SetOwn(const char16_t* suffix);
  void ShowPanel();
  SRect Dragged() const;

  SPoint m_pressPoint;
  VUString m_linkedSwitch;
  VUString m_linkedState;
  CLiteTimer m_focusTimer;
  SPoint m_lastPoint;
  bool m_shaped = false;
  int m_doubleClick = kSingle;
  bool m_quickPress = false;
  bool m_doubleSeen = false;
  bool m_noHighlight = false;
  VUString m_clickProperty;
  VVelmoraMobileGlyph m_animator;
  bool m_animatorBehind = false;
  VVelmoraCanvas m_hitMask;
};
