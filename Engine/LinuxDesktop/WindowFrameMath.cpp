/*
 * Computes window frames for a pointer drag and converts them between bottom-up and top-down
 * coordinates. The functions keep no state: moving and resizing both add the travel from
 * MouseDelta to the frame passed in, so a caller passes the frame and pointer position from the
 * press each time, not the last result.
 */
#include "Engine/LinuxDesktop/WindowFrameMath.h"

namespace velmora::desktop {

SPosition MouseDelta(SPosition now, SPosition old) { return {now.x - old.x, now.y - old.y}; }

SFrame MoveFrame(const SFrame& frame, SPosition now, SPosition old) {
  const SPosition d = MouseDelta(now, old);
  return {frame.x + d.x, frame.y + d.y, frame.width, frame.height};
}

// Relies on the eight codes being consecutive, from top left to left; the caption code lies just
// below the range.
bool IsResizeCode(int32_t code) { return code >= kCursorResizeTopLeft && code <= kCursorResizeLeft; }

SFrame ResizeFrame(const SFrame& frame, SPosition now, SPosition old, int32_t code) {
  const SPosition d = MouseDelta(now, old);
  SFrame f = frame;
  switch (code) {
    case kCursorResizeTopLeft:
      f.x += d.x, f.width -= d.x, f.height += d.y;
      break;
    case kCursorResizeTop:
      f.height += d.y;
      break;
    case kCursorResizeTopRight:
      f.width += d.x, f.height += d.y;
      break;
    case kCursorResizeRight:
      f.width += d.x;
      break;
    case kCursorResizeBottomRight:
      f.width += d.x, f.y += d.y, f.height -= d.y;
      break;
    case kCursorResizeBottom:
      // With y upwards the origin is the bottom edge, so y and height change oppositely to hold
      // the top still: y 100, height 300 and travel -20 give y 80, height 320, top still 400.
      f.y += d.y, f.height -= d.y;
      break;
    case kCursorResizeBottomLeft:
      f.x += d.x, f.width -= d.x, f.y += d.y, f.height -= d.y;
      break;
    case kCursorResizeLeft:
      f.x += d.x, f.width -= d.x;
      break;
    default:
      break;
  }
  return f;
}

SFrame ToBottomUp(const SFrame& topDown, int screenHeight) {
  // The frame's bottom edge becomes its y: on a screen 1000 high, y 100 and height 300 give 600,
  // and ToTopDown turns 600 back into 100.
  return {topDown.x, screenHeight - (topDown.y + topDown.height), topDown.width, topDown.height};
}

SFrame ToTopDown(const SFrame& bottomUp, int screenHeight) {
  return {bottomUp.x, screenHeight - (bottomUp.y + bottomUp.height), bottomUp.width, bottomUp.height};
}

SPosition PositionToBottomUp(SPosition topDown, int screenHeight) { return {topDown.x, screenHeight - topDown.y}; }

SFrame SheetAttachment(int windowWidth, int windowFrameHeight, int sheetWidth) {
  return {int(windowWidth * 0.5 - sheetWidth * 0.5), windowFrameHeight, sheetWidth, 0};
}

}  // namespace velmora::desktop
