// The arithmetic of moving and resizing a window with the pointer, in the window system's
// model of frames and positions: origin at the bottom left of the screen, y upwards
// (SFrame). The skin's hit test answers a cursor code for a point: the caption moves the
// window, eight codes resize it from an edge or corner, anything else does neither.
// ToBottomUp and ToTopDown convert between that model and SDL's top-down screen
// coordinates for a screen of a given height.
#pragma once

#include <cstdint>

namespace velmora::desktop {

inline constexpr int32_t kCursorArrow = 0x7F00;
inline constexpr int32_t kCursorCaption = 0x7FFFFC1C;
inline constexpr int32_t kCursorResizeTopLeft = 0x7FFFFC1D;
inline constexpr int32_t kCursorResizeTop = 0x7FFFFC1E;
inline constexpr int32_t kCursorResizeTopRight = 0x7FFFFC1F;
inline constexpr int32_t kCursorResizeRight = 0x7FFFFC20;
inline constexpr int32_t kCursorResizeBottomRight = 0x7FFFFC21;
inline constexpr int32_t kCursorResizeBottom = 0x7FFFFC22;
inline constexpr int32_t kCursorResizeBottomLeft = 0x7FFFFC23;
inline constexpr int32_t kCursorResizeLeft = 0x7FFFFC24;

struct SFrame {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const SFrame&) const = default;
};
struct SPosition {
  int x = 0, y = 0;
};

// (new - old) on both axes.
SPosition MouseDelta(SPosition now, SPosition old);
// The frame at the press moved by the pointer's travel, same size.
SFrame MoveFrame(const SFrame& frame, SPosition now, SPosition old);
// The frame at the press resized by the pointer's travel from the edge the code names;
// any other code answers the frame unchanged.
SFrame ResizeFrame(const SFrame& frame, SPosition now, SPosition old, int32_t code);
// Whether the code names one of the eight edges and corners.
bool IsResizeCode(int32_t code);

// A top-down frame (y = distance of its top from the screen's top) as bottom-up, and back.
SFrame ToBottomUp(const SFrame& topDown, int screenHeight);
SFrame ToTopDown(const SFrame& bottomUp, int screenHeight);
SPosition PositionToBottomUp(SPosition topDown, int screenHeight);

// Where a sheet attaches on its window: x centred, y at the window frame's top, the
// sheet's width, height 0.
SFrame SheetAttachment(int windowWidth, int windowFrameHeight, int sheetWidth);

}  // namespace velmora::desktop
