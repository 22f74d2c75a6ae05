// CControlGlider (skin tag "glider", module "ControlGlider", control kind 18): a plain
// container whose children are pressed in turn as the pointer is dragged across them
// with the primary button held (a keypad, a rating bar, a strip of channel buttons): the
// child left gets a leave, the child reached gets a press. Fast drags are filled in: a
// move of 16 px up to 799 px (summed over both axes) arrives as intermediate moves at
// most 8 px apart before the move itself, so no child on the way is skipped.
//
// A press with the primary button (or a first move) starts a drag; a release or a leave
// ends it, so the next move starts afresh at its own point without steps. A move without
// the primary button never transfers a press. No lock: the user-interface thread only.
#pragma once

#include "Engine/Velmora2Mobile/Skin/ControlBody.h"

class CControlGlider : public CControlBody {
 public:
  CControlGlider() = default;
  explicit CControlGlider(CControlGlider* prototype) : CControlBody(prototype) {}

  int OnAction(SPoint point, SInterAction action) override;
  VVelmoraMobileStyle CloneStyle() override;
  const char16_t* GetTagName() override { return u"glider"; }
  const char* GetModuleName() override { return "ControlGlider"; }

  bool IsDragging() const { return m_dragging; }

 private:
  // One action through the container, handing a held press to the child under the point.
  int OnActionInt(SPoint point, SInterAction action);

  bool m_dragging = false;
  SPoint m_last;
};
