// CControlSealButton (skin tag "sealbutton", module "ControlSealButton", control kind 10):
// a latching button. A press seals it (it stays in the pressed look, button state 2, and
// its release clicks); a second press, P ".seal" 0 or the window root's
// "global.event.unseal" (popup menus closed) unseal it. Its sealed state is reported as
// P ".seal" (an integer 1 or 0) whenever it changes; P ".sealsilent" changes it without
// a report; a new live button takes the sealed state the application holds. A ".seal"
// that matches the sealed state already there changes nothing, so the echo of the
// button's own report ends at once. Disabled seal buttons ignore all of it.
//
// A sealed button that has the keyboard focus paints its active look over the pressed
// one: the focus stays visible on the button of the page shown.
#pragma once

#include "Engine/Velmora2Mobile/Skin/ControlButton.h"

class CControlSealButton : public CControlButton {
 public:
  CControlSealButton() = default;
  explicit CControlSealButton(CControlSealButton* prototype) : CControlButton(prototype) {}

  int OnAction(SPoint point, SInterAction action) override;
  int SetCallback(IVelmoraMobileGlyphCallback* callback) override;
  VVelmoraMobileStyle CloneStyle() override;
  const char16_t* GetTagName() override { return u"sealbutton"; }
  const char* GetModuleName() override { return "ControlSealButton"; }
  VSmartTArray<VUString> GetPropertiesList() override;
  int UpdateProperty(IUString* name, IVelmoraObject* value) override;
  int OnPaint(IVelmoraCanvas* canvas, SPoint origin, const SRect* dirty) override;
  int SetFocus(bool notify) override;
  int KillFocus() override;
  int GetPressedState() override { return IsSealed() ? kActive : kPressed; }
  int GetNormalState() override { return IsSealed() ? kPressed : (m_focused ? kActive : kNormal); }
  int SetStateInt(int state, bool click, bool notify, bool events, bool report) override;
  int SetButtonState(int state) override;
  // A press seals or unseals; a release of a sealed button clicks; hovering always
  // highlights; a leave keeps the seal.
  void PointerLeave(SPoint point) override;
  void PointerPress(SPoint point) override;
  void PointerDoublePress() override {}
  void PointerRelease(bool hit) override;
  bool HighlightsOnHover() override { return true; }

  bool IsSealed() const { return m_current == kPressed; }

 private:
  void ReportSeal();
  // Repaints the button when the focus comes to or leaves it while sealed.
  void InvalidateSealedFocus();
};
