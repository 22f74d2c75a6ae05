// CControlFocus (skin tag "focus", module "ControlFocus"): a body that is also a focus
// manager (409, 410). Attached, it gathers the focusable glyphs among its children (and
// the sub-focuses of children that contribute some, 411), keeps one of them focused, and
// moves the focus with the navigation keys: along its list (left/right in a horizontal
// container, up/down in a vertical one) or geometrically across it.
//
// Skin attributes: vertical (false), autoreset (false), focusremove (false), allowFadeIn
// (true), initial (the property name of the member a reset focuses). Properties: it
// listens to "resetFocus" and answers the local property "updateSubFocuses" by gathering
// its members again (the member focused before keeps the focus).
//
// Keys (actions of kind 7 and 8, bits 0x08 left, 0x10 right, 0x20 up, 0x40 down): the
// focused member gets them first; a result of 0 lets the key travel on.
//
// Given the focus (by an enclosing container's move), the container gives it back to the
// member focused when it lost it; when there is none, to its first member that takes the
// focus (none with focusremove), so that the focus always rests on something shown.
#pragma once

#include "Engine/Velmora2Mobile/Skin/ControlBody.h"
#include "Engine/Velmora2Mobile/Skin/MobileFocus.h"

class CControlFocus : public CExtendsAbstract1<CControlBody, CMobileFocusManager> {
 public:
  typedef CExtendsAbstract1<CControlBody, CMobileFocusManager> TBase;

  CControlFocus() = default;
  // The clone constructor: the five settings are copied, the member list starts empty.
  explicit CControlFocus(CControlFocus* prototype);

  const char16_t* GetTagName() override { return u"focus"; }
  const char* GetModuleName() override { return "ControlFocus"; }
  VVelmoraMobileStyle CloneStyle() override;
  int LoadGlyphStyle(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) override;
  int SetCallback(IVelmoraMobileGlyphCallback* callback) override;
  int OnAction(SPoint point, SInterAction action) override;
  // The manager's SetFocus; when no member is focused then, the first member that takes
  // the focus gets it (unless focusremove).
  int SetFocus(bool moved) override;
  VSmartTArray<VUString> GetPropertiesList() override;
  int UpdateProperty(IUString* name, IVelmoraObject* value) override;
  int UpdateLocalProperty(IVelmoraMobilePropertyListener* listener, IUString* name, IVelmoraObject* value) override;

  // Gathers the members again from the children (attached), or empties the list.
  void UpdateFocuses();
  // The focused member first, then the jump across the list's direction.
  int Translate(SPoint point, SInterAction action);
  bool IsVertical() const { return m_vertical; }
  bool IsAutoReset() const { return m_autoreset; }
  bool IsFocusRemove() const { return m_focusremove; }
  bool IsFadeInAllowedBySkin() const { return m_allowFadeInSetting; }
  VUString GetInitial() const { return m_initial; }

 private:
  // Appends the member and updates the choice of the member to focus.
  void AddFocus(IVelmoraMobileFocus* member, IVelmoraMobileFocus* before, VVelmoraMobileFocus& chosen);
  void ResetFocus();

  bool m_vertical = false;
  VUString m_initial;
  bool m_autoreset = false;
  bool m_focusremove = false;
  bool m_allowFadeInSetting = true;
};
