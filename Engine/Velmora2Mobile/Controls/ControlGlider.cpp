/*
 * Hands a held press from child to child under a moving pointer: OnAction fills the gap since the
 * stored last point with small steps, and OnActionInt decides for each step whether the press
 * changes child.
 */
#include "Engine/Velmora2Mobile/Controls/ControlGlider.h"

#include <cstdlib>

VVelmoraMobileStyle CControlGlider::CloneStyle() { return VVelmoraMobileStyle(VelmoraNew<CControlGlider>(this)); }

int CControlGlider::OnActionInt(SPoint point, SInterAction action) {
  if (action.kind == kGlyphActionMove && (action.button & 1) && PointerChild()) {
    const std::vector<VVelmoraMobileGlyph> children = Children();
    // Backwards, so of overlapping children the one added last is taken.
    for (size_t i = children.size(); i-- > 0;) {
      if (!glyph_rect::Contains(children[i]->GetPosition(), point)) continue;
      if (children[i].get() != PointerChild()) {
        // The old child must be left before the new one is pressed; a press answered with 0 lets
        // the move itself follow.
        MouseLeave();
        const int pressed = CMobileGlyphParent::OnAction(point, SInterAction(kGlyphActionPress, 1));
        if (pressed != 0) return pressed;
      }
      break;
    }
  }
  return CMobileGlyphParent::OnAction(point, action);
}

int CControlGlider::OnAction(SPoint point, SInterAction action) {
  const bool primary = (action.button & 1) != 0;
  switch (action.kind) {
    case kGlyphActionLeave:
    case kGlyphActionRelease:
      m_dragging = false;
      return OnActionInt(point, action);
    case kGlyphActionPress:
      if (primary) {
        m_last = point;
        m_dragging = true;
      }
      return OnActionInt(point, action);
    case kGlyphActionMove:
      break;
    default:
      return OnActionInt(point, action);
  }
  if (!m_dragging) {
    m_last = point;
    m_dragging = true;
  }
  const int dx = point.x - m_last.x, dy = point.y - m_last.y;
  // A move of 30 by 10 px gives f = 5: steps of 6 by 2 px, four of them sent in the loop and the
  // last by the final call.
  const int f = (std::abs(dx) + std::abs(dy)) / 8;
  if (f >= 2 && f <= 99) {
    // Intermediate points in 1/256 pixel, each step d * 256 / f.
    const int sx = dx * 256 / f, sy = dy * 256 / f;
    int ax = m_last.x * 256, ay = m_last.y * 256;
    for (int k = 1; k < f; ++k) {
      ax += sx;
      ay += sy;
      OnActionInt(SPoint{ax >> 8, ay >> 8}, action);
    }
  }
  m_last = point;
  return OnActionInt(point, action);
}
