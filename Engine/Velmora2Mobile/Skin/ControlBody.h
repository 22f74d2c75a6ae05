// CControlBody (skin tag "body", module "ControlBody"): the plain container. Its children
// are the child elements of its skin element, and it lays them out again whenever its own
// size changes. The base of window roots, focus containers, states and pages.
#pragma once

#include "Engine/Velmora2Mobile/Skin/MobileGlyphParent.h"

class CControlBody : public CMobileGlyphParent {
 public:
  CControlBody() = default;
  // The clone constructor: the prototype's children are cloned.
  explicit CControlBody(CControlBody* prototype) : CMobileGlyphParent(prototype) {}

  const char16_t* GetTagName() override { return u"body"; }
  const char* GetModuleName() override { return "ControlBody"; }
  VVelmoraMobileStyle CloneStyle() override;
  // The common attributes, then the child prototypes the style server collected for this
  // element become the children, in document order.
  int LoadGlyphStyle(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) override;
  // Every child is arranged again in the new rectangle, in index order.
  void Resize(const SRect& newRect, const SRect& oldRect) override;
};
